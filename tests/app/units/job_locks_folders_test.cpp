// Job locks, job semaphores and the job folder helpers on the small demo
// Jobs database, connected as the program connects it (the databases data
// module over the settings of a desktop of its own). Other programs are
// child processes of this test program that connect the same way, each on
// a computer name of its own; one is killed while it holds a lock. Also the
// plain text and number helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo/demo_environment.h"
#include "app/units/check_run.h"
#include "app/units/current_user.h"
#include "app/units/global_settings.h"
#include "app/units/job_folders_dm.h"
#include "app/units/job_locks_dm.h"
#include "app/units/path_utils.h"
#include "app/units/safe_ratio.h"
#include "app/units/shorten_text.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_table.h"
#include "platform/ui/ui_fakes.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/program_connection.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app;
using vdb::dataset::TVDBTable;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::Utf8ToHost;
namespace fs = std::filesystem;

std::string Utf8(const String& Text) {
  return HostToUtf8(Text);
}

// --- The plain helpers ---------------------------------------------------------

TEST(JobHelpersTest, ShortenTextCutsAtABlankAndMarksTheCut) {
  const std::string Fifty(50, 'x');
  const std::string Forty(40, 'y');
  const struct {
    const char* What;
    std::string Text;
    int Max;
    std::string Expected;
  } Cases[] = {
      {"the first of two lines", "First line\r\nand the second line of the text, long enough", 40,
       "First line"},
      {"no blank to cut at", Fifty, 40, std::string(40, 'x') + "..."},
      {"exactly the maximum", Forty, 40, Forty},
      {"a cut inside a word", "Excavate for foundations and \t cart away spoil", 32,
       "Excavate for foundations and..."},
      {"a blank right after the cut", "Concrete foundations in trench", 20, "Concrete foundations..."},
      {"leading control characters", "\r\n\t  Blockwork below", 40, "Blockwork below"},
      {"maximum 0", "  " + Fifty, 0, Fifty},
      {"a negative maximum", Fifty, -1, Fifty},
      {"only control characters", "\t\r\n ", 10, ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    EXPECT_EQ(Utf8(ShortenText(Utf8ToHost(Case.Text), Case.Max)), Case.Expected);
  }
}

TEST(JobHelpersTest, SemaphoreNumbersRatiosAndNewJobLevels) {
  const std::pair<int, int> Semaphores[] = {{0, 1}, {1, 2}, {1012, 1013}, {1013, 1}, {1018, 6}, {5, 6}};
  for (const auto& [JobID, Number] : Semaphores)
    EXPECT_EQ(JobSemaphoreNumber(JobID), Number) << "job " << JobID;
  const struct { double A, B, Ratio; } Ratios[] = {{0, 5, 0}, {0, 0, 0}, {4, 2, 0.5}, {-2, 3, -1.5}};
  for (const auto& R : Ratios) EXPECT_EQ(SafeRatio(R.A, R.B), R.Ratio) << R.A << ", " << R.B;
  const std::pair<int, int> Levels[] = {{-1, 5}, {0, 5}, {1, 1}, {3, 3}, {5, 5}, {6, 5}};
  for (const auto& [Level, NewLevel] : Levels) EXPECT_EQ(NewJobLevel(Level), NewLevel) << "level " << Level;
  EXPECT_EQ(NewJobLevel(CurrentUserLevel()), 5);
  EXPECT_EQ(CurrentUserName(), u"");
}

// --- The program's connection ---------------------------------------------------

// A table component of the Jobs database, open.
std::unique_ptr<TVDBTable> OpenJobsTable(const char16_t* TableName) {
  auto Table = std::make_unique<TVDBTable>(nullptr);
  Table->SetDatabaseName(JobsDatabaseName);
  Table->SetTableName(TableName);
  Table->Open();
  return Table;
}

// The values of Field in the records of TableName whose KeyField holds Key.
std::vector<int> ValuesWhere(const char16_t* TableName, const char16_t* KeyField, int Key,
                             const char16_t* Field) {
  const std::unique_ptr<TVDBTable> Table = OpenJobsTable(TableName);
  std::vector<int> Values;
  for (Table->First(); !Table->Eof(); Table->Next())
    if (Table->FieldByName(KeyField)->AsInteger() == Key)
      Values.push_back(Table->FieldByName(Field)->AsInteger());
  return Values;
}

int LockRecords(int JobID) {
  return static_cast<int>(ValuesWhere(u"JobLocks", u"JobID", JobID, u"JobID").size());
}

// Sets a field of the record of TableName whose KeyField holds Key.
void SetValue(const char16_t* TableName, const char16_t* KeyField, int Key, const char16_t* Field,
              int Value) {
  const std::unique_ptr<TVDBTable> Table = OpenJobsTable(TableName);
  ASSERT_TRUE(Table->Locate(KeyField, Key, {}));
  Table->Edit();
  Table->FieldByName(Field)->SetAsInteger(Value);
  Table->Post();
}

void DeleteWhere(const char16_t* TableName, const char16_t* KeyField, int Key) {
  const std::unique_ptr<TVDBTable> Table = OpenJobsTable(TableName);
  while (Table->Locate(KeyField, Key, {})) Table->Delete();
}

// The other program: connects on the computer Args[0], says "ready", then
// answers one line per command until "quit" or the end of its input.
int JobPeer(const std::vector<std::string>& Args) {
  vdbtest::ProgramConnection Program(Args.at(0));
  TJobLocksDM Locks(nullptr);
  std::unique_ptr<TVDBTable> Folders;
  vdbtest::ChildWriteLine("ready");
  for (;;) {
    std::istringstream Line(vdbtest::ChildReadLine());
    std::string Command;
    int ID = 0, Value = 0;
    Line >> Command >> ID >> Value;
    if (Command.empty() || Command == "quit") return 0;
    std::string Reply;
    try {
      if (Command == "lock") {
        Reply = std::to_string(Locks.LockJob(ID));
      } else if (Command == "unlock") {
        Reply = std::to_string(Locks.UnlockJob(ID));
      } else if (Command == "islocked") {
        Reply = Locks.IsJobLocked(ID) ? "yes" : "no";
      } else if (Command == "describe") {
        bool IsSelf = false;
        Reply = Utf8(Locks.DescribeJobLockOwner(ID, &IsSelf));
        if (IsSelf) Reply += " (self)";
      } else if (Command == "sem") {
        Reply = std::to_string(Locks.LockJobSemaphore(ID));
      } else if (Command == "unsem") {
        Reply = std::to_string(Locks.UnlockJobSemaphore(ID));
      } else if (Command == "edit-folder") {
        Folders = OpenJobsTable(u"Folders");
        Reply = Folders->Locate(u"FolderID", ID, {}) ? "found" : "missing";
        Folders->Edit();
        Reply = "editing";
      } else if (Command == "release-folder") {
        Folders.reset();
        Reply = "released";
      } else if (Command == "set-parent") {
        SetValue(u"Folders", u"FolderID", ID, u"ParentID", Value);
        Reply = "set";
      } else {
        Reply = "unknown command";
      }
    } catch (const std::exception& Error) {
      Reply += std::string(" failed: ") + Error.what();
    }
    vdbtest::ChildWriteLine(Reply);
  }
}
const bool JobPeerRegistered = vdbtest::RegisterChild("job-peer", JobPeer);

// A fresh small demo environment on a desktop of its own, connected as
// this program on the computer "PC-B", with both modules; other programs
// on it are peers.
class JobLocksFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream Out, Err;
    ASSERT_EQ(demo::SetUpDemoEnvironment(demo::TDemoOptions(), Out, Err), 0) << Err.str();
    Jobs = Desktop.UserData() + "Jobs/";
    Program = std::make_unique<vdbtest::ProgramConnection>("pc-b");
    Locks = std::make_unique<TJobLocksDM>(nullptr);
    Folders = std::make_unique<TJobFoldersDM>(nullptr);
  }
  void TearDown() override {
    Peers.clear();
    Folders.reset();
    Locks.reset();
    Program.reset();
  }

  // Another program on the computer Computer, connected and ready.
  vdbtest::Child& Peer(const std::string& Computer) {
    Peers.push_back(
        std::make_unique<vdbtest::Child>("job-peer", std::vector<std::string>{Computer},
                                         Desktop.Root() + "/peer" + std::to_string(Peers.size()) + ".err"));
    EXPECT_EQ(Peers.back()->ReadLine(60000), "ready");
    return *Peers.back();
  }
  static std::string Ask(vdbtest::Child& Peer, const std::string& Command) {
    Peer.Send(Command);
    return Peer.ReadLine(60000);
  }

  vdbtest::DesktopFolders Desktop;
  vdb::platform::ui::TFakeUIServices Fakes;
  std::string Jobs;
  std::unique_ptr<vdbtest::ProgramConnection> Program;
  std::unique_ptr<TJobLocksDM> Locks;
  std::unique_ptr<TJobFoldersDM> Folders;
  std::vector<std::unique_ptr<vdbtest::Child>> Peers;
};

