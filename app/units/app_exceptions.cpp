#include "app/units/app_exceptions.h"

namespace vdb::app {

EDBRepairLockException::EDBRepairLockException(const String& Msg) : EVanxException(Msg) {
  SetTitle(u"Database access problem");
}

EDatabaseValidateException::EDatabaseValidateException(const String& Msg)
    : EVanxException(Msg + u"\r\nPress Escape to cancel.") {}

EItemsFrequencyMaxValueException::EItemsFrequencyMaxValueException(const String& Msg)
    : EDatabaseValidateException(Msg) {
  SetTitle(u"Frequency maximum value");
}

EItemsFrequencyMinValueException::EItemsFrequencyMinValueException(const String& Msg)
    : EDatabaseValidateException(Msg) {
  SetTitle(u"Frequency minimum value");
}

EDiscountMaxValueException::EDiscountMaxValueException(const String& Msg) : EDatabaseValidateException(Msg) {
  SetTitle(u"Discount maximum value");
}

EJobHoursPerDayMaxValueException::EJobHoursPerDayMaxValueException(const String& Msg)
    : EDatabaseValidateException(Msg) {
  SetTitle(u"Hours Per Day maximum value");
}

EJobHoursPerDayMinValueException::EJobHoursPerDayMinValueException(const String& Msg)
    : EDatabaseValidateException(Msg) {
  SetTitle(u"Hours Per Day minimum value");
}

EDefaultWasteMaxValueException::EDefaultWasteMaxValueException(const String& Msg)
    : EDatabaseValidateException(Msg) {
  SetTitle(u"Default Waste maximum value");
}

ERateMaxValueException::ERateMaxValueException(const String& Msg) : EDatabaseValidateException(Msg) {
  SetTitle(u"Rate maximum value");
}

}  // namespace vdb::app
