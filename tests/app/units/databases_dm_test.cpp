// The databases data module over fresh small demo environments: a sound
// open and close, the version check, a damaged lock table that no longer
// stops the start-up, the schema update gate, and the command line.
#include "app/units/databases_dm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "app/demo/demo_environment.h"
#include "app/units/check_run.h"
#include "app/units/command_line.h"
#include "app/units/database_keys.h"
#include "app/units/global_settings.h"
#include "app/units/job_dm.h"
#include "app/units/lib_dm.h"
#include "app/units/program_startup.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/ui/ui_fakes.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/table_file_editor.h"
#include "support/table_holder_child.h"

namespace {

using namespace vdb::app;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::Utf8ToHost;
namespace fs = std::filesystem;

struct TTerminated {};

const bool RegisteredHolder = vdbtest::RegisterTableHolderChild();

class DatabasesDMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream Out, Err;
    ASSERT_EQ(demo::SetUpDemoEnvironment(demo::TDemoOptions(), Out, Err), 0) << Err.str();
    Jobs = Desktop.UserData() + "Jobs/";
    Library = Desktop.UserData() + "Library/";
    const TDatabaseKeyFile Keys;
    JobsPassword = HostToUtf8(Keys.ReadJobsPassword());
    LibraryPassword = HostToUtf8(Keys.ReadLibraryPassword());
    ASSERT_FALSE(JobsPassword.empty());
  }
  void TearDown() override {
    if (DM) {
      try {
        DM->Close();
      } catch (...) {
      }
    }
    DM.reset();
    vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
    InitSettingsPaths();
  }
  // The start-up up to the open: the message of what it raised, or "".
  std::string Open() {
    try {
      InitSettingsPaths();
      ResolveDatabaseFolders();
      DM = std::make_unique<TDatabasesDM>(nullptr);
      DM->ProgramFileName = [this] { return ProgramName; };
      DM->OnCheckForDatabaseUpdates = [this] { ++Updates; };
      DM->TerminateProcess = [] { throw TTerminated(); };
      DM->Open(false, false);
      return "";
    } catch (const TTerminated&) {
      return "terminated: " + Shown();
    } catch (const std::exception& Error) {
      return Error.what();
    }
  }
  std::string Shown() const {
    std::string Text;
    for (const auto& Call : Fakes.Messages.Calls) Text += HostToUtf8(Call.Text);
    return Text;
  }
  void ExpectNoPassword(const std::string& Text) const {
    EXPECT_EQ(Text.find(JobsPassword), std::string::npos) << Text;
    EXPECT_EQ(Text.find(LibraryPassword), std::string::npos) << Text;
  }

  vdbtest::DesktopFolders Desktop;
  vdb::platform::ui::TFakeUIServices Fakes;
  TJobDM JobDM{nullptr};
  TLibDM LibDM{nullptr};
  std::unique_ptr<TDatabasesDM> DM;
  std::string Jobs, Library, JobsPassword, LibraryPassword;
  String ProgramName = u"vanx_dbrepair5";
  int Updates = 0;
};

TEST_F(DatabasesDMTest, OpensAndClosesBothDatabases) {
  ASSERT_EQ(Open(), "");
  EXPECT_TRUE(DM->dbJobs().Connected());
  EXPECT_TRUE(DM->dbLibrary().Connected());
  EXPECT_TRUE(DM->tblJobTest().Active());
  EXPECT_TRUE(DM->tblLibTest().Active());
  EXPECT_TRUE(DM->LockTableFindings().empty());
  auto* Session = vdb::dataset::GetDefaultSession();
  EXPECT_EQ(Session->ProgressSteps(), 80);
  EXPECT_FALSE(Session->PrivateDir().empty());
  EXPECT_EQ(Updates, 0);
  DM->Close();
  EXPECT_FALSE(DM->tblJobTest().Active());
  EXPECT_FALSE(DM->dbJobs().Connected());
  EXPECT_FALSE(DM->dbLibrary().Connected());
  EXPECT_TRUE(Fakes.Messages.Calls.empty());
  DM.reset();
  // Nothing holds the tables: another process opens Jobs exclusively.
  vdbtest::Child Holder(vdbtest::TableHolderChild, {Jobs, "Jobs", JobsPassword});
  EXPECT_EQ(Holder.ReadLine(), "locked");
  Holder.Send("");
  EXPECT_EQ(Holder.Wait(), 0);
}

