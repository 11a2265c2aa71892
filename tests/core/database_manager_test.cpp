// The database manager: shared, counted table managers and the exclusivity
// rules between them, creating, renaming, deleting and listing tables, the
// temporary table names, the cursor and statement registry, and the
// database's restricted and unrestricted transactions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/temp_table_settings.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdb::platform::TStringList;
using vdbtest::EngineErrorCode;
namespace fs = std::filesystem;

class DatabaseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { GetEngineManager().StartSession(Session); }
  void TearDown() override {
    // Closing the session frees its databases and their tables.
    GetEngineManager().CloseSession(Session);
    GetEngineManager().FOnTransactionTrigger = nullptr;
  }

  TVDBDatabaseManager* OpenDatabase(bool KeepTablesOpen = false, const std::string& Name = "Main") {
    return Session->OpenDatabase(Name,
                                 Name == "Memory" ? "/mem/" + std::to_string(++MemoryFolders) : Dir.Path(),
                                 KeepTablesOpen, false, false);
  }
  // Creates Name with the test layout (three fields, one a memo; two
  // secondary indexes) through the database; open, exclusive, one use.
  static TVDBTableManager* Create(TVDBDatabaseManager* Db, const AnsiString& Name, bool Encrypted = false,
                                  const AnsiString& Password = "", bool IsTemporary = false) {
    const vdbtest::TestTableLayout layout;
    std::vector<const TVDBFieldDefinition*> fields;
    for (const TVDBFieldDefinition& field : layout.Fields) fields.push_back(&field);
    std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
    for (std::size_t i = 0; i < layout.Secondary.size(); ++i) indexes[i + 1] = &layout.Secondary[i];
    return Db->CreateTable(Name, 1033, 2, 3, Encrypted, Password, "Stock items", 4096, 512, -1,
                           static_cast<Word>(fields.size()), fields,
                           static_cast<Byte>(layout.Secondary.size()), indexes, IsTemporary, false, false);
  }
  static void CreateClosed(TVDBDatabaseManager* Db, const AnsiString& Name) {
    Db->CloseTable(Create(Db, Name), false, false, false, false);
  }
  static TVDBTableManager* Open(TVDBDatabaseManager* Db, const AnsiString& Name, bool Exclusive = false) {
    return Db->OpenTable(Name, Name, Exclusive, false, false, false, false, true);
  }
  static void Close(TVDBDatabaseManager* Db, TVDBTableManager* Table) {
    Db->CloseTable(Table, false, false, false, false);
  }
  bool Exists(const std::string& Name) const { return fs::exists(Dir / Name); }

  vdbtest::TempDir Dir;
  TVDBSessionManager* Session = nullptr;
  int MemoryFolders = 0;
};

// --- Creating and opening ----------------------------------------------------------

class DatabaseKindTest : public DatabaseManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DatabaseKindTest, CreatedTableReopensAsCreatedUnderEitherSpelling) {
  const bool inMemory = GetParam();
  TVDBDatabaseManager* db = OpenDatabase(false, inMemory ? "Memory" : "Main");
  ASSERT_EQ(db->InMemory(), inMemory);
  EXPECT_FALSE(db->ReadOnly());

  TVDBTableManager* created = Create(db, "Items");
  EXPECT_TRUE(created->IsOpen());
  EXPECT_TRUE(created->Exclusive());
  EXPECT_EQ(created->UseCount(), 1);
  EXPECT_EQ(db->TableManagers().Count(), 1);
  Close(db, created);
  // An exclusive table goes with its last use.
  EXPECT_FALSE(db->HasOpenTables());
  EXPECT_EQ(db->TableExists("Items", false, false), true);
  if (!inMemory) {
    for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) EXPECT_TRUE(Exists(name)) << name;
  }

  TVDBTableManager* items = Open(db, "Items");
  EXPECT_FALSE(items->Exclusive());
  EXPECT_EQ(items->LocaleID(), 1033);
  EXPECT_EQ(items->UserMajorVersion(), 2);
  EXPECT_EQ(items->UserMinorVersion(), 3);
  EXPECT_EQ(items->Description(), "Stock items");
  EXPECT_EQ(items->FieldCount(), 3);
  EXPECT_EQ(items->BlobFieldCount(), 1);
  EXPECT_EQ(items->IndexCount(), 2);

  // "Items" and "items.dat" name the same table: one shared manager.
  EXPECT_EQ(Open(db, " items.DAT"), items);
  EXPECT_EQ(db->TableManagers().Count(), 1);
  EXPECT_EQ(items->UseCount(), 2);
  EXPECT_EQ(items->ClientUseCount(), 2);
  Close(db, items);
  EXPECT_EQ(items->UseCount(), 1);
  Close(db, items);
  EXPECT_FALSE(db->HasOpenTables());
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, DatabaseKindTest, ::testing::Values(false, true));

