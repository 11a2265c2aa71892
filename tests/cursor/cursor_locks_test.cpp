// The cursor's locks, bookmarks and buffer flushing: locks shared by the
// cursors of one database and decided by byte locks between databases and
// between processes (also one killed while it holds a lock),
// exclusive cursors that take none, semaphores, bookmarks in physical and
// index order, and flushing an exclusive table.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

class CursorLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Session().SetLockRetries(1);
    Db.Session().SetLockWait(1);
    vdbtest::CreateTestTable(Db.Database(), "Parts", {{.Name = "ID", .DataType = dtInteger}});
    Cursor = Open(Db.Database());
    for (Integer id = 1; id <= 5; ++id) Append(id);
    Cursor->FlushBuffers(false, false, true, false, false);
    Cursor->ForceRefresh();
  }

  static TVDBCursor* Open(TVDBDatabaseManager& Database, bool Exclusive = false) {
    auto* cursor = new TVDBCursor(&Database);
    cursor->SetTableName("Parts");
    cursor->SetSourceTable(true);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    return cursor;
  }
  Integer Append(Integer Id) {
    std::vector<Byte> record(Cursor->RecordSize(), 0);
    Cursor->PutField(1, record.data(), &Id);
    return vdbtest::AppendTestRecord(*Cursor->TableManager(), record.data());
  }
  Integer CurrentId(TVDBCursor& C) {
    std::vector<Byte> record(C.RecordSize(), 0);
    if (C.GetCurrentRecord(record.data(), false) != vdb::cursor::ReadOK) return 0;
    Integer id = 0;
    bool blank = false;
    C.GetField(1, record.data(), &id, blank);
    return id;
  }
  // The cursor on physical record Number.
  void MoveTo(TVDBCursor& C, Integer Number) {
    C.SetToBegin();
    std::vector<Byte> record(C.RecordSize(), 0);
    while (C.GetNextRecord(record.data()) == vdb::cursor::ReadOK && C.GetPhysicalRecordNumber() != Number) {
    }
    ASSERT_EQ(C.GetPhysicalRecordNumber(), Number);
  }

  vdbtest::CursorDatabase Db;
  TVDBCursor* Cursor = nullptr;
};

TEST_F(CursorLocksTest, RecordAndTableLocksAreSharedByTheCursorsOfADatabase) {
  TVDBCursor* other = Open(Db.Database());
  MoveTo(*Cursor, 3);
  Cursor->LockRecord(0);  // the current record
  EXPECT_TRUE(Cursor->RecordIsLocked());
  MoveTo(*other, 3);
  EXPECT_TRUE(other->RecordIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(3); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->LockRecord(3); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { other->LockTable(); }), 10241);

  other->UnlockRecord(3);
  EXPECT_FALSE(Cursor->RecordIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->UnlockRecord(3); }), 10242);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->UnlockTable(); }), 10242);

  Cursor->LockTable();
  EXPECT_TRUE(other->TableIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { other->LockTable(); }), 10241);
  Cursor->UnlockTable();
  EXPECT_FALSE(Cursor->TableIsLocked());
}

TEST_F(CursorLocksTest, ByteLocksDecideBetweenDatabases) {
  TVDBDatabaseManager* second = Db.Session().OpenDatabase("Second", Db.Folder(), false, false, false);
  TVDBCursor* foreign = Open(*second);
  Cursor->LockRecord(2);
  EXPECT_EQ(ErrorCodeOf([&] { foreign->LockRecord(2); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { foreign->LockTable(); }), 10241);
  foreign->LockRecord(4);
  foreign->UnlockRecord(4);
  Cursor->UnlockRecord(2);
  foreign->LockRecord(2);
  foreign->UnlockRecord(2);

  EXPECT_TRUE(Cursor->LockSemaphore(7));
  EXPECT_FALSE(foreign->LockSemaphore(7));
  EXPECT_TRUE(Cursor->UnlockSemaphore(7));
  EXPECT_TRUE(foreign->LockSemaphore(7));
  EXPECT_TRUE(foreign->UnlockSemaphore(7));
}

TEST_F(CursorLocksTest, CursorsOfOneDatabaseConflictWithoutWaiting) {
  // Retrying these settings would take minutes: the conflict is known at once.
  Db.Session().SetLockRetries(200);
  Db.Session().SetLockWait(1000);
  TVDBCursor* other = Open(Db.Database());
  Cursor->LockRecord(4);
  EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(4); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { other->LockTable(); }), 10241);
  Cursor->UnlockRecord(4);
  other->LockRecord(4);
  other->UnlockRecord(4);
}

// A second process: locks record Args[1] of Parts, reports "locked", and
// unlocks it (reporting "unlocked") when told "unlock"; it ends when its
// input ends.
int RecordLocker(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName("Parts");
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  const Integer number = std::stoi(Args.at(1));
  cursor->LockRecord(number);
  vdbtest::ChildWriteLine("locked");
  for (std::string line = vdbtest::ChildReadLine(); !line.empty(); line = vdbtest::ChildReadLine()) {
    if (line != "unlock") continue;
    cursor->UnlockRecord(number);
    vdbtest::ChildWriteLine("unlocked");
  }
  GetEngineManager().CloseSession(session);
  return 0;
}
const bool RecordLockerRegistered = vdbtest::RegisterChild("record_locker", RecordLocker);