// The schema updates run under the program's own file name only.
TEST_F(DatabasesDMTest, SchemaUpdateGate) {
  const struct {
    const char16_t* Name;
    int Updates;
  } Cases[] = {{u"vanx_dbrepair5.exe", 1}, {u"VANX_DBREPAIR5.EXE", 0}, {u"vanx_dbrepair5", 0}, {u"", 0}};
  for (const auto& C : Cases) {
    ProgramName = C.Name;
    Updates = 0;
    ASSERT_EQ(Open(), "");
    EXPECT_EQ(Updates, C.Updates) << HostToUtf8(C.Name);
    DM->Close();
    DM.reset();
  }
  EXPECT_FALSE(RunsSchemaUpdates(u"/x/vanx_dbrepair5.exe"));
}

// Items of another version: the message shows the version read from the
// Jobs table and the process ends at once. (The other start-up failures are
// tried on the built program, one process each, in the window tests.)
TEST_F(DatabasesDMTest, AnotherVersionEndsAtOnce) {
  vdbtest::TableFileEditor(Library, "Items")
      .WriteByte(vdbtest::TableFile::Data, vdb::core::data_header_offsets::VersionNum, 5);
  const std::string Text = Open();
  EXPECT_EQ(Text.rfind("terminated: The database engine and the database do not have the same version.\r\nEngine "
                       "version is 4.00.\r\nDatabase VersionNum is 4.00.\r\n", 0), 0u) << Text;
  ExpectNoPassword(Text);
  // Ended before anything was opened.
  EXPECT_FALSE(DM->dbJobs().Connected());
  EXPECT_FALSE(DM->dbLibrary().Connected());
}

// Every file of a folder but the lock file, with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& Folder) {
  std::map<std::string, std::string> Result;
  for (const auto& Entry : fs::directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().filename() != "vdb.lck")
      Result[Entry.path().filename()] = vdbtest::ReadWholeFile(Entry.path());
  return Result;
}

