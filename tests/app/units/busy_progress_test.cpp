// The nested busy sections over a fake cursor and a fake bar.
#include "app/units/busy_progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui_fakes.h"
#include "support/fake_progress_bar.h"

namespace {

using namespace vdb::app;
using vdb::platform::String;

class BusyProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgress(); }
  void TearDown() override { ResetProgress(); }
  void Attach() {
    AttachProgress(&Bar, [this](const String& Text) { Status.push_back(Text); });
  }
  vdb::platform::ui::TFakeUIServices Fakes;
  vdbtest::FakeProgressBar Bar;
  std::vector<String> Status;
};

TEST_F(BusyProgressTest, NestedSectionsSetAndRestoreTheCursorOnce) {
  Attach();
  BeginProgress(u"Outer", 10);
  BeginProgress(u"Inner", 5);
  EXPECT_EQ(ProgressNesting(), 2);
  StepProgress();
  SetProgressPosition(7);
  EXPECT_EQ(Bar.Pos, 1);  // inner sections leave the bar alone
  EXPECT_EQ(Bar.Max, 10);
  EndProgress();
  EXPECT_EQ(Fakes.Cursor.Calls, std::vector<bool>{true});
  EXPECT_TRUE(Bar.Shown);
  StepProgress();
  EXPECT_EQ(Bar.Pos, 2);
  EXPECT_EQ(Bar.Repaints, 1);
  EndProgress();
  EXPECT_EQ(Fakes.Cursor.Calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(Bar.Shown);
  EXPECT_EQ(Status, (std::vector<String>{u"Outer", u""}));
}

TEST_F(BusyProgressTest, NoStepsLeavesTheBarHiddenAndUnmoved) {
  Attach();
  BeginProgress(u"Working", 0);
  EXPECT_EQ(Status, std::vector<String>{u"Working"});
  EXPECT_FALSE(Bar.Shown);
  StepProgress();
  SetProgressPosition(5);
  EXPECT_EQ(Bar.Pos, 1);
  EXPECT_EQ(Bar.Repaints, 0);
  EndProgress();
}

TEST_F(BusyProgressTest, NothingAttachedOnlyMovesTheCursor) {
  BeginProgress(u"Working", 3);
  StepProgress();
  EndProgress();
  EXPECT_EQ(Fakes.Cursor.Calls, (std::vector<bool>{true, false}));
}

TEST_F(BusyProgressTest, ExtraEndKeepsTheCountAtZeroAndRestoresTheCursorAgain) {
  EndProgress();
  EXPECT_EQ(ProgressNesting(), 0);
  EXPECT_EQ(Fakes.Cursor.Calls, std::vector<bool>{false});
  BeginProgress(u"", 1);
  EXPECT_EQ(ProgressNesting(), 1);
  EndProgress();
  EXPECT_EQ(ProgressNesting(), 0);
}

TEST_F(BusyProgressTest, PendingPairTakesOverAtEnd) {
  Attach();
  vdbtest::FakeProgressBar Pending;
  std::vector<String> PendingStatus;
  BeginProgress(u"Outer", 4);
  SetPendingProgress(&Pending, [&](const String& Text) { PendingStatus.push_back(Text); });
  BeginProgress(u"Inner", 2);
  EndProgress();  // still open, but the pair swaps already
  EXPECT_EQ(ProgressNesting(), 1);
  ShowProgress(u"Later", 3);
  EXPECT_EQ(PendingStatus, std::vector<String>{u"Later"});
  EXPECT_EQ(Pending.Max, 3);
  EXPECT_TRUE(Pending.Shown);
  EndProgress();
  EXPECT_FALSE(Pending.Shown);
  EXPECT_TRUE(Bar.Shown);  // the old bar is no longer driven
  EXPECT_EQ(Status, std::vector<String>{u"Outer"});
  // The slots were emptied: a further End swaps nothing.
  BeginProgress(u"Again", 1);
  EndProgress();
  EXPECT_EQ(PendingStatus.back(), u"");
  EXPECT_EQ(PendingStatus.size(), 4u);
}

}  // namespace
