// The table manager's locks, change detection and transactions, within one
// process and against a second process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdbtest::EngineErrorCode;

class TableLocksTest : public ::testing::Test {
protected:
  void SetUp() override {
    Database = std::make_unique<vdbtest::TestTableDatabase>(Dir.Path());
    // Short waits: the retry rule is what is tested, not its duration.
    Database->FSession->SetLockRetries(2);
    Database->FSession->SetLockWait(5);
    for (const char* name : {"Items", "Parts"}) {
      std::unique_ptr<TVDBTableManager> table = Database->NewTableManager(name, true);
      vdbtest::TestTableLayout().Create(*table);
      table->CloseTable(false, false);
    }
  }
  void TearDown() override {
    Tables.clear();
    Database.reset();
  }

  // An open shared table manager of the test's database.
  TVDBTableManager& Open(const AnsiString& Name) {
    Tables.push_back(Database->NewTableManager(Name));
    Tables.back()->OpenTable(false, true);
    return *Tables.back();
  }
  // A second process with Name open; its lock retries are 0.
  std::unique_ptr<vdbtest::Child> Peer(const std::string& Name = "Items") {
    auto child = std::make_unique<vdbtest::Child>(vdbtest::TablePeerChild, std::vector<std::string>{Dir.Path(), Name});
    EXPECT_EQ(child->ReadLine(), "ready");
    EXPECT_EQ(Ask(*child, "settings 0 1"), "ok");
    return child;
  }
  static std::string Ask(vdbtest::Child& Child, const std::string& Command) {
    Child.Send(Command);
    return Child.ReadLine();
  }

  vdbtest::TempDir Dir;
  std::unique_ptr<vdbtest::TestTableDatabase> Database;
  std::vector<std::unique_ptr<TVDBTableManager>> Tables;
};

TEST_F(TableLocksTest, RecordAndTableLocksOfOneDatabase) {
  TVDBTableManager& table = Open("Items");
  EXPECT_FALSE(table.LockRecord(5));
  // The record lock took the table's read lock for its change detection.
  EXPECT_TRUE(table.TableLockManager()->IsReadLocked());
  table.ReadUnlockTable();
  EXPECT_TRUE(table.RecordIsLocked(5));
  EXPECT_FALSE(table.RecordIsLocked(0));
  // A second cursor of the same database fails at once, without waiting.
  Database->FSession->SetLockRetries(255);
  Database->FSession->SetLockWait(60000);
  EXPECT_EQ(EngineErrorCode([&] { table.LockRecord(5); }), 10258);
  EXPECT_EQ(EngineErrorCode([&] { table.LockRecord(0); }), 10258);
  EXPECT_EQ(EngineErrorCode([&] { table.UnlockRecord(6); }), 10242);
  EXPECT_EQ(EngineErrorCode([&] { table.UnlockRecord(0); }), 10242);
  EXPECT_EQ(EngineErrorCode([&] { table.LockTable(); }), 10241);
  Database->FSession->SetLockRetries(2);
  Database->FSession->SetLockWait(5);
  // A record above the bitmaps' first size.
  EXPECT_FALSE(table.LockRecord(100000));
  table.ReadUnlockTable();
  EXPECT_TRUE(table.CheckForRecordLock(100000));
  table.UnlockRecord(5);
  table.UnlockRecord(100000);
  EXPECT_FALSE(table.RecordIsLocked(5));

  EXPECT_FALSE(table.LockTable());
  EXPECT_TRUE(table.TableIsLocked());
  EXPECT_EQ(EngineErrorCode([&] { table.LockTable(); }), 10241);
  // The table lock covers every record: nothing is recorded or released.
  EXPECT_FALSE(table.LockRecord(7));
  EXPECT_FALSE(table.RecordIsLocked(7));
  table.UnlockRecord(12345);
  table.UnlockTable();
  EXPECT_EQ(EngineErrorCode([&] { table.UnlockTable(); }), 10242);
  EXPECT_FALSE(table.LockRecord(7));
  table.ReadUnlockTable();
  table.UnlockAll(false);
  EXPECT_FALSE(table.RecordIsLocked(7));
}

