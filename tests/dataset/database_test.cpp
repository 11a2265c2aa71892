// The database component: folders and names and their refusals, sharing of
// engine databases, transactions and their events, missing folders, the
// loss of the session, and datasets that release the database while it
// disconnects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/component.h"
#include "platform/db_error.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/field_record_holder.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

using namespace vdb;
using core::Integer;
using dataset::TVDBDatabase;
using dataset::TVDBSession;
using platform::HostText;
using platform::String;

namespace {

using vdbtest::DatabaseErrorOf;

String HostPath(const std::string& Path) {
  return platform::PathToHost(Path);
}

const std::vector<vdbtest::TestField> kItemFields{{.Name = "Code", .DataType = core::dtInteger}};

// Appends one row per code to the table through a new cursor, which stays
// open (the engine database owns it).
cursor::TVDBCursor* InsertRows(core::TVDBDatabaseManager& Database, const std::string& Table,
                               const std::vector<Integer>& Codes) {
  auto* cursor = new cursor::TVDBCursor(&Database);
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  for (Integer code : Codes) {
    std::vector<core::Byte> buffer(cursor->RecordSize(), 0);
    cursor->InitRecord(buffer.data());
    cursor->PutField(1, buffer.data(), &code);
    cursor->AppendRecord(buffer.data(), true);
  }
  return cursor;
}

// The engine databases the engine session holds open.
int EngineDatabaseCount(core::TVDBSessionManager& Session) {
  int count = 0;
  Integer handle = 0;
  core::TVDBHandleObject* object = nullptr;
  while (Session.DatabaseManagers().NextObject(handle, object)) ++count;
  return count;
}

Integer RowCount(core::TVDBDatabaseManager& Database, const std::string& Table) {
  auto* cursor = new cursor::TVDBCursor(&Database);
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  const Integer count = cursor->TotalRecordCount();
  cursor->CloseCursor(false);
  return count;
}

// A dataset bound to a database by name, as the database datasets are: it
// takes a use through the session and registers with the database; told
// to close for the database, it unregisters and releases its use (unless
// it is made to stay).
class BoundDataSet : public vdbtest::FieldRecordHolder, public dataset::TVDBDatabaseClient {
 public:
  BoundDataSet(TVDBSession& Session, const String& DatabaseName) : FSession(Session) {
    FDatabase = FSession.OpenDatabase(DatabaseName);
    Attach(FDatabase);
  }
  ~BoundDataSet() override { Release(); }
  void CloseForDatabase() override {
    ++Closes;
    if (!StayRegistered) Release();
  }
  TVDBDatabase* Database() const { return FDatabase; }

  bool StayRegistered = false;
  int Closes = 0;

 private:
  void Release() {
    if (!FDatabase) return;
    TVDBDatabase* database = FDatabase;
    FDatabase = nullptr;
    Attach(nullptr);
    FSession.CloseDatabase(database);
  }

  TVDBSession& FSession;
  TVDBDatabase* FDatabase = nullptr;
};

// A second process: connects a database component of the default session
// to the folder (argument 1), inserts three rows into Items inside a
// transaction over that table, says "inserted" and waits to be killed.
int InsertInATransaction(const std::vector<std::string>& Args) {
  auto* database = new TVDBDatabase(nullptr);
  std::unique_ptr<TVDBDatabase> owned(database);
  database->SetDatabaseName(HostText("JobsDatabase"));
  database->SetDirectory(HostPath(Args.at(0)));
  database->Open();
  platform::host::TStringList tables;
  tables.Add(HostText("Items"));
  database->StartTransaction(&tables);
  InsertRows(*database->Handle(), "Items", {2, 3, 4});
  vdbtest::ChildWriteLine("inserted");
  vdbtest::ChildReadLine();
  return 0;
}
const bool InsertInATransactionRegistered = vdbtest::RegisterChild("insert_in_a_transaction", InsertInATransaction);

// Every test starts with the engine off, so that no session is active, and
// leaves it on for the other test programs.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { dataset::GetEngineInstance()->SetActive(false); }
  void TearDown() override {
    dataset::GetEngineInstance()->SetActive(false);
    dataset::GetEngineInstance()->SetActive(true);
  }
  static TVDBSession& Default() { return *dataset::GetDefaultSession(); }
  static std::unique_ptr<TVDBSession> NewSession(const char* Name) {
    auto session = std::make_unique<TVDBSession>(nullptr);
    session->SetSessionName(HostText(Name));
    return session;
  }
  // A database of Session named Name on Folder.
  static TVDBDatabase* NewDatabase(TVDBSession& Session, const char* Name, const std::string& Folder) {
    auto* database = new TVDBDatabase(&Session);
    database->SetDatabaseName(HostText(Name));
    database->SetDirectory(HostPath(Folder));
    return database;
  }
};

