// The structure checks of the Jobs database through the check run, over
// copies of the small demo databases: each single damage is found by a
// check only, mended by a repair, and gone from the check after it; a check
// only never changes a byte, and a check that optimises changes none once
// the logical checks begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/units/check_run.h"
#include "engine/core/vdb_data_header.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"
#include "platform/ui/ui_fakes.h"
#include "support/jobs_checks_fixture.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/shared_group.h"
#include "support/table_file_editor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using vdb::dataset::TVDBTable;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::TVariant;
using vdb::platform::Utf8ToHost;
using vdbtest::CheckLine;
using vdbtest::Lines;

class JobsStructureChecksTest : public vdbtest::JobsChecksFixture {};

using vdbtest::Finding;
using vdbtest::Repair;
using vdbtest::Warning;
CheckLine Moved(const std::string& Text) { return {3, lkRepair, Text}; }
std::string HighAutoIncText(const char* Value) {
  return std::string("Warning: Table's LastAutoInc value is suspiciously high (") + Value +
         ") - Please contact your supplier for advice";
}
// Whether lines hold more than warnings.
bool AnError(const Lines& L) {
  return std::any_of(L.begin(), L.end(), [](const CheckLine& Line) { return Line.Kind != lkWarning; });
}

// One damage each: what "&4" finds, what "&6" writes, what a "&4" after it
// still finds (nothing, unless the damage is one no repair can mend).
struct TDamageCase {
  const char* What;
  std::function<void(JobsStructureChecksTest&)> Damage;
  Lines Found;
  Lines Repaired;
  Lines After;
};

