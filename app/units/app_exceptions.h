// The application's own exceptions, rooted at EVanxException. Each keeps the
// message it is given (the validation family adds a line asking the user to
// press Escape) and carries a Title, the caption the application's error
// box shows in place of its own (empty: the application's caption).
#pragma once

#include "platform/exception.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

using platform::String;

class EVanxException : public platform::Exception, public platform::ui::TTitledException {
 public:
  explicit EVanxException(const String& Msg) : Exception(Msg) {}
  String Title() const override { return FTitle; }
  void SetTitle(String Value) { FTitle = std::move(Value); }

 private:
  String FTitle;
};

class EReportTypeErrorException : public EVanxException {
 public:
  explicit EReportTypeErrorException(const String& Msg) : EVanxException(Msg) {}
};

// The exclusive hold on a database could not be taken.
class EDBRepairLockException : public EVanxException {
 public:
  explicit EDBRepairLockException(const String& Msg);
};

// A field value out of its range; the message ends with CR LF and
// "Press Escape to cancel.".
class EDatabaseValidateException : public EVanxException {
 public:
  explicit EDatabaseValidateException(const String& Msg);
};

class EItemsFrequencyMaxValueException : public EDatabaseValidateException {
 public:
  explicit EItemsFrequencyMaxValueException(const String& Msg);
};

class EItemsFrequencyMinValueException : public EDatabaseValidateException {
 public:
  explicit EItemsFrequencyMinValueException(const String& Msg);
};

class EDiscountMaxValueException : public EDatabaseValidateException {
 public:
  explicit EDiscountMaxValueException(const String& Msg);
};

class EJobHoursPerDayMaxValueException : public EDatabaseValidateException {
 public:
  explicit EJobHoursPerDayMaxValueException(const String& Msg);
};

class EJobHoursPerDayMinValueException : public EDatabaseValidateException {
 public:
  explicit EJobHoursPerDayMinValueException(const String& Msg);
};

class EDefaultWasteMaxValueException : public EDatabaseValidateException {
 public:
  explicit EDefaultWasteMaxValueException(const String& Msg);
};

class ERateMaxValueException : public EDatabaseValidateException {
 public:
  explicit ERateMaxValueException(const String& Msg);
};

}  // namespace vdb::app
