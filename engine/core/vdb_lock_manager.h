// The lock file of a database folder and the locks taken through it.
//
// Every process that opens a database folder opens the folder's lock file
// (the engine manager's FLockFileName, "vdb.lck"). The file holds only the
// list of the database's table names; a table's position in the list is its
// table id, and the id selects the byte ranges of the lock file that stand for
// the table's read, write and transaction locks. Because every process reads
// the same list, every process computes the same ranges. The locks themselves
// are byte-range locks on the lock file (the engine manager's lock layout),
// never data in it.
//
// Lock file layout (little-endian):
//   offset 0  4 bytes  update count: signed, incremented by every writer of the
//                      list (MaxInt is followed by 1)
//   offset 4  4 bytes  size: 4 + the total length of the entries
//   offset 8           the entries in id order (id 1 first): a length byte
//                      followed by that many bytes of the table name
// The list only grows, so ids stay stable for the life of the file; it holds
// at most MaxLockFileTables entries.
//
// The file is created without ever truncating one that exists (another
// process may have just made it) and is initialised under the lock file write
// lock, so no opener reads a half-written list; an empty file (its creator
// died before writing) is initialised by the next opener. The list is read
// under the lock file read lock and written under its write lock, and is
// bounds-checked when read: a corrupt list raises engine error 9217 naming
// the lock file. A damaged file (1 to 7 bytes, or a list that fails its
// checks) is rebuilt at open only by its sole user, since every other user
// numbers its tables from the list; otherwise the open raises 9217 and
// writes nothing.
//
// A database whose lock file cannot be created or opened for writing
// (permission, read-only file system, missing folder) or that opens read-only
// is read-only: no lock is taken (every lock call succeeds at once) and the
// list is neither read nor written.
//
// Threads: several sessions of one process share the lock file's base file
// object (the engine's file registry); its in-process range list keeps them
// from holding conflicting ranges. A lock manager itself is used by one
// thread at a time (its database manager's).
#pragma once

#include <memory>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_lock_owner.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBDatabaseLockManager;

// Lock states of a table lock manager (a set of these bits).
using TVDBLockState = Byte;
using TVDBLockStates = Byte;
inline constexpr TVDBLockState lsReadLocked = 1;
inline constexpr TVDBLockState lsWriteLocked = 2;
inline constexpr TVDBLockState lsTransLocked = 4;

// Largest number of tables in one lock file (ids 1 to 4096).
inline constexpr Integer MaxLockFileTables = 4096;
// Update count and size in front of the entries.
inline constexpr Integer LockFileHeaderSize = 8;
// Longest table name an entry can hold (its length byte).
inline constexpr Integer MaxLockFileNameLength = 255;
// Time-out in seconds of the lock file's own read and write locks (a fixed
// value, not an engine setting).
inline constexpr Word LockFileLockTimeout = 90;
// How long Open keeps retrying to create or open the lock file, in
// milliseconds.
inline constexpr Int64 DiskLockFileOpenBudget = 3;
inline constexpr Int64 MemoryLockFileOpenBudget = 130;

// One table's entry in the lock file and the locks this process holds on it.
class TVDBTableLockManager : public TVDBBaseObject {
 public:
  TVDBTableLockManager(TVDBDatabaseLockManager* LockManager, Integer TableID, const AnsiString& TableName);
  ~TVDBTableLockManager() override = default;

  // False and nothing done when this manager already holds a read, write or
  // transaction lock on the table. Otherwise takes a random read byte of the
  // table's range within the engine's read lock time-out (10225 when it
  // cannot) and returns true.
  bool ReadLock();
  // Releases the read byte when read-locked (10226 when the release fails).
  void ReadUnlock();
  // False when already write-locked. With TransLock, first takes the table's
  // transaction byte when not yet held (10227 when it cannot); then the
  // table's whole range within the engine's write lock time-out. A failure
  // releases the transaction byte this call took and raises 10227. The
  // result is true only when this call took the transaction byte.
  bool WriteLock(bool TransLock);
  // When write-locked, releases the table's range (10228 when that fails);
  // then, with TransUnlock and when transaction-locked, releases the
  // transaction byte (10228). Nothing when not write-locked.
  void WriteUnlock(bool TransUnlock);
  // False when already transaction-locked; else takes the table's
  // transaction byte within the engine's transaction lock time-out (10229)
  // and returns true.
  bool TransLock();
  // Releases the transaction byte when transaction-locked (10230).
  void TransUnlock();