TEST_F(TableLocksTest, SemaphoresInRange) {
  TVDBTableManager& table = Open("Items");
  const Integer range = static_cast<Integer>(GetEngineManager().FSemaphoreLockRange);
  EXPECT_EQ(range, 1024);
  EXPECT_FALSE(table.LockSemaphore(0));
  EXPECT_FALSE(table.LockSemaphore(range + 1));
  EXPECT_FALSE(table.UnlockSemaphore(0));
  EXPECT_TRUE(table.LockSemaphore(1));
  EXPECT_TRUE(table.LockSemaphore(range));
  // Held already: the retries run out.
  EXPECT_FALSE(table.LockSemaphore(1));
  EXPECT_TRUE(table.UnlockSemaphore(1));
  EXPECT_FALSE(table.UnlockSemaphore(1));
  table.UnlockAllSemaphores();
  EXPECT_TRUE(table.LockSemaphore(range));
  table.UnlockAllSemaphores();
}

TEST_F(TableLocksTest, TwoDatabasesOfOneProcessWaitForEachOther) {
  TVDBTableManager& first = Open("Items");
  vdbtest::TestTableDatabase other(Dir.Path());
  other.FSession->SetLockRetries(1);
  other.FSession->SetLockWait(1);
  std::unique_ptr<TVDBTableManager> second = other.NewTableManager("Items");
  second->OpenTable(false, true);
  first.LockRecord(3);
  first.ReadUnlockTable();
  EXPECT_EQ(EngineErrorCode([&] { second->LockRecord(3); }), 10258);
  // The failed attempt left no read lock behind.
  EXPECT_EQ(second->TableLockManager()->LockStates(), 0);
  EXPECT_EQ(EngineErrorCode([&] { second->LockTable(); }), 10241);
  first.UnlockRecord(3);
  second->LockRecord(3);
  second->ReadUnlockTable();
  second->CloseTable(false, false);
  second.reset();
}

TEST_F(TableLocksTest, RecordLockOfAnotherProcess) {
  TVDBTableManager& table = Open("Items");
  auto peer = Peer();
  ASSERT_EQ(Ask(*peer, "lock 9"), "ok");
  // Retries, then the error; the other records are free.
  EXPECT_EQ(EngineErrorCode([&] { table.LockRecord(9); }), 10258);
  EXPECT_FALSE(table.RecordIsLocked(9));
  table.LockRecord(10);
  table.ReadUnlockTable();
  EXPECT_EQ(Ask(*peer, "lock 10"), "E10258");
  // Table lock against record lock, both ways.
  EXPECT_EQ(Ask(*peer, "locktable"), "E10241");
  table.UnlockRecord(10);
  EXPECT_EQ(EngineErrorCode([&] { table.LockTable(); }), 10241);
  EXPECT_EQ(Ask(*peer, "unlock 9"), "ok");
  table.LockRecord(9);
  table.ReadUnlockTable();
  table.UnlockRecord(9);

  ASSERT_EQ(Ask(*peer, "locktable"), "ok");
  EXPECT_EQ(EngineErrorCode([&] { table.LockRecord(1); }), 10258);
  EXPECT_EQ(EngineErrorCode([&] { table.LockTable(); }), 10241);
  EXPECT_EQ(Ask(*peer, "unlocktable"), "ok");
  EXPECT_FALSE(table.LockTable());
  EXPECT_EQ(Ask(*peer, "lock 1"), "E10258");
  table.UnlockTable();
  EXPECT_EQ(Ask(*peer, "quit"), "");
  peer->Wait();
}

TEST_F(TableLocksTest, LocksThroughADataFileOpenForReadingOnlyFailAtOnce) {
  // Without write permission the data file opens read-only: its record,
  // table and semaphore locks are refused at once, never waited for as a
  // conflict, however long the session would retry.
  const std::string data = Dir / "Parts.dat";
  ASSERT_EQ(::chmod(data.c_str(), 0444), 0);
  TVDBTableManager& table = Open("Parts");
  ASSERT_TRUE(table.DataFile()->ReadOnly());
  Database->FSession->SetLockRetries(255);
  Database->FSession->SetLockWait(60000);
  const Int64 start = TickCount();
  EXPECT_EQ(EngineErrorCode([&] { table.LockRecord(3); }), 10258);
  EXPECT_FALSE(table.RecordIsLocked(3));
  EXPECT_EQ(EngineErrorCode([&] { table.LockTable(); }), 10241);
  EXPECT_FALSE(table.TableIsLocked());
  EXPECT_FALSE(table.LockSemaphore(1));
  EXPECT_LT(ElapsedTicks(start, TickCount()), 10000);
  ::chmod(data.c_str(), 0644);
}