TEST_F(CursorLocksTest, ARecordLockedByAnotherProcessFailsAfterTheRetries) {
  Db.Session().SetLockRetries(3);
  Db.Session().SetLockWait(5);
  vdbtest::Child holder("record_locker", {Db.Folder(), "3"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->LockRecord(3); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->LockTable(); }), 10241);
  // Other records stay free.
  Cursor->LockRecord(2);
  Cursor->UnlockRecord(2);

  holder.Send("unlock");
  ASSERT_EQ(holder.ReadLine(), "unlocked");
  Cursor->LockRecord(3);
  Cursor->UnlockRecord(3);
}

TEST_F(CursorLocksTest, AKilledHolderFreesItsRecordLock) {
  Db.Session().SetLockRetries(3);
  Db.Session().SetLockWait(5);
  vdbtest::Child holder("record_locker", {Db.Folder(), "5"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->LockRecord(5); }), 10258);
  holder.Kill();
  EXPECT_EQ(holder.Wait(), -SIGKILL);
  Cursor->LockRecord(5);
  Cursor->UnlockRecord(5);
  Cursor->LockTable();
  Cursor->UnlockTable();
}

TEST_F(CursorLocksTest, SemaphoreNumbersOutsideTheRangeAreRefused) {
  for (const Integer n : {0, -5, 1025, 100000}) {
    EXPECT_FALSE(Cursor->LockSemaphore(n)) << n;
    EXPECT_FALSE(Cursor->UnlockSemaphore(n)) << n;
  }
  // The job lock of job ids 1 and 1014 is one semaphore.
  EXPECT_TRUE(Cursor->LockSemaphore(1 % 1013 + 1));
  TVDBDatabaseManager* second = Db.Session().OpenDatabase("Second", Db.Folder(), false, false, false);
  EXPECT_FALSE(Open(*second)->LockSemaphore(1014 % 1013 + 1));
  EXPECT_TRUE(Cursor->UnlockSemaphore(2));
}

TEST_F(CursorLocksTest, LocksOfAnotherDatabaseRefreshTheView) {
  TVDBDatabaseManager* second = Db.Session().OpenDatabase("Second", Db.Folder(), false, false, false);
  TVDBCursor* foreign = Open(*second);
  MoveTo(*Cursor, 2);
  // The other database frees record 2 and writes the table.
  vdbtest::FreeTestRecord(*foreign->TableManager(), 2);
  foreign->FlushBuffers(false, false, true, false, false);

  ASSERT_EQ(Cursor->RecordCount(), 5);
  Db.Session().SetStrictChangeDetection(true);
  Cursor->ReadLockTable();
  Cursor->ReadUnlockTable();
  EXPECT_EQ(Cursor->RecordCount(), 4);
  EXPECT_FALSE(Cursor->PerformChangeDetection());
  std::vector<Byte> record(Cursor->RecordSize(), 0);
  // The view was built again: the freed record left it, and the cursor
  // stands on the next record in use.
  EXPECT_EQ(Cursor->GetCurrentRecord(record.data(), false), vdb::cursor::ReadOK);
  EXPECT_EQ(Cursor->GetPhysicalRecordNumber(), 3);
  EXPECT_EQ(TVDBCursor::GetRecordStatus(record.data()), vdb::cursor::RecordInUse);
  Db.Session().SetStrictChangeDetection(false);

  vdbtest::FreeTestRecord(*foreign->TableManager(), 3);
  foreign->FlushBuffers(false, false, true, false, false);
  Cursor->LockRecord(5);
  EXPECT_EQ(Cursor->RecordCount(), 3);
  EXPECT_FALSE(Cursor->PerformChangeDetection());
  Cursor->UnlockRecord(5);
}

TEST_F(CursorLocksTest, ExclusiveCursorsTakeNoLocksButSemaphores) {
  Cursor->CloseCursor(false);
  TVDBCursor* exclusive = Open(Db.Database(), true);
  MoveTo(*exclusive, 1);
  exclusive->LockRecord(0);
  exclusive->LockRecord(0);
  exclusive->LockTable();
  exclusive->ReadLockTable();
  exclusive->WriteLockTable();
  EXPECT_FALSE(exclusive->ReadLockTableNoRefresh());
  EXPECT_FALSE(exclusive->RecordIsLocked());
  EXPECT_FALSE(exclusive->TableIsLocked());
  exclusive->UnlockRecord(1);
  exclusive->UnlockTable();
  exclusive->WriteUnlockTable();
  exclusive->ReadUnlockTable();
  EXPECT_TRUE(exclusive->LockSemaphore(3));
  EXPECT_TRUE(exclusive->UnlockSemaphore(3));
}

