// The application's exceptions: messages, titles, and catching as the root.
#include "app/units/app_exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace vdb::app;
using vdb::platform::String;

TEST(AppExceptionsTest, MessagesAndTitles) {
  const String Escape = u"\r\nPress Escape to cancel.";
  struct Case {
    std::function<void()> Raise;
    String Message;
    String Title;
  };
  const Case Cases[] = {
      {[] { throw EVanxException(u"Too big"); }, u"Too big", u""},
      {[] { throw EReportTypeErrorException(u"Report type is not found."); }, u"Report type is not found.", u""},
      {[] { throw EDBRepairLockException(u"Too big"); }, u"Too big", u"Database access problem"},
      {[] { throw EDatabaseValidateException(u"Too big"); }, u"Too big" + Escape, u""},
      {[] { throw EItemsFrequencyMaxValueException(u"Too big"); }, u"Too big" + Escape, u"Frequency maximum value"},
      {[] { throw EItemsFrequencyMinValueException(u"Too big"); }, u"Too big" + Escape, u"Frequency minimum value"},
      {[] { throw EDiscountMaxValueException(u"Too big"); }, u"Too big" + Escape, u"Discount maximum value"},
      {[] { throw EJobHoursPerDayMaxValueException(u"Too big"); }, u"Too big" + Escape,
       u"Hours Per Day maximum value"},
      {[] { throw EJobHoursPerDayMinValueException(u"Too big"); }, u"Too big" + Escape,
       u"Hours Per Day minimum value"},
      {[] { throw EDefaultWasteMaxValueException(u"Too big"); }, u"Too big" + Escape, u"Default Waste maximum value"},
      {[] { throw ERateMaxValueException(u"Too big"); }, u"Too big" + Escape, u"Rate maximum value"},
  };
  for (const Case& C : Cases) {
    try {
      C.Raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const EVanxException& E) {
      EXPECT_EQ(E.Message(), C.Message);
      EXPECT_EQ(E.Title(), C.Title);
    }
  }
}

TEST(AppExceptionsTest, TitleIsWhatTheErrorBoxShows) {
  String Caption, Text;
  ASSERT_TRUE(vdb::platform::ui::ExceptionBoxText(std::make_exception_ptr(EDBRepairLockException(u"Locked")),
                                                  u"Default", Caption, Text));
  EXPECT_EQ(Caption, u"Database access problem");
  EXPECT_EQ(Text, u"Locked");
  EVanxException Plain(u"x");
  Plain.SetTitle(u"Mine");
  ASSERT_TRUE(vdb::platform::ui::ExceptionBoxText(std::make_exception_ptr(Plain), u"Default", Caption, Text));
  EXPECT_EQ(Caption, u"Mine");
}

}  // namespace
