// The session component: its settings and refusals, activation and
// deactivation, passwords, automatic names, and the databases it opens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/component.h"
#include "platform/db_error.h"
#include "platform/host_string.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

using namespace vdb;
using dataset::TVDBDatabase;
using dataset::TVDBSession;
using platform::HostText;
using platform::String;

namespace {

using vdbtest::DatabaseErrorOf;

String HostPath(const std::string& Path) {
  return platform::PathToHost(Path);
}

// Every test starts with the engine off, so that no session is active, and
// leaves it on for the other test programs.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { dataset::GetEngineInstance()->SetActive(false); }
  void TearDown() override {
    dataset::GetEngineInstance()->SetActive(false);
    Default().SetKeepConnections(true);
    Default().OnPassword = nullptr;
    dataset::GetEngineInstance()->SetActive(true);
  }
  static TVDBSession& Default() { return *dataset::GetDefaultSession(); }
  static std::unique_ptr<TVDBSession> NewSession(const char* Name) {
    auto session = std::make_unique<TVDBSession>(nullptr);
    session->SetSessionName(HostText(Name));
    return session;
  }
};

TEST_F(SessionTest, DefaultsAndPrivateFolder) {
  auto session = std::make_unique<TVDBSession>(nullptr);
  EXPECT_FALSE(session->Active());
  EXPECT_TRUE(session->KeepConnections());
  EXPECT_EQ(session->LockRetryCount(), 15);
  EXPECT_EQ(session->LockWaitTime(), 100);
  EXPECT_EQ(session->LockProtocol(), dataset::lpPessimistic);
  EXPECT_EQ(session->ProgressSteps(), 20);
  EXPECT_TRUE(session->StoreActive());
  EXPECT_EQ(session->SessionType(), dataset::stLocal);
  EXPECT_EQ(session->EngineVersion(), HostText("1.00 Build 1"));
  // The private folder is the per-user one, out of other users' reach.
  EXPECT_EQ(session->PrivateDir(), HostPath(core::GetTempDirectory()));
  struct stat info{};
  ASSERT_EQ(::stat(platform::HostToPath(session->PrivateDir()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SessionTest, PasswordsNeedAnActiveSession) {
  auto session = NewSession("Pw");
  const String inactive = HostText("Cannot perform this operation on an inactive session");
  EXPECT_EQ(DatabaseErrorOf([&] { session->AddPassword(HostText("secret")); }), inactive);
  EXPECT_EQ(DatabaseErrorOf([&] { session->RemovePassword(HostText("secret")); }), inactive);
  EXPECT_EQ(DatabaseErrorOf([&] { session->RemoveAllPasswords(); }), inactive);
  session->Open();
  session->AddPassword(HostText("secret"));
  session->AddPassword(HostText("secret"));
  session->AddPassword(String());
  EXPECT_EQ(session->Handle()->PasswordList().Count(), 1);
  EXPECT_TRUE(session->Handle()->CheckForPassword("secret"));
  session->RemovePassword(HostText("other"));
  session->RemovePassword(HostText("secret"));
  EXPECT_FALSE(session->Handle()->CheckForPassword("secret"));
}

TEST_F(SessionTest, SettingsReachTheEngineSession) {
  auto session = NewSession("Settings");
  session->SetProgressSteps(101);
  EXPECT_EQ(session->ProgressSteps(), 20);
  session->SetLockRetryCount(3);
  session->Open();
  core::TVDBSessionManager* handle = session->Handle();
  // Handed over at activation.
  EXPECT_EQ(handle->LockRetries(), 3);
  EXPECT_EQ(handle->Name(), "Settings_-1");
  EXPECT_EQ(handle->PrivateDirectory(), core::GetTempDirectory());
  EXPECT_TRUE(handle->InsideEngine());
  EXPECT_FALSE(handle->IsRemote());
  // And at once while active.
  session->SetProgressSteps(80);
  EXPECT_EQ(handle->Progress(), 80);
  session->SetProgressSteps(101);
  EXPECT_EQ(handle->Progress(), 80);
  session->SetLockWaitTime(7);
  session->SetLockProtocol(dataset::lpOptimistic);
  session->SetStrictChangeDetection(true);
  session->SetForceBufferFlush(true);
  vdbtest::TempDir privateDir;
  session->SetPrivateDir(HostPath(privateDir.Path()));
  EXPECT_EQ(handle->LockWait(), 7);
  EXPECT_EQ(handle->LockProtocol(), core::lpOptimistic);
  EXPECT_TRUE(handle->StrictChangeDetection());
  EXPECT_TRUE(handle->ForceBufferFlush());
  EXPECT_EQ(handle->PrivateDirectory(), privateDir.Path() + "/");
}

TEST_F(SessionTest, ActivationWithoutANameFails) {
  auto session = std::make_unique<TVDBSession>(nullptr);
  int startups = 0;
  session->OnStartup = [&](platform::TObject*) { ++startups; };
  EXPECT_EQ(DatabaseErrorOf([&] { session->Open(); }), HostText("Session name is missing"));
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(startups, 1);
  // The engine came on before the name was looked at.
  EXPECT_TRUE(dataset::GetEngineInstance()->Active());
}

TEST_F(SessionTest, ANamedSessionActivatesTheDefaultOneFirst) {
  auto session = NewSession("Second");
  std::vector<std::string> order;
  Default().OnStartup = [&](platform::TObject*) { order.push_back("default"); };
  session->OnStartup = [&](platform::TObject*) { order.push_back("second"); };
  EXPECT_FALSE(Default().Active());
  core::TVDBSessionManager* handle = session->Handle();  // reading it activates
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(session->Active());
  EXPECT_TRUE(Default().Active());
  EXPECT_EQ(order, (std::vector<std::string>{"second", "default"}));
  Default().OnStartup = nullptr;
}

TEST_F(SessionTest, RefusalsLeaveTheSessionUnchanged) {
  platform::TDataModule module(nullptr);
  auto* autoSession = new TVDBSession(&module);
  autoSession->SetName(HostText("VDBSession1"));
  autoSession->SetAutoSessionName(true);
  auto active = NewSession("Busy");
  active->Open();
  auto idle = NewSession("Idle");
  platform::TDataModule other(nullptr);
  auto* first = new TVDBSession(&other);
  first->SetName(HostText("First"));
  auto* second = new TVDBSession(&other);
  second->SetName(HostText("Second"));

  struct Case {
    const char* Text;
    std::function<void()> Call;
  };
  const Case cases[] = {
      {"Session name 'busy' already exists", [&] { idle->SetSessionName(HostText("busy")); }},
      {"Cannot perform this operation on an active session", [&] { active->SetSessionName(HostText("Other")); }},
      {"Cannot perform this operation on an active session", [&] { active->SetSessionType(dataset::stRemote); }},
      {"Cannot perform this operation on an active session", [&] { active->SetAutoSessionName(true); }},
      {"Cannot perform this operation on the active auto-session",
       [&] { autoSession->SetSessionName(HostText("Manual")); }},
      {"This auto-session already exists", [&] { new TVDBSession(&module); }},
      {"The active auto-session can be the only active session", [&] { first->SetAutoSessionName(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(DatabaseErrorOf(c.Call), HostText(c.Text));
  }
  EXPECT_EQ(idle->SessionName(), HostText("Idle"));
  EXPECT_EQ(active->SessionName(), HostText("Busy"));
  EXPECT_EQ(active->SessionType(), dataset::stLocal);
  EXPECT_FALSE(active->AutoSessionName());
  EXPECT_EQ(autoSession->SessionName(), HostText("VDBSession1_1"));
  EXPECT_EQ(module.ComponentCount(), 1);
  EXPECT_FALSE(first->AutoSessionName());
  EXPECT_EQ(first->SessionName(), String());
  // An inactive session takes a changed type.
  idle->SetSessionType(dataset::stRemote);
  EXPECT_EQ(idle->SessionType(), dataset::stRemote);
}

TEST_F(SessionTest, AutomaticNames) {
  platform::TDataModule module(nullptr);
  auto* database = new TVDBDatabase(&module);
  auto* session = new TVDBSession(&module);
  session->SetName(HostText("VDBSession1"));
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), HostText("VDBSession1_1"));
  // The module's database takes the name, and with it the session.
  EXPECT_EQ(database->SessionName(), HostText("VDBSession1_1"));
  EXPECT_EQ(database->Session(), session);
  session->SetName(HostText("Jobs"));
  EXPECT_EQ(session->SessionName(), HostText("Jobs_1"));
  EXPECT_EQ(database->SessionName(), HostText("Jobs_1"));
  // A database that joins the module afterwards joins the session.
  auto* later = new TVDBDatabase(&module);
  EXPECT_EQ(later->Session(), session);
  // Giving the automatic name up keeps the name and frees the number.
  session->SetAutoSessionName(false);
  EXPECT_EQ(session->SessionName(), HostText("Jobs_1"));
  EXPECT_EQ(dataset::GetEngineInstance()->AllocateSessionNumber(), 0);
  dataset::GetEngineInstance()->ReleaseSessionNumber(0);
  // An active auto-session cannot be renamed: the component keeps its name.
  session->SetAutoSessionName(true);
  session->Open();
  EXPECT_THROW(session->SetName(HostText("Other")), platform::EDatabaseError);
  EXPECT_EQ(session->Name(), HostText("Jobs"));
}

TEST_F(SessionTest, TemporaryDatabaseOfAFolder) {
  vdbtest::TempDir folder;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "KeepConnections" : "no KeepConnections");
    auto session = NewSession("Folders");
    session->SetKeepConnections(keep);
    TVDBDatabase* database = session->OpenDatabase(HostPath(folder.Path()));
    EXPECT_TRUE(database->Temporary());
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(database->DatabaseName(), HostPath(folder.Path()));
    EXPECT_EQ(database->Directory(), HostPath(folder.Path()));
    EXPECT_EQ(database->Handle()->Directory(), folder.Path() + "/");
    EXPECT_EQ(session->OpenDatabase(HostPath(folder.Path())), database);
    EXPECT_EQ(database->RefCount(), 2);
    session->CloseDatabase(database);
    session->CloseDatabase(database);
    EXPECT_EQ(session->DatabaseCount(), keep ? 1 : 0);
    if (keep) {
      EXPECT_TRUE(database->Connected());
      session->DropConnections();
      EXPECT_EQ(session->DatabaseCount(), 0);
    }
  }
}

TEST_F(SessionTest, FolderNamesInTheLinuxPathForm) {
  vdbtest::TempDir folder;
  ASSERT_EQ(::mkdir((folder / "Jobs").c_str(), 0700), 0);
  auto session = NewSession("Paths");
  TVDBDatabase* database = session->OpenDatabase(HostPath(folder.Path() + "\\Jobs"));
  EXPECT_EQ(database->Directory(), HostPath(folder / "Jobs"));
  EXPECT_EQ(database->Handle()->Directory(), folder / "Jobs/");
  EXPECT_EQ(session->LookupDatabase(HostPath(folder / "Jobs")), database);
  EXPECT_EQ(session->FindDatabase(HostPath(folder / "JOBS")), database);
  session->CloseDatabase(database);
}

TEST_F(SessionTest, TheMemoryDatabase) {
  auto session = NewSession("Mem");
  TVDBDatabase* database = session->OpenDatabase(HostText("Memory"));
  EXPECT_TRUE(database->Temporary());
  EXPECT_EQ(database->DatabaseName(), HostText("Memory"));
  EXPECT_EQ(database->Directory(), String());
  EXPECT_TRUE(database->Handle()->InMemory());
  session->CloseDatabase(database);
}

TEST_F(SessionTest, TableNamesOfAFolder) {
  vdbtest::TempDir folder;
  for (const char* name : {"Jobs.dat", "Users.dat", "Jobs.idx", "notes.txt"}) std::ofstream(folder / name) << "x";
  auto session = NewSession("Tables");
  session->SetKeepConnections(false);
  platform::host::TStringList names;
  names.Add(HostText("stale"));
  session->GetTableNames(HostPath(folder.Path()), names);
  names.Sort();
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), HostText("Jobs"));
  EXPECT_EQ(names.Strings(1), HostText("Users"));
  EXPECT_EQ(session->DatabaseCount(), 0);
}