std::vector<TDamageCase> DamageCases() {
  using Self = JobsStructureChecksTest;
  const std::string NameClash =
      "Unable to move folder <AJones> to Root level due to name clash - please rename existing folder at that level";
  const std::string RenameJSmith =
      "User <JSMITH> has no root folder - please rename top-level folder with this name, then repair will be "
      "possible";
  const std::string RenameSuperUser =
      "User <SuperUser> has no root folder - please rename top-level folder with this name, then repair will be "
      "possible";
  const std::string RenameAJones =
      "User <AJones> has no root folder - please rename top-level folder with this name, then repair will be "
      "possible";
  const std::string Orphan = "Job <Detached garage, Orchard House> is an orphan, it is not in a job folder";
  const std::string PlacedInSuperUser = "Job has been placed in SuperUser's folder";
  const Lines HighAutoInc = {Warning(HighAutoIncText("1000001")), Warning(HighAutoIncText("20000001"))};
  const std::string RenameBob =
      "User <Bob> has no root folder - please rename top-level folder with this name, then repair will be possible";
  return {
      {"no SuperUser folder",
       [](Self& T) {
         T.Set(u"Folders", u"FolderID", 1, u"Name", TVariant(u"Admin"));
         T.Set(u"Folders", u"FolderID", 1, u"IsUserRootFolder", TVariant::Null());
       },
       {Finding("No root folder exists for SuperUser"), Finding("User <SuperUser> has no root job folder")},
       {Finding("No root folder exists for SuperUser"), Moved("Folder <SuperUser> created")},
       {}},
      {"a nested user root folder", [](Self& T) { T.Set(u"Folders", u"FolderID", 3, u"ParentID", TVariant(2)); },
       {Finding("User root folder <AJones> is not at the root level"),
        Finding("User <AJones> has no root job folder")},
       {Finding("User root folder <AJones> is not at the root level"), Moved("Folder <AJones> moved to Root level")},
       {}},
      // The move raises, which ends the folder check before its cycle
      // search: the self-parented folder is reported by "&4" alone.
      {"a nested user root folder with a top-level namesake",
       [](Self& T) {
         T.Set(u"Folders", u"FolderID", 3, u"ParentID", TVariant(2));
         T.AppendFolder("AJones", 0, false);
         const auto Loop = T.AppendFolder("Loop", 0, false);
         T.Set(u"Folders", u"FolderID", Loop, u"ParentID", TVariant(Loop));
       },
       {Finding("User root folder <AJones> is not at the root level"), Finding("Folder <Loop> is circularly referenced"),
        Finding(RenameAJones)},
       {Finding("User root folder <AJones> is not at the root level"), {2, lkException, NameClash},
        Finding(RenameAJones)},
       {Finding("User root folder <AJones> is not at the root level"), Finding("Folder <Loop> is circularly referenced"),
        Finding(RenameAJones)}},
      {"a parentless folder", [](Self& T) { T.Set(u"Folders", u"FolderID", 7, u"ParentID", TVariant(99)); },
       {Finding("Folder <2025> has no parent")},
       {Finding("Folder <2025> has no parent"), Moved("Folder <2025> moved to \\SuperUser")},
       {}},
      {"a self-parented folder", [](Self& T) { T.Set(u"Folders", u"FolderID", 5, u"ParentID", TVariant(5)); },
       {Finding("Folder <Tenders> is circularly referenced")},
       {Finding("Folder <Tenders> is circularly referenced"), Moved("Folder <Tenders> moved to \\SuperUser")},
       {}},
      // Tenders (5) leads into the cycle of Archive (6) and 2025 (7): the
      // walk from Tenders meets it first.
      {"a cycle entered from outside",
       [](Self& T) {
         T.Set(u"Folders", u"FolderID", 6, u"ParentID", TVariant(7));
         T.Set(u"Folders", u"FolderID", 5, u"ParentID", TVariant(7));
       },
       {Finding("Folder <Archive> is circularly referenced")},
       {Finding("Folder <Archive> is circularly referenced"), Moved("Folder <Archive> moved to \\SuperUser")},
       {}},
      // SuperUser's root folder under its own Estimates: SuperUser's folder
      // is named, not Estimates; the repair moves it up as a root folder.
      {"SuperUser's root folder on a cycle", [](Self& T) { T.Set(u"Folders", u"FolderID", 1, u"ParentID", TVariant(4)); },
       {Finding("User root folder <SuperUser> is not at the root level"),
        Finding("Folder <SuperUser> is circularly referenced"), Finding("User <SuperUser> has no root job folder")},
       {Finding("User root folder <SuperUser> is not at the root level"),
        Moved("Folder <SuperUser> moved to Root level")},
       {}},
      // The same folder as a plain folder: the cycle search moves it to the
      // top level, where it is still no root folder.
      {"the SuperUser folder on a cycle",
       [](Self& T) {
         T.Set(u"Folders", u"FolderID", 1, u"ParentID", TVariant(4));
         T.Set(u"Folders", u"FolderID", 1, u"IsUserRootFolder", TVariant::Null());
       },
       {Finding("Folder <SuperUser> is circularly referenced"), Finding("User <SuperUser> has no root job folder")},
       {Finding("Folder <SuperUser> is circularly referenced"), Moved("Folder <SuperUser> moved to Root level"),
        Finding(RenameSuperUser)},
       {Finding(RenameSuperUser)}},
      // Two top-level folders of JSmith's name but for case (the unique name
      // index gone): the first one decides, a root folder or not.
      {"the first of two namesakes is the root folder",
       [](Self& T) {
         T.DropFolderNameIndex();
         T.Set(u"Folders", u"FolderID", 2, u"Name", TVariant(u"JSMITH"));
         T.AppendFolder("jsmith", 0, false);
       },
       {},
       {},
       {}},
      {"the first of two namesakes is a plain folder",
       [](Self& T) {
         T.DropFolderNameIndex();
         T.Set(u"Folders", u"FolderID", 2, u"Name", TVariant(u"JSMITH"));
         T.Set(u"Folders", u"FolderID", 2, u"IsUserRootFolder", TVariant::Null());
         T.AppendFolder("jsmith", 0, true);
       },
       {Finding(RenameJSmith)},
       {Finding(RenameJSmith)},
       {Finding(RenameJSmith)}},
      {"a root folder without an account", [](Self& T) { T.AppendFolder("Ghost", 0, true); },
       {Finding("User root folder <Ghost> has no corresponding user account")},
       {Finding("User root folder <Ghost> has no corresponding user account"),
        Moved("Folder has been converted to a normal top-level folder")},
       {}},
      {"a root folder without an account after an unrepaired error",
       [](Self& T) {
         T.AppendFolder("Ghost", 0, true);
         T.AppendFolder("Bob", 0, false);
         T.Append(u"Users", {{u"Name", TVariant(u"Bob")}, {u"Level", TVariant(1)}});
       },
       {Finding(RenameBob), Finding("User root folder <Ghost> has no corresponding user account")},
       {Finding(RenameBob), Finding("User root folder <Ghost> has no corresponding user account"),
        Finding("Skipping repair because of previous unrepaired errors")},
       {Finding(RenameBob), Finding("User root folder <Ghost> has no corresponding user account")}},
      {"levels 0 and 9",
       [](Self& T) {
         T.Set(u"Jobs", u"JobID", 2, u"Level", TVariant(0));
         T.Set(u"Jobs", u"JobID", 4, u"Level", TVariant(9));
       },
       {Finding("Job <Loft conversion, 3 Church View> has a Level value of 0"),
        Finding("Job <Office refit, Unit 4 Canal Wharf> has a Level value of 9")},
       {Finding("Job <Loft conversion, 3 Church View> has a Level value of 0"), Repair("Level re-set to 5"),
        Finding("Job <Office refit, Unit 4 Canal Wharf> has a Level value of 9"), Repair("Level re-set to 5")},
       {}},
      // Two bad entries in a row before the good ones: after each deletion
      // the entry the table then stands on is examined.
      {"two consecutive bad folder contents entries",
       [](Self& T) {
         std::vector<std::pair<int, int>> Rows = T.Entries();
         Rows.insert(Rows.begin(), {{99, 1}, {4, 77}});
         T.SetEntries(Rows);
       },
       {Finding("Entry found for non-existent folder (id 99)"), Finding("Entry found for non-existent job (id 77)")},
       {Finding("Entry found for non-existent folder (id 99)"), Repair("Entry deleted"),
        Finding("Entry found for non-existent job (id 77)"), Repair("Entry deleted")},
       {}},
      {"an orphan job",
       [](Self& T) {
         std::vector<std::pair<int, int>> Rows = T.Entries();
         std::erase(Rows, std::pair{7, 3});
         T.SetEntries(Rows);
       },
       {Finding(Orphan)},
       {Finding(Orphan), Repair(PlacedInSuperUser)},
       {}},
      // SuperUser's folder is the folder of that name, a root folder or
      // not: the orphan goes into it, and only the rename is left.
      {"an orphan job and a plain SuperUser folder",
       [](Self& T) {
         T.Set(u"Folders", u"FolderID", 1, u"IsUserRootFolder", TVariant::Null());
         std::vector<std::pair<int, int>> Rows = T.Entries();
         std::erase(Rows, std::pair{7, 3});
         T.SetEntries(Rows);
       },
       {Finding(RenameSuperUser), Finding(Orphan)},
       {Finding(RenameSuperUser), Finding(Orphan), Repair(PlacedInSuperUser)},
       {Finding(RenameSuperUser)}},
      {"job locks left over",
       [](Self& T) {
         for (int Job : {1, 2, 3})
           T.Append(u"JobLocks", {{u"JobID", TVariant(Job)}, {u"UserName", TVariant(u"JSmith")},
                                  {u"ComputerName", TVariant(u"PC1")}});
       },
       {Warning("Table contains redundant records (non-critical error)")},
       {Repair("Emptying redundant records from Job Locks table")},
       {}},
      // No repair lowers the values: the warnings stay, and are no error.
      {"high last auto-increment values",
       [](Self& T) {
         using vdb::core::data_header_offsets::LastAutoIncID;
         vdbtest::TableFileEditor(T.JobsFolder(), "Folders").SetDataHeaderInt(LastAutoIncID, 1000001);
         vdbtest::TableFileEditor(T.JobsFolder(), "Jobs").SetDataHeaderInt(LastAutoIncID, 20000001);
       },
       HighAutoInc,
       HighAutoInc,
       HighAutoInc},
  };
}

