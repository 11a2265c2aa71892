// The logical checks of the Jobs database cut short, through the check run
// over copies of the small demo databases: a read that fails part way
// through a table leaves a list that no later check repairs from; a table
// that cannot be opened leaves no list at all; Stop ends each check at any
// step with nothing left in edit; another program cannot open the Jobs
// table while the checks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/units/check_run.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/jobs_checks_fixture.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::TVariant;
using vdbtest::CheckLine;
using vdbtest::JobsCheckHeadings;
using vdbtest::Lines;

// The engine's error of a failed read.
constexpr vdb::core::Word ReadError = 9217;
std::string ReadErrorText(const std::string& Table) {
  return "VDB Engine Error # 9217 Error reading from the table or backup file '" + Table + "'";
}
const std::string FolderSkipUsers = "SKIPPING check of User Accounts due to errors in Job Folders check";
const std::string FolderSkipContents = "SKIPPING check of Folder Contents due to errors in Job Folders check";
const std::string JobsSkipContents = "SKIPPING check of Folder Contents due to errors in Jobs check";
const std::string JobsSkipRepair = "SKIPPING repair of Folder Contents due to errors in Jobs check";
const std::string JobsSkipOrphanItems = "SKIPPING check of Orphan Item Records due to errors in Jobs check";
const std::string JobsSkipOrphanSubJobs = "SKIPPING check of Orphan Sub-Job Entries due to errors in Jobs check";

class JobsChecksInterruptionTest : public vdbtest::JobsChecksFixture {
 protected:
  // The text of the run's last line.
  std::string LastLine() const {
    return Run->Log().Lines().empty() ? std::string() : HostToUtf8(Run->Log().Lines().back().Text);
  }
  // The heading of the logical check now running, empty before the first.
  std::string CurrentCheck() const {
    std::string Heading;
    for (const auto& Line : Run->Log().Lines()) {
      const std::string Text = HostToUtf8(Line.Text);
      if (std::find(JobsCheckHeadings.begin(), JobsCheckHeadings.end(), Text) != JobsCheckHeadings.end())
        Heading = Text;
    }
    return Heading;
  }
  // A read of Table that fails at its Nth record while Heading is the
  // check running.
  void FailRead(const std::string& Heading, const char* Table, int Nth) {
    auto Count = std::make_shared<int>(0);
    vdb::cursor::TVDBCursor::NextRecordHook = [this, Heading, Table, Nth, Count](const vdb::core::AnsiString& Name) {
      if (Name == Table && CurrentCheck() == Heading && ++*Count == Nth)
        vdb::core::GetEngineManager().RaiseError(ReadError, {.TableName = Name});
    };
  }
  // The lines at level 1 and 2 from the first heading on, but the
  // findings.
  Lines Outline() const {
    Lines Result;
    const Lines L = Log();
    for (std::size_t I = IndexOf(JobsCheckHeadings[0]); I < L.size(); ++I)
      if (L[I].Level >= 1 && L[I].Kind != lkFinding && L[I].Kind != lkRepair && L[I].Kind != lkWarning)
        Result.push_back(L[I]);
    return Result;
  }
};

using vdbtest::Heading;
using vdbtest::Raised;

// The headings of the checks in order, the heading at each position of
// Instead replaced by the lines given for it.
Lines HeadingsWith(const std::map<std::size_t, Lines>& Instead) {
  Lines Result;
  for (std::size_t I = 0; I < JobsCheckHeadings.size(); ++I) {
    const auto It = Instead.find(I);
    if (It == Instead.end()) {
      Result.push_back(Heading(JobsCheckHeadings[I]));
      continue;
    }
    Result.insert(Result.end(), It->second.begin(), It->second.end());
  }
  return Result;
}

// The folder list is cut short at its fourth folder: nothing that needs it
// runs, and what the checks without it repair is repaired.
TEST_F(JobsChecksInterruptionTest, AFolderListCutShortIsNoGroundForARepair) {
  DamageEveryCheck();
  const auto Contents = Entries();
  const auto Folders = Records(u"Folders");
  const auto Users = Records(u"Users");
  FailRead(JobsCheckHeadings[0], "Folders", 4);
  Check(wcJobsOnly, wdRepairNOptimize);
  EXPECT_EQ(Outline(), HeadingsWith({{1, {Raised(ReadErrorText("Folders")), Heading(FolderSkipUsers)}},
                                      {6, {Heading(FolderSkipContents)}}}))
      << Dump();
  EXPECT_EQ(Entries(), Contents);
  EXPECT_EQ(Records(u"Folders"), Folders);
  EXPECT_EQ(Records(u"Users"), Users);
  EXPECT_TRUE(Logged("Level re-set to 5")) << Dump();
  EXPECT_TRUE(Logged("Emptying redundant records from Job Locks table"));
  EXPECT_EQ(Summary(), "Errors remain unrepaired.");
}