TEST_F(TableLocksTest, AForeignDataHeaderWithAnotherPageSizeIsCorruption) {
  TVDBTableManager& table = Open("Items");
  ASSERT_EQ(table.IndexFile()->IOBlockSize(), 4096);
  // Another user's write left the data header with a new stamp and another
  // page size (offsets 0 and 59).
  std::vector<Byte> bytes = vdbtest::ReadFileBytes(Dir / "Items.dat");
  PutInteger(TVDBByteSpan(bytes), 0, GetInteger(TVDBConstByteSpan(bytes), 0) + 1);
  PutInteger(TVDBByteSpan(bytes), 59, 8192);
  vdbtest::WriteFileBytes(Dir / "Items.dat", bytes);
  EXPECT_EQ(EngineErrorCode([&] { table.ReadLockTable(); }), 8961);
  EXPECT_EQ(table.IndexFile()->IOBlockSize(), 4096);
  EXPECT_EQ(table.IndexFile()->BufferSize(), 4096 - 13);
}

TEST_F(TableLocksTest, AKilledProcessFreesItsLocks) {
  TVDBTableManager& table = Open("Items");
  auto peer = Peer();
  ASSERT_EQ(Ask(*peer, "lock 4"), "ok");
  ASSERT_EQ(Ask(*peer, "lock 8"), "ok");
  EXPECT_EQ(EngineErrorCode([&] { table.LockRecord(4); }), 10258);
  peer->Kill();
  peer->Wait();
  table.LockRecord(4);
  table.ReadUnlockTable();
  table.UnlockRecord(4);
  EXPECT_FALSE(table.LockTable());
  table.UnlockTable();
}

TEST_F(TableLocksTest, ChangeDetectionSeesAnotherProcessWrite) {
  TVDBTableManager& table = Open("Items");
  {
    table.WriteLockTable();
    vdbtest::AppendRecord(table, 1);
    table.FlushBuffers(false, false, false, false, false);
    table.WriteUnlockTable();
  }
  EXPECT_EQ(vdbtest::ReadRecordValue(table, 1), 1);
  EXPECT_EQ(table.DataFile()->BufferCount(), 1);

  // No write: no change, the cache stays.
  EXPECT_FALSE(table.ReadLockTable());
  table.ReadUnlockTable();
  EXPECT_EQ(table.DataFile()->BufferCount(), 1);

  auto peer = Peer();
  ASSERT_EQ(Ask(*peer, "append 2"), "ok");
  EXPECT_TRUE(table.ReadLockTable());
  EXPECT_EQ(table.DataFile()->BufferCount(), 0);
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(vdbtest::ReadRecordValue(table, 2), 2);
  table.ReadUnlockTable();
  EXPECT_FALSE(table.ReadLockTable());
  table.ReadUnlockTable();

  // A record lock's read lock detects the change too.
  ASSERT_EQ(Ask(*peer, "append 3"), "ok");
  EXPECT_TRUE(table.LockRecord(1));
  table.ReadUnlockTable();
  table.UnlockRecord(1);
  EXPECT_EQ(table.RecordCount(), 3);
}

// Builds the same set of rows in each table, more than the cache holds.
class TableTransactionTest : public TableLocksTest {
protected:
  void SetUp() override {
    TableLocksTest::SetUp();
    SavedBufferCount = GetEngineManager().FMaxDataBufferCount;
    GetEngineManager().FMaxDataBufferCount = 16;
  }
  void TearDown() override {
    TableLocksTest::TearDown();
    GetEngineManager().FMaxDataBufferCount = SavedBufferCount;
  }
  void Write(TVDBTableManager& Table, Integer Count) {
    Table.WriteLockTable();
    for (Integer i = 1; i <= Count; ++i) vdbtest::AppendRecord(Table, i);
    vdbtest::AppendIndexPage(Table);
    Table.FlushBuffers(false, true, true, true, false);
    Table.WriteUnlockTable();
  }
  std::string Bytes(const std::string& Name) const { return vdbtest::ReadWholeFile(Dir / Name); }