class JobsStructureDamageTest : public JobsStructureChecksTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(JobsStructureDamageTest, IsFoundByACheckRepairedAndGone) {
  const TDamageCase& C = GetParam();
  C.Damage(*this);
  const vdbtest::FolderFileBytes Damaged = vdbtest::FolderFiles(Jobs);
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), C.Found) << Dump();
  EXPECT_EQ(Summary(), AnError(C.Found) ? "Errors were detected." : "No errors were detected.");
  EXPECT_EQ(Logged("The Jobs database contains errors"), AnError(C.Found));
  // A check only changes no byte.
  EXPECT_EQ(vdbtest::FolderFiles(Jobs), Damaged);

  Check(wcJobsOnly, wdRepairNOptimize);
  EXPECT_EQ(CheckLines(), C.Repaired) << Dump();
  EXPECT_EQ(Summary(), AnError(C.After) ? "Errors remain unrepaired." : "Any errors were repaired, none remain.");

  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), C.After) << Dump();
  EXPECT_EQ(HeadingLines(), vdbtest::JobsCheckHeadings);
}

std::string CaseName(const ::testing::TestParamInfo<TDamageCase>& Info) { return vdbtest::CaseName(Info.param.What); }

INSTANTIATE_TEST_SUITE_P(Damages, JobsStructureDamageTest, ::testing::ValuesIn(DamageCases()), CaseName);

// The sound set: the headings alone. The overall bar starts at 1 for each
// database and moves once before each step and once after the last, and
// the resource ordering moves it once for each of its four tables: sixteen
// times for Jobs (of 16), four times for the Library (of 4).
TEST_F(JobsStructureChecksTest, ASoundSetGivesTheHeadingsOnlyAndStepsTheOverallBar) {
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(HeadingLines(), vdbtest::JobsCheckHeadings) << Dump();
  EXPECT_EQ(CheckLines(), Lines{}) << Dump();
  EXPECT_EQ(Summary(), "No errors were detected.");

  View.Overall.Positions.clear();
  std::vector<int> Maxima;
  Fakes.Pump.OnProcess = [&] {
    if (Maxima.empty() || Maxima.back() != View.Overall.Max) Maxima.push_back(View.Overall.Max);
  };
  Check(wcJobsAndLibrary, wdCheckOnly);
  std::vector<int> Expected;
  for (int P = 1; P <= 17; ++P) Expected.push_back(P);
  for (int P = 1; P <= 5; ++P) Expected.push_back(P);
  EXPECT_EQ(View.Overall.Positions, Expected);
  EXPECT_EQ(Maxima, (std::vector<int>{16, 4}));
  EXPECT_FALSE(View.Overall.Shown);
}

