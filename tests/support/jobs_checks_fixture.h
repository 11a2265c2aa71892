// The check run over copies of the small demo databases, for the tests of
// the logical checks of the Jobs database: the records of the Jobs copy
// changed and read through the run's session, and the lines the logical
// checks wrote. A fixture for the Library's checks sets ChangedDatabase
// and FirstCheckHeading to that database's.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/vdb_table.h"
#include "support/check_run_fixture.h"

namespace vdbtest {

// The headings of the Jobs database's logical checks, in order.
inline const std::vector<std::string> JobsCheckHeadings = {
    "Checking Job Folders structure",
    "Checking User Accounts",
    "Checking Jobs",
    "Checking for Orphan Resource Records",
    "Checking for Orphan Item Records",
    "Checking for Orphan Sub-Job Entries",
    "Checking Folder Contents",
    "Checking Labour Resource Records",
    "Checking User-Modifiable Record Ordering Sequences - Items",
    "Checking User-Modifiable Record Ordering Sequences - Material Resources",
    "Checking User-Modifiable Record Ordering Sequences - Labour Resources",
    "Checking User-Modifiable Record Ordering Sequences - Plant Resources",
    "Checking User-Modifiable Record Ordering Sequences - SubCon Resources",
    "Checking User-Modifiable Record Ordering Sequences - Sub-Jobs",
    "Checking Job Locks table"};

// The headings of the Library database's logical checks, in order.
inline const std::vector<std::string> LibraryCheckHeadings = {"Checking for Records not in any Section",
                                                              "Checking Supplier records",
                                                              "Checking for Orphan Item Resource Records"};

using Lines = std::vector<CheckLine>;

// The lines of the logical checks as the tests expect them: a heading at
// level 1; a finding, repair, warning or exception at the checks' level 2
// unless given.
CheckLine Heading(const std::string& Text);
CheckLine Finding(const std::string& Text, int Level = 2);
CheckLine Repair(const std::string& Text, int Level = 2);
CheckLine Warning(const std::string& Text);
CheckLine Raised(const std::string& Text);

// A test's name made of the letters and digits of Text.
std::string CaseName(const std::string& Text);

class JobsChecksFixture : public CheckRunFixture {
 public:
  using TFieldValues = std::vector<std::pair<const char16_t*, vdb::platform::TVariant>>;

  const std::string& JobsFolder() const { return Jobs; }
  // Opens table Name of the copy changed (the Jobs copy unless set), runs
  // Change on it and closes it.
  void WithTable(const char16_t* Name, const std::function<void(vdb::dataset::TVDBTable&)>& Change);
  // Runs Change on the record of Table whose Key is Value (the test fails
  // when there is none).
  void WithRecord(const char16_t* Table, const char16_t* Key, vdb::core::Integer Value,
                  const std::function<void(vdb::dataset::TVDBTable&)>& Change);
  // Sets Field of the record whose Key is Value.
  void Set(const char16_t* Table, const char16_t* Key, vdb::core::Integer Value, const char16_t* Field,
           const vdb::platform::TVariant& To);
  void Append(const char16_t* Table, const TFieldValues& Values);
  // A new folder; its FolderID.
  vdb::core::Integer AppendFolder(const char* Name, vdb::core::Integer Parent, bool Root);
  // Removes the unique index of the folders' parent and name.
  void DropFolderNameIndex();
  // Deletes the record of Table whose Field is Text, by SameText.
  void DeleteByText(const char16_t* Table, const char16_t* Field, const vdb::platform::String& Text);
  // The entries of FolderContents (folder, job), in table order; and all
  // of them replaced by Rows.
  std::vector<std::pair<int, int>> Entries();
  void SetEntries(const std::vector<std::pair<int, int>>& Rows);
  // Every record of Table in table order, its fields' texts parted by "|".
  std::vector<std::string> Records(const char16_t* Table);
  // Field of the record of Table whose Key is Value, as a text.
  vdb::platform::String TextOf(const char16_t* Table, const char16_t* Key, vdb::core::Integer Value,
                               const char16_t* Field);
  // Damage for each check to repair: AJones's root folder under JSmith's,
  // a job of level 0, two bad entries before the others and an orphan,
  // three job locks; a Material and a Labour row of a missing item of job
  // 1, the Labour row at a wrong rate, an item of a missing job, and the
  // display orders 0, 1, 2 of the master job's sub-jobs.
  void DamageEveryCheck();
  // A check with these choices; the files of Folder as they were when the
  // first logical check of the changed database began.
  FolderFileBytes CheckFromLogicalStart(vdb::app::TWhatToCheck What, vdb::app::TWhatToDo Do,
                                        const std::string& Folder);
  // The folder's files put back as they were in Files: every other file
  // of the folder but the lock file goes.
  static void RestoreFolder(const std::string& Folder, const FolderFileBytes& Files);

 protected:
  void TearDown() override;
  // The database whose tables the helpers change and read, and the heading
  // of its first logical check.
  const char16_t* ChangedDatabase = vdb::app::JobsDatabaseName;
  std::string FirstCheckHeading = JobsCheckHeadings[0];
  // The lines of findings, repairs, warnings and exceptions the logical
  // checks wrote (after their first heading, at level 2 or deeper).
  std::vector<CheckLine> CheckLines() const;
  // The headings and SKIPPING lines from the first heading on.
  std::vector<std::string> HeadingLines() const;
};

}  // namespace vdbtest