TEST_F(DatabaseManagerTest, EncryptedTableAsksTheSessionForItsPassword) {
  TVDBDatabaseManager* db = OpenDatabase();
  Close(db, Create(db, "Secret", true, "open sesame"));
  Session->DeleteAllPasswords();

  int asked = 0;
  Session->SetOnPassword([&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(EngineErrorCode([&] { Open(db, "Secret"); }), 10498);
  EXPECT_EQ(asked, 1);
  // The failed open left nothing behind.
  EXPECT_FALSE(db->HasOpenTables());

  Session->SetOnPassword([&] {
    ++asked;
    Session->AddPassword("open sesame");
    return true;
  });
  TVDBTableManager* secret = Open(db, "Secret");
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(secret->Encrypted());
  EXPECT_EQ(secret->Password(), "open sesame");
}

TEST_F(DatabaseManagerTest, ClientUsesAndSystemOpens) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Items");
  // A source table of a query is a use but no client use; a result set
  // that is also a source is both.
  TVDBTableManager* items = db->OpenTable("Items", "Items", false, false, false, true, false, true);
  EXPECT_EQ(items->UseCount(), 1);
  EXPECT_EQ(items->ClientUseCount(), 0);
  EXPECT_EQ(db->OpenTable("Items", "Items", false, false, true, true, false, true), items);
  EXPECT_EQ(items->ClientUseCount(), 1);
  // A system open of an open table changes nothing.
  EXPECT_EQ(db->OpenTable("Items", "Items", true, false, false, false, true, true), items);
  EXPECT_EQ(items->UseCount(), 2);

  // A system open of a closed table counts no use; its system close frees
  // it.
  CreateClosed(db, "Parts");
  TVDBTableManager* parts = db->OpenTable("Parts", "Parts", false, false, false, false, true, true);
  EXPECT_TRUE(parts->IsOpen());
  EXPECT_EQ(parts->UseCount(), 0);
  EXPECT_EQ(db->TableManagers().Count(), 2);
  db->CloseTable(parts, false, false, false, true);
  EXPECT_EQ(db->TableManagers().Count(), 1);

  // A manager that is not in the list.
  vdbtest::TestTableDatabase elsewhere(Dir.Path());
  std::unique_ptr<TVDBTableManager> foreign = elsewhere.NewTableManager("Items");
  foreign->SetErrorTableName("Foreign");
  EXPECT_EQ(EngineErrorCode([&] { Close(db, foreign.get()); }), 11010);
  EXPECT_EQ(GetEngineManager().FLastErrorTableName, "Foreign");
  foreign.reset();

  // A table that does not exist leaves the list as it was.
  EXPECT_EQ(EngineErrorCode([&] { Open(db, "Nothing"); }), 11010);
  EXPECT_EQ(db->TableManagers().Count(), 1);
}

// --- Exclusivity --------------------------------------------------------------------

enum class TableState { Closed, InUseShared, InUseExclusive, KeptOpen, InTransaction };

struct ExclusivityCase {
  const char* Name;
  TableState State;
  bool ExclusiveRequest;
  Word Expected;  // 0: the open succeeds
};

class ExclusivityTest : public DatabaseManagerTest, public ::testing::WithParamInterface<ExclusivityCase> {};

TEST_P(ExclusivityTest, OpenRequestAgainstTheTablesUse) {
  const ExclusivityCase& c = GetParam();
  TVDBDatabaseManager* db = OpenDatabase(c.State == TableState::KeptOpen);
  CreateClosed(db, "Items");
  TVDBTableManager* existing = nullptr;
  switch (c.State) {
    case TableState::Closed:
      break;
    case TableState::InUseShared:
      existing = Open(db, "Items");
      break;
    case TableState::InUseExclusive:
      existing = Open(db, "Items", true);
      break;
    case TableState::KeptOpen:
      // Its last cursor has closed; the files stay open.
      existing = Open(db, "Items");
      Close(db, existing);
      ASSERT_TRUE(existing->IsOpen());
      ASSERT_EQ(existing->UseCount(), 0);
      break;
    case TableState::InTransaction:
      // Its last cursor closed inside the transaction.
      existing = Open(db, "Items");
      db->StartTransaction(false, nullptr);
      Close(db, existing);
      ASSERT_EQ(db->TableManagers().Count(), 1);
      ASSERT_TRUE(existing->InTransaction());
      break;
  }
  const Word before = existing != nullptr ? existing->UseCount() : 0;

  TVDBTableManager* opened = nullptr;
  EXPECT_EQ(EngineErrorCode([&] { opened = Open(db, "Items", c.ExclusiveRequest); }), c.Expected);
  if (c.Expected == 11013) {
    EXPECT_EQ(GetEngineManager().FLastErrorTableName, "Items");
    EXPECT_EQ(GetEngineManager().FLastErrorDatabaseName, db->ProperDatabaseName());
    EXPECT_EQ(existing->UseCount(), before);
  } else {
    ASSERT_NE(opened, nullptr);
    if (existing != nullptr) {
      EXPECT_EQ(opened, existing);
    }
    EXPECT_EQ(opened->UseCount(), before + 1);
  }
  EXPECT_EQ(db->TableManagers().Count(), 1);
  if (c.State == TableState::InTransaction) db->RollbackTransaction(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusivityTest,
    ::testing::Values(ExclusivityCase{"ClosedShared", TableState::Closed, false, 0},
                      ExclusivityCase{"ClosedExclusive", TableState::Closed, true, 0},
                      ExclusivityCase{"SharedShared", TableState::InUseShared, false, 0},
                      ExclusivityCase{"SharedExclusive", TableState::InUseShared, true, 11013},
                      ExclusivityCase{"ExclusiveShared", TableState::InUseExclusive, false, 11013},
                      ExclusivityCase{"ExclusiveExclusive", TableState::InUseExclusive, true, 11013},
                      ExclusivityCase{"KeptOpenShared", TableState::KeptOpen, false, 0},
                      ExclusivityCase{"KeptOpenExclusive", TableState::KeptOpen, true, 11013},
                      ExclusivityCase{"TransactionShared", TableState::InTransaction, false, 0},
                      ExclusivityCase{"TransactionExclusive", TableState::InTransaction, true, 0}),
    [](const ::testing::TestParamInfo<ExclusivityCase>& Info) { return std::string(Info.param.Name); });

TEST_F(DatabaseManagerTest, StructuralChangesOfATableInUseAreRefused) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Items");
  TVDBTableManager* items = Open(db, "Items");
  EXPECT_EQ(EngineErrorCode([&] { Create(db, "items"); }), 11013);
  EXPECT_EQ(EngineErrorCode([&] { db->RenameTable("Items", db, "Goods", false); }), 11013);
  EXPECT_EQ(EngineErrorCode([&] { db->DeleteTable("Items.dat"); }), 11013);
  EXPECT_EQ(db->TableManagers().Count(), 1);
  EXPECT_EQ(items->UseCount(), 1);
  for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) EXPECT_TRUE(Exists(name)) << name;
}