  Integer SavedBufferCount = 0;
};

TEST_F(TableTransactionTest, RollbackLeavesTheFilesAsTheyWere) {
  TVDBTableManager& items = Open("Items");
  TVDBTableManager& parts = Open("Parts");
  const std::vector<std::string> names = {"Items.dat", "Items.idx", "Items.blb",
                                          "Parts.dat", "Parts.idx", "Parts.blb"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(Bytes(name));

  items.StartTransaction();
  parts.StartTransaction();
  EXPECT_TRUE(items.InTransaction());
  Write(items, 100);
  Write(parts, 60);
  EXPECT_GT(items.DataFile()->BufferCount(), 16);
  EXPECT_EQ(items.RecordCount(), 100);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Bytes(names[i]), before[i]) << names[i];

  parts.RollbackTransaction();
  items.RollbackTransaction();
  EXPECT_FALSE(items.InTransaction());
  EXPECT_EQ(items.RecordCount(), 0);
  EXPECT_EQ(parts.PhysicalRecordsUsed(), 0);
  EXPECT_EQ(items.PhysicalPagesUsed(), 0);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Bytes(names[i]), before[i]) << names[i];
  EXPECT_FALSE(items.TableLockManager()->IsTransLocked());
}

TEST_F(TableTransactionTest, CommitMakesTheRowsVisibleToAnotherProcess) {
  TVDBTableManager& items = Open("Items");
  TVDBTableManager& parts = Open("Parts");
  auto peer = Peer("Items");
  items.StartTransaction();
  parts.StartTransaction();
  Write(items, 50);
  Write(parts, 20);
  EXPECT_EQ(Ask(*peer, "count"), "ok 0");

  // Another process's transaction on the table waits for this one and gives
  // up after the time-out.
  EXPECT_EQ(Ask(*peer, "translocktimeout 1"), "ok");
  EXPECT_EQ(Ask(*peer, "start"), "E10229");

  parts.CommitTransaction(false, true);
  items.CommitTransaction(false, true);
  EXPECT_FALSE(items.InTransaction());
  EXPECT_FALSE(items.TableLockManager()->IsTransLocked());
  EXPECT_FALSE(items.TableLockManager()->IsWriteLocked());
  EXPECT_EQ(Ask(*peer, "count"), "ok 50");
  EXPECT_EQ(Ask(*peer, "start"), "ok");
  EXPECT_EQ(Ask(*peer, "rollback"), "ok");

  // The rows are on disk: a new manager reads them.
  vdbtest::TestTableDatabase other(Dir.Path());
  std::unique_ptr<TVDBTableManager> reader = other.NewTableManager("Parts");
  reader->OpenTable(false, true);
  EXPECT_EQ(reader->RecordCount(), 20);
  EXPECT_EQ(vdbtest::ReadRecordValue(*reader, 20), 20);
  EXPECT_EQ(reader->PhysicalPagesUsed(), 1);
  reader->CloseTable(false, false);
  reader.reset();
}

TEST_F(TableTransactionTest, CommitWithoutReleasingLocksWritesAndGoesOn) {
  TVDBTableManager& items = Open("Items");
  items.StartTransaction();
  Write(items, 5);
  items.LockRecord(2);
  items.UnlockRecord(2);
  items.CommitTransaction(false, false);
  EXPECT_TRUE(items.InTransaction());
  EXPECT_TRUE(items.TableLockManager()->IsTransLocked());
  EXPECT_TRUE(items.CheckForTransactionRecordLock(2));

  vdbtest::TestTableDatabase other(Dir.Path());
  std::unique_ptr<TVDBTableManager> reader = other.NewTableManager("Items");
  reader->OpenTable(false, true);
  EXPECT_EQ(reader->RecordCount(), 5);
  reader->CloseTable(false, false);
  reader.reset();

  items.RollbackTransaction();
  EXPECT_FALSE(items.CheckForTransactionRecordLock(2));
  EXPECT_EQ(items.RecordCount(), 5);
}