// A lock table that a plain open would change, or that cannot be opened:
// the start-up goes on and names the table for the log, and the test opens
// change no byte of either database. (Files without write bits stop it.)
TEST_F(DatabasesDMTest, ALockTableThatNeedsRepairIsLeftForTheRepair) {
  struct TCase {
    const char* What;
    const char* Table;
    std::function<void(const std::string& Jobs, const std::string& Library)> Damage;
    const char* Reason;
  };
  const TCase Cases[] = {
      {"Jobs.idx garbage", "Jobs",
       [](const std::string& J, const std::string&) {
         std::ofstream Garbage(J + "Jobs.idx", std::ios::binary | std::ios::trunc);
         for (int I = 0; I < 4096; ++I) Garbage.put(static_cast<char>(I * 37 + 11));
       },
       "VDB Engine Error # "},
      {"Jobs.idx deleted", "Jobs",
       [](const std::string& J, const std::string&) { fs::remove(J + "Jobs.idx"); },
       "Index file Jobs.idx does not exist"},
      {"Sections.idx deleted", "Sections",
       [](const std::string&, const std::string& L) { fs::remove(L + "Sections.idx"); },
       "Index file Sections.idx does not exist"},
      {"Jobs.blb deleted", "Jobs",
       [](const std::string& J, const std::string&) { fs::remove(J + "Jobs.blb"); },
       "VDB Engine Error # 11010 "},
      {"Jobs header damaged", "Jobs",
       [](const std::string& J, const std::string&) {
         vdbtest::TableFileEditor(J, "Jobs").FlipByte(vdbtest::TableFile::Data,
                                                      vdb::core::data_header_offsets::RecordLength, 0x5A);
       },
       "VDB Engine Error # 8961 "},
      {"Jobs swap unfinished", "Jobs",
       [](const std::string& J, const std::string&) {
         vdbtest::WriteFileText(J + "Jobs.swp", "VDB table swap\n");
       },
       "An operation on its files did not finish (Jobs.swp)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::ostringstream Out, Err;
    fs::remove_all(Desktop.UserData());
    ASSERT_EQ(demo::SetUpDemoEnvironment(demo::TDemoOptions(), Out, Err), 0) << Err.str();
    C.Damage(Jobs, Library);
    const auto JobsBefore = FolderFiles(Jobs), LibraryBefore = FolderFiles(Library);
    ASSERT_EQ(Open(), "");
    ASSERT_EQ(DM->LockTableFindings().size(), 1u);
    const std::string Line = HostToUtf8(DM->LockTableFindings()[0]);
    EXPECT_EQ(Line.rfind(std::string("Table <") + C.Table + "> needs repair: " + C.Reason, 0), 0u) << Line;
    ExpectNoPassword(Line);
    EXPECT_EQ(DM->tblJobTest().Active(), std::string(C.Table) != "Jobs");
    EXPECT_EQ(DM->tblLibTest().Active(), std::string(C.Table) != "Sections");
    DM->Close();
    DM.reset();
    EXPECT_EQ(FolderFiles(Jobs), JobsBefore);
    EXPECT_EQ(FolderFiles(Library), LibraryBefore);
  }
  // Jobs files that cannot be written stop the start-up, even when the
  // table needs repair too.
  for (const auto& Entry : fs::directory_iterator(Jobs))
    if (Entry.path().stem() == "Jobs")
      fs::permissions(Entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  EXPECT_EQ(Open().rfind("Fatal Error: The files of the Jobs database in folder ", 0), 0u);
}

TEST(GUIDTextTest, BracesAndLowerCaseHex) {
  const TGUID Guid{0x0123ABCD, 0x45EF, 0x0A0B, {0xC0, 0xD1, 0xE2, 0xF3, 0x04, 0x15, 0x26, 0x37}};
  EXPECT_EQ(HostToUtf8(GUIDToString(Guid)), "{0123abcd-45ef-0a0b-c0d1-e2f304152637}");
}

TEST(CommandLineTest, Switches) {
  const std::string Long = "-u" + std::string(99, 'a') + "XYZ";
  const struct {
    std::vector<std::string> Args;
    std::string User;
    int JobID, S;
    bool NS;
  } Cases[] = {
      {{"-ufirst", "-Usecond"}, "second", 0, -1, false},
      {{"-ufirst", "-U"}, "", 0, -1, false},
      {{"-j12abc"}, "", 0, -1, false},
      {{"-J42", "-s"}, "", 42, 0, false},
      {{"-nsfoo"}, "", 0, -1, true},
      {{"-n", "other"}, "", 0, -1, false},
      {{Long}, std::string(99, 'a'), 0, -1, false},
      {{"-psecret", "-s7"}, "", 0, 7, false},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Args{"vanx_dbrepair5"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    ReadCommandLine(Args);
    const TCommandLineValues& V = CommandLineValues();
    EXPECT_EQ(HostToUtf8(V.User), C.User) << C.Args[0];
    EXPECT_EQ(V.JobID, C.JobID) << C.Args[0];
    EXPECT_EQ(V.S, C.S) << C.Args[0];
    EXPECT_EQ(V.NS, C.NS) << C.Args[0];
  }
  // The password is kept nowhere: the values hold no trace of it.
  ReadCommandLine({"vanx_dbrepair5", "-psecret"});
  const TCommandLineValues& V = CommandLineValues();
  EXPECT_EQ(HostToUtf8(V.User).find("secret"), std::string::npos);
}

}  // namespace