// --- Job locks ------------------------------------------------------------------

// Another program's lock refuses ours and names its computer but no user;
// once that program is killed its record is left unheld, and is removed or
// taken over.
TEST_F(JobLocksFoldersTest, ALockHeldByAKilledProgramIsTakenOver) {
  vdbtest::Child& A = Peer("pc-a");
  ASSERT_EQ(Ask(A, "lock 3"), "0");
  ASSERT_EQ(Ask(A, "lock 4"), "0");
  EXPECT_EQ(Locks->LockJob(3), jlLockedByOther);
  EXPECT_TRUE(Locks->LockedJobIDs().empty());
  EXPECT_TRUE(Locks->IsJobLocked(3));
  EXPECT_EQ(LockRecords(3), 1);
  String User, Computer;
  Locks->GetJobLockOwner(3, User, Computer);
  EXPECT_EQ(Utf8(User), "");
  EXPECT_EQ(Utf8(Computer), "PC-A");
  bool IsSelf = true;
  EXPECT_EQ(Utf8(Locks->DescribeJobLockOwner(3, &IsSelf)), "? on PC ?");
  EXPECT_FALSE(IsSelf);
  EXPECT_EQ(Ask(A, "describe 3"), "you on this PC (self)");
  EXPECT_EQ(Ask(A, "islocked 3"), "yes");

  A.Kill();
  // Job 3: the unheld record goes, and the job can be locked afresh.
  EXPECT_FALSE(Locks->IsJobLocked(3));
  EXPECT_EQ(LockRecords(3), 0);
  EXPECT_EQ(Locks->LockJob(3), jlLocked);
  EXPECT_EQ(LockRecords(3), 1);
  EXPECT_EQ(Utf8(Locks->DescribeJobLockOwner(3, &IsSelf)), "you on this PC");
  EXPECT_TRUE(IsSelf);
  // Job 4: the unheld record is taken over, not joined by a second one.
  EXPECT_EQ(Locks->LockJob(4), jlLocked);
  EXPECT_EQ(LockRecords(4), 1);
  Locks->GetJobLockOwner(4, User, Computer);
  EXPECT_EQ(Utf8(Computer), "PC-B");
  EXPECT_EQ(Locks->LockedJobIDs(), (std::vector<int>{3, 4}));
  ASSERT_EQ(Locks->LockTables().size(), 2u);
  for (const auto& Table : Locks->LockTables()) EXPECT_EQ(Table->State(), vdb::platform::dsEdit);

  // A third program sees our locks as live.
  vdbtest::Child& C = Peer("pc-c");
  EXPECT_EQ(Ask(C, "islocked 4"), "yes");
  EXPECT_EQ(Ask(C, "describe 4"), "? on PC ?");
  EXPECT_EQ(Locks->UnlockJob(3), jlLocked);
  EXPECT_EQ(LockRecords(3), 0);
  EXPECT_EQ(Locks->UnlockJob(3), jlNotLocked);
  EXPECT_EQ(Locks->LockedJobIDs(), std::vector<int>{4});
  EXPECT_EQ(Ask(C, "lock 3"), "0");
}