// --- Creating, renaming and deleting ---------------------------------------------------

TEST_F(DatabaseManagerTest, RenameAndDeleteOfClosedAndKeptOpenTables) {
  TVDBDatabaseManager* db = OpenDatabase(true);
  CreateClosed(db, "Items");
  // A missing table.
  EXPECT_EQ(EngineErrorCode([&] { db->RenameTable("Nothing", db, "Else", false); }), 11010);
  EXPECT_EQ(EngineErrorCode([&] { db->DeleteTable("Nothing"); }), 11010);

  // A table with no manager is renamed through a transient one.
  db->RenameTable("Items", db, "Goods", false);
  EXPECT_FALSE(db->HasOpenTables());
  for (const char* name : {"Goods.dat", "Goods.idx", "Goods.blb"}) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_FALSE(Exists("Items.dat"));

  // A kept-open table closes its files, is renamed and is filed under its
  // new name.
  TVDBTableManager* goods = Open(db, "Goods");
  Close(db, goods);
  ASSERT_TRUE(goods->IsOpen());
  db->RenameTable("Goods", db, "Stock.dat", false);
  EXPECT_TRUE(db->KeepTablesOpen());
  ASSERT_EQ(db->TableManagers().Count(), 1);
  EXPECT_EQ(db->TableManagers().GetObject(0), goods);
  EXPECT_EQ(goods->TableName(), "Stock");
  EXPECT_FALSE(goods->IsOpen());
  EXPECT_TRUE(Exists("Stock.dat"));
  EXPECT_EQ(Open(db, "Stock"), goods);
  EXPECT_EQ(goods->RecordCount(), 0);
  Close(db, goods);

  // Missing its data file: not found, and nothing is renamed.
  ASSERT_TRUE(fs::remove(Dir / "Stock.dat"));
  EXPECT_EQ(EngineErrorCode([&] { db->RenameTable("Stock", db, "Other", false); }), 11010);
  EXPECT_TRUE(Exists("Stock.idx"));
  EXPECT_FALSE(Exists("Other.idx"));

  // Into another database's folder: the manager goes from this list.
  CreateClosed(db, "Parts");
  TVDBTableManager* parts = Open(db, "Parts");
  Close(db, parts);
  vdbtest::TempDir otherDir;
  TVDBDatabaseManager* other = Session->OpenDatabase("Other", otherDir.Path(), false, false, false);
  db->RenameTable("Parts", other, "Parts", false);
  EXPECT_FALSE(db->TableExists("Parts", true, false));
  EXPECT_TRUE(other->TableExists("Parts", false, false));
  EXPECT_FALSE(Exists("Parts.dat"));

  // Delete: the kept-open manager goes with the files.
  CreateClosed(db, "Old");
  Close(db, Open(db, "Old"));
  ASSERT_TRUE(db->TableExists("Old", true, false));
  db->DeleteTable("Old");
  EXPECT_FALSE(db->TableExists("Old", false, false));
  for (const char* name : {"Old.dat", "Old.idx", "Old.blb"}) EXPECT_FALSE(Exists(name)) << name;
}