  // The entry: a length byte and the name (at most 255 characters).
  // Read takes the entry at Offset of Buffer into FTableName and returns its
  // length in bytes, or 0 when the entry does not lie wholly inside Buffer
  // (FTableName is then unchanged). Write puts the entry at Offset and
  // returns its length (std::out_of_range when Buffer is too small).
  std::size_t Read(TVDBConstByteSpan Buffer, std::size_t Offset);
  std::size_t Write(TVDBByteSpan Buffer, std::size_t Offset) const;
  // Bytes the entry takes in the lock file.
  std::size_t EntrySize() const;

  // Releases every lock this manager holds, reporting nothing (used when the
  // database lock manager goes away with locks still held).
  void ReleaseAllLocks() noexcept;

  // The lock file ranges of this table.
  Int64 ReadLockBase() const;
  Int64 WriteLockOffset() const;
  Int64 TransLockOffset() const;

  // Properties.
  TVDBDatabaseLockManager* LockManager() const { return FLockManager; }
  Integer TableID() const { return FTableID; }
  const AnsiString& TableName() const { return FTableName; }
  TVDBLockStates LockStates() const { return FLockStates; }
  bool IsReadLocked() const { return (FLockStates & lsReadLocked) != 0; }
  bool IsWriteLocked() const { return (FLockStates & lsWriteLocked) != 0; }
  bool IsTransLocked() const { return (FLockStates & lsTransLocked) != 0; }
  Word ReadLockSlot() const { return FReadLockSlot; }

  // Fields.
  TVDBDatabaseLockManager* FLockManager;
  Integer FTableID;
  AnsiString FTableName;
  TVDBLockStates FLockStates = 0;
  Word FReadLockSlot = 0;

 private:
  [[noreturn]] void RaiseTableError(Word ErrorCode) const;
  [[noreturn]] void RaiseDatabaseError(Word ErrorCode) const;
};

// The lock file of one database and the table lock managers of its list.
class TVDBDatabaseLockManager : public TVDBBaseObject {
 public:
  // Creates the lock file object and the owning list; Open opens the file.
  explicit TVDBDatabaseLockManager(TVDBLockManagerOwner* Owner);
  // Releases what the table managers still hold, frees them and closes the
  // lock file.
  ~TVDBDatabaseLockManager() override;

  // Creates the lock file when it does not exist, opens it and reads (or,
  // for a new or empty file, builds and writes) the table list. A lock file
  // that cannot be created or opened within the budget, or that opens
  // read-only, makes the database read-only; this does not raise. A damaged
  // list that this opener may not rebuild raises 9217; a lock file lock that
  // cannot be had raises its error.
  void Open();

  // The manager of TableName (compared without regard to case), appended to
  // the list with the next id when it is not there yet; under the lock file
  // write lock. 9480 when the list is full.
  TVDBTableLockManager* AddTable(const AnsiString& TableName);
  // Index (0-based) of the first manager whose name equals TableName without
  // regard to case; -1 when none.
  Integer FindTable(const AnsiString& TableName) const;
  // Raises 9480 with the database name when the list already holds
  // MaxLockFileTables managers.
  void CheckTableLimit() const;