// A lock released by its program is gone for everyone; a job that does not
// exist is never locked and leaves no record; only a lock of our own can be
// released.
TEST_F(JobLocksFoldersTest, ReleasedMissingAndForeignLocks) {
  vdbtest::Child& A = Peer("pc-a");
  ASSERT_EQ(Ask(A, "lock 3"), "0");
  EXPECT_EQ(Locks->UnlockJob(3), jlNotLocked);
  EXPECT_TRUE(Locks->IsJobLocked(3));
  EXPECT_EQ(Ask(A, "unlock 3"), "0");
  EXPECT_EQ(Ask(A, "unlock 3"), "4");
  EXPECT_EQ(LockRecords(3), 0);
  EXPECT_FALSE(Locks->IsJobLocked(3));

  DeleteWhere(u"Jobs", u"JobID", 2);
  for (int JobID : {2, 99}) {
    SCOPED_TRACE(JobID);
    EXPECT_EQ(Locks->LockJob(JobID), jlJobMissing);
    EXPECT_EQ(LockRecords(JobID), 0);
    EXPECT_EQ(Locks->UnlockJob(JobID), jlNotLocked);
  }
  EXPECT_TRUE(Locks->LockedJobIDs().empty());
  EXPECT_TRUE(Locks->LockTables().empty());
  EXPECT_EQ(Utf8(Locks->DescribeJobLockOwner(2)), "? on PC ?");
}