// Holds a table open in another process until it goes away.
class TableOpenElsewhere {
 public:
  TableOpenElsewhere(const std::string& Folder, const std::string& Name)
      : FChild(vdbtest::TablePeerChild, {Folder, Name}) {
    EXPECT_EQ(FChild.ReadLine(), "ready");
  }
  ~TableOpenElsewhere() {
    FChild.Send("quit");
    FChild.Wait();
  }
  std::string Ask(const std::string& Command) {
    FChild.Send(Command);
    return FChild.ReadLine();
  }

 private:
  vdbtest::Child FChild;
};

TEST_F(DatabaseManagerTest, TablesOpenInAnotherProcessAreLeftAlone) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Items");
  const std::string data = vdbtest::ReadWholeFile(Dir / "Items.dat");
  const std::string index = vdbtest::ReadWholeFile(Dir / "Items.idx");
  {
    TableOpenElsewhere peer(Dir.Path(), "Items");
    EXPECT_EQ(EngineErrorCode([&] { db->RenameTable("Items", db, "Goods", false); }), 11013);
    EXPECT_EQ(EngineErrorCode([&] { db->DeleteTable("Items"); }), 11013);
    EXPECT_EQ(EngineErrorCode([&] { Open(db, "Items", true); }), 11013);
    // Creating over it fails at its data file and deletes none of its files.
    EXPECT_EQ(EngineErrorCode([&] { Create(db, "Items"); }), 11013);
    EXPECT_FALSE(db->HasOpenTables());
    EXPECT_EQ(vdbtest::ReadWholeFile(Dir / "Items.dat"), data);
    EXPECT_EQ(vdbtest::ReadWholeFile(Dir / "Items.idx"), index);
    EXPECT_TRUE(Exists("Items.blb"));
    EXPECT_FALSE(Exists("Goods.dat"));
  }
  db->DeleteTable("Items");
  EXPECT_FALSE(Exists("Items.dat"));
}