// The job list cut short: in a check the folder contents are not checked,
// in a repair the jobs check's error already keeps them from repair.
TEST_F(JobsChecksInterruptionTest, AJobListCutShortIsNoGroundForARepair) {
  DamageEveryCheck();
  const auto Contents = Entries();
  for (const auto& [Do, Skip] : {std::pair{wdCheckOnly, JobsSkipContents}, std::pair{wdRepairNOptimize, JobsSkipRepair}}) {
    SCOPED_TRACE(Skip);
    FailRead(JobsCheckHeadings[2], "Jobs", 3);
    Check(wcJobsOnly, Do);
    EXPECT_EQ(Outline(), HeadingsWith({{3, {Raised(ReadErrorText("Jobs")), Heading(JobsCheckHeadings[3])}},
                                        {4, {Heading(JobsSkipOrphanItems)}},
                                        {5, {Heading(JobsSkipOrphanSubJobs)}},
                                        {6, {Heading(Skip)}}}))
        << Dump();
    EXPECT_EQ(Entries(), Contents);
    EXPECT_NE(Summary(), "Any errors were repaired, none remain.");
  }
}

// Folders refused at the open of its check: no list is made, and each check
// that needs it says so.
TEST_F(JobsChecksInterruptionTest, AFolderListNeverMadeIsAnErrorOfEachCheckThatNeedsIt) {
  vdb::core::SetOSFaultHook([this](const char* Step) {
    return std::strcmp(Step, "share") == 0 && LastLine() == JobsCheckHeadings[0] ? EACCES : 0;
  });
  Check(wcJobsOnly, wdRepairNOptimize);
  vdb::core::SetOSFaultHook(nullptr);
  const Lines L = Outline();
  ASSERT_GE(L.size(), 2u) << Dump();
  EXPECT_EQ(L[1].Kind, lkException) << Dump();
  const std::string Missing = "No list of job folders: the Job Folders check did not make it";
  Lines Expected = HeadingsWith({{2, {Raised(Missing), Heading(JobsCheckHeadings[2])}}, {7, {Raised(Missing), Heading(JobsCheckHeadings[7])}}});
  Expected.erase(Expected.begin());
  EXPECT_EQ(Lines(L.begin() + 2, L.end()), Expected) << Dump();
  EXPECT_EQ(Summary(), "Errors remain unrepaired.");
}

// The headings a run stopped in the check at position Step writes: every
// heading but those of the resource tables whose pass the stop left
// unstarted (a stop ends the resource ordering at once, at its first
// table when it came before it).
std::vector<std::string> HeadingsAfterStopIn(std::size_t Step) {
  const std::size_t FirstResources = 9, LastResources = 12;
  std::vector<std::string> Result;
  for (std::size_t I = 0; I < JobsCheckHeadings.size(); ++I)
    if (I <= std::max(Step, FirstResources) || I > LastResources) Result.push_back(JobsCheckHeadings[I]);
  return Result;
}

class JobsChecksStopTest : public JobsChecksInterruptionTest, public ::testing::WithParamInterface<std::size_t> {};

