#include "engine/core/vdb_lock_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_system.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace vdb::core {
namespace {

using vdbtest::ErrorCodeOf;
using vdbtest::ReadWholeFile;
using vdbtest::WriteFileText;
// The database a lock manager belongs to: a folder whose tables are its data
// files (listed as the database manager lists them), or the in-memory
// database with a given list of tables.
class TestDatabase : public TVDBLockManagerOwner {
 public:
  explicit TestDatabase(std::string Folder) : FDirectory(std::move(Folder) + "/") {}
  TestDatabase(std::string Folder, std::vector<std::string> MemoryTables)
      : FDirectory(std::move(Folder)), FInMemory(true), FMemoryTables(std::move(MemoryTables)) {}

  const AnsiString& Directory() const override { return FDirectory; }
  bool InMemory() const override { return FInMemory; }
  AnsiString ProperDatabaseName() const override {
    return !FDirectory.empty() && FDirectory.back() == '/' ? FDirectory.substr(0, FDirectory.size() - 1)
                                                           : FDirectory;
  }
  void ListTableNames(platform::TStringList& TableNameList, bool /*PartialDirectory*/) override {
    TableNameList.Clear();
    if (FInMemory) {
      for (const auto& name : FMemoryTables) TableNameList.Add(name);
    } else {
      GetFileNames(GetEngineManager(), false, FDirectory + "*.dat", false, false, TableNameList);
    }
  }

