// The cursor object: table names, opening and closing, shared table
// managers, the closed and open properties, exclusivity and change
// detection, and the release of everything when an open fails half-way.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
namespace fs = std::filesystem;

// The first field is the ID integer at the start of the record, as the
// table peer child expects it.
const std::vector<vdbtest::TestField> kItemFields = {
    {.Name = "ID", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
};

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CursorOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { vdbtest::CreateTestTable(Db.Database(), "Items", kItemFields, {}, nullptr, 1033); }

  // A cursor on Items, opened.
  TVDBCursor* Open(bool Exclusive = false) {
    TVDBCursor* cursor = Db.NewCursor("Items");
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  vdbtest::CursorDatabase Db;
};

TEST(CursorNames, BareNameWithoutDataExtensionCutTo60) {
  vdbtest::CursorDatabase db;
  TVDBCursor* cursor = db.NewCursor("x");
  const struct {
    std::string Given, Stored;
  } cases[] = {
      {"dir/sub/Parts.DAT", "Parts"},
      {"dir\\Parts", "Parts"},
      {"Parts.dat", "Parts"},
      {"Parts.idx", "Parts.idx"},
      {std::string(70, 'a'), std::string(60, 'a')},
  };
  for (const auto& c : cases) {
    cursor->SetTableName(c.Given);
    EXPECT_EQ(cursor->TableName(), c.Stored) << c.Given;
  }
  EXPECT_EQ(cursor->GetProperTableName(), std::string(60, 'a'));
  cursor->SetErrorTableName("a/Shown.dat");
  EXPECT_EQ(cursor->GetProperTableName(), "Shown");
}

TEST_F(CursorOpenTest, NamesThatCannotNameAFileGive11010AndTouchNothing) {
  const std::vector<std::string> before = FolderNames(Db.Folder());
  TVDBCursor* cursor = Db.NewCursor("x");
  for (const std::string& name : {std::string(".."), std::string(""), std::string("."), std::string("a\0b", 3),
                                  std::string("a\tb"), std::string("dir/..")}) {
    cursor->SetTableName(name);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 11010) << name;
    EXPECT_FALSE(cursor->IsOpen());
    TVDBDataHeader header;
    AnsiString password;
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password); }), 11010) << name;
  }
  EXPECT_EQ(FolderNames(Db.Folder()), before);
  EXPECT_FALSE(Db.Database().HasOpenTables());
}

TEST_F(CursorOpenTest, ClosedAndOpenPropertiesAgree) {
  TVDBCursor* cursor = Db.NewCursor("Items");
  const Integer locale = cursor->LocaleID();
  const double updated = cursor->LastUpdated();
  const AnsiString version = cursor->VersionNum();
  const AnsiString description = cursor->Description();
  const Integer pageSize = cursor->IndexPageSize();
  const Integer blockSize = cursor->BlobBlockSize();
  const Word major = cursor->UserMajorVersion();
  EXPECT_EQ(cursor->TableSize(), 0);
  EXPECT_FALSE(cursor->Encrypted());
  EXPECT_EQ(cursor->Password(), "");

  cursor->OpenCursor();
  EXPECT_EQ(locale, 1033);
  EXPECT_EQ(cursor->LocaleID(), locale);
  EXPECT_DOUBLE_EQ(cursor->LastUpdated(), updated);
  EXPECT_EQ(cursor->VersionNum(), version);
  EXPECT_EQ(version, "4.00");
  EXPECT_EQ(cursor->Description(), description);
  EXPECT_EQ(description, "Test table");
  EXPECT_EQ(cursor->IndexPageSize(), pageSize);
  EXPECT_EQ(cursor->IndexPageBufferSize(), pageSize - 13);
  EXPECT_EQ(cursor->BlobBlockSize(), blockSize);
  EXPECT_EQ(cursor->UserMajorVersion(), major);
  EXPECT_GT(cursor->TableSize(), 0);
  EXPECT_EQ(cursor->FieldCount(), 2);
  EXPECT_EQ(cursor->PhysicalFieldCount(), 2);
  EXPECT_EQ(cursor->RecordSize(), cursor->PhysicalRecordSize());
  // A normal open selects the primary index and stands before the first
  // record.
  EXPECT_EQ(cursor->IndexPos(), PrimaryIndexPos);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetTableName("Other"); }), 10031);
  EXPECT_EQ(cursor->TableName(), "Items");

  // Opening twice and closing twice do nothing more.
  cursor->OpenCursor();
  cursor->CloseCursor(false);
  cursor->CloseCursor(false);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_FALSE(Db.Database().HasOpenTables());
}