TEST_F(SessionTest, DatabaseNamesSkipTemporaryOnes) {
  vdbtest::TempDir folder;
  auto session = NewSession("Names");
  for (const char* name : {"library", "Jobs"}) {
    auto* database = new TVDBDatabase(session.get());
    database->SetDatabaseName(HostText(name));
  }
  // A second database of one name is refused.
  auto twin = std::make_unique<TVDBDatabase>(session.get());
  EXPECT_EQ(DatabaseErrorOf([&] { twin->SetDatabaseName(HostText("JOBS")); }),
            HostText("Database name 'JOBS' already exists"));
  twin.reset();
  session->OpenDatabase(HostPath(folder.Path()));
  platform::host::TStringList names;
  session->GetDatabaseNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), HostText("Jobs"));
  EXPECT_EQ(names.Strings(1), HostText("library"));
}

TEST_F(SessionTest, EncryptedTableAsksThroughOnPassword) {
  vdbtest::TempDir folder;
  const std::string password = "Zq7#pw1";
  auto session = NewSession("Secret");
  session->Open();
  session->AddPassword(platform::AnsiToHost(password));
  TVDBDatabase* database = session->OpenDatabase(HostPath(folder.Path()));
  vdbtest::CreateTestTable(*database->Handle(), "Vault", {{.Name = "Code"}}, {}, nullptr, 0, true, password);
  session->RemoveAllPasswords();

  auto openVault = [&] {
    auto* cursor = new cursor::TVDBCursor(database->Handle());
    cursor->SetTableName("Vault");
    cursor->OpenCursor();
    cursor->CloseCursor(false);
  };
  try {
    openVault();
    FAIL() << "opened without its password";
  } catch (const dataset::EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 10498);
    EXPECT_EQ(std::string(E.what()).find(password), std::string::npos);
    EXPECT_EQ(E.ErrorMessage().find(password), std::string::npos);
  }
  int asked = 0;
  session->OnPassword = [&](platform::TObject* Sender, bool& Continue) {
    EXPECT_EQ(Sender, session.get());
    EXPECT_FALSE(Continue);
    ++asked;
    session->AddPassword(platform::AnsiToHost(password));
    Continue = true;
  };
  EXPECT_NO_THROW(openVault());
  EXPECT_EQ(asked, 1);
  session->CloseDatabase(database);
}