 private:
  AnsiString FDirectory;
  bool FInMemory = false;
  std::vector<std::string> FMemoryTables;
};

// A lock manager with its database, opened.
struct OpenDatabase {
  std::unique_ptr<TestDatabase> Database;
  std::unique_ptr<TVDBDatabaseLockManager> Locks;
  explicit OpenDatabase(std::unique_ptr<TestDatabase> Db) : Database(std::move(Db)) {
    Locks = std::make_unique<TVDBDatabaseLockManager>(Database.get());
    Locks->Open();
  }
};

OpenDatabase OpenFolder(const std::string& Folder) {
  return OpenDatabase(std::make_unique<TestDatabase>(Folder));
}

// A lock file image: update count, size and the entries.
std::string LockFileImage(Integer UpdateCount, const std::vector<std::string>& Names) {
  std::string entries;
  for (const auto& name : Names) entries += static_cast<char>(name.size()) + name;
  std::string image(8, '\0');
  PutInteger({reinterpret_cast<Byte*>(image.data()), 8}, 0, UpdateCount);
  PutInteger({reinterpret_cast<Byte*>(image.data()), 8}, 4, static_cast<Integer>(4 + entries.size()));
  return image + entries;
}

std::string RawHeader(Integer UpdateCount, Integer Size) {
  std::string image(8, '\0');
  PutInteger({reinterpret_cast<Byte*>(image.data()), 8}, 0, UpdateCount);
  PutInteger({reinterpret_cast<Byte*>(image.data()), 8}, 4, Size);
  return image;
}

// The engine's lock time-outs for one test, restored afterwards.
struct LockTimeouts {
  Word Read, Write, Trans;
  LockTimeouts(Word R, Word W, Word T) {
    auto& e = GetEngineManager();
    Read = e.FReadLockTimeout;
    Write = e.FWriteLockTimeout;
    Trans = e.FTransLockTimeout;
    e.FReadLockTimeout = R;
    e.FWriteLockTimeout = W;
    e.FTransLockTimeout = T;
  }
  ~LockTimeouts() {
    auto& e = GetEngineManager();
    e.FReadLockTimeout = Read;
    e.FWriteLockTimeout = Write;
    e.FTransLockTimeout = Trans;
  }
};

// --- A peer process that holds a database's lock manager --------------------
//
// Commands, one per line, each answered with one line:
//   add NAME                 -> the table's id
//   readlock NAME / readunlock NAME / translock NAME / transunlock NAME
//   writelock NAME 0|1 / writeunlock NAME 0|1
//   transdb / untransdb / transwritedb / untranswritedb
//                            -> "1"/"0" (the call's result) or "E<code>"
//   probe OFFSET LENGTH      -> "1" when one attempt on the range succeeds
//                               (released again at once), else "0"
//   timeouts R W T           -> "ok"
//   quit
// On start it opens the folder given as its argument and answers
// "open <read-only> <table count>".
bool gPeer = vdbtest::RegisterChild("lock_peer", [](const auto& args) {
  TestDatabase database(args.at(0));
  TVDBDatabaseLockManager locks(&database);
  locks.Open();
  vdbtest::ChildWriteLine("open " + std::to_string(locks.ReadOnly()) + " " +
                          std::to_string(locks.TableCount()));
  for (;;) {
    std::istringstream line(vdbtest::ChildReadLine());
    std::string command, name;
    line >> command;
    if (command.empty() || command == "quit") break;
    std::string reply;
    const Word code = ErrorCodeOf([&] {
      if (command == "timeouts") {
        int r = 0, w = 0, t = 0;
        line >> r >> w >> t;
        auto& e = GetEngineManager();
        e.FReadLockTimeout = Word(r);
        e.FWriteLockTimeout = Word(w);
        e.FTransLockTimeout = Word(t);
        reply = "ok";
      } else if (command == "probe") {
        long long offset = 0, length = 0;
        line >> offset >> length;
        const bool locked = locks.LockFile().LockRegion(offset, length, true);
        if (locked) locks.LockFile().LockRegion(offset, length, false);
        reply = locked ? "1" : "0";
      } else if (command == "transdb") {
        locks.TransLockDatabase();
        reply = "1";
      } else if (command == "untransdb") {
        locks.TransUnlockDatabase();
        reply = "1";
      } else if (command == "transwritedb") {
        locks.TransWriteLockDatabase();
        reply = "1";
      } else if (command == "untranswritedb") {
        locks.TransWriteUnlockDatabase();
        reply = "1";
      } else {
        line >> name;
        int flag = 0;
        line >> flag;
        TVDBTableLockManager* table = locks.AddTable(name);
        if (command == "add") {
          reply = std::to_string(table->FTableID);
        } else if (command == "readlock") {
          reply = std::to_string(table->ReadLock());
        } else if (command == "readunlock") {
          table->ReadUnlock();
          reply = "1";
        } else if (command == "writelock") {
          reply = std::to_string(table->WriteLock(flag != 0));
        } else if (command == "writeunlock") {
          table->WriteUnlock(flag != 0);
          reply = "1";
        } else if (command == "translock") {
          reply = std::to_string(table->TransLock());
        } else if (command == "transunlock") {
          table->TransUnlock();
          reply = "1";
        } else {
          reply = "unknown";
        }
      }
    });
    vdbtest::ChildWriteLine(code == 0 ? reply : "E" + std::to_string(code));
  }
  return 0;
});

// A peer started on a folder, with its opening reply checked.
struct Peer {
  vdbtest::Child Process;
  explicit Peer(const std::string& Folder) : Process("lock_peer", {Folder}) {
    const std::string reply = Process.ReadLine();
    EXPECT_EQ(reply.rfind("open 0 ", 0), 0u) << reply;
  }
  ~Peer() {
    Process.Send("quit");
    Process.Wait();
  }
  std::string Ask(const std::string& Command) {
    Process.Send(Command);
    return Process.ReadLine();
  }
  std::string Probe(Int64 Offset, Int64 Length) {
    return Ask("probe " + std::to_string(Offset) + " " + std::to_string(Length));
  }
};

class LockManagerTest : public ::testing::Test {
 protected:
  vdbtest::TempDir Dir{"vdb_lock"};
  std::string LockPath() const { return Dir / "vdb.lck"; }
};

// --- The lock file ---------------------------------------------------------

TEST_F(LockManagerTest, NewFolderGetsTheListOfItsTables) {
  WriteFileText(Dir / "Jobs.dat");
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  EXPECT_FALSE(db.Locks->ReadOnly());
  // The folder listing gives Items before Jobs.
  const std::string expected = LockFileImage(1, {"Items", "Jobs"});
  EXPECT_EQ(ReadWholeFile(LockPath()), expected);
  EXPECT_EQ(ReadWholeFile(LockPath()).size(), 8u + (1 + 5) + (1 + 4));
  ASSERT_EQ(db.Locks->TableCount(), 2);
  EXPECT_EQ(db.Locks->TableLockManager(0)->FTableID, 1);
  EXPECT_EQ(db.Locks->TableLockManager(1)->FTableName, "Jobs");

  // A name that differs only in case is the same table: nothing is written.
  TVDBTableLockManager* jobs = db.Locks->AddTable("JOBS");
  EXPECT_EQ(jobs, db.Locks->TableLockManager(1));
  EXPECT_EQ(ReadWholeFile(LockPath()), expected);

  TVDBTableLockManager* orders = db.Locks->AddTable("Orders");
  EXPECT_EQ(orders->FTableID, 3);
  EXPECT_EQ(ReadWholeFile(LockPath()), LockFileImage(2, {"Items", "Jobs", "Orders"}));

  // A second opener reads the list and does not write it.
  auto second = OpenFolder(Dir.Path());
  ASSERT_EQ(second.Locks->TableCount(), 3);
  EXPECT_EQ(second.Locks->TableLockManager(2)->FTableName, "Orders");
  EXPECT_EQ(second.Locks->UpdateCount(), 2);
  EXPECT_EQ(ReadWholeFile(LockPath()), LockFileImage(2, {"Items", "Jobs", "Orders"}));
}

TEST_F(LockManagerTest, AnEmptyOrCutShortFileIsInitialisedByTheNextOpener) {
  // A creator that died before writing, or in the middle of the header.
  for (const std::string& left : {std::string(), std::string("\x05\x00\x00", 3)}) {
    WriteFileText(Dir / "Items.dat");
    WriteFileText(LockPath(), left);
    auto db = OpenFolder(Dir.Path());
    EXPECT_FALSE(db.Locks->ReadOnly());
    EXPECT_EQ(ReadWholeFile(LockPath()), LockFileImage(1, {"Items"}));
    ASSERT_EQ(db.Locks->TableCount(), 1);
  }
}

TEST_F(LockManagerTest, AnExistingListIsReadAsItIsWhateverTheFolderHolds) {
  WriteFileText(Dir / "Items.dat");
  // The list belongs to the file, not to the folder listing; an update
  // count of 0 is read all the same.
  const std::string image = LockFileImage(0, {"Zeta", "", "Alpha"});
  WriteFileText(LockPath(), image);
  auto db = OpenFolder(Dir.Path());
  ASSERT_EQ(db.Locks->TableCount(), 3);
  EXPECT_EQ(db.Locks->TableLockManager(0)->FTableName, "Zeta");
  EXPECT_EQ(db.Locks->TableLockManager(1)->FTableName, "");
  EXPECT_EQ(db.Locks->AddTable("alpha")->FTableID, 3);
  EXPECT_EQ(ReadWholeFile(LockPath()), image);
}

TEST_F(LockManagerTest, DamageIsRebuiltOnlyByTheSoleUserOfTheLockFile) {
  WriteFileText(Dir / "Items.dat");
  std::string overlong = LockFileImage(3, {"Items"});
  overlong += static_cast<char>(200);  // a name that runs past the list
  overlong += "abc";
  PutInteger({reinterpret_cast<Byte*>(overlong.data()), 8}, 4, static_cast<Integer>(overlong.size() - 4));
  std::vector<std::string> tooMany(MaxLockFileTables + 1, "");
  struct Case {
    const char* What;
    std::string Image;
  } cases[] = {
      {"cut to 4 bytes", std::string("\x02\x00\x00\x00", 4)},
      {"huge size", RawHeader(1, 0x7FFFFFFF) + "\x05Items"},
      {"size beyond the file", RawHeader(1, 4 + 100) + "\x05Items"},
      {"size below its own field", RawHeader(1, 3)},
      {"negative size", RawHeader(1, -8)},
      {"overlong name", overlong},
      {"more entries than ids", LockFileImage(1, tooMany)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileText(LockPath(), c.Image);
    {
      // Another session of this process has the lock file open: it may have
      // numbered tables from the list, so nothing is rebuilt.
      TVDBEngineFile session;
      session.SetFileName(LockPath());
      session.OpenFile();
      auto database = std::make_unique<TestDatabase>(Dir.Path());
      TVDBDatabaseLockManager locks(database.get());
      EXPECT_EQ(ErrorCodeOf([&] { locks.Open(); }), 9217);
      EXPECT_FALSE(locks.ReadOnly());
      EXPECT_EQ(locks.TableCount(), 0);
      // No id is handed out from a list that cannot be read.
      EXPECT_EQ(ErrorCodeOf([&] { locks.AddTable("Items"); }), 9217);
      EXPECT_EQ(locks.TableCount(), 0);
      EXPECT_EQ(ReadWholeFile(LockPath()), c.Image);
    }
    // Its sole user rebuilds it from the folder, and nothing else stays.
    auto db = OpenFolder(Dir.Path());
    EXPECT_EQ(ReadWholeFile(LockPath()), LockFileImage(1, {"Items"}));
    ASSERT_EQ(db.Locks->TableCount(), 1);
    EXPECT_EQ(db.Locks->TableLockManager(0)->FTableName, "Items");
  }
}

// args: file. Opens it exclusively and answers "open" or the error code.
bool gExclusiveOpener = vdbtest::RegisterChild("lock_exclusive_open", [](const auto& args) {
  TVDBEngineFile file;
  file.SetFileName(args.at(0));
  file.SetExclusive(true);
  const Word code = ErrorCodeOf([&] { file.OpenFile(); });
  vdbtest::ChildWriteLine(code == 0 ? "open" : std::to_string(code));
  return 0;
});

TEST_F(LockManagerTest, DamageSeenWhileAnotherProcessUsesTheLockFileChangesNothing) {
  WriteFileText(Dir / "Items.dat");
  WriteFileText(Dir / "Jobs.dat");
  auto peer = std::make_unique<Peer>(Dir.Path());
  ASSERT_EQ(peer->Ask("add Jobs"), "2");
  const std::string damaged = ReadWholeFile(LockPath()).substr(0, 4);
  WriteFileText(LockPath(), damaged);
  {
    auto database = std::make_unique<TestDatabase>(Dir.Path());
    TVDBDatabaseLockManager locks(database.get());
    EXPECT_EQ(ErrorCodeOf([&] { locks.Open(); }), 9217);
    EXPECT_EQ(ReadWholeFile(LockPath()), damaged);
    // The failed attempt to hold the file alone kept this opener's share:
    // nobody can have the file exclusively.
    vdbtest::Child third("lock_exclusive_open", {LockPath()});
    EXPECT_EQ(third.ReadLine(), "11013");
    third.Wait();
  }
  EXPECT_EQ(ReadWholeFile(LockPath()), damaged);
  peer.reset();
  // Without other users the same file is rebuilt and the database opens.
  auto db = OpenFolder(Dir.Path());
  EXPECT_FALSE(db.Locks->ReadOnly());
  EXPECT_EQ(ReadWholeFile(LockPath()), LockFileImage(1, {"Items", "Jobs"}));
}

TEST_F(LockManagerTest, ALockFileThatCannotBeWrittenMakesTheDatabaseReadOnly) {
  WriteFileText(Dir / "Items.dat");
  { auto db = OpenFolder(Dir.Path()); }
  const std::string before = ReadWholeFile(LockPath());
  ASSERT_EQ(::chmod(LockPath().c_str(), 0444), 0);
  auto db = OpenFolder(Dir.Path());
  EXPECT_TRUE(db.Locks->ReadOnly());
  // No lock is taken, and every lock call succeeds.
  LockTimeouts zero(0, 0, 0);
  TVDBTableLockManager* table = db.Locks->AddTable("Orders");
  EXPECT_TRUE(table->WriteLock(true));
  EXPECT_TRUE(table->IsWriteLocked() && table->IsTransLocked());
  table->WriteUnlock(true);
  EXPECT_TRUE(table->ReadLock());
  table->ReadUnlock();
  EXPECT_NO_THROW(db.Locks->TransLockDatabase());
  EXPECT_NO_THROW(db.Locks->TransUnlockDatabase());
  EXPECT_EQ(db.Locks->LockFile().BaseFile()->LockCount(), 0);
  EXPECT_EQ(ReadWholeFile(LockPath()), before);
  ::chmod(LockPath().c_str(), 0644);
}

TEST_F(LockManagerTest, AMissingFolderMakesTheDatabaseReadOnlyWithoutRaising) {
  auto db = OpenFolder(Dir / "no-such-folder");
  EXPECT_TRUE(db.Locks->ReadOnly());
  EXPECT_EQ(db.Locks->AddTable("Items")->FTableID, 1);
}

// Memory files stay registered after their last close: a test that made one
// removes it again when its lock managers are gone.
struct MemoryFileCleanup {
  std::string Name;
  ~MemoryFileCleanup() { DeleteFile(GetEngineManager(), Name, true); }
};

TEST_F(LockManagerTest, TheInMemoryDatabaseSharesOneLockFileInTheProcess) {
  MemoryFileCleanup cleanup{"vdb.lck"};
  auto first = OpenDatabase(std::make_unique<TestDatabase>("", std::vector<std::string>{"Jobs", "Items"}));
  auto second = OpenDatabase(std::make_unique<TestDatabase>("", std::vector<std::string>{"Other"}));
  EXPECT_FALSE(first.Locks->ReadOnly());
  EXPECT_FALSE(second.Locks->ReadOnly());
  // The second reads the list the first wrote.
  ASSERT_EQ(second.Locks->TableCount(), 2);
  EXPECT_EQ(second.Locks->TableLockManager(0)->FTableName, "Jobs");
  EXPECT_EQ(first.Locks->AddTable("Orders")->FTableID, 3);
  EXPECT_EQ(second.Locks->AddTable("orders")->FTableID, 3);
  // Both lock through the same file: a write lock excludes the other's read.
  TVDBTableLockManager* jobs = first.Locks->AddTable("Jobs");
  ASSERT_FALSE(jobs->WriteLock(false));
  EXPECT_FALSE(second.Locks->LockFile().LockRegion(jobs->ReadLockBase(), 1, true));
  jobs->WriteUnlock(false);
  EXPECT_TRUE(second.Locks->TableLockManager(0)->ReadLock());
}

TEST_F(LockManagerTest, The4097thTableRaises9480) {
  MemoryFileCleanup cleanup{"full/vdb.lck"};
  std::vector<std::string> names;
  for (Integer i = 1; i <= MaxLockFileTables; ++i) names.push_back("T" + std::to_string(i));
  auto db = OpenDatabase(std::make_unique<TestDatabase>("full/", names));
  ASSERT_EQ(db.Locks->TableCount(), MaxLockFileTables);
  EXPECT_EQ(db.Locks->AddTable("t4096")->FTableID, 4096);
  EXPECT_EQ(ErrorCodeOf([&] { db.Locks->AddTable("T4097"); }), 9480);
  EXPECT_EQ(GetEngineManager().FLastErrorDatabaseName, "full");
  EXPECT_EQ(db.Locks->TableCount(), MaxLockFileTables);
  // A second opener reads all 4096 entries.
  auto again = OpenDatabase(std::make_unique<TestDatabase>("full/", std::vector<std::string>{}));
  EXPECT_EQ(again.Locks->TableCount(), MaxLockFileTables);
  EXPECT_EQ(again.Locks->TableLockManager(MaxLockFileTables - 1)->FTableName, "T4096");

  // The last table's ranges start where the database-wide ones start:
  // releasing one never releases the other.
  TVDBTableLockManager* last = db.Locks->TableLockManager(MaxLockFileTables - 1);
  TVDBFile& file = *db.Locks->LockFile().BaseFile();
  ASSERT_TRUE(last->TransLock());
  EXPECT_EQ(ErrorCodeOf([&] { db.Locks->TransUnlockDatabase(); }), 10230);
  EXPECT_EQ(file.LockCount(), 1);
  last->TransUnlock();
  db.Locks->TransLockDatabase();
  EXPECT_EQ(ErrorCodeOf([&] { last->TransUnlock(); }), 10230);
  EXPECT_EQ(file.LockCount(), 1);
  db.Locks->TransUnlockDatabase();
  ASSERT_FALSE(last->WriteLock(false));
  EXPECT_EQ(ErrorCodeOf([&] { db.Locks->TransWriteUnlockDatabase(); }), 10230);
  EXPECT_EQ(file.LockCount(), 1);
  last->WriteUnlock(false);
  EXPECT_EQ(file.LockCount(), 0);
}

// --- Table locks -----------------------------------------------------------

TEST_F(LockManagerTest, LockStatesOfOneManager) {
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  TVDBTableLockManager* items = db.Locks->AddTable("Items");

  EXPECT_TRUE(items->ReadLock());
  EXPECT_EQ(items->LockStates(), lsReadLocked);
  EXPECT_GE(items->ReadLockSlot(), 1);
  EXPECT_FALSE(items->ReadLock());  // already read-locked: nothing taken
  items->ReadUnlock();
  items->ReadUnlock();  // not locked: nothing
  EXPECT_EQ(items->LockStates(), 0);

  // Outside a transaction the write lock takes the transaction byte too.
  EXPECT_TRUE(items->WriteLock(true));
  EXPECT_EQ(items->LockStates(), lsWriteLocked | lsTransLocked);
  EXPECT_FALSE(items->ReadLock());  // write-locked: nothing taken
  EXPECT_FALSE(items->WriteLock(true));
  items->WriteUnlock(true);
  EXPECT_EQ(items->LockStates(), 0);
  EXPECT_EQ(db.Locks->LockFile().BaseFile()->LockCount(), 0);

  // Inside a transaction the byte is already held: the result is false.
  EXPECT_TRUE(items->TransLock());
  EXPECT_FALSE(items->TransLock());
  EXPECT_FALSE(items->WriteLock(true));
  items->WriteUnlock(false);
  EXPECT_EQ(items->LockStates(), lsTransLocked);
  EXPECT_FALSE(items->ReadLock());  // transaction-locked: nothing taken
  items->TransUnlock();
  EXPECT_EQ(items->LockStates(), 0);
  EXPECT_EQ(db.Locks->LockFile().BaseFile()->LockCount(), 0);
}

TEST_F(LockManagerTest, WithTimeoutsOfZeroEveryTableLockFailsAtOnce) {
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  TVDBTableLockManager* items = db.Locks->AddTable("Items");
  LockTimeouts zero(0, 0, 0);
  EXPECT_EQ(ErrorCodeOf([&] { items->ReadLock(); }), 10225);
  EXPECT_EQ(ErrorCodeOf([&] { items->WriteLock(false); }), 10227);
  EXPECT_EQ(ErrorCodeOf([&] { items->WriteLock(true); }), 10227);
  EXPECT_EQ(ErrorCodeOf([&] { items->TransLock(); }), 10229);
  EXPECT_EQ(ErrorCodeOf([&] { db.Locks->TransLockDatabase(); }), 10229);
  EXPECT_EQ(ErrorCodeOf([&] { db.Locks->TransWriteLockDatabase(); }), 10229);
  EXPECT_EQ(items->LockStates(), 0);
  // The lock file's own locks keep their fixed time-out.
  EXPECT_EQ(db.Locks->AddTable("Orders")->FTableID, 2);
}

TEST_F(LockManagerTest, ErrorsNameTheTableAndTheDatabase) {
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  TVDBTableLockManager* items = db.Locks->AddTable("Items");
  LockTimeouts zero(0, 0, 0);
  try {
    items->ReadLock();
    FAIL();
  } catch (const vdb::dataset::EVDBEngineError&) {
    auto& e = GetEngineManager();
    EXPECT_EQ(e.FLastErrorTableName, "Items");
    EXPECT_EQ(e.FLastErrorDatabaseName, Dir.Path());
  }
  ErrorCodeOf([&] { items->TransLock(); });
  EXPECT_EQ(GetEngineManager().FLastErrorDatabaseName, Dir.Path());
}

TEST_F(LockManagerTest, ReadersShareATableAndAWriterWaitsForBoth) {
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  TVDBTableLockManager* items = db.Locks->AddTable("Items");
  Peer first(Dir.Path());
  Peer second(Dir.Path());
  ASSERT_EQ(first.Ask("readlock Items"), "1");
  ASSERT_EQ(second.Ask("readlock Items"), "1");

  LockTimeouts shortWait(1, 1, 1);
  const Int64 start = TickCount();
  EXPECT_EQ(ErrorCodeOf([&] { items->WriteLock(true); }), 10227);
  EXPECT_GE(ElapsedTicks(start, TickCount()), 1000);
  // The failed write lock gave the transaction byte back.
  EXPECT_EQ(items->LockStates(), 0);
  EXPECT_EQ(first.Probe(items->TransLockOffset(), 1), "1");

  ASSERT_EQ(first.Ask("readunlock Items"), "1");
  EXPECT_EQ(ErrorCodeOf([&] { items->WriteLock(false); }), 10227);
  ASSERT_EQ(second.Ask("readunlock Items"), "1");
  EXPECT_FALSE(items->WriteLock(false));
  EXPECT_TRUE(items->IsWriteLocked());
  // Now no other process can lock any byte of the table's range.
  EXPECT_EQ(first.Probe(items->ReadLockBase(), 1), "0");
  EXPECT_EQ(first.Probe(items->ReadLockBase() + GetEngineManager().FReadLockRange - 1, 1), "0");
  EXPECT_EQ(first.Probe(items->TransLockOffset(), 1), "1");
  items->WriteUnlock(false);
  EXPECT_EQ(first.Ask("writelock Items 0"), "0");
}

TEST_F(LockManagerTest, ATableAddedByOneProcessIsSeenByTheOtherWithTheSameId) {
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  Peer peer(Dir.Path());
  ASSERT_EQ(peer.Ask("add Orders"), "2");
  EXPECT_EQ(db.Locks->TableCount(), 1);
  // The next read of the list (through AddTable) learns the new entry.
  EXPECT_EQ(db.Locks->AddTable("Customers")->FTableID, 3);
  EXPECT_EQ(db.Locks->TableLockManager(1)->FTableName, "Orders");
  EXPECT_EQ(db.Locks->AddTable("ORDERS")->FTableID, 2);
  EXPECT_EQ(peer.Ask("add customers"), "3");
  EXPECT_EQ(ReadWholeFile(LockPath()), LockFileImage(3, {"Items", "Orders", "Customers"}));
}

TEST_F(LockManagerTest, TransactionLocksAcrossProcesses) {
  WriteFileText(Dir / "Items.dat");
  WriteFileText(Dir / "Jobs.dat");
  auto db = OpenFolder(Dir.Path());
  TVDBTableLockManager* items = db.Locks->AddTable("Items");
  TVDBTableLockManager* jobs = db.Locks->AddTable("Jobs");
  const auto& e = GetEngineManager();
  Peer peer(Dir.Path());
  ASSERT_EQ(peer.Ask("timeouts 1 1 1"), "ok");

  // A write lock held elsewhere: WriteLock(true) leaves no transaction byte.
  ASSERT_EQ(peer.Ask("writelock Items 0"), "0");
  {
    LockTimeouts shortWait(1, 1, 1);
    EXPECT_EQ(ErrorCodeOf([&] { items->WriteLock(true); }), 10227);
  }
  EXPECT_FALSE(items->IsTransLocked());
  EXPECT_EQ(db.Locks->LockFile().BaseFile()->LockCount(), 0);
  EXPECT_EQ(peer.Ask("translock Items"), "1");
  EXPECT_EQ(peer.Ask("transunlock Items"), "1");
  ASSERT_EQ(peer.Ask("writeunlock Items 0"), "1");

  // A failing write lock keeps a transaction byte that was held before.
  ASSERT_TRUE(items->TransLock());
  ASSERT_EQ(peer.Ask("readlock Items"), "1");
  {
    LockTimeouts shortWait(1, 1, 1);
    EXPECT_EQ(ErrorCodeOf([&] { items->WriteLock(true); }), 10227);
  }
  EXPECT_EQ(items->LockStates(), lsTransLocked);
  EXPECT_EQ(peer.Probe(items->TransLockOffset(), 1), "0");
  items->TransUnlock();
  ASSERT_EQ(peer.Ask("readunlock Items"), "1");

  // The database transaction lock covers every table's transaction byte.
  db.Locks->TransLockDatabase();
  EXPECT_TRUE(items->IsTransLocked() && jobs->IsTransLocked());
  EXPECT_FALSE(items->TransLock());
  EXPECT_EQ(peer.Probe(jobs->TransLockOffset(), 1), "0");
  EXPECT_EQ(peer.Probe(e.FTransLockByte - MaxLockFileTables, 1), "0");
  EXPECT_EQ(peer.Probe(e.FTransLockByte - e.FTransLockRange, e.FTransLockRange), "0");
  // Read locks are not affected.
  EXPECT_EQ(peer.Ask("readlock Jobs"), "1");
  EXPECT_EQ(peer.Ask("readunlock Jobs"), "1");
  db.Locks->TransUnlockDatabase();
  EXPECT_EQ(items->LockStates() | jobs->LockStates(), 0);
  EXPECT_EQ(peer.Ask("translock Jobs"), "1");
  {
    LockTimeouts shortWait(1, 1, 1);
    EXPECT_EQ(ErrorCodeOf([&] { db.Locks->TransLockDatabase(); }), 10229);
  }
  EXPECT_FALSE(items->IsTransLocked());
  EXPECT_EQ(peer.Ask("transunlock Jobs"), "1");

  // The database transaction write lock covers every table's range.
  db.Locks->TransWriteLockDatabase();
  EXPECT_TRUE(items->IsWriteLocked() && jobs->IsWriteLocked());
  EXPECT_FALSE(jobs->WriteLock(false));
  EXPECT_EQ(peer.Probe(jobs->ReadLockBase(), 1), "0");
  EXPECT_EQ(peer.Probe(e.FWriteLockByte - Int64(MaxLockFileTables) * e.FWriteLockRange, 1), "0");
  EXPECT_EQ(peer.Probe(e.FWriteLockByte - 1, 1), "0");
  // The transaction bytes are not.
  EXPECT_EQ(peer.Ask("translock Items"), "1");
  EXPECT_EQ(peer.Ask("transunlock Items"), "1");
  db.Locks->TransWriteUnlockDatabase();
  EXPECT_EQ(items->LockStates() | jobs->LockStates(), 0);
  EXPECT_EQ(peer.Ask("readlock Jobs"), "1");
  EXPECT_EQ(db.Locks->LockFile().BaseFile()->LockCount(), 0);
}

TEST_F(LockManagerTest, LocksHeldWhenTheManagerGoesAwayAreReleased) {
  WriteFileText(Dir / "Items.dat");
  WriteFileText(Dir / "Jobs.dat");
  auto keeper = OpenFolder(Dir.Path());  // keeps the shared file open
  {
    auto db = OpenFolder(Dir.Path());
    ASSERT_TRUE(db.Locks->AddTable("Items")->ReadLock());
    ASSERT_FALSE(db.Locks->AddTable("Jobs")->WriteLock(false));
    db.Locks->TransLockDatabase();
  }
  {
    auto db = OpenFolder(Dir.Path());
    db.Locks->TransWriteLockDatabase();
  }
  EXPECT_EQ(keeper.Locks->LockFile().BaseFile()->LockCount(), 0);
  LockTimeouts shortWait(1, 1, 1);
  EXPECT_NO_THROW(keeper.Locks->TransWriteLockDatabase());
  EXPECT_NO_THROW(keeper.Locks->TransLockDatabase());
}

TEST_F(LockManagerTest, LockRangesFollowTheEngineLayout) {
  WriteFileText(Dir / "Items.dat");
  auto db = OpenFolder(Dir.Path());
  const auto& e = GetEngineManager();
  TVDBTableLockManager* items = db.Locks->AddTable("Items");
  EXPECT_EQ(items->TransLockOffset(), e.FTransLockByte - 1);
  EXPECT_EQ(items->WriteLockOffset(), e.FWriteLockByte - e.FWriteLockRange);
  EXPECT_EQ(items->ReadLockBase(), e.FReadLockByte - e.FReadLockRange);
  ASSERT_TRUE(items->ReadLock());
  const TVDBFileLockEntry& held = db.Locks->LockFile().BaseFile()->LockEntry(0);
  EXPECT_EQ(held.Offset, items->ReadLockBase() + items->ReadLockSlot() - 1);
  EXPECT_EQ(held.Length, 1);
  EXPECT_LT(held.Offset, items->ReadLockBase() + e.FReadLockRange - 1);
  items->ReadUnlock();
}

// --- Many processes opening a new folder at once -----------------------------

// For each line "go FOLDER": opens the folder, adds its own table (named by
// its argument) and reports whether the database is read-only, the table's
// id and the list it sees. The process is started once and races in every
// round, so that a round costs no process start.
bool gRacer = vdbtest::RegisterChild("lock_racer", [](const auto& args) {
  vdbtest::ChildWriteLine("ready");
  for (;;) {
    const std::string line = vdbtest::ChildReadLine();
    if (line.rfind("go ", 0) != 0) break;
    TestDatabase database(line.substr(3));
    TVDBDatabaseLockManager locks(&database);
    std::string reply;
    const Word code = ErrorCodeOf([&] {
      locks.Open();
      reply = std::to_string(locks.ReadOnly()) + " " + std::to_string(locks.AddTable(args.at(0))->FTableID);
      for (Integer i = 0; i < locks.TableCount(); ++i) reply += " " + locks.TableLockManager(i)->FTableName;
    });
    vdbtest::ChildWriteLine(code == 0 ? reply : "E" + std::to_string(code));
  }
  return 0;
});

TEST_F(LockManagerTest, ProcessesStartedTogetherOnANewFolderAgreeOnTheIds) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 25;
  std::vector<std::unique_ptr<vdbtest::Child>> racers;
  for (int i = 0; i < kProcesses; ++i) {
    racers.push_back(
        std::make_unique<vdbtest::Child>("lock_racer", std::vector<std::string>{"P" + std::to_string(i)}));
  }
  for (auto& racer : racers) ASSERT_EQ(racer->ReadLine(), "ready");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    vdbtest::TempDir folder("vdb_lock_race");
    WriteFileText(folder / "Items.dat");
    WriteFileText(folder / "Jobs.dat");
    for (auto& racer : racers) racer->Send("go " + folder.Path());
    std::set<int> ids;
    for (auto& racer : racers) {
      const std::string line = racer->ReadLine();
      std::istringstream reply(line);
      int readOnly = -1, id = 0;
      std::string first, second;
      reply >> readOnly >> id >> first >> second;
      EXPECT_EQ(readOnly, 0) << line;
      EXPECT_EQ(first, "Items") << line;
      EXPECT_EQ(second, "Jobs") << line;
      ids.insert(id);
    }
    // One list, written once by its creator and once per added table: every
    // process got an id of its own and each entry is in the file.
    EXPECT_EQ(ids.size(), std::size_t(kProcesses));
    EXPECT_EQ(*ids.begin(), 3);
    EXPECT_EQ(*ids.rbegin(), 2 + kProcesses);
    const std::string bytes = ReadWholeFile(folder / "vdb.lck");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(GetInteger({reinterpret_cast<const Byte*>(bytes.data()), 8}, 0), 1 + kProcesses);
    auto check = OpenFolder(folder.Path());
    ASSERT_EQ(check.Locks->TableCount(), 2 + kProcesses);
    for (int i = 0; i < kProcesses; ++i) {
      EXPECT_GE(check.Locks->FindTable("P" + std::to_string(i)), 2);
    }
    if (HasFailure()) break;
  }
  for (auto& racer : racers) {
    racer->Send("quit");
    EXPECT_EQ(racer->Wait(), 0);
  }
}

}  // namespace
}  // namespace vdb::core
