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

namespace {

using vdb::platform::String;

TNewPasswordPrompt EightToTwelve() {
  TNewPasswordPrompt Prompt;
  Prompt.Caption = u"New password";
  Prompt.MinLength = 8;
  Prompt.MaxLength = 12;
  return Prompt;
}

// OK is offered for two equal entries of an allowed length, counted in
// characters; the mismatch text shows for a second entry that differs.
TEST(NewPasswordStateTest, OkOnlyForTwoEqualEntriesOfAnAllowedLength) {
  struct TCase {
    const char* What;
    String First, Second;
    TNewPasswordState State;
  };
  const TCase Cases[] = {
      {"both empty", u"", u"", {false, false}},
      {"seven characters", u"Secret1", u"Secret1", {false, false}},
      {"eight", u"Secret-1", u"Secret-1", {true, false}},
      {"twelve", u"Secret-12345", u"Secret-12345", {true, false}},
      {"thirteen", u"Secret-123456", u"Secret-123456", {false, false}},
      {"the second still empty", u"Secret-1", u"", {false, false}},
      {"the second differs", u"Secret-1", u"Secret-2", {false, true}},
      {"the second a beginning of the first", u"Secret-1", u"Secret", {false, true}},
      {"only in case", u"Secret-1", u"secret-1", {false, true}},
      // Eight characters, one of them outside the basic plane (two code
      // units): long enough.
      {"a character of two code units", u"Secret-\U0001F511", u"Secret-\U0001F511", {true, false}},
      {"seven characters in eight code units", u"Secre-\U0001F511", u"Secre-\U0001F511", {false, false}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(NewPasswordState(EightToTwelve(), C.First, C.Second), C.State) << C.What;
}

TEST(FakePasswordEntryTest, APairTheDialogRefusesKeepsItOpenAndCancelOrAnEmptyQueueGivesNoPassword) {
  TFakeUIServices Fakes;
  ASSERT_EQ(UIServices().Passwords, &Fakes.Passwords);
  Fakes.Passwords.Answers = {std::pair<String, String>{u"Secret-1", u"Secret-2"},
                             std::pair<String, String>{u"Short", u"Short"},
                             std::pair<String, String>{u"Secret-1", u"Secret-1"}, std::nullopt};
  String Password = u"before";
  EXPECT_TRUE(UIServices().Passwords->EnterNewPassword(EightToTwelve(), Password));
  EXPECT_EQ(Password, u"Secret-1");
  EXPECT_EQ(Fakes.Passwords.States,
            (std::vector<TNewPasswordState>{{false, true}, {false, false}, {true, false}}));
  ASSERT_EQ(Fakes.Passwords.Prompts.size(), 1u);
  EXPECT_EQ(Fakes.Passwords.Prompts[0].Caption, u"New password");

  Password = u"before";
  EXPECT_FALSE(UIServices().Passwords->EnterNewPassword(EightToTwelve(), Password));
  EXPECT_FALSE(UIServices().Passwords->EnterNewPassword(EightToTwelve(), Password));
  EXPECT_EQ(Password, u"before");
  EXPECT_EQ(Fakes.Passwords.Prompts.size(), 3u);
}

}  // namespace