  // The database transaction lock (every table's transaction byte) within
  // the engine's transaction lock time-out; 10229 / 10230. Afterwards every
  // table manager's lsTransLocked is set / cleared.
  void TransLockDatabase();
  void TransUnlockDatabase();
  // The database transaction write lock (every table's read/write range)
  // within the engine's write lock time-out; 10229 / 10230. Afterwards every
  // table manager's lsWriteLocked is set / cleared.
  void TransWriteLockDatabase();
  void TransWriteUnlockDatabase();

  // The lock file's own locks, time-out LockFileLockTimeout: 10221 / 10222
  // (read), 10223 / 10224 (write).
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();

  // Clears the list and creates one manager per table of the database, in
  // the order the owner lists them, ids 1 to n (at most MaxLockFileTables).
  void BuildTableList();
  // Brings the list up to date from the file when its update count changed
  // (nothing when read-only). New entries get new managers; existing ones
  // stay as they are. 9217 naming the lock file when the list is corrupt.
  void ReadTableList();
  // Increments the update count and writes it with the whole list; flushes
  // the file (nothing when read-only).
  void WriteTableList();

  // The lock primitives. Both lock calls succeed at once when read-only and
  // fail at once for a time-out of 0; otherwise they retry, sleeping with
  // back-off, until Timeout seconds have passed. LockRandomByte takes one
  // byte Base + Slot - 1 with a random Slot from 1 to Range - 1 and returns
  // the slot it took. The unlocks release exactly what was locked.
  bool LockRange(Int64 Offset, Int64 Length, Word Timeout);
  bool UnlockRange(Int64 Offset, Int64 Length);
  bool LockRandomByte(Int64 Base, Int64 Range, Word Timeout, Word& Slot);
  bool UnlockRandomByte(Int64 Base, Word Slot);

  // Raises ErrorCode naming the database (and the table when given).
  [[noreturn]] void RaiseLockError(Word ErrorCode, const AnsiString& TableName = AnsiString()) const;

  // Properties.
  TVDBLockManagerOwner* DatabaseManager() const { return FDatabaseManager; }
  TVDBEngineFile& LockFile() const { return *FLockFile; }
  Integer UpdateCount() const { return FUpdateCount; }
  Word LockSlot() const { return FLockSlot; }
  bool ReadOnly() const { return FReadOnly; }
  Integer TableCount() const { return FTableLockManagers->Count(); }
  // The manager at Index (0-based: id - 1).
  TVDBTableLockManager* TableLockManager(Integer Index) const {
    return FTableLockManagers->Get<TVDBTableLockManager>(Index);
  }
  TVDBObjectList& TableLockManagers() const { return *FTableLockManagers; }

  // Fields.
  TVDBLockManagerOwner* FDatabaseManager;
  std::unique_ptr<TVDBEngineFile> FLockFile;
  // Scratch buffer for reading and writing the list.
  std::vector<Byte> FLockFileBuffer;
  Integer FUpdateCount = 0;
  Word FLockSlot = 0;
  std::unique_ptr<TVDBObjectList> FTableLockManagers;  // owns; index = id - 1
  bool FReadOnly = false;

 private:
  // Creates the lock file when it is missing; see the source.
  enum class TCreateResult { Exists, Created, Refused, Failed };
  TCreateResult CreateLockFile();
  bool OpenLockFile();
  // Raises 9217 naming the lock file: the list on disk is corrupt.
  [[noreturn]] void RaiseCorruptList() const;
  // What LoadTableList found: an empty file, a damaged one (1 to 7 bytes,
  // or a list that fails its checks; nothing is changed then), or a sound
  // list, now taken into the managers.
  enum class TListState { Empty, Damaged, Sound };
  TListState LoadTableList();
  // Rebuilds a damaged list under the write lock, but only as the file's
  // sole user; otherwise raises 9217 and writes nothing.
  void RebuildDamagedList();

  // The list as read or written at least once (the update count alone cannot
  // tell a list never read from one that is current).
  bool FListKnown = false;
  // The database-wide locks this manager holds.
  bool FDatabaseTransLocked = false;
  bool FDatabaseTransWriteLocked = false;
};

}  // namespace vdb::core