TEST_F(DatabaseManagerTest, AReadOnlyDatabaseRefusesChangesAndIgnoresTransactions) {
  {
    TVDBDatabaseManager* db = OpenDatabase();
    CreateClosed(db, "Items");
    Session->CloseDatabase(db, false);
  }
  const std::string lockFile = Dir / GetEngineManager().FLockFileName;
  ASSERT_EQ(::chmod(lockFile.c_str(), 0444), 0);
  TVDBDatabaseManager* db = OpenDatabase();
  EXPECT_TRUE(db->ReadOnly());
  EXPECT_EQ(EngineErrorCode([&] { Create(db, "Parts"); }), 11013);
  EXPECT_EQ(GetEngineManager().FLastErrorTableName, "Parts");
  EXPECT_EQ(EngineErrorCode([&] { db->RenameTable("Items", db, "Goods", false); }), 11013);
  EXPECT_EQ(EngineErrorCode([&] { db->DeleteTable("Items"); }), 11013);
  EXPECT_TRUE(Exists("Items.dat"));

  TVDBTableManager* items = Open(db, "Items");
  EXPECT_TRUE(items->ReadOnly());
  db->StartTransaction(false, nullptr);
  EXPECT_FALSE(db->InTransaction());
  db->CommitTransaction(false, true, false);
  db->RollbackTransaction(false);
  EXPECT_FALSE(items->InTransaction());
  Close(db, items);
  ::chmod(lockFile.c_str(), 0644);
}

// --- Questions about tables -----------------------------------------------------------

TEST_F(DatabaseManagerTest, TableExistsAndTemporaryTableNames) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Items");
  EXPECT_FALSE(db->TableExists("Items", true, false));
  EXPECT_TRUE(db->TableExists("Items", false, false));
  EXPECT_TRUE(db->TableExists("items.dat", false, false));
  EXPECT_FALSE(db->TableExists("Parts", false, false));
  TVDBTableManager* items = Open(db, "Items");
  EXPECT_TRUE(db->TableExists(" ITEMS ", true, false));
  Close(db, items);

  // The first five digits of the thread id, then a counter from 0; each
  // name is taken as it is found.
  const Int64 thread = static_cast<Integer>(CurrentThreadID());
  const std::string prefix = std::to_string(thread < 0 ? -thread : thread).substr(0, 5);
  const AnsiString first = db->GetTempTableName(true);
  EXPECT_EQ(first, prefix + "0.dat");
  EXPECT_TRUE(db->TableExists(first, false, true));
  EXPECT_EQ(db->GetTempTableName(true), prefix + "1.dat");

  // The name is the new temporary table's.
  TVDBTableManager* temp = Create(db, first, false, "", true);
  EXPECT_TRUE(temp->Temporary());
  EXPECT_TRUE(Exists(first));
  db->CloseTable(temp, true, false, false, false);
  EXPECT_EQ(db->GetTempTableName(true), prefix + "2.dat");
}

// The name is taken under the extension of the data file the caller
// creates (a temporary table's temporary one, a copy's usual one), and the
// caller's create takes that file over: the folder then holds the table's
// files and nothing else, with the engine's extensions and the tool's.
TEST_F(DatabaseManagerTest, TemporaryTableNamesAreTakenUnderTheExtensionTheCallerCreates) {
  TVDBDatabaseManager* db = OpenDatabase();
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.Path()))
      if (entry.path().extension() != ".lck") names.insert(entry.path().filename().string());
    return names;
  };
  for (const vdbtest::TempTableSettings settings :
       {vdbtest::TempTableSettings::EngineDefaults, vdbtest::TempTableSettings::ToolInDatabaseFolder}) {
    const vdbtest::ScopedTempTableSettings scope(settings);
    const TVDBEngineManager& engine = GetEngineManager();
    for (const bool temporary : {true, false}) {
      SCOPED_TRACE(vdbtest::TempTableSettingsName(settings) + (temporary ? " temporary" : " copy"));
      const std::set<std::string> before = files();
      const AnsiString name = db->GetTempTableName(temporary);
      ASSERT_GT(name.size(), 4u);
      EXPECT_EQ(name.substr(name.size() - 4), ".dat");
      const std::string stem = name.substr(0, name.size() - 4);
      std::set<std::string> reserved = before;
      reserved.insert(stem + (temporary ? engine.FDataTempExtension : engine.FDataExtension));
      EXPECT_EQ(files(), reserved);
      TVDBTableManager* table = Create(db, name, false, "", temporary);
      std::set<std::string> created = before;
      for (const AnsiString* extension :
           temporary ? std::vector<const AnsiString*>{&engine.FDataTempExtension, &engine.FIndexTempExtension,
                                                      &engine.FBlobTempExtension}
                     : std::vector<const AnsiString*>{&engine.FDataExtension, &engine.FIndexExtension,
                                                      &engine.FBlobExtension})
        created.insert(stem + *extension);
      EXPECT_EQ(files(), created);
      db->CloseTable(table, false, false, false, false);
      for (const std::string& file : created)
        if (before.count(file) == 0) fs::remove(Dir / file);
    }
  }
}