// Who a lock record names, as it reads to this program (no user name, on
// "PC-B"): the computer compares without regard to case, and a record of
// another user is never ours.
TEST_F(JobLocksFoldersTest, DescriptionsOfLockOwners) {
  const struct {
    int Job;
    const char16_t* User;
    const char16_t* Computer;
    const char* Text;
    bool IsSelf;
  } Cases[] = {{1, u"JSmith", u"PC-A", "JSmith on PC PC-A", false},
               {2, u"", u"pc-b", "you on this PC", true},
               {3, u"", u"PC-A", "? on PC ?", false},
               {4, u"JSmith", u"PC-B", "JSmith on PC PC-B", false},
               {5, nullptr, nullptr, "? on PC ?", false}};
  {
    const std::unique_ptr<TVDBTable> Records = OpenJobsTable(u"JobLocks");
    for (const auto& Case : Cases) {
      if (!Case.User) continue;
      Records->Append();
      Records->FieldByName(u"JobID")->SetAsInteger(Case.Job);
      Records->FieldByName(u"UserName")->SetAsString(Case.User);
      Records->FieldByName(u"ComputerName")->SetAsString(Case.Computer);
      Records->Post();
    }
  }
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Job);
    bool IsSelf = !Case.IsSelf;
    EXPECT_EQ(Utf8(Locks->DescribeJobLockOwner(Case.Job, &IsSelf)), Case.Text);
    EXPECT_EQ(IsSelf, Case.IsSelf);
  }
}

// Without a Jobs database folder no lock table is looked for anywhere
// else; the semaphore call puts the cursor back as it found it, also when
// the Jobs table cannot be opened.
TEST(JobLocksWithoutJobsTest, NothingIsOpenedElsewhereAndTheCursorComesBack) {
  vdb::platform::ui::TFakeUIServices Fakes;
  vdbtest::TempDir Empty("vdb_no_jobs");
  {
    TJobLocksDM Locks(nullptr);
    EXPECT_EQ(Locks.LockJob(1), jlLockFailed);
    EXPECT_THROW(Locks.IsJobLocked(1), vdb::platform::EDatabaseError);
  }
  vdb::dataset::TVDBDatabase Database(nullptr);
  Database.SetDatabaseName(JobsDatabaseName);
  Database.SetDirectory(vdb::platform::PathToHost(Empty.Path()));
  for (const bool WasBusy : {false, true}) {
    SCOPED_TRACE(WasBusy);
    Fakes.Cursor.SetBusy(WasBusy);
    Fakes.Cursor.Calls.clear();
    TJobLocksDM Locks(nullptr);
    EXPECT_ANY_THROW(Locks.LockJobSemaphore(1));
    EXPECT_EQ(Fakes.Cursor.Calls, (std::vector<bool>{true, WasBusy}));
    EXPECT_EQ(Locks.UnlockJobSemaphore(1), jlNotLocked);
  }
}

// --- Job semaphores -------------------------------------------------------------

TEST_F(JobLocksFoldersTest, SemaphoresAreSharedByNumberAcrossPrograms) {
  vdbtest::Child& A = Peer("pc-a");
  ASSERT_EQ(Ask(A, "sem 5"), "0");
  Fakes.Cursor.Calls.clear();
  EXPECT_EQ(Locks->LockJobSemaphore(5), jlLockedByOther);
  EXPECT_EQ(Fakes.Cursor.Calls, (std::vector<bool>{true, false}));
  // 1018 has the number of job 5.
  EXPECT_EQ(Locks->LockJobSemaphore(1018), jlLockedByOther);
  EXPECT_EQ(Locks->LockJobSemaphore(6), jlLocked);
  EXPECT_EQ(Ask(A, "sem 6"), "2");
  EXPECT_EQ(Ask(A, "unsem 5"), "0");
  EXPECT_EQ(Locks->LockJobSemaphore(5), jlLocked);
  EXPECT_EQ(Ask(A, "sem 5"), "2");
  EXPECT_EQ(Locks->UnlockJobSemaphore(5), jlLocked);
  EXPECT_EQ(Locks->UnlockJobSemaphore(5), jlNotLocked);
  EXPECT_EQ(Ask(A, "sem 5"), "0");

  // Missing jobs: nothing stays held, and a third program takes the number
  // (1014 shares job 1's).
  EXPECT_EQ(Locks->LockJobSemaphore(-1), jlJobMissing);
  EXPECT_EQ(Locks->LockJobSemaphore(1014), jlJobMissing);
  vdbtest::Child& C = Peer("pc-c");
  EXPECT_EQ(Ask(C, "sem 1"), "0");

  // A killed holder's numbers are free again.
  A.Kill();
  EXPECT_EQ(Locks->LockJobSemaphore(5), jlLocked);
  EXPECT_EQ(Locks->LockJobSemaphore(1), jlLockedByOther);
  EXPECT_FALSE(Fakes.Cursor.Busy());
}