TEST_F(CursorOpenTest, FieldDefinitionsCarryTheirOrigin) {
  TVDBCursor* cursor = Open();
  const TVDBFieldDefinition* name = cursor->GetFieldDefinitionByName("nAmE");
  EXPECT_EQ(name->FieldNum, 2);
  EXPECT_EQ(name->FieldOrigin, "Items.Name");
  EXPECT_EQ(name->OriginFieldNum, 2);
  EXPECT_EQ(name->FieldDatabaseOrigin, Db.Database().Directory().substr(0, 100));
  EXPECT_TRUE(cursor->FieldExists("ID"));
  EXPECT_FALSE(cursor->FieldExists("Missing"));
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDefinitionByName("Missing"); }), 9985);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDefinitionByPos(0); }), 9985);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDefinitionByPos(3); }), 9985);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDefinitionByNumber(9); }), 9985);
}

TEST_F(CursorOpenTest, CursorsOfOneTableShareOneTableManager) {
  TVDBCursor* first = Open();
  TVDBCursor* second = Open();
  ASSERT_NE(first->TableManager(), nullptr);
  EXPECT_EQ(first->TableManager(), second->TableManager());
  EXPECT_EQ(first->TableManager()->UseCount(), 2);
  EXPECT_EQ(Db.Database().TableManagers().Count(), 1);
  first->CloseCursor(false);
  EXPECT_EQ(second->TableManager()->UseCount(), 1);
  delete second;  // the destructor closes and unregisters
  EXPECT_FALSE(Db.Database().HasOpenTables());
}

TEST_F(CursorOpenTest, OpenFlagsDecideIndexAndPosition) {
  TVDBCursor* source = Db.NewCursor("Items");
  source->SetSourceTable(true);
  source->OpenCursor();
  EXPECT_TRUE(source->IsPhysicalNavigation());
  source->CloseCursor(false);

  TVDBCursor* repair = Db.NewCursor("Items");
  repair->SetOpenPurpose(opRepair);
  repair->OpenCursor();
  EXPECT_TRUE(repair->Repairing());
  EXPECT_TRUE(repair->IsOpen());
  EXPECT_EQ(repair->IndexPos(), vdb::cursor::NoIndexSelectedPos);
  EXPECT_NE(repair->CurrentRecord(), nullptr);
  EXPECT_EQ(repair->FieldCount(), 2);
}

TEST_F(CursorOpenTest, EventsAreClearedByClose) {
  TVDBCursor* cursor = Open();
  int calls = 0;
  cursor->SetOnLog([&](const AnsiString&) { ++calls; });
  cursor->SetOnProgress([&](Word) { ++calls; });
  cursor->SetOnSteppedProgress([&](const AnsiString&, Word) { ++calls; });
  cursor->SetOnDataLost([&](Byte, const AnsiString&, bool&, bool&) { ++calls; });
  bool go = true, stop = false;
  cursor->DoLog("x");
  cursor->DoProgress(1);
  cursor->DoSteppedProgress("s", 1);
  cursor->DoDataLost(0, "", go, stop);
  EXPECT_EQ(calls, 4);
  cursor->CloseCursor(false);
  cursor->OpenCursor();
  cursor->DoLog("x");
  cursor->DoProgress(1);
  cursor->DoSteppedProgress("s", 1);
  cursor->DoDataLost(0, "", go, stop);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckError(0, "fine"); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckError(8709, "no record"); }), 8709);
}

