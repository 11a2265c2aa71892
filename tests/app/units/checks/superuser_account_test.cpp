// The missing SuperUser account through the check run, over copies of the
// small demo databases: a repair adds it only with a password entered twice
// in the password entry service, with SuperUser's rights; without one the
// error stays, and SuperUser's root folder stays a root folder. The
// password shows nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/units/check_run.h"
#include "platform/host_string.h"
#include "platform/ui/password_entry.h"
#include "support/file_contents.h"
#include "support/jobs_checks_fixture.h"

namespace {

using namespace vdb::app;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::TVariant;
using vdb::platform::ui::TNewPasswordState;
using vdbtest::CheckLine;
using Lines = std::vector<CheckLine>;
using TAnswer = std::optional<std::pair<String, String>>;

constexpr char16_t kSecret[] = u"Secret-1234";

CheckLine Finding(const std::string& Text) { return {2, lkFinding, Text}; }
CheckLine Repair(const std::string& Text) { return {2, lkRepair, Text}; }

class SuperUserAccountTest : public vdbtest::JobsChecksFixture {
 protected:
  void SetUp() override {
    JobsChecksFixture::SetUp();
    DeleteByText(u"Users", u"Name", u"SuperUser");
  }
  // The SuperUser account as (level, library maintainer, administrator,
  // password), when there is one.
  struct TAccount {
    int Level;
    bool LibMaintainer, Administrator;
    std::string Password;
    bool operator==(const TAccount&) const = default;
  };
  std::optional<TAccount> SuperUser() {
    std::optional<TAccount> Result;
    WithTable(u"Users", [&](vdb::dataset::TVDBTable& T) {
      if (!T.Locate(u"Name", TVariant(String(u"SuperUser")), {})) return;
      Result = TAccount{T.FieldByName(u"Level")->AsInteger(), T.FieldByName(u"LibMaintainer")->AsBoolean(),
                        T.FieldByName(u"Administrator")->AsBoolean(),
                        HostToUtf8(T.FieldByName(u"Password")->AsString())};
    });
    return Result;
  }
  // Every text of the saved logs' files.
  std::vector<std::string> SavedLogTexts() const {
    std::vector<std::string> Texts;
    for (const std::string& Name : SavedLogs())
      Texts.push_back(vdbtest::ReadWholeFile(Desktop.Settings() + "Repair Logs/" + Name));
    return Texts;
  }
};

// What a repair does with the answers of the password entry, in turn.
struct TEntryCase {
  const char* What;
  std::vector<TAnswer> Answers;
  // The states shown for each pair entered.
  std::vector<TNewPasswordState> States;
  bool Added;
};

const TEntryCase EntryCases[] = {
    {"the same password twice", {std::pair{String(kSecret), String(kSecret)}}, {{true, false}}, true},
    {"two different entries, then the same twice",
     {std::pair{String(kSecret), String(u"Secret-4321")}, std::pair{String(kSecret), String(kSecret)}},
     {{false, true}, {true, false}},
     true},
    {"two different entries, then Cancel",
     {std::pair{String(kSecret), String(u"Secret-4321")}, std::nullopt},
     {{false, true}},
     false},
    // Seven characters: OK is not offered.
    {"a password too short, then Cancel", {std::pair{String(u"Secret7"), String(u"Secret7")}, std::nullopt},
     {{false, false}},
     false},
    {"Cancel", {std::nullopt}, {}, false},
};

TEST_F(SuperUserAccountTest, IsAddedOnlyWithAPasswordEnteredTwice) {
  for (const TEntryCase& C : EntryCases) {
    SCOPED_TRACE(C.What);
    Fakes.Passwords = {};
    Fakes.Passwords.Answers.assign(C.Answers.begin(), C.Answers.end());
    Check(wcJobsOnly, wdRepairNOptimize);
    ASSERT_EQ(Fakes.Passwords.Prompts.size(), 1u);
    EXPECT_EQ(Fakes.Passwords.Prompts[0].MinLength, 8);
    EXPECT_EQ(Fakes.Passwords.Prompts[0].MaxLength, 32);
    EXPECT_EQ(Fakes.Passwords.States, C.States);
    if (C.Added) {
      EXPECT_EQ(CheckLines(), (Lines{Finding("SuperUser account does not exist"),
                                     Repair("SuperUser account added with the password entered.")}))
          << Dump();
      EXPECT_EQ(Summary(), "Any errors were repaired, none remain.");
      EXPECT_EQ(SuperUser(), (TAccount{5, true, true, HostToUtf8(kSecret)}));
      // Found again by a check: nothing left.
      Check(wcJobsOnly, wdCheckOnly);
      EXPECT_EQ(CheckLines(), Lines{}) << Dump();
      DeleteByText(u"Users", u"Name", u"SuperUser");
    } else {
      // No account, and SuperUser's root folder is not made a plain one
      // for the want of it.
      EXPECT_EQ(CheckLines(), (Lines{Finding("SuperUser account does not exist"),
                                     Finding("SuperUser account not added: no password was entered"),
                                     Finding("User root folder <SuperUser> has no corresponding user account"),
                                     Finding("Skipping repair because of previous unrepaired errors")}))
          << Dump();
      EXPECT_EQ(Summary(), "Errors remain unrepaired.");
      EXPECT_EQ(SuperUser(), std::nullopt);
      WithRecord(u"Folders", u"FolderID", 1, [](vdb::dataset::TVDBTable& T) {
        EXPECT_TRUE(T.FieldByName(u"IsUserRootFolder")->AsBoolean());
      });
    }
  }
}

// A check that does not repair never asks.
TEST_F(SuperUserAccountTest, ACheckOnlyAsksForNoPassword) {
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_TRUE(Fakes.Passwords.Prompts.empty());
  EXPECT_EQ(CheckLines(), (Lines{Finding("SuperUser account does not exist"),
                                 Finding("User root folder <SuperUser> has no corresponding user account")}))
      << Dump();
  EXPECT_EQ(Summary(), "Errors were detected.");
}

TEST_F(SuperUserAccountTest, ThePasswordShowsNowhere) {
  Fakes.Passwords.Answers = {std::pair{String(kSecret), String(kSecret)}};
  ::testing::internal::CaptureStderr();
  Check(wcJobsOnly, wdRepairNOptimize);
  const std::string Errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(SuperUser(), (TAccount{5, true, true, HostToUtf8(kSecret)}));
  const std::string Secret = HostToUtf8(kSecret);
  EXPECT_EQ(Errors.find(Secret), std::string::npos);
  for (const CheckLine& Line : Log()) EXPECT_EQ(Line.Text.find(Secret), std::string::npos) << Line;
  for (const auto& Call : Fakes.Messages.Calls) {
    EXPECT_EQ(Call.Caption.find(kSecret), String::npos);
    EXPECT_EQ(Call.Text.find(kSecret), String::npos);
  }
  const std::vector<std::string> Saved = SavedLogTexts();
  ASSERT_FALSE(Saved.empty());
  // In the saved log as one byte or two a character.
  std::string Wide;
  for (char C : Secret) Wide += {C, '\0'};
  for (const std::string& Text : Saved) {
    EXPECT_NE(Text.find("SuperUser account added"), std::string::npos);
    EXPECT_EQ(Text.find(Secret), std::string::npos);
    EXPECT_EQ(Text.find(Wide), std::string::npos);
  }
}

}  // namespace