std::uintmax_t FolderBytes(const std::string& Folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

TEST_F(CursorLocksTest, ExclusiveFlushWithoutForceOnlyMovesTheStamps) {
  Cursor->CloseCursor(false);
  TVDBCursor* exclusive = Open(Db.Database(), true);
  const std::uintmax_t before = FolderBytes(Db.Folder());
  const Integer stamp = exclusive->TableManager()->LastDataUpdateStamp();
  std::vector<Byte> record(exclusive->RecordSize(), 0);
  for (Integer i = 0; i < 40; ++i) vdbtest::AppendTestRecord(*exclusive->TableManager(), record.data());

  exclusive->FlushBuffers(false, false, true, false, false);
  EXPECT_EQ(FolderBytes(Db.Folder()), before);
  EXPECT_NE(exclusive->TableManager()->LastDataUpdateStamp(), stamp);
  EXPECT_EQ(exclusive->FLastDataUpdateStamp, exclusive->TableManager()->LastDataUpdateStamp());
  EXPECT_FALSE(exclusive->PerformChangeDetection());

  exclusive->FlushBuffers(true, false, true, false, false);
  EXPECT_GT(FolderBytes(Db.Folder()), before);
  EXPECT_EQ(exclusive->FLastDataUpdateStamp, exclusive->TableManager()->LastDataUpdateStamp());
}

// --- Bookmarks ---------------------------------------------------------------------------

TEST_F(CursorLocksTest, PhysicalBookmarksAreRecordNumbers) {
  ASSERT_EQ(Cursor->GetBookmarkSize(), 4);
  MoveTo(*Cursor, 2);
  std::vector<Byte> second(4), fourth(4), cleared(4, 0xAA);
  Cursor->GetBookmark(second.data());
  Integer number = 0;
  std::memcpy(&number, second.data(), 4);
  EXPECT_EQ(number, 2);
  MoveTo(*Cursor, 4);
  Cursor->GetBookmark(fourth.data());
  Cursor->ClearBookmark(cleared.data());
  EXPECT_EQ(cleared, std::vector<Byte>(4, 0));
  EXPECT_EQ(Cursor->CompareBookmarks(cleared.data(), second.data()), -1);
  EXPECT_EQ(Cursor->CompareBookmarks(fourth.data(), second.data()), 1);
  EXPECT_EQ(Cursor->CompareBookmarks(second.data(), second.data()), 0);

  EXPECT_TRUE(Cursor->SetToBookmark(second.data(), false, false));
  EXPECT_EQ(CurrentId(*Cursor), 2);

  // Another cursor deletes record 2: the bookmark fails and the cursor
  // stands on the next record; a near set accepts that.
  TVDBCursor* other = Open(Db.Database());
  vdbtest::FreeTestRecord(*other->TableManager(), 2);
  other->FlushBuffers(false, false, true, false, false);
  MoveTo(*Cursor, 4);
  EXPECT_FALSE(Cursor->SetToBookmark(second.data(), false, false));
  EXPECT_EQ(CurrentId(*Cursor), 3);
  MoveTo(*Cursor, 5);
  EXPECT_TRUE(Cursor->SetToBookmark(second.data(), true, false));
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_FALSE(Cursor->SetToBookmark(cleared.data(), false, false));
}

void FillQty(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = (Number * 37) % 101;
  Cursor.PutField(1, Buffer, &qty);
}

TEST(CursorBookmarksTest, IndexBookmarksAreTheCurrentKey) {
  vdbtest::IndexedTestTable table({{.Name = "Qty", .DataType = dtInteger}}, {{"ByQty", {1}}}, 300, FillQty, 8, 1);
  TVDBCursor& cursor = table.Cursor();
  const auto& entries = table.Entries(1);
  ASSERT_EQ(cursor.GetBookmarkSize(), cursor.KeySize());
  std::vector<std::vector<Byte>> marks;
  for (const std::size_t i : {0u, 57u, 299u}) {
    ASSERT_TRUE(cursor.FindKey(entries[i].Key.data(), false, false));
    std::vector<Byte> mark(cursor.KeySize());
    cursor.GetBookmark(mark.data());
    EXPECT_EQ(mark, entries[i].Key);
    marks.push_back(mark);
  }
  EXPECT_EQ(cursor.CompareBookmarks(marks[0].data(), marks[1].data()), -1);
  EXPECT_EQ(cursor.CompareBookmarks(marks[2].data(), marks[1].data()), 1);
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.SetToBookmark(marks[1].data(), false, false));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), entries[57].RecordNumber);

  // A key no record has: the nearest following record, not the bookmark's.
  std::vector<Byte> missing = marks[1];
  missing[cursor.KeySize() - 1] ^= 0x01;
  const bool above = cursor.CompareKeys(missing.data(), marks[1].data(), cursor.KeySize()) > 0;
  EXPECT_FALSE(cursor.SetToBookmark(missing.data(), false, false));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), entries[above ? 58 : 57].RecordNumber);
  EXPECT_TRUE(cursor.SetToBookmark(missing.data(), true, false));

  // Without a current key the bookmark is all zeros.
  cursor.ResetPosition();
  std::vector<Byte> none(cursor.KeySize(), 0xAA);
  cursor.GetBookmark(none.data());
  EXPECT_EQ(none, std::vector<Byte>(cursor.KeySize(), 0));
}

}  // namespace