// Each later step of an open that fails gives back the table manager, the
// files and their descriptors; the cursor is closed and may open again.
TEST_F(CursorOpenTest, FailureAtEachStepOfOpeningReleasesEverything) {
  TVDBCursor* cursor = Db.NewCursor("Items");
  const int descriptors = OpenDescriptors();
  for (int failing = 1; failing <= TVDBCursor::OpenStepCount; ++failing) {
    TVDBCursor::OpenStepHook = [failing](int Step) {
      if (Step == failing) throw std::runtime_error("injected");
    };
    EXPECT_THROW(cursor->OpenCursor(), std::runtime_error) << failing;
    TVDBCursor::OpenStepHook = nullptr;
    EXPECT_FALSE(cursor->IsOpen()) << failing;
    EXPECT_EQ(cursor->TableManager(), nullptr) << failing;
    EXPECT_EQ(cursor->CurrentRecord(), nullptr) << failing;
    EXPECT_EQ(cursor->FieldCount(), 0) << failing;
    EXPECT_FALSE(Db.Database().HasOpenTables()) << failing;
    EXPECT_EQ(OpenDescriptors(), descriptors) << failing;
  }
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->IsOpen());
}

// A new temporary table handed to its cursor: an open that fails frees it.
TEST_F(CursorOpenTest, FailedOpenOfANewTemporaryTableRemovesIt) {
  const auto fields = vdbtest::MakeFieldDefinitions(kItemFields);
  std::vector<const TVDBFieldDefinition*> pointers;
  for (const auto& field : fields) pointers.push_back(&field);
  const std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
  for (int failing = 1; failing <= TVDBCursor::OpenStepCount; ++failing) {
    const AnsiString name = Db.Database().GetTempTableName(true);
    TVDBTableManager* table = Db.Database().CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, 0,
                                                        static_cast<Word>(pointers.size()), pointers, 0, indexes,
                                                        true, true, false);
    TVDBCursor* cursor = Db.NewCursor(name);
    cursor->SetTemporary(true);
    cursor->SetExclusive(true);
    cursor->SetTableManager(table);
    TVDBCursor::OpenStepHook = [failing](int Step) {
      if (Step == failing) throw std::runtime_error("injected");
    };
    EXPECT_THROW(cursor->OpenCursor(false, true), std::runtime_error) << failing;
    TVDBCursor::OpenStepHook = nullptr;
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(Db.Database().HasOpenTables()) << failing;
    EXPECT_FALSE(fs::exists(Db.Folder() + "/" + name)) << failing;
    delete cursor;
  }
}

// A transaction keeps a table manager open on shared files after its last
// cursor closed: an exclusive open may not run on it without the locks.
TEST_F(CursorOpenTest, ExclusiveOpenNeverRunsOnSharedFiles) {
  Db.Database().StartTransaction(false, nullptr);
  TVDBCursor* shared = Open();
  shared->CloseCursor(false);
  ASSERT_TRUE(Db.Database().HasOpenTables());
  TVDBCursor* exclusive = Db.NewCursor("Items");
  exclusive->SetExclusive(true);
  EXPECT_EQ(ErrorCodeOf([&] { exclusive->OpenCursor(); }), 11013);
  EXPECT_FALSE(exclusive->IsOpen());
  Db.Database().RollbackTransaction(false);
  exclusive->OpenCursor();
  EXPECT_TRUE(exclusive->Exclusive());
  EXPECT_TRUE(exclusive->TableManager()->Exclusive());
}

