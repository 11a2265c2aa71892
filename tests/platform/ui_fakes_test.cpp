// The scripted user-interface services answer from their queues and record
// every call, so that a test of the program can play the user.
#include "platform/ui/ui_fakes.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "platform/silent_abort.h"

namespace {

using namespace vdb::platform::ui;

TEST(FakeMessageServiceTest, AnswersYesThenNoAndRecordsBoth) {
  TFakeUIServices Fakes;
  Fakes.Messages.Answers = {true, false};
  EXPECT_TRUE(UIServices().Messages->Confirm(u"", u"Start check?\r\n\r\nClick Yes when ready."));
  EXPECT_FALSE(UIServices().Messages->Confirm(u"", u"Abort the check currently in progress?"));
  EXPECT_FALSE(UIServices().Messages->Confirm(u"", u"An answer nobody scripted"));
  ASSERT_EQ(Fakes.Messages.Calls.size(), 3u);
  EXPECT_EQ(Fakes.Messages.Calls[0].Text, u"Start check?\r\n\r\nClick Yes when ready.");
  EXPECT_EQ(Fakes.Messages.Calls[1].Text, u"Abort the check currently in progress?");
  EXPECT_EQ(Fakes.Messages.Calls[1].Name, u"Confirm");
}

TEST(FakeMessageServiceTest, ServicesComeBackWhenTheFakesGo) {
  const TUIServices Before = UIServices();
  {
    TFakeUIServices Fakes;
    EXPECT_EQ(UIServices().Messages, &Fakes.Messages);
  }
  EXPECT_EQ(UIServices().Messages, Before.Messages);
}

class TTitled : public vdb::platform::Exception, public TTitledException {
 public:
  using Exception::Exception;
  vdb::platform::String Title() const override { return u"Database access problem"; }
};

TEST(ExceptionBoxTextTest, CaptionTextAndTheSilentAbort) {
  vdb::platform::String Caption, Text;
  auto Box = [&](auto Raise) {
    try {
      Raise();
    } catch (...) {
      return ExceptionBoxText(std::current_exception(), u"Title", Caption, Text);
    }
    return false;
  };
  EXPECT_TRUE(Box([] { throw TTitled(u"locked"); }));
  EXPECT_EQ(Caption, u"Database access problem");
  EXPECT_EQ(Text, u"locked");
  EXPECT_TRUE(Box([] { throw std::runtime_error("plain"); }));
  EXPECT_EQ(Caption, u"Title");
  EXPECT_EQ(Text, u"plain");
  EXPECT_FALSE(Box([] { vdb::platform::Abort(); }));
}

TEST(RunEventHandlerTest, HandsTheExceptionToTheApplication) {
  std::vector<std::string> Seen;
  SetApplicationExceptionHandler([&](std::exception_ptr Error) {
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& E) {
      Seen.push_back(E.what());
    }
  });
  RunEventHandler([] { throw vdb::platform::Exception(u"from a click"); });
  RunEventHandler([] {});
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(Seen, std::vector<std::string>{"from a click"});
}

}  // namespace