TEST_F(DatabaseTest, CreationDefaults) {
  auto session = NewSession("Owner");
  auto* owned = new TVDBDatabase(session.get());
  EXPECT_EQ(owned->Session(), session.get());
  EXPECT_EQ(owned->SessionName(), HostText("Owner"));
  EXPECT_TRUE(owned->KeepConnection());
  EXPECT_TRUE(owned->StoreConnected());
  EXPECT_FALSE(owned->KeepTablesOpen());
  EXPECT_FALSE(owned->Connected());
  EXPECT_FALSE(owned->InTransaction());
  EXPECT_EQ(session->DatabaseCount(), 1);
  owned->SetEngineVersion(HostText("9"));
  EXPECT_EQ(owned->EngineVersion(), HostText("1.00 Build 1"));
  // Any other owner: the default session.
  platform::TDataModule module(nullptr);
  auto* other = new TVDBDatabase(&module);
  EXPECT_EQ(other->Session(), &Default());
  EXPECT_EQ(other->SessionName(), HostText("Default"));
  delete owned;
  EXPECT_EQ(session->DatabaseCount(), 0);
}

TEST_F(DatabaseTest, FoldersAreStoredInThePathFormAndSharedThroughLinks) {
  vdbtest::TempDir root;
  ASSERT_EQ(::mkdir((root / "Data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root / "Data/Jobs").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((root / "Data/Jobs").c_str(), (root / "Link").c_str()), 0);
  auto session = NewSession("Folders");
  TVDBDatabase* first = NewDatabase(*session, "First", root.Path() + "/Data/Jobs/");
  EXPECT_EQ(first->Directory(), HostPath(root / "Data/Jobs"));
  first->SetDirectory(HostPath(root.Path()) + HostText("\\Data\\Jobs\\ "));
  EXPECT_EQ(first->Directory(), HostPath(root / "Data/Jobs"));
  TVDBDatabase* second = NewDatabase(*session, "Second", root / "Link");

  first->Open();
  second->Open();
  ASSERT_EQ(first->Handle(), second->Handle());
  EXPECT_EQ(first->Handle()->UseCount(), 2);
  vdbtest::CreateTestTable(*first->Handle(), "Items", kItemFields);
  first->Close();
  EXPECT_FALSE(first->Connected());
  ASSERT_TRUE(second->Connected());
  EXPECT_EQ(second->Handle()->UseCount(), 1);
  InsertRows(*second->Handle(), "Items", {1, 2})->CloseCursor(false);
  EXPECT_EQ(RowCount(*second->Handle(), "Items"), 2);
}

TEST_F(DatabaseTest, ANameOrFolderHoldingNonAsciiLettersShowsAsItIs) {
  vdbtest::TempDir root;
  const std::string folder = root / "Wycena \xC5\x82\xC3\xB3\x64\xC5\xBA";  // "Wycena łódź"
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto session = NewSession("Letters");
  TVDBDatabase* database = NewDatabase(*session, "Jobs", folder);
  EXPECT_EQ(database->Directory(), platform::Utf8ToHost(folder));
  database->Open();
  EXPECT_EQ(database->Handle()->Directory(), folder + "/");
  database->Close();
  const String path = platform::Utf8ToHost(folder + "/Main");
  EXPECT_EQ(DatabaseErrorOf([&] { database->SetDatabaseName(path); }),
            HostText("Database name '") + path + HostText("' is not valid"));
}

TEST_F(DatabaseTest, RefusedNamesAndChangesLeaveTheComponentUnchanged) {
  vdbtest::TempDir folder, other;
  auto session = NewSession("Names");
  TVDBDatabase* named = NewDatabase(*session, "JobsDatabase", folder.Path());
  TVDBDatabase* library = NewDatabase(*session, "LibraryDatabase", other.Path());
  auto* unnamed = new TVDBDatabase(session.get());
  TVDBDatabase* busy = session->OpenDatabase(HostPath(other.Path()));  // temporary, in use
  library->Open();

  struct Case {
    const char* Text;
    std::function<void()> Call;
  };
  const Case cases[] = {
      {"Database name 'Jobs/Main' is not valid", [&] { named->SetDatabaseName(HostText("Jobs\\Main")); }},
      {"Database name 'C:/Data' is not valid", [&] { named->SetDatabaseName(HostText("C:\\Data")); }},
      {"Database name is missing", [&] { unnamed->Open(); }},
      {"Database name 'libraryDATABASE' already exists", [&] { named->SetDatabaseName(HostText("libraryDATABASE")); }},
      {"Cannot perform this operation on an open database", [&] { library->SetDatabaseName(HostText("Lib")); }},
      {"Cannot perform this operation on an open database", [&] { library->SetDirectory(HostPath(folder.Path())); }},
      {"Cannot perform this operation on an open database", [&] { library->SetSessionName(HostText("Default")); }},
      {"Cannot perform this operation on an open database", [&] { library->SetRemoteDatabase(HostText("Far")); }},
      {"Cannot perform this operation on an open database", [&] { library->SetKeepTablesOpen(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(DatabaseErrorOf(c.Call), HostText(c.Text));
  }
  // The temporary database of a folder is in use: its name is refused too.
  named->SetTemporary(true);
  EXPECT_EQ(DatabaseErrorOf([&] { named->SetDatabaseName(busy->DatabaseName()); }),
            HostText("Database name '") + busy->DatabaseName() + HostText("' already exists"));
  named->SetTemporary(false);

  EXPECT_EQ(named->DatabaseName(), HostText("JobsDatabase"));
  EXPECT_EQ(library->DatabaseName(), HostText("LibraryDatabase"));
  EXPECT_EQ(library->Directory(), HostPath(other.Path()));
  EXPECT_EQ(library->SessionName(), HostText("Names"));
  EXPECT_FALSE(library->KeepTablesOpen());
  EXPECT_FALSE(unnamed->Connected());
  EXPECT_EQ(session->DatabaseCount(), 4);
  EXPECT_TRUE(busy->Connected());
  session->CloseDatabase(busy);
}

TEST_F(DatabaseTest, ANameOfATemporaryDatabaseNobodyUsesReplacesIt) {
  vdbtest::TempDir folder;
  auto session = NewSession("Replacing");
  // KeepConnections keeps the temporary database after its last use.
  TVDBDatabase* temporary = session->OpenDatabase(HostText("Memory"));
  session->CloseDatabase(temporary);
  ASSERT_EQ(session->DatabaseCount(), 1);
  ASSERT_TRUE(temporary->Connected());
  auto* database = new TVDBDatabase(session.get());
  database->SetDatabaseName(HostText("MEMORY"));
  ASSERT_EQ(session->DatabaseCount(), 1);
  EXPECT_EQ(session->GetDatabase(0), database);
  // The component is the in-memory database now.
  database->Open();
  EXPECT_TRUE(database->Handle()->InMemory());
}

TEST_F(DatabaseTest, AnUnknownSessionNameFailsOnConnect) {
  vdbtest::TempDir folder;
  auto owner = std::make_unique<platform::TDataModule>(nullptr);
  auto* database = new TVDBDatabase(owner.get());
  database->SetDatabaseName(HostText("JobsDatabase"));
  database->SetDirectory(HostPath(folder.Path()));
  database->SetSessionName(HostText("Nowhere"));
  EXPECT_EQ(database->SessionName(), HostText("Nowhere"));
  EXPECT_EQ(database->Session(), &Default());
  EXPECT_EQ(DatabaseErrorOf([&] { database->Open(); }), HostText("Session name 'Nowhere' is not valid"));
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->Handle(), nullptr);
  // A session of that name appears: the next connect joins it.
  auto session = NewSession("Nowhere");
  database->Open();
  EXPECT_EQ(database->Session(), session.get());
  EXPECT_TRUE(session->Active());
  // Changing SessionName to one whose session already has the name is
  // refused, and the database stays where it was.
  database->Close();
  auto clash = NewSession("Clash");
  NewDatabase(*clash, "JobsDatabase", folder.Path());
  EXPECT_EQ(DatabaseErrorOf([&] { database->SetSessionName(HostText("Clash")); }),
            HostText("Database name 'JobsDatabase' already exists"));
  EXPECT_EQ(database->SessionName(), HostText("Nowhere"));
  EXPECT_EQ(database->Session(), session.get());
}

TEST_F(DatabaseTest, KeepConnectionAndTheUseCount) {
  vdbtest::TempDir folder;
  auto session = NewSession("Uses");
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", folder.Path());
  database->SetKeepConnection(false);
  // An explicit connect takes no use: the last use released disconnects.
  database->Open();
  EXPECT_EQ(session->OpenDatabase(HostText("jobsdatabase")), database);
  EXPECT_EQ(database->RefCount(), 1);
  session->CloseDatabase(database);
  EXPECT_FALSE(database->Connected());
  // With KeepConnection it stays; turning it off with no use disconnects.
  database->SetKeepConnection(true);
  session->OpenDatabase(HostText("JobsDatabase"));
  session->CloseDatabase(database);
  EXPECT_TRUE(database->Connected());
  database->SetKeepConnection(false);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->RefCount(), 0);
}

TEST_F(DatabaseTest, RollbackLeavesTheTableUnchanged) {
  vdbtest::TempDir folder;
  auto session = NewSession("Rollback");
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", folder.Path());
  database->Open();
  vdbtest::CreateTestTable(*database->Handle(), "Items", kItemFields);
  cursor::TVDBCursor* cursor = InsertRows(*database->Handle(), "Items", {1});
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  InsertRows(*database->Handle(), "Items", {2, 3, 4})->CloseCursor(false);
  EXPECT_EQ(RowCount(*database->Handle(), "Items"), 4);
  database->Rollback();
  EXPECT_FALSE(database->InTransaction());
  cursor->CloseCursor(false);
  EXPECT_EQ(RowCount(*database->Handle(), "Items"), 1);
}

TEST_F(DatabaseTest, AKilledProcessLeavesItsTransactionUnseenAndItsLocksFree) {
  vdbtest::TempDir folder;
  auto session = NewSession("Watcher");
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", folder.Path());
  database->Open();
  vdbtest::CreateTestTable(*database->Handle(), "Items", kItemFields);
  InsertRows(*database->Handle(), "Items", {1})->CloseCursor(false);
  {
    vdbtest::Child writer("insert_in_a_transaction", {folder.Path()});
    ASSERT_EQ(writer.ReadLine(), "inserted");
    EXPECT_EQ(RowCount(*database->Handle(), "Items"), 1);
    writer.Kill();
    writer.Wait();
  }
  EXPECT_EQ(RowCount(*database->Handle(), "Items"), 1);
  platform::host::TStringList tables;
  tables.Add(HostText("Items"));
  database->StartTransaction(&tables);
  InsertRows(*database->Handle(), "Items", {5})->CloseCursor(false);
  database->Commit(true);
  EXPECT_EQ(RowCount(*database->Handle(), "Items"), 2);
}

TEST_F(DatabaseTest, TransactionRefusalsAndTheEventTrace) {
  vdbtest::TempDir folder;
  auto session = NewSession("Trace");
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", folder.Path());
  std::vector<std::string> trace;
  auto record = [&](const char* Event) {
    return [&trace, database, Event](platform::TObject* Sender) {
      EXPECT_EQ(Sender, database);
      trace.push_back(std::string(Event) + (database->InTransaction() ? " in" : " out"));
    };
  };
  database->BeforeConnect = record("BeforeConnect");
  database->AfterConnect = record("AfterConnect");
  database->BeforeDisconnect = record("BeforeDisconnect");
  database->AfterDisconnect = record("AfterDisconnect");
  database->OnStartTransaction = record("OnStartTransaction");
  database->OnCommit = record("OnCommit");
  database->OnRollback = record("OnRollback");

  // A disconnected database refuses every transaction operation.
  const String closed = HostText("Cannot perform this operation on a closed database");
  EXPECT_EQ(DatabaseErrorOf([&] { database->StartTransaction(); }), closed);
  EXPECT_EQ(DatabaseErrorOf([&] { database->Commit(false); }), closed);
  EXPECT_EQ(DatabaseErrorOf([&] { database->Rollback(); }), closed);
  EXPECT_FALSE(database->InTransaction());

  database->Open();
  const String none = HostText("Database 'JobsDatabase' has no active transaction");
  EXPECT_EQ(DatabaseErrorOf([&] { database->Commit(false); }), none);
  EXPECT_EQ(DatabaseErrorOf([&] { database->Rollback(); }), none);
  database->StartTransaction();
  EXPECT_EQ(DatabaseErrorOf([&] { database->StartTransaction(); }),
            HostText("Database 'JobsDatabase' already has an active transaction"));
  database->Commit(true);
  platform::host::TStringList tables;
  vdbtest::CreateTestTable(*database->Handle(), "Items", kItemFields);
  tables.Add(HostText("Items"));
  database->StartTransaction(&tables);
  EXPECT_TRUE(database->Handle()->RestrictedTransaction());
  database->Rollback();
  database->Close();
  EXPECT_EQ(trace, (std::vector<std::string>{"BeforeConnect out", "AfterConnect out", "OnStartTransaction out",
                                             "OnCommit out", "OnStartTransaction out", "OnRollback out",
                                             "BeforeDisconnect out", "AfterDisconnect out"}));
}

TEST_F(DatabaseTest, ReleasingTheLastUseInsideATransactionRollsItBack) {
  vdbtest::TempDir folder;
  auto session = NewSession("Release");
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", folder.Path());
  database->SetKeepConnection(false);
  ASSERT_EQ(session->OpenDatabase(HostText("JobsDatabase")), database);
  vdbtest::CreateTestTable(*database->Handle(), "Items", kItemFields);
  cursor::TVDBCursor* cursor = InsertRows(*database->Handle(), "Items", {});
  database->StartTransaction();
  InsertRows(*database->Handle(), "Items", {1})->CloseCursor(false);
  database->Commit(false);
  database->StartTransaction();
  InsertRows(*database->Handle(), "Items", {2, 3, 4})->CloseCursor(false);
  (void)cursor;  // freed with the engine database
  session->CloseDatabase(database);
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(database->InTransaction());
  // The committed row stays; the three of the open transaction are gone.
  database->Open();
  EXPECT_EQ(RowCount(*database->Handle(), "Items"), 1);
}

TEST_F(DatabaseTest, AMissingFolderConnectsButRefusesTablesAndTransactions) {
  vdbtest::TempDir root;
  auto session = NewSession("Missing");
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", root / "Gone");
  int starts = 0;
  database->OnStartTransaction = [&](platform::TObject*) { ++starts; };
  database->Open();
  ASSERT_TRUE(database->Connected());
  EXPECT_TRUE(database->Handle()->ReadOnly());
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { RowCount(*database->Handle(), "Items"); }), 11010);
  EXPECT_EQ(DatabaseErrorOf([&] { database->StartTransaction(); }),
            HostText("Cannot start a transaction on the read-only database 'JobsDatabase'"));
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(database->InTransaction());
}

TEST_F(DatabaseTest, LosingTheSessionFallsBackToTheDefaultOne) {
  vdbtest::TempDir folder;
  auto session = NewSession("Going");
  auto owner = std::make_unique<platform::TDataModule>(nullptr);
  auto* database = new TVDBDatabase(owner.get());
  database->SetSessionName(HostText("Going"));
  database->SetDatabaseName(HostText("JobsDatabase"));
  database->SetDirectory(HostPath(folder.Path()));
  int disconnects = 0;
  database->AfterDisconnect = [&](platform::TObject*) { ++disconnects; };
  database->Open();
  ASSERT_EQ(database->Session(), session.get());
  session.reset();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(database->SessionName(), String());
  EXPECT_EQ(database->Session(), &Default());
  EXPECT_EQ(Default().FindDatabase(HostText("JobsDatabase")), database);
  database->Open();
  EXPECT_EQ(database->Handle()->SessionManager(), Default().Handle());
}

TEST_F(DatabaseTest, DataSetsReleasingTheirUsesWhileTheDatabaseDisconnects) {
  vdbtest::TempDir folder, temporaryFolder;
  auto session = NewSession("Clients");
  session->SetKeepConnections(false);
  TVDBDatabase* database = NewDatabase(*session, "JobsDatabase", folder.Path());
  database->SetKeepConnection(false);
  int disconnects = 0;
  database->AfterDisconnect = [&](platform::TObject*) { ++disconnects; };

  {
    SCOPED_TRACE("a named database: the last release asks for a disconnect of its own");
    BoundDataSet first(*session, HostText("JobsDatabase")), second(*session, HostText("JobsDatabase"));
    ASSERT_EQ(database->DataSetCount(), 2);
    EXPECT_EQ(database->GetDataSet(1), &second);
    EXPECT_EQ(database->RefCount(), 2);
    database->Close();
    EXPECT_EQ(first.Closes, 1);
    EXPECT_EQ(second.Closes, 1);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(database->DataSetCount(), 0);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(EngineDatabaseCount(*session->Handle()), 0);
  }
  {
    SCOPED_TRACE("a dataset that stays registered is told once");
    BoundDataSet stubborn(*session, HostText("JobsDatabase"));
    stubborn.StayRegistered = true;
    database->Close();
    EXPECT_EQ(stubborn.Closes, 1);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->DataSetCount(), 1);
  }
  {
    SCOPED_TRACE("a temporary database is not destroyed under its own disconnect");
    BoundDataSet user(*session, HostPath(temporaryFolder.Path()));
    TVDBDatabase* temporary = user.Database();
    ASSERT_TRUE(temporary->Temporary());
    temporary->Close();
    EXPECT_EQ(user.Closes, 1);
    EXPECT_FALSE(temporary->Connected());
    EXPECT_EQ(session->LookupDatabase(HostPath(temporaryFolder.Path())), temporary);
    session->DropConnections();
    EXPECT_EQ(session->LookupDatabase(HostPath(temporaryFolder.Path())), nullptr);
  }
  {
    SCOPED_TRACE("a database destroyed, and a session deactivated, with datasets on them");
    BoundDataSet onNamed(*session, HostText("JobsDatabase"));
    BoundDataSet onTemporary(*session, HostPath(temporaryFolder.Path()));
    delete database;
    EXPECT_EQ(onNamed.Closes, 1);
    session->Close();
    EXPECT_EQ(onTemporary.Closes, 1);
    EXPECT_EQ(session->DatabaseCount(), 0);
  }
}

TEST_F(DatabaseTest, BackupAndRestoreReportThroughTheComponentsEvents) {
  vdbtest::TempDir folder, target, backups;
  auto session = NewSession("Backups");
  TVDBDatabase* source = NewDatabase(*session, "JobsDatabase", folder.Path());
  TVDBDatabase* restored = NewDatabase(*session, "Restored", target.Path());
  const String file = HostPath(backups / "Jobs \xC5\x82.vbk");  // "Jobs ł.vbk"
  platform::host::TStringList tables;
  tables.Add(HostText("Items"));
  const String closed = HostText("Cannot perform this operation on a closed database");
  EXPECT_EQ(DatabaseErrorOf([&] { source->Backup(file, String(), 0, tables); }), closed);
  String description;
  platform::TDateTime when = 0;
  EXPECT_EQ(DatabaseErrorOf([&] { source->BackupInfo(file, description, when, tables); }), closed);
  EXPECT_EQ(DatabaseErrorOf([&] { source->Restore(file, tables); }), closed);

  source->Open();
  vdbtest::CreateTestTable(*source->Handle(), "Items", kItemFields);
  InsertRows(*source->Handle(), "Items", {1, 2, 3})->CloseCursor(false);
  std::vector<std::string> backupEvents, restoreEvents;
  source->OnBackupProgress = [&](platform::TObject* Sender, const String& Step, core::Word) {
    EXPECT_EQ(Sender, source);
    backupEvents.push_back("progress " + platform::HostToUtf8(Step));
  };
  source->OnBackupLog = [&](platform::TObject*, const String&) { backupEvents.push_back("log"); };
  ASSERT_TRUE(source->Backup(file, HostText("Caf\xE9 nightly"), 6, tables));
  EXPECT_FALSE(backupEvents.empty());
  // The hooks are gone once the call is over.
  EXPECT_FALSE(source->Handle()->OnSteppedProgress());
  EXPECT_FALSE(source->Handle()->OnLog());

  restored->Open();
  platform::host::TStringList listed;
  ASSERT_TRUE(restored->BackupInfo(file, description, when, listed));
  EXPECT_EQ(description, platform::Utf8ToHost("Caf\xC3\xA9 nightly"));
  ASSERT_EQ(listed.Count(), 1);
  EXPECT_TRUE(platform::SameText(listed.Strings(0), HostText("Items")));
  restored->OnRestoreProgress = [&](platform::TObject*, const String&, core::Word) {
    restoreEvents.push_back("progress");
  };
  ASSERT_TRUE(restored->Restore(file, tables));
  EXPECT_FALSE(restoreEvents.empty());
  EXPECT_EQ(RowCount(*restored->Handle(), "Items"), 3);
}

TEST_F(DatabaseTest, ADatabaseLoadedDisconnectedFindsItsSessionAfterLoading) {
  auto session = NewSession("Loading");
  platform::TDataModule module(nullptr);
  module.BeginLoading();
  auto* database = new TVDBDatabase(&module);
  database->SetSessionName(HostText("Loading"));
  database->SetDatabaseName(HostText("Jobs\\Main"));  // stored as it is while loading
  database->SetDatabaseName(HostText("JobsDatabase"));
  EXPECT_EQ(database->Session(), &Default());
  module.EndLoading();
  EXPECT_EQ(database->Session(), session.get());
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(database->Connected());
}

}  // namespace
