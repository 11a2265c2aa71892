#include "support/logical_damage_lines.h"

namespace vdbtest {

const std::vector<std::string>& JobsLogicalRepairLines() {
  static const std::vector<std::string> Lines = {
      "(1,2) Checking Job Folders structure",
      "(2,4) No root folder exists for SuperUser",
      "(3,6) Folder <SuperUser> created",
      "(2,4) User root folder <AJones> is not at the root level",
      "(3,6) Folder <AJones> moved to Root level",
      "(2,4) Folder <Estimates> has no parent",
      "(3,6) Folder <Estimates> moved to \\SuperUser",
      "(2,4) Folder <Lost> has no parent",
      "(3,6) Folder <Lost> moved to \\SuperUser",
      "(2,4) Folder <Loop> is circularly referenced",
      "(3,6) Folder <Loop> moved to \\SuperUser",
      "(2,4) Folder <Ring B> is circularly referenced",
      "(3,6) Folder <Ring B> moved to \\SuperUser",
      "(1,2) Checking User Accounts",
      "(2,4) SuperUser account does not exist",
      "(2,6) SuperUser account added with the password entered.",
      "(2,4) User <Trainee> has no root job folder",
      "(3,6) Folder <Trainee> created",
      "(2,4) User root folder <Leaver> has no corresponding user account",
      "(3,6) Folder has been converted to a normal top-level folder",
      "(1,2) Checking Jobs",
      "(2,4) Job <Loft conversion, 3 Church View> has a Level value of 0",
      "(2,6) Level re-set to 5",
      "(1,2) Checking for Orphan Resource Records",
      "(2,4) Orphan found in Material table : <Sharp sand>, Job 1: <Kitchen extension, 12 Mill Lane>",
      "(2,6) Item (ref 1000) Added to contain orphan resource(s)",
      "(1,2) Checking for Orphan Item Records",
      "(2,4) Orphan found: <Strip out existing>, Job ID 9001",
      "(2,6) Job (ref 100) created to contain orphan item(s)",
      "(1,2) Checking for Orphan Sub-Job Entries",
      "(2,4) Orphan found: Sub-Job <Plot 1>, Master ID 9002",
      "(2,6) Master Job (ref 200) created to contain orphan entries",
      "(1,2) Checking Folder Contents",
      "(2,4) Entry found for non-existent folder (id 9999)",
      "(2,6) Entry deleted",
      "(2,4) Entry found for non-existent job (id 9999)",
      "(2,6) Entry deleted",
      "(2,4) Job <Boundary wall, The Old Vicarage> is an orphan, it is not in a job folder",
      "(2,6) Job has been placed in SuperUser's folder",
      "(2,4) Job <(Ref 100) For ORPHAN Items> is an orphan, it is not in a job folder",
      "(2,6) Job has been placed in SuperUser's folder",
      "(2,4) Job <(Ref 200) Master For ORPHAN Sub-Job...> is an orphan, it is not in a job folder",
      "(2,6) Job has been placed in SuperUser's folder",
      "(1,2) Checking Labour Resource Records",
      "(2,4) Record <Sundry Labour> in job <Loft conversion, 3 Church View> has an incorrect rate",
      "(2,6) Rate reset to job rate",
      "(1,2) Checking User-Modifiable Record Ordering Sequences - Items",
      "(2,4) Display order sequence incorrect for job <Detached garage, Orchard House>",
      "(2,6) Sequence repaired, 1 records corrected",
      "(1,2) Checking User-Modifiable Record Ordering Sequences - Material Resources",
      "(1,2) Checking User-Modifiable Record Ordering Sequences - Labour Resources",
      "(1,2) Checking User-Modifiable Record Ordering Sequences - Plant Resources",
      "(2,4) Display order sequence incorrect for job <Kitchen extension, 12 Mill Lane> item #2",
      "(2,6) Sequence repaired, 2 records corrected",
      "(1,2) Checking User-Modifiable Record Ordering Sequences - SubCon Resources",
      "(1,2) Checking User-Modifiable Record Ordering Sequences - Sub-Jobs",
      "(2,4) Display order sequence incorrect for job <Housing development, phase 1>",
      "(2,6) Sequence repaired, 2 records corrected",
      "(1,2) Checking Job Locks table",
      "(2,6) Emptying redundant records from Job Locks table",
  };
  return Lines;
}

const std::vector<std::string>& LibraryLogicalRepairLines() {
  static const std::vector<std::string> Lines = {
      "(1,2) Checking for Records not in any Section",
      "(2,4) There are 1 missing sections",
      "(2,6) Created section <(Ref 700) Check&Repair Added> (ID 2)",
      "(1,2) Checking Supplier records",
      "(2,4) Bad ResType 'm' for <Northern Aggregates Ltd>",
      "(2,6) Supplier has been grouped under Materials suppliers",
      "(1,2) Checking for Orphan Item Resource Records",
      "(2,4) Orphan found in Item_M table : <Dense concrete block 100mm (3)>",
      "(2,6) Item (ref 5000) Added to contain orphan resource(s)",
  };
  return Lines;
}

}  // namespace vdbtest