TEST_F(TableTransactionTest, RecordLocksReleasedInATransactionAreKeptUntilTheEnd) {
  TVDBTableManager& items = Open("Items");
  auto peer = Peer("Items");
  items.StartTransaction();
  items.LockRecord(5);
  items.UnlockRecord(5);
  EXPECT_FALSE(items.RecordIsLocked(5));
  EXPECT_TRUE(items.CheckForTransactionRecordLock(5));
  EXPECT_EQ(Ask(*peer, "lock 5"), "E10258");

  // Locked again within the transaction: taken back without an OS lock
  // (another one would conflict with the one kept).
  EXPECT_FALSE(items.LockRecord(5));
  EXPECT_TRUE(items.RecordIsLocked(5));
  EXPECT_FALSE(items.CheckForTransactionRecordLock(5));
  items.UnlockRecord(5);

  // The table lock likewise.
  items.LockRecord(6);
  items.UnlockRecord(6);
  EXPECT_EQ(Ask(*peer, "lock 6"), "E10258");
  items.CommitTransaction(false, true);
  EXPECT_EQ(Ask(*peer, "lock 5"), "ok");
  EXPECT_EQ(Ask(*peer, "lock 6"), "ok");
  EXPECT_EQ(Ask(*peer, "unlock 5"), "ok");
  EXPECT_EQ(Ask(*peer, "unlock 6"), "ok");

  items.StartTransaction();
  EXPECT_FALSE(items.LockTable());
  items.UnlockTable();
  EXPECT_FALSE(items.TableIsLocked());
  EXPECT_EQ(Ask(*peer, "lock 1"), "E10258");
  EXPECT_FALSE(items.LockTable());
  items.UnlockTable();
  items.RollbackTransaction();
  EXPECT_EQ(Ask(*peer, "lock 1"), "ok");
}

TEST_F(TableTransactionTest, UnrestrictedTransactionMarksTheEntry) {
  Database->FRestrictedTransaction = false;
  TVDBTableManager& items = Open("Items");
  items.StartTransaction();
  EXPECT_TRUE(items.TableLockManager()->IsTransLocked());
  // Reads inside the transaction take no read lock.
  EXPECT_FALSE(items.ReadLockTable());
  EXPECT_FALSE(items.TableLockManager()->IsReadLocked());
  Write(items, 3);
  items.CommitTransaction(false, true);
  EXPECT_EQ(items.RecordCount(), 3);
  // The database releases its own transaction lock.
  items.TableLockManager()->FLockStates = 0;
}

}  // namespace

namespace {

// Appends Count records as the cursor does inside a transaction: each under
// its own record lock, released at once (the transaction keeps it).
void AppendLocked(TVDBTableManager& Table, Integer Count) {
  Table.WriteLockTable();
  for (Integer i = 0; i < Count; ++i) {
    const Integer number = Table.PhysicalRecordsUsed() + 1;
    Table.LockRecord(number);
    Table.ReadUnlockTable();
    vdbtest::AppendRecord(Table, number);
    Table.UnlockRecord(number);
  }
  Table.WriteUnlockTable();
}

}  // namespace

TEST_F(TableTransactionTest, RecordsATransactionAppendsShareOneLockThatKeepsEveryoneElseOff) {
  TVDBTableManager& items = Open("Items");
  Write(items, 3);
  auto peer = Peer("Items");
  items.StartTransaction();
  AppendLocked(items, 40);
  // One OS lock stands for the forty records.
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 1);
  EXPECT_EQ(Ask(*peer, "count"), "ok 3");
  EXPECT_EQ(Ask(*peer, "lock 4"), "E10258");
  EXPECT_EQ(Ask(*peer, "lock 43"), "E10258");
  EXPECT_EQ(Ask(*peer, "locktable"), "E10241");
  // The records the others see are locked as before: on their own.
  EXPECT_EQ(Ask(*peer, "lock 2"), "ok");
  EXPECT_EQ(EngineErrorCode([&] { items.LockRecord(2); }), 10258);
  EXPECT_EQ(Ask(*peer, "unlock 2"), "ok");
  items.LockRecord(2);
  items.ReadUnlockTable();
  items.UnlockRecord(2);
  EXPECT_EQ(Ask(*peer, "lock 2"), "E10258");
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 2);

  items.CommitTransaction(false, true);
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 0);
  EXPECT_EQ(Ask(*peer, "count"), "ok 43");
  for (const char* number : {"2", "4", "43"}) {
    EXPECT_EQ(Ask(*peer, std::string("lock ") + number), "ok") << number;
    EXPECT_EQ(EngineErrorCode([&] { items.LockRecord(std::stoi(number)); }), 10258) << number;
    EXPECT_EQ(Ask(*peer, std::string("unlock ") + number), "ok") << number;
  }
  EXPECT_EQ(Ask(*peer, "locktable"), "ok");
  EXPECT_EQ(Ask(*peer, "unlocktable"), "ok");
}