// Another process appends a record and flushes the header: the shared
// cursor sees it at its next lock; an exclusive cursor never looks.
TEST_F(CursorOpenTest, ForeignFlushIsDetectedByASharedCursorOnly) {
  TVDBCursor* cursor = Open();
  cursor->SetIndexPos(NoIndexPos);
  EXPECT_EQ(cursor->RecordCount(), 0);
  {
    vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "Items"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    peer.Send("append 7");
    ASSERT_EQ(peer.ReadLine(), "ok");
    peer.Send("quit");
    EXPECT_EQ(peer.Wait(), 0);
  }
  EXPECT_FALSE(cursor->PerformChangeDetection());  // not yet read
  cursor->Refresh();
  EXPECT_EQ(cursor->RecordCount(), 1);
  EXPECT_EQ(vdbtest::ReadRecordValue(*cursor->TableManager(), 1), 7);
  EXPECT_FALSE(cursor->PerformChangeDetection());
  std::vector<Byte> record(cursor->RecordSize());
  EXPECT_EQ(cursor->GetNextRecord(record.data()), vdb::cursor::ReadOK);
  Integer id = 0;
  bool blank = true;
  cursor->GetField(1, record.data(), &id, blank);
  EXPECT_EQ(id, 7);
  cursor->CloseCursor(false);

  TVDBCursor* exclusive = Open(true);
  // A change of the table manager's stamps (as its own change detection
  // would make) is not a change an exclusive cursor looks for.
  exclusive->TableManager()->UpdateHeaderStamps(true, true, true);
  EXPECT_FALSE(exclusive->PerformChangeDetection());
  // Its own flush leaves it in step with the table.
  exclusive->FlushBuffers(false, false, true, false, false);
  EXPECT_EQ(exclusive->FLastDataUpdateStamp, exclusive->TableManager()->LastDataUpdateStamp());
}

TEST_F(CursorOpenTest, OwnFlushIsNoForeignChange) {
  TVDBCursor* cursor = Open();
  TVDBCursor* other = Open();
  cursor->FlushBuffers(false, false, true, false, false);
  EXPECT_FALSE(cursor->PerformChangeDetection());
  // The other cursor of the same table manager sees the new stamp.
  EXPECT_TRUE(other->PerformChangeDetection());
  other->SetNoCursorChangeDetection(true);
  other->DetectChanges();
  EXPECT_TRUE(other->PerformChangeDetection());
  other->SetNoCursorChangeDetection(false);
  other->DetectChanges();
  EXPECT_FALSE(other->PerformChangeDetection());
}

TEST_F(CursorOpenTest, EncryptedTablePasswordIsResolvedButNeverInErrors) {
  vdbtest::CreateTestTable(Db.Database(), "Secret", kItemFields, {}, nullptr, 0, true, "s3cr3t-pw");
  Db.Session().DeleteAllPasswords();
  TVDBCursor* cursor = Db.NewCursor("Secret");
  TVDBDataHeader header;
  AnsiString password;
  try {
    cursor->GetDataHeader(header, password);
    FAIL() << "no password known";
  } catch (const std::exception& E) {
    EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(E), 10498);
    EXPECT_EQ(std::string(E.what()).find("s3cr3t-pw"), std::string::npos);
  }
  Db.Session().AddPassword("s3cr3t-pw");
  EXPECT_TRUE(cursor->Encrypted());
  EXPECT_EQ(cursor->Password(), "s3cr3t-pw");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->Password(), "s3cr3t-pw");
  cursor->GetDataHeader(header, password);
  EXPECT_EQ(password, "s3cr3t-pw");
}

}  // namespace

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

class CursorIndexAndLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(Db.Database(), "Items", kItemFields, {{.Name = "ByName", .KeyFields = {2}}});
  }
  vdbtest::CursorDatabase Db;
};

TEST_F(CursorIndexAndLockTest, IndexesAreSelectedBySlotOrName) {
  TVDBCursor* cursor = Db.NewCursor("Items");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->IndexPos(), PrimaryIndexPos);
  EXPECT_EQ(cursor->KeySize(), 5);  // the automatic primary index on the RecordID
  cursor->SetIndexName("byname");
  EXPECT_EQ(cursor->IndexPos(), 1);
  EXPECT_EQ(cursor->IndexName(), "ByName");
  EXPECT_EQ(cursor->KeyFieldCount(), 1);
  EXPECT_EQ(cursor->KeySize(), 21 + 1 + 4);
  EXPECT_EQ(cursor->FKeyFieldDefinitions[0]->FieldName, "Name");
  EXPECT_FALSE(cursor->KeyUnique());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetIndexName("Missing"); }), 10022);
  EXPECT_EQ(cursor->IndexPos(), 1);
  cursor->SetIndexPos(NoIndexPos);
  EXPECT_TRUE(cursor->IsPhysicalNavigation());
  EXPECT_EQ(cursor->KeySize(), 0);
  EXPECT_TRUE(cursor->FiltersInEffect());
  cursor->SetIndexName("");
  EXPECT_EQ(cursor->IndexPos(), PrimaryIndexPos);
  EXPECT_FALSE(cursor->FiltersInEffect());
}