TEST_F(DatabaseManagerTest, ListTableNamesListsTheDataFilesOfTheFolder) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Beta");
  CreateClosed(db, "Alpha");
  { std::ofstream(Dir / "notes.txt") << "not a table"; }
  TStringList names;
  names.Add("stale");
  db->ListTableNames(names, false);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), "Alpha");
  EXPECT_EQ(names.Strings(1), "Beta");

  // Partially: every folder beside it whose name begins with its name.
  fs::create_directory(Dir / "db");
  fs::create_directory(Dir / "db2");
  fs::create_directory(Dir / "other");
  for (const char* file : {"db/One.dat", "db2/Two.dat", "other/Three.dat", "db/x.txt"})
    std::ofstream(Dir / file) << "x";
  TVDBDatabaseManager* sub = Session->OpenDatabase("Sub", Dir / "db", false, false, false);
  sub->ListTableNames(names, true);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), "One");
  EXPECT_EQ(names.Strings(1), "Two");
  sub->ListTableNames(names, false);
  ASSERT_EQ(names.Count(), 1);

  // In memory each database lists only its own folder's tables.
  TVDBDatabaseManager* first = Session->OpenDatabase("Memory", "/lists/a", false, false, false);
  TVDBDatabaseManager* second = Session->OpenDatabase("Memory", "/lists/ab", false, false, false);
  CreateClosed(first, "InA");
  CreateClosed(second, "InAB");
  first->ListTableNames(names, false);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), "InA");
  first->ListTableNames(names, true);
  EXPECT_EQ(names.Count(), 2);
  second->ListTableNames(names, false);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), "InAB");
}

// --- Cursors and statements -----------------------------------------------------------

// A cursor that registers itself with its database as a real one does.
class TestCursor : public TVDBDatabaseCursor {
 public:
  TestCursor(TVDBDatabaseManager* Db, int& Resets, int& Freed) : FDb(Db), FResets(Resets), FFreed(Freed) {
    FDb->AddCursor(this);
  }
  ~TestCursor() override {
    FDb->RemoveCursor(this);
    ++FFreed;
  }
  void Reset() override { ++FResets; }

 private:
  TVDBDatabaseManager* FDb;
  int& FResets;
  int& FFreed;
};

class TestStatement : public vdb::sql::TVDBStatementManager {
 public:
  TestStatement(TVDBDatabaseManager* Db, int& Freed) : TVDBStatementManager(Db), FFreed(Freed) {}
  ~TestStatement() override { ++FFreed; }

 private:
  int& FFreed;
};

TEST_F(DatabaseManagerTest, TheDatabaseOwnsItsCursorsAndStatements) {
  int resets = 0, cursorsFreed = 0, statementsFreed = 0;
  std::vector<TVDBHandleObject*> removed;
  Session->FOnRemoveCursor = [&](TVDBHandleObject* Object) { removed.push_back(Object); };
  Session->FOnRemoveStatementManager = [&](TVDBHandleObject* Object) { removed.push_back(Object); };

  TVDBDatabaseManager* db = OpenDatabase();
  auto* cursor = new TestCursor(db, resets, cursorsFreed);
  new TestCursor(db, resets, cursorsFreed);
  auto* statement = new TestStatement(db, statementsFreed);
  new TestStatement(db, statementsFreed);
  EXPECT_EQ(db->CursorList().Count(), 2);
  EXPECT_EQ(db->StatementManagerList().Count(), 2);

  // An object that is destroyed unregisters itself, telling the session.
  delete cursor;
  delete statement;
  EXPECT_EQ(db->CursorList().Count(), 1);
  EXPECT_EQ(db->StatementManagerList().Count(), 1);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0], cursor);
  EXPECT_EQ(removed[1], statement);

  // A reset resets the statements, and with cursors the cursors too.
  auto* kept = db->StatementManagerList().Get<vdb::sql::TVDBStatementManager>(0);
  ASSERT_NE(kept->ConstantParameters(), nullptr);
  db->Reset(false);
  EXPECT_EQ(kept->ConstantParameters(), nullptr);
  EXPECT_EQ(kept->Plan(), nullptr);
  EXPECT_EQ(resets, 0);
  db->Reset(true);
  EXPECT_EQ(resets, 1);

  // Closing the database frees what it still holds.
  Session->CloseDatabase(db, false);
  EXPECT_EQ(cursorsFreed, 2);
  EXPECT_EQ(statementsFreed, 2);
  EXPECT_EQ(removed.size(), 4u);
  Session->FOnRemoveCursor = nullptr;
  Session->FOnRemoveStatementManager = nullptr;
}