// A commit writes the transaction's records in block order, whatever order
// they were changed in: another process sees none of them before and all of
// them after, and locks them as before.
TEST_F(TableTransactionTest, ACommitInBlockOrderIsSeenWholeByAnotherProcess) {
  TVDBTableManager& items = Open("Items");
  Write(items, 3);
  auto peer = Peer("Items");
  const std::string before = Ask(*peer, "value 2");
  ASSERT_EQ(before.substr(0, 2), "ok");
  items.StartTransaction();
  AppendLocked(items, 40);
  // Values changed from the last record down, and an old record last.
  items.WriteLockTable();
  for (const Integer number : {43, 30, 12, 5, 2}) vdbtest::SetRecordValue(items, number, 1000 + number);
  items.WriteUnlockTable();
  EXPECT_EQ(Ask(*peer, "count"), "ok 3");
  EXPECT_EQ(Ask(*peer, "value 2"), before);
  items.CommitTransaction(false, true);
  EXPECT_EQ(Ask(*peer, "count"), "ok 43");
  for (const Integer number : {2, 5, 12, 30, 43}) {
    EXPECT_EQ(Ask(*peer, "value " + std::to_string(number)), "ok " + std::to_string(1000 + number)) << number;
    EXPECT_EQ(Ask(*peer, "lock " + std::to_string(number)), "ok") << number;
    EXPECT_EQ(Ask(*peer, "unlock " + std::to_string(number)), "ok") << number;
  }
}

TEST_F(TableTransactionTest, AnAppendedRecordStillLockedAfterTheCommitKeepsItsLock) {
  TVDBTableManager& items = Open("Items");
  auto peer = Peer("Items");
  items.StartTransaction();
  AppendLocked(items, 5);
  // An edit of record 3 begun inside the transaction and still going on.
  items.LockRecord(3);
  items.ReadUnlockTable();
  items.CommitTransaction(false, false);
  EXPECT_EQ(Ask(*peer, "count"), "ok 5");
  EXPECT_EQ(Ask(*peer, "lock 3"), "E10258");
  items.CommitTransaction(false, true);
  EXPECT_EQ(Ask(*peer, "lock 3"), "E10258");
  items.UnlockRecord(3);
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 0);
  EXPECT_EQ(Ask(*peer, "lock 3"), "ok");
  EXPECT_EQ(Ask(*peer, "lock 5"), "ok");

  EXPECT_EQ(Ask(*peer, "unlock 3"), "ok");
  EXPECT_EQ(Ask(*peer, "unlock 5"), "ok");

  // A rollback gives the lock back too.
  items.StartTransaction();
  AppendLocked(items, 2);
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 1);
  EXPECT_EQ(Ask(*peer, "lock 7"), "E10258");
  items.RollbackTransaction();
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 0);
  EXPECT_EQ(Ask(*peer, "lock 7"), "ok");

  // While the peer holds a lock past the end, each record takes its own.
  EXPECT_EQ(Ask(*peer, "unlock 7"), "ok");
  EXPECT_EQ(Ask(*peer, "lock 20"), "ok");
  items.StartTransaction();
  AppendLocked(items, 3);
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 3);
  EXPECT_EQ(Ask(*peer, "lock 6"), "E10258");
  EXPECT_EQ(Ask(*peer, "lock 9"), "ok");
  items.RollbackTransaction();
  EXPECT_EQ(items.DataFile()->BaseFile()->LockCount(), 0);
  EXPECT_EQ(Ask(*peer, "lock 6"), "ok");
}