TEST_F(CursorIndexAndLockTest, ExclusiveAndReadOnlyMarkedCursorsTakeNoLocks) {
  TVDBCursor* exclusive = Db.NewCursor("Items");
  exclusive->SetExclusive(true);
  exclusive->OpenCursor();
  exclusive->LockTable();
  exclusive->ReadLockTable();
  exclusive->WriteLockTable();
  exclusive->LockRecord(1);
  EXPECT_FALSE(exclusive->TableIsLocked());
  EXPECT_FALSE(exclusive->ReadLockTableNoRefresh());
  // Semaphores are locked all the same.
  EXPECT_TRUE(exclusive->LockSemaphore(1));
  EXPECT_FALSE(exclusive->LockSemaphore(0));
  EXPECT_TRUE(exclusive->UnlockSemaphore(1));
  exclusive->CloseCursor(false);

  for (const char* ext : {".dat", ".idx"}) fs::permissions(Db.Folder() + "/Items" + ext, fs::perms::owner_read);
  TVDBCursor* marked = Db.NewCursor("Items");
  marked->OpenCursor();
  EXPECT_TRUE(marked->MarkedReadOnly());
  EXPECT_TRUE(marked->ReadOnly());
  marked->LockTable();
  EXPECT_FALSE(marked->TableIsLocked());
  marked->CloseCursor(false);
}

TEST_F(CursorIndexAndLockTest, LockWrappersFollowTheTableManager) {
  TVDBCursor* first = Db.NewCursor("Items");
  first->OpenCursor();
  TVDBCursor* second = Db.NewCursor("Items");
  second->OpenCursor();
  first->LockTable();
  EXPECT_TRUE(second->TableIsLocked());  // one table manager
  EXPECT_EQ(ErrorCodeOf([&] { second->LockTable(); }), 10241);
  first->UnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { first->UnlockTable(); }), 10242);
  EXPECT_EQ(ErrorCodeOf([&] { first->LockRecord(0); }), 10258);  // no current record
}

// With strict change detection every read holds the table's read lock and
// sees another process's write at once.
TEST_F(CursorIndexAndLockTest, StrictChangeDetectionSeesAForeignWriteAtTheNextRead) {
  Db.Session().SetStrictChangeDetection(true);
  TVDBCursor* cursor = Db.NewCursor("Items");
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  EXPECT_EQ(cursor->GetNextRecord(record.data()), vdb::cursor::ReadEndOfTable);
  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "Items"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  peer.Send("append 42");
  ASSERT_EQ(peer.ReadLine(), "ok");
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), vdb::cursor::ReadOK);
  Integer id = 0;
  bool blank = true;
  cursor->GetField(1, record.data(), &id, blank);
  EXPECT_EQ(id, 42);
  // The read lock went with the read: the peer can write again.
  peer.Send("append 43");
  EXPECT_EQ(peer.ReadLine(), "ok");
  EXPECT_EQ(cursor->GetNextRecord(record.data()), vdb::cursor::ReadOK);
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(CursorIndexAndLockTest, ResetCursorOpensAgainAndMissingTableGives11010) {
  TVDBCursor* cursor = Db.NewCursor("Items");
  cursor->OpenCursor();
  cursor->Reset();
  EXPECT_FALSE(cursor->IsOpen());
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->IsOpen());
  cursor->CloseCursor(false);
  cursor->SetTableName("Nowhere");
  TVDBDataHeader header;
  AnsiString password;
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password); }), 11010);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 11010);
}

}  // namespace