TEST_F(SessionTest, DeactivationClosesAndFreesDatabases) {
  vdbtest::TempDir folder, named;
  auto session = NewSession("Closing");
  auto* kept = new TVDBDatabase(session.get());
  kept->SetDatabaseName(HostText("Kept"));
  kept->SetDirectory(HostPath(named.Path()));
  kept->Open();
  TVDBDatabase* temporary = session->OpenDatabase(HostPath(folder.Path()));
  ASSERT_TRUE(temporary->Connected());
  bool handleClearedFirst = false;
  session->OnShutdown = [&](platform::TObject*) { handleClearedFirst = !session->Active(); };
  session->Close();
  EXPECT_TRUE(handleClearedFirst);
  EXPECT_FALSE(kept->Connected());
  ASSERT_EQ(session->DatabaseCount(), 1);
  EXPECT_EQ(session->GetDatabase(0), kept);
  // The session goes; a database of another owner falls back to the
  // default session.
  auto owner = std::make_unique<platform::TDataModule>(nullptr);
  auto* elsewhere = new TVDBDatabase(owner.get());
  elsewhere->SetSessionName(HostText("Closing"));
  EXPECT_EQ(elsewhere->Session(), session.get());
  session.reset();
  EXPECT_EQ(elsewhere->Session(), &Default());
}

TEST_F(SessionTest, LoadedSessionBecomesActiveAfterLoading) {
  platform::TDataModule module(nullptr);
  module.BeginLoading();
  auto* session = new TVDBSession(&module);
  session->SetSessionName(HostText("Loaded"));
  session->SetActive(true);
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(dataset::GetEngineInstance()->Active());
  module.EndLoading();
  EXPECT_TRUE(session->Active());
  EXPECT_TRUE(dataset::GetEngineInstance()->Active());
}

}  // namespace