// The orphan goes into SuperUser's root folder, and its comment says so
// before the text it had.
TEST_F(JobsStructureChecksTest, AnOrphanJobsCommentSaysWhenItWasMoved) {
  Set(u"Jobs", u"JobID", 3, u"Comment", TVariant(u"Gate on the left"));
  std::vector<std::pair<int, int>> Rows = Entries();
  std::erase(Rows, std::pair{7, 3});
  SetEntries(Rows);
  Check(wcJobsOnly, wdRepairNOptimize);
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
  Rows.emplace_back(1, 3);
  EXPECT_EQ(Entries(), Rows);
  EXPECT_EQ(HostToUtf8(TextOf(u"Jobs", u"JobID", 3, u"Comment")),
            std::string("Orphan - moved to SuperUser by Check & Repair on ") + vdbtest::CheckRunMoment +
                "\r\nGate on the left");
  // The other jobs keep theirs.
  EXPECT_EQ(TextOf(u"Jobs", u"JobID", 2, u"Comment").find(u"Orphan"), String::npos);
}

// A check that optimises repairs nothing: what the physical check leaves is
// what the logical checks leave, and no password is asked for.
TEST_F(JobsStructureChecksTest, ACheckThatOptimisesWritesNothingOnceTheLogicalChecksBegin) {
  Set(u"Jobs", u"JobID", 2, u"Level", TVariant(0));
  std::vector<std::pair<int, int>> Rows = Entries();
  std::erase(Rows, std::pair{7, 3});
  Rows.emplace_back(99, 1);
  SetEntries(Rows);
  Append(u"JobLocks", {{u"JobID", TVariant(1)}, {u"UserName", TVariant(u"JSmith")}});
  DeleteByText(u"Users", u"Name", u"SuperUser");
  Set(u"Folders", u"FolderID", 6, u"ParentID", TVariant(7));
  std::optional<vdbtest::FolderFileBytes> AtStart;
  Fakes.Pump.OnProcess = [&] {
    if (!AtStart && !Run->Log().Lines().empty() &&
        HostToUtf8(Run->Log().Lines().back().Text) == vdbtest::JobsCheckHeadings[0])
      AtStart = vdbtest::FolderFiles(Jobs);
  };
  Check(wcJobsOnly, wdCheckNOptimize);
  ASSERT_TRUE(AtStart) << Dump();
  EXPECT_EQ(vdbtest::FolderFiles(Jobs), *AtStart);
  EXPECT_TRUE(Fakes.Passwords.Prompts.empty());
  // The walk from Archive meets 2025 first: 2025's parent is on the path.
  EXPECT_EQ(CheckLines(), (Lines{Finding("Folder <2025> is circularly referenced"),
                                 Finding("SuperUser account does not exist"),
                                 Finding("User root folder <SuperUser> has no corresponding user account"),
                                 Finding("Job <Loft conversion, 3 Church View> has a Level value of 0"),
                                 Finding("Entry found for non-existent folder (id 99)"),
                                 Finding("Job <Detached garage, Orchard House> is an orphan, it is not in a job folder"),
                                 Warning("Table contains redundant records (non-critical error)")}))
      << Dump();
  EXPECT_EQ(Summary(), "Errors were detected.");
}

// A Jobs folder shared through a group, repaired by a user whose umask gives
// the group nothing: the logical checks' repairs of every table (a folder
// moved, a level set, entries deleted and added, the job locks emptied)
// leave each file with the group and mode it had.
TEST_F(JobsStructureChecksTest, RepairsInASharedFolderKeepEachFilesGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder another group";
  const gid_t Shared = vdbtest::SharedGroupId();
  ASSERT_TRUE(vdbtest::ShareFolder(Jobs, Shared, 02775, 0664));
  DamageEveryCheck();
  {
    const vdbtest::ScopedUmask Umask(007);
    Check(wcJobsOnly, wdRepairNOptimize);
  }
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
  EXPECT_TRUE(Logged("Emptying redundant records from Job Locks table")) << Dump();
  for (const auto& Entry : std::filesystem::directory_iterator(Jobs))
    EXPECT_EQ(vdbtest::Describe(vdbtest::GroupAndModeOf(Entry.path())), vdbtest::Describe({Shared, 0664}))
        << Entry.path();
}

}  // namespace