// --- Transactions ---------------------------------------------------------------------

class TransactionTest : public DatabaseManagerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DatabaseManagerTest::SetUp();
    SavedBufferCount = GetEngineManager().FMaxDataBufferCount;
    GetEngineManager().FMaxDataBufferCount = 16;
    Db = OpenDatabase();
    CreateClosed(Db, "Items");
    CreateClosed(Db, "Parts");
    Tables.Add("Items");
    Tables.Add("parts.dat");
  }
  void TearDown() override {
    DatabaseManagerTest::TearDown();
    GetEngineManager().FMaxDataBufferCount = SavedBufferCount;
  }
  bool Restricted() const { return GetParam(); }
  void Start() { Db->StartTransaction(false, Restricted() ? &Tables : nullptr); }
  // Rows through the data file's primitives, as a cursor writes them.
  static void Write(TVDBTableManager* Table, Integer Count) {
    Table->WriteLockTable();
    for (Integer i = 1; i <= Count; ++i) vdbtest::AppendRecord(*Table, i);
    vdbtest::AppendIndexPage(*Table);
    Table->FlushBuffers(false, true, true, true, false);
    Table->WriteUnlockTable();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> bytes;
    for (const char* name : {"Items.dat", "Items.idx", "Items.blb", "Parts.dat", "Parts.idx", "Parts.blb"})
      bytes.push_back(vdbtest::ReadWholeFile(Dir / name));
    return bytes;
  }

  TVDBDatabaseManager* Db = nullptr;
  TStringList Tables;
  Integer SavedBufferCount = 0;
};

TEST_P(TransactionTest, RollbackLeavesTheFilesByteIdentical) {
  TVDBTableManager* items = Open(Db, "Items");
  TVDBTableManager* parts = Open(Db, "Parts");
  const std::vector<std::string> before = Files();
  std::vector<Byte> triggers;
  GetEngineManager().FOnTransactionTrigger = [&](Byte Type, TVDBSessionManager* S, TVDBDatabaseManager* D,
                                                 TStringList* List) {
    EXPECT_EQ(S, Session);
    EXPECT_EQ(D, Db);
    if (Type == 0) {
      EXPECT_EQ(List, Restricted() ? &Tables : nullptr);
    }
    triggers.push_back(Type);
  };

  Start();
  EXPECT_TRUE(Db->InTransaction());
  EXPECT_EQ(Db->RestrictedTransaction(), Restricted());
  EXPECT_EQ(Db->TransactionTableManagers().Count(), Restricted() ? 2 : 0);
  EXPECT_TRUE(items->InTransaction());
  EXPECT_TRUE(parts->InTransaction());
  Write(items, 100);
  Write(parts, 60);
  EXPECT_GT(items->DataFile()->BufferCount(), 16);
  EXPECT_EQ(Files(), before);

  Db->RollbackTransaction(false);
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_FALSE(items->InTransaction());
  EXPECT_EQ(items->RecordCount(), 0);
  EXPECT_EQ(parts->RecordCount(), 0);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(triggers, (std::vector<Byte>{0, 2}));

  // Suppressed triggers are not fired.
  Db->SetSuppressTriggers(true);
  Start();
  Db->CommitTransaction(false, true, false);
  EXPECT_EQ(triggers.size(), 2u);
}