// A Stop at the first, a middle and the last pump of each check: the run
// ends there, each later check writes its heading, no record is left in
// edit, and the tables are sound for the next check.
TEST_P(JobsChecksStopTest, StopEndsTheCheckAtAnyStep) {
  const std::string Step = JobsCheckHeadings[GetParam()];
  DamageEveryCheck();
  const vdbtest::FolderFileBytes Damaged = vdbtest::FolderFiles(Jobs);
  std::vector<int> Of;
  int Count = 0;
  Fakes.Pump.OnProcess = [&] {
    ++Count;
    if (Run->Checking() && CurrentCheck() == Step) Of.push_back(Count);
  };
  Check(wcJobsOnly, wdRepairNOptimize);
  ASSERT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
  ASSERT_FALSE(Of.empty()) << Step;
  std::vector<int> Stops = {Of.front(), Of[Of.size() / 2], Of.back()};
  Stops.erase(std::unique(Stops.begin(), Stops.end()), Stops.end());
  for (int Stop : Stops) {
    SCOPED_TRACE(Step + " pump " + std::to_string(Stop));
    RestoreFolder(Jobs, Damaged);
    Count = 0;
    bool Stopped = false, InEdit = false;
    Fakes.Pump.OnProcess = [&] {
      if (Stopped) {
        for (vdb::dataset::TVDBTable* T : {&Run->tblJobs(), &Run->tbl2()})
          if (T->State() == vdb::platform::dsEdit || T->State() == vdb::platform::dsInsert) InEdit = true;
      }
      if (++Count == Stop && Run->Checking() && !Run->StopChecking()) {
        Fakes.Messages.Answers = {true};
        Run->btnStartStopClick();
        Stopped = true;
      }
    };
    Check(wcJobsOnly, wdRepairNOptimize);
    EXPECT_TRUE(Stopped);
    EXPECT_FALSE(InEdit);
    EXPECT_EQ(HeadingLines(), HeadingsAfterStopIn(GetParam())) << Dump();
    // The checks after it write their headings and nothing else; the job
    // locks check, which has no record loop, still empties its table.
    const Lines L = Log();
    const CheckLine Emptied{2, lkRepair, "Emptying redundant records from Job Locks table"};
    if (GetParam() + 1 < JobsCheckHeadings.size()) {
      for (std::size_t I = IndexOf(HeadingsAfterStopIn(GetParam())[GetParam() + 1]); I < L.size(); ++I)
        EXPECT_TRUE(L[I].Level == 0 || L[I].Kind == lkHeading || L[I] == Emptied) << L[I];
    }
    EXPECT_TRUE(Logged(std::string("Check of Jobs Database Aborted ") + vdbtest::CheckRunMoment)) << Dump();
    EXPECT_FALSE(Run->tbl2().Active());
    Fakes.Pump.OnProcess = nullptr;
    Check(wcJobsOnly, wdCheckOnly);
    EXPECT_FALSE(Logged("Errors were detected during Physical Integrity Check - Cannot proceed further")) << Dump();
  }
}

std::string StepName(const ::testing::TestParamInfo<std::size_t>& Info) {
  return vdbtest::CaseName(JobsCheckHeadings[Info.param]);
}

INSTANTIATE_TEST_SUITE_P(EachCheck, JobsChecksStopTest, ::testing::Range<std::size_t>(0, JobsCheckHeadings.size()),
                         StepName);

// Child: opens the Jobs table of folder Args[0], shared, for each line it
// is sent until "done", and answers the engine's error code (0: opened).
int OpenJobs(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase Db(Args[0]);
  Db.Session().AddPassword(vdbtest::CheckRunPassword);
  vdbtest::ChildWriteLine("ready");
  while (vdbtest::ChildReadLine() == "open") {
    vdb::cursor::TVDBCursor* Cursor = Db.NewCursor("Jobs");
    try {
      Cursor->OpenCursor();
      Cursor->CloseCursor(false);
      vdbtest::ChildWriteLine("0");
    } catch (const std::exception& E) {
      vdbtest::ChildWriteLine(std::to_string(vdb::core::TVDBEngineManager::ConvertExceptionToCode(E)));
    }
  }
  return 0;
}
const bool OpenJobsRegistered = vdbtest::RegisterChild("open_jobs_during_checks", OpenJobs);

TEST_F(JobsChecksInterruptionTest, AnotherProgramCannotOpenJobsWhileTheChecksRun) {
  vdbtest::Child Other("open_jobs_during_checks", {Jobs});
  ASSERT_EQ(Other.ReadLine(), "ready");
  // At the first pump of each check.
  std::map<std::string, std::string> Answers;
  Fakes.Pump.OnProcess = [&] {
    const std::string Now = CurrentCheck();
    if (Now.empty() || Answers.contains(Now)) return;
    Other.Send("open");
    Answers[Now] = Other.ReadLine();
  };
  Check(wcJobsOnly, wdRepairNOptimize);
  Fakes.Pump.OnProcess = nullptr;
  EXPECT_EQ(Answers.size(), JobsCheckHeadings.size());
  for (const auto& [Name, Answer] : Answers) EXPECT_EQ(Answer, "11013") << Name;
  // Once the run is over, it can.
  Other.Send("open");
  EXPECT_EQ(Other.ReadLine(), "0");
  Other.Send("done");
  EXPECT_EQ(Other.Wait(), 0);
}

}  // namespace