// --- Job folders ----------------------------------------------------------------

TEST_F(JobLocksFoldersTest, FolderPathsAndTheFoldersOfJobs) {
  const std::pair<int, const char*> Paths[] = {{7, "\\JSmith\\Archive\\2025"},
                                               {4, "\\SuperUser\\Estimates"},
                                               {1, "\\SuperUser"},
                                               {8, "\\AJones\\Estimates"},
                                               {99, ""},
                                               {0, ""}};
  for (const auto& [Folder, Path] : Paths) EXPECT_EQ(Utf8(Folders->GetFolderPath(Folder)), Path) << Folder;
  const std::pair<int, int> JobFolders[] = {{1, 4}, {2, 5}, {3, 7}, {4, 8}, {5, 1}, {6, 4}, {99, 0}};
  for (const auto& [Job, Folder] : JobFolders)
    EXPECT_EQ(Folders->GetJobFolderID(Job), Folder) << "job " << Job;

  // Changes of another program are seen: job 5 taken out of its folder,
  // and a chain of three folders made into a loop.
  DeleteWhere(u"FolderContents", u"JobID", 5);
  EXPECT_EQ(Folders->GetJobFolderID(5), 0);
  vdbtest::Child& A = Peer("pc-a");
  ASSERT_EQ(Ask(A, "set-parent 2 7"), "set");
  const std::string Loop = Utf8(Folders->GetFolderPath(7));
  EXPECT_EQ(std::count(Loop.begin(), Loop.end(), '\\'), MaxFolderPathNames);
  EXPECT_TRUE(Loop.ends_with("\\2025\\JSmith\\Archive\\2025")) << Loop;
}

TEST_F(JobLocksFoldersTest, JobDescriptions) {
  const struct {
    int Job, Max;
    const char* Text;
  } Cases[] = {{2, 0, "Loft conversion, 3 Church View"},
               {2, 40, "Loft conversion, 3 Church View"},
               {2, 20, "Loft conversion, 3..."},
               {6, 7, "Housing..."},
               {99, 40, ""}};
  for (const auto& Case : Cases)
    EXPECT_EQ(Utf8(Folders->GetJobDescriptionText(Case.Job, Case.Max)), Case.Text)
        << Case.Job << ", " << Case.Max;
}

// A folder held by another program, or gone, takes no job, and the texts
// name its path; a job that goes in leaves the folder free for others.
TEST_F(JobLocksFoldersTest, AddingAJobToAFolder) {
  vdbtest::Child& A = Peer("pc-a");
  ASSERT_EQ(Ask(A, "edit-folder 7"), "editing");
  EXPECT_EQ(Utf8(Folders->AddJobToFolder(1, 7)),
            "folder <\\JSmith\\Archive\\2025> is busy. Please try again.");
  EXPECT_EQ(ValuesWhere(u"FolderContents", u"JobID", 1, u"FolderID"), std::vector<int>{4});
  ASSERT_EQ(Ask(A, "release-folder"), "released");

  EXPECT_EQ(Utf8(Folders->AddJobToFolder(1, 99)), "folder <> has been moved or deleted by another user.");
  EXPECT_EQ(ValuesWhere(u"FolderContents", u"JobID", 1, u"FolderID"), std::vector<int>{4});

  EXPECT_EQ(Utf8(Folders->AddJobToFolder(1, 7)), "");
  EXPECT_EQ(ValuesWhere(u"FolderContents", u"JobID", 1, u"FolderID"), (std::vector<int>{4, 7}));
  EXPECT_EQ(Folders->tblFolders().State(), vdb::platform::dsBrowse);
  EXPECT_EQ(Ask(A, "edit-folder 7"), "editing");
}

// An insert that fails gives the internal error and still lets the folder
// go.
TEST_F(JobLocksFoldersTest, AFailedInsertReleasesTheFolder) {
  for (const char* Extension : {".dat", ".idx"})
    fs::permissions(Jobs + "FolderContents" + Extension,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  EXPECT_EQ(Utf8(Folders->AddJobToFolder(1, 7)), "internal error whilst inserting job into folder.");
  EXPECT_EQ(Folders->tblFolders().State(), vdb::platform::dsBrowse);
  EXPECT_EQ(Folders->tblFolderContents().State(), vdb::platform::dsBrowse);
  vdbtest::Child& A = Peer("pc-a");
  EXPECT_EQ(Ask(A, "edit-folder 7"), "editing");
  EXPECT_EQ(ValuesWhere(u"FolderContents", u"JobID", 1, u"FolderID"), std::vector<int>{4});
}

}  // namespace