TEST_P(TransactionTest, CommitIsVisibleToAnotherProcessOnlyAfterwards) {
  TVDBTableManager* items = Open(Db, "Items");
  TVDBTableManager* parts = Open(Db, "Parts");
  TableOpenElsewhere peer(Dir.Path(), "Items");
  Start();
  Write(items, 50);
  Write(parts, 20);
  EXPECT_EQ(peer.Ask("count"), "ok 0");

  // Without releasing the locks the rows are written and the transaction
  // goes on with its locks held.
  Db->CommitTransaction(false, false, false);
  EXPECT_TRUE(Db->InTransaction());
  EXPECT_TRUE(items->InTransaction());
  EXPECT_TRUE(items->TableLockManager()->IsTransLocked());
  Write(items, 5);
  EXPECT_EQ(peer.Ask("count"), "ok 50");

  Db->CommitTransaction(false, true, false);
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_FALSE(items->InTransaction());
  EXPECT_FALSE(items->TableLockManager()->IsTransLocked());
  EXPECT_EQ(peer.Ask("count"), "ok 55");
  // The peer's own transaction on the table is free to start now.
  EXPECT_EQ(peer.Ask("start"), "ok");
  EXPECT_EQ(peer.Ask("rollback"), "ok");
  EXPECT_EQ(parts->RecordCount(), 20);
}

TEST_P(TransactionTest, ATableClosedInsideATransactionLivesUntilItEnds) {
  TVDBTableManager* items = Open(Db, "Items");
  Open(Db, "Parts");
  Start();
  Close(Db, items);
  EXPECT_EQ(Db->TableManagers().Count(), 2);
  EXPECT_TRUE(items->InTransaction());
  Db->CommitTransaction(false, true, false);
  EXPECT_EQ(Db->TableManagers().Count(), 1);
  EXPECT_FALSE(Db->TableExists("Items", true, false));
}

INSTANTIATE_TEST_SUITE_P(RestrictedAndNot, TransactionTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Restricted" : "Unrestricted");
                         });

TEST_F(DatabaseManagerTest, ARestrictedTransactionOpensItsTablesForItself) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Items");
  CreateClosed(db, "Parts");
  TVDBTableManager* items = Open(db, "Items");
  TStringList tables;
  tables.Add("Parts");
  db->StartTransaction(false, &tables);
  ASSERT_EQ(db->TableManagers().Count(), 2);
  ASSERT_EQ(db->TransactionTableManagers().Count(), 1);
  auto* parts = db->TransactionTableManagers().Get<TVDBTableManager>(0);
  EXPECT_EQ(parts->TableName(), "Parts");
  EXPECT_EQ(parts->UseCount(), 0);
  EXPECT_TRUE(parts->InTransaction());
  EXPECT_FALSE(items->InTransaction());
  // A transaction is running: another start does nothing.
  db->StartTransaction(false, nullptr);
  EXPECT_TRUE(db->RestrictedTransaction());
  db->RollbackTransaction(false);
  EXPECT_EQ(db->TableManagers().Count(), 1);
  EXPECT_EQ(db->TableManagers().GetObject(0), items);

  // A table that fails to open fails the start and leaves nothing open for
  // the transaction.
  tables.Add("Nothing");
  EXPECT_EQ(EngineErrorCode([&] { db->StartTransaction(false, &tables); }), 11010);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(db->TableManagers().Count(), 1);

  // A structural operation commits a running transaction first.
  tables.Delete(1);
  db->StartTransaction(false, &tables);
  db->CheckTransaction();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(db->TableManagers().Count(), 1);
}

TEST_F(DatabaseManagerTest, TablesOpenedDuringAnUnrestrictedTransactionJoinIt) {
  TVDBDatabaseManager* db = OpenDatabase();
  CreateClosed(db, "Items");
  CreateClosed(db, "Parts");
  db->StartTransaction(false, nullptr);
  TVDBTableManager* items = Open(db, "Items");
  EXPECT_TRUE(items->InTransaction());
  // A result set does not join.
  TVDBTableManager* parts = db->OpenTable("Parts", "Parts", false, false, true, false, false, true);
  EXPECT_FALSE(parts->InTransaction());
  db->RollbackTransaction(false);
  EXPECT_FALSE(items->InTransaction());
  EXPECT_EQ(db->TableManagers().Count(), 2);

  // Nor does any table during a restricted one.
  TStringList tables;
  tables.Add("Items");
  Close(db, parts);
  db->StartTransaction(false, &tables);
  EXPECT_FALSE(Open(db, "Parts")->InTransaction());
  db->CommitTransaction(true, true, false);
}

}  // namespace
