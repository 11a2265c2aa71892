// The logical damages of the demo set over copies of the small demo
// databases, through the check run: every table still verifies, a check
// finds each damage and changes no byte, a check that optimises changes
// nothing once the logical checks begin, a repair mends them all, and a
// check after it finds nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/demo/logical_damages.h"
#include "app/units/check_run.h"
#include "app/units/repair_log.h"
#include "platform/host_string.h"
#include "support/jobs_checks_fixture.h"
#include "support/logical_damage_lines.h"

namespace {

using namespace vdb::app;
using namespace vdbtest;

// "&4": one finding per damage (and those that follow from them), with
// the headings and the lines of each database's errors.
const std::vector<std::string> Found = {
    "(1,2) Physical Data Integrity Check",
    "(1,2) Checking Job Folders structure",
    "(2,4) No root folder exists for SuperUser",
    "(2,4) User root folder <AJones> is not at the root level",
    "(2,4) Folder <Estimates> has no parent",
    "(2,4) Folder <Lost> has no parent",
    "(2,4) Folder <Loop> is circularly referenced",
    "(2,4) Folder <Ring B> is circularly referenced",
    "(1,2) Checking User Accounts",
    "(2,4) SuperUser account does not exist",
    "(2,4) User <AJones> has no root job folder",
    "(2,4) User <Trainee> has no root job folder",
    "(2,4) User root folder <Leaver> has no corresponding user account",
    "(1,2) Checking Jobs",
    "(2,4) Job <Loft conversion, 3 Church View> has a Level value of 0",
    "(1,2) Checking for Orphan Resource Records",
    "(2,4) Orphan found in Material table : <Sharp sand>, Job 1: <Kitchen extension, 12 Mill Lane>",
    "(2,4) Orphan found in Material table : <Sharp sand>, Job 1: <Kitchen extension, 12 Mill Lane>",
    "(1,2) Checking for Orphan Item Records",
    "(2,4) Orphan found: <Strip out existing>, Job ID 9001",
    "(2,4) Orphan found: <Strip out existing>, Job ID 9001",
    "(1,2) Checking for Orphan Sub-Job Entries",
    "(2,4) Orphan found: Sub-Job <Plot 1>, Master ID 9002",
    "(1,2) Checking Folder Contents",
    "(2,4) Entry found for non-existent folder (id 9999)",
    "(2,4) Entry found for non-existent job (id 9999)",
    "(2,4) Job <Boundary wall, The Old Vicarage> is an orphan, it is not in a job folder",
    "(1,2) Checking Labour Resource Records",
    "(2,4) Record <Sundry Labour> in job <Loft conversion, 3 Church View> has an incorrect rate",
    "(1,2) Checking User-Modifiable Record Ordering Sequences - Items",
    "(2,4) Display order sequence incorrect for job <Detached garage, Orchard House>",
    "(1,2) Checking User-Modifiable Record Ordering Sequences - Material Resources",
    "(1,2) Checking User-Modifiable Record Ordering Sequences - Labour Resources",
    "(1,2) Checking User-Modifiable Record Ordering Sequences - Plant Resources",
    "(2,4) Display order sequence incorrect for job <Kitchen extension, 12 Mill Lane> item #2",
    "(1,2) Checking User-Modifiable Record Ordering Sequences - SubCon Resources",
    "(1,2) Checking User-Modifiable Record Ordering Sequences - Sub-Jobs",
    "(2,4) Display order sequence incorrect for job <Housing development, phase 1>",
    "(1,2) Checking Job Locks table",
    "(2,5) Table contains redundant records (non-critical error)",
    "(0,4) The Jobs database contains errors",
    "(1,2) Physical Data Integrity Check",
    "(1,2) Checking for Records not in any Section",
    "(2,4) There are 1 missing sections",
    "(1,2) Checking Supplier records",
    "(2,4) Bad ResType 'm' for <Northern Aggregates Ltd>",
    "(1,2) Checking for Orphan Item Resource Records",
    "(2,4) Orphan found in Item_M table : <Dense concrete block 100mm (3)>",
    "(2,4) Orphan found in Item_M table : <Ready-mixed concrete C25 (1)>",
    "(2,4) Orphan found in Item_L table : <General labourer>",
    "(2,4) Orphan found in Item_P table : <Concrete mixer (3)>",
    "(2,4) Orphan found in Item_S table : <First fix electrics (1)>",
    "(0,4) The Library database contains errors",
};
// "&6": each finding followed by its repair; a finding that a repair
// before it mended is not met again.
const std::vector<std::string> Repaired = [] {
  std::vector<std::string> Lines = {"(1,2) Physical Data Integrity Check"};
  Lines.insert(Lines.end(), JobsLogicalRepairLines().begin(), JobsLogicalRepairLines().end());
  Lines.push_back("(1,2) Physical Data Integrity Check");
  Lines.insert(Lines.end(), LibraryLogicalRepairLines().begin(), LibraryLogicalRepairLines().end());
  return Lines;
}();

class LogicalDamagesTest : public JobsChecksFixture {
 protected:
  void SetUp() override {
    JobsChecksFixture::SetUp();
    demo::MakeLogicalDamages(Jobs + "/", CheckRunPassword, Library + "/", CheckRunPassword);
    // The password "&6" asks for the SuperUser account it adds.
    const vdb::platform::String Password = u"Trowel2026";
    Fakes.Passwords.Answers = {std::pair{Password, Password}};
  }
  // The lines of the run but its plain lines and those of the databases'
  // starts and ends, as "(level,kind) text".
  std::vector<std::string> RunLines() const {
    std::vector<std::string> Result;
    for (const CheckLine& L : Log())
      if (L.Kind != lkPlain && L.Kind != lkDatabase && (L.Level > 0 || L.Kind == lkFinding))
        Result.push_back("(" + std::to_string(L.Level) + "," + std::to_string(L.Kind) + ") " + L.Text);
    return Result;
  }
};

TEST_F(LogicalDamagesTest, EveryTableVerifiesAndACheckFindsEachDamage) {
  const FolderFileBytes DamagedJobs = FolderFiles(Jobs), DamagedLibrary = FolderFiles(Library);
  Check(wcJobsAndLibrary, wdCheckOnly);
  EXPECT_EQ(RunLines(), Found) << Dump();
  EXPECT_EQ(Summary(), "Errors were detected.");
  EXPECT_EQ(FolderFiles(Jobs), DamagedJobs);
  EXPECT_EQ(FolderFiles(Library), DamagedLibrary);
}

// Each database's files when its logical checks begin, after its optimise,
// are those at the end.
TEST_F(LogicalDamagesTest, ACheckThatOptimisesChangesNothingOnceTheLogicalChecksBegin) {
  for (const auto& [Heading, Folder] :
       {std::pair{JobsCheckHeadings[0], Jobs}, std::pair{LibraryCheckHeadings[0], Library}}) {
    SCOPED_TRACE(Heading);
    FirstCheckHeading = Heading;
    const FolderFileBytes AtStart = CheckFromLogicalStart(wcJobsAndLibrary, wdCheckNOptimize, Folder);
    EXPECT_EQ(FolderFiles(Folder), AtStart);
    EXPECT_EQ(RunLines(), Found) << Dump();
  }
}

TEST_F(LogicalDamagesTest, ARepairMendsEveryDamageAndACheckAfterItFindsNothing) {
  Check(wcJobsAndLibrary, wdRepairNOptimize);
  EXPECT_EQ(RunLines(), Repaired) << Dump();
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.");
  const FolderFileBytes RepairedJobs = FolderFiles(Jobs), RepairedLibrary = FolderFiles(Library);
  Check(wcJobsAndLibrary, wdCheckOnly);
  EXPECT_EQ(Summary(), "No errors were detected.");
  for (const std::string& Line : RunLines()) EXPECT_EQ(Line.substr(0, 5), "(1,2)") << Line;
  EXPECT_EQ(FolderFiles(Jobs), RepairedJobs);
  EXPECT_EQ(FolderFiles(Library), RepairedLibrary);
}

}  // namespace
