#include "engine/core/vdb_lock_manager.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <mutex>
#include <type_traits>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_text_routines.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

constexpr Integer kMaxInteger = std::numeric_limits<Integer>::max();
// Largest list a lock file can hold: every entry at its longest.
constexpr Int64 kMaxListSize = Int64(MaxLockFileTables) * (1 + MaxLockFileNameLength);
// Longest back-off step of a wait; BackOffSleep caps the sleep itself.
constexpr Integer kMaxBackOffAttempt = 16;

// Memory files live only in this process: creating the in-memory lock file
// is serialised here, so that no thread resets a lock file that another has
// just made, and no thread opens it while its creator still holds it
// exclusively.
std::mutex gMemoryLockFileSection;

bool IsRefusal(int Error) {
  // The lock file cannot be made here at all: no permission, a read-only
  // file system, or no such folder.
  return Error == EACCES || Error == EPERM || Error == EROFS || Error == ENOENT || Error == ENOTDIR;
}

// Runs Unlock after Body, also when Body raises; a failing unlock while an
// exception is already on its way is not reported over it.
template <class TBody, class TUnlock>
auto WithUnlock(TBody&& Body, TUnlock&& Unlock) {
  using TResult = decltype(Body());
  if constexpr (std::is_void_v<TResult>) {
    WithUnlock(
        [&] {
          Body();
          return true;
        },
        Unlock);
  } else {
    TResult result{};
    try {
      result = Body();
    } catch (...) {
      try {
        Unlock();
      } catch (...) {
      }
      throw;
    }
    Unlock();
    return result;
  }
}

// Takes State out of a set of lock states.
void ClearLockState(TVDBLockStates& States, TVDBLockState State) {
  States &= static_cast<TVDBLockStates>(~State);
}

// Sets (Held) or clears State in every table manager: the database-wide
// ranges cover every table's range.
void MarkEveryTable(const TVDBDatabaseLockManager& Manager, TVDBLockState State, bool Held) {
  for (Integer i = 0; i < Manager.TableCount(); ++i) {
    TVDBLockStates& states = Manager.TableLockManager(i)->FLockStates;
    if (Held) {
      states |= State;
    } else {
      ClearLockState(states, State);
    }
  }
}

// A database-wide lock: Length bytes at Base within Timeout (10229 when they
// cannot be had); afterwards Held is set and every table manager has State.
void LockDatabaseRange(TVDBDatabaseLockManager& Manager, Int64 Base, Int64 Length, Word Timeout,
                       TVDBLockState State, bool& Held) {
  if (!Manager.LockRange(Base, Length, Timeout)) Manager.RaiseLockError(10229);
  Held = true;
  MarkEveryTable(Manager, State, true);
}

// Releases a database-wide lock (10230 when that fails); afterwards Held and
// every table manager's State are cleared.
void UnlockDatabaseRange(TVDBDatabaseLockManager& Manager, Int64 Base, Int64 Length, TVDBLockState State,
                         bool& Held) {
  if (!Manager.UnlockRange(Base, Length)) Manager.RaiseLockError(10230);
  Held = false;
  MarkEveryTable(Manager, State, false);
}

// Where the lock file's own range, the database transaction range and the
// database transaction write range start: each lies just below its lock byte.
Int64 FileLockBase(const TVDBEngineManager& Engine) {
  return Engine.FFileLockByte - Engine.FFileLockRange;
}
Int64 TransRangeBase(const TVDBEngineManager& Engine) {
  return Engine.FTransLockByte - Engine.FTransLockRange;
}
Int64 TransWriteRangeBase(const TVDBEngineManager& Engine) {
  return Engine.FWriteLockByte - Engine.FTransWriteLockRange;
}

}  // namespace

// --- TVDBTableLockManager ----------------------------------------------------

TVDBTableLockManager::TVDBTableLockManager(TVDBDatabaseLockManager* LockManager, Integer TableID,
                                           const AnsiString& TableName)
    : FLockManager(LockManager), FTableID(TableID), FTableName(TableName) {}

Int64 TVDBTableLockManager::ReadLockBase() const {
  const TVDBEngineManager& engine = GetEngineManager();
  return engine.FReadLockByte - Int64(FTableID) * engine.FReadLockRange;
}

Int64 TVDBTableLockManager::WriteLockOffset() const {
  const TVDBEngineManager& engine = GetEngineManager();
  return engine.FWriteLockByte - Int64(FTableID) * engine.FWriteLockRange;
}

Int64 TVDBTableLockManager::TransLockOffset() const {
  return GetEngineManager().FTransLockByte - FTableID;
}

void TVDBTableLockManager::RaiseTableError(Word ErrorCode) const {
  FLockManager->RaiseLockError(ErrorCode, FTableName);
}

void TVDBTableLockManager::RaiseDatabaseError(Word ErrorCode) const {
  FLockManager->RaiseLockError(ErrorCode);
}

bool TVDBTableLockManager::ReadLock() {
  if ((FLockStates & (lsReadLocked | lsWriteLocked | lsTransLocked)) != 0) return false;
  const TVDBEngineManager& engine = GetEngineManager();
  Word slot = 0;
  if (!FLockManager->LockRandomByte(ReadLockBase(), engine.FReadLockRange, engine.FReadLockTimeout, slot)) {
    RaiseTableError(10225);
  }
  FReadLockSlot = slot;
  FLockStates |= lsReadLocked;
  return true;
}

void TVDBTableLockManager::ReadUnlock() {
  if ((FLockStates & lsReadLocked) == 0) return;
  if (!FLockManager->UnlockRandomByte(ReadLockBase(), FReadLockSlot)) RaiseTableError(10226);
  ClearLockState(FLockStates, lsReadLocked);
}

bool TVDBTableLockManager::WriteLock(bool TransLock) {
  if ((FLockStates & lsWriteLocked) != 0) return false;
  const TVDBEngineManager& engine = GetEngineManager();
  bool tookTransLock = false;
  if (TransLock && (FLockStates & lsTransLocked) == 0) {
    if (!FLockManager->LockRange(TransLockOffset(), 1, engine.FWriteLockTimeout)) RaiseTableError(10227);
    FLockStates |= lsTransLocked;
    tookTransLock = true;
  }
  if (FLockManager->LockRange(WriteLockOffset(), engine.FWriteLockRange, engine.FWriteLockTimeout)) {
    FLockStates |= lsWriteLocked;
    return tookTransLock;
  }
  // Only the transaction byte taken here is given back: one held before
  // belongs to a transaction that is still running.
  if (tookTransLock) {
    FLockManager->UnlockRange(TransLockOffset(), 1);
    ClearLockState(FLockStates, lsTransLocked);
  }
  RaiseTableError(10227);
}

void TVDBTableLockManager::WriteUnlock(bool TransUnlock) {
  if ((FLockStates & lsWriteLocked) == 0) return;
  if (!FLockManager->UnlockRange(WriteLockOffset(), GetEngineManager().FWriteLockRange)) {
    RaiseTableError(10228);
  }
  ClearLockState(FLockStates, lsWriteLocked);
  if (TransUnlock && (FLockStates & lsTransLocked) != 0) {
    if (!FLockManager->UnlockRange(TransLockOffset(), 1)) RaiseTableError(10228);
    ClearLockState(FLockStates, lsTransLocked);
  }
}

bool TVDBTableLockManager::TransLock() {
  if ((FLockStates & lsTransLocked) != 0) return false;
  if (!FLockManager->LockRange(TransLockOffset(), 1, GetEngineManager().FTransLockTimeout)) {
    RaiseDatabaseError(10229);
  }
  FLockStates |= lsTransLocked;
  return true;
}

void TVDBTableLockManager::TransUnlock() {
  if ((FLockStates & lsTransLocked) == 0) return;
  if (!FLockManager->UnlockRange(TransLockOffset(), 1)) RaiseDatabaseError(10230);
  ClearLockState(FLockStates, lsTransLocked);
}

std::size_t TVDBTableLockManager::Read(TVDBConstByteSpan Buffer, std::size_t Offset) {
  if (!FitsInBuffer(Buffer.size(), Offset, 1)) return 0;
  const std::size_t length = Buffer[Offset];
  if (!FitsInBuffer(Buffer.size(), Offset + 1, length)) return 0;
  FTableName.assign(reinterpret_cast<const char*>(Buffer.data() + Offset + 1), length);
  return 1 + length;
}

std::size_t TVDBTableLockManager::EntrySize() const {
  return 1 + std::min<std::size_t>(FTableName.size(), MaxLockFileNameLength);
}

std::size_t TVDBTableLockManager::Write(TVDBByteSpan Buffer, std::size_t Offset) const {
  const std::size_t length = EntrySize() - 1;
  CheckByteRange(Buffer.size(), Offset, 1 + length);
  PutByte(Buffer, Offset, static_cast<Byte>(length));
  if (length > 0) PutBytes(Buffer, Offset + 1, FTableName.data(), length);
  return 1 + length;
}

void TVDBTableLockManager::ReleaseAllLocks() noexcept {
  try {
    const TVDBEngineManager& engine = GetEngineManager();
    if ((FLockStates & lsReadLocked) != 0) FLockManager->UnlockRandomByte(ReadLockBase(), FReadLockSlot);
    if ((FLockStates & lsWriteLocked) != 0)
      FLockManager->UnlockRange(WriteLockOffset(), engine.FWriteLockRange);
    if ((FLockStates & lsTransLocked) != 0) FLockManager->UnlockRange(TransLockOffset(), 1);
  } catch (...) {
  }
  FLockStates = 0;
}

// --- TVDBDatabaseLockManager -------------------------------------------------

TVDBDatabaseLockManager::TVDBDatabaseLockManager(TVDBLockManagerOwner* Owner)
    : FDatabaseManager(Owner),
      FLockFile(std::make_unique<TVDBEngineFile>(nullptr)),
      FTableLockManagers(std::make_unique<TVDBObjectList>(true)) {}

TVDBDatabaseLockManager::~TVDBDatabaseLockManager() {
  // Locks still held belong to this manager's open file: give them back so
  // that other users of the shared file in this process are not blocked by
  // ranges nobody owns any more. The database-wide ranges go first; they
  // start where the last table's ranges start.
  try {
    const TVDBEngineManager& engine = GetEngineManager();
    if (FDatabaseTransWriteLocked) {
      UnlockRange(TransWriteRangeBase(engine), engine.FTransWriteLockRange);
      MarkEveryTable(*this, lsWriteLocked, false);
    }
    if (FDatabaseTransLocked) {
      UnlockRange(TransRangeBase(engine), engine.FTransLockRange);
      MarkEveryTable(*this, lsTransLocked, false);
    }
  } catch (...) {
  }
  for (Integer i = 0; i < TableCount(); ++i) TableLockManager(i)->ReleaseAllLocks();
  FTableLockManagers->Clear();
  try {
    FLockFile->CloseFile();
  } catch (...) {
  }
}

void TVDBDatabaseLockManager::RaiseLockError(Word ErrorCode, const AnsiString& TableName) const {
  GetEngineManager().RaiseError(
      ErrorCode, {.DatabaseName = FDatabaseManager->ProperDatabaseName(), .TableName = TableName});
}

void TVDBDatabaseLockManager::RaiseCorruptList() const {
  GetEngineManager().RaiseError(
      9217, {.DatabaseName = FDatabaseManager->ProperDatabaseName(), .TableName = FLockFile->FileName()});
}

// --- Lock primitives ---------------------------------------------------------

bool TVDBDatabaseLockManager::LockRange(Int64 Offset, Int64 Length, Word Timeout) {
  if (FReadOnly) return true;
  if (Timeout == 0 || !FLockFile->IsOpen()) return false;
  const Int64 start = TickCount();
  const Int64 limit = Int64(Timeout) * 1000;
  for (Integer attempt = 0;; attempt = std::min(attempt + 1, kMaxBackOffAttempt)) {
    SetOSLastError(0);
    if (FLockFile->LockRegion(Offset, Length, true)) return true;
    if (OSLastError() == OSErrorLockReadOnly) return false;
    BackOffSleep(attempt);
    if (ElapsedTicks(start, TickCount()) >= limit) return false;
  }
}

bool TVDBDatabaseLockManager::UnlockRange(Int64 Offset, Int64 Length) {
  if (FReadOnly) return true;
  TVDBFile* file = FLockFile->BaseFile();
  if (file == nullptr) return false;
  // A file unlock removes whatever range starts at the offset. The last
  // table's transaction byte and write range start where the database-wide
  // ranges start, so the held range must also have the expected length:
  // releasing one never releases the other.
  TVDBCriticalSectionGuard section(file->FLockSection);
  Integer index = 0;
  if (!file->FindLock(Offset, index) || file->LockEntry(index).Length != Length) return false;
  return FLockFile->LockRegion(Offset, Length, false);
}

bool TVDBDatabaseLockManager::LockRandomByte(Int64 Base, Int64 Range, Word Timeout, Word& Slot) {
  if (FReadOnly) return true;
  if (Timeout == 0 || !FLockFile->IsOpen()) return false;
  TVDBEngineManager& engine = GetEngineManager();
  const auto range = static_cast<Integer>(std::clamp<Int64>(Range, 1, 0xFFFF));
  const Int64 start = TickCount();
  const Int64 limit = Int64(Timeout) * 1000;
  for (Integer attempt = 0;; attempt = std::min(attempt + 1, kMaxBackOffAttempt)) {
    const auto slot = static_cast<Word>(std::max(1, engine.Random(range)));
    SetOSLastError(0);
    if (FLockFile->LockRegion(Base + slot - 1, 1, true)) {
      Slot = slot;
      return true;
    }
    if (OSLastError() == OSErrorLockReadOnly) return false;
    BackOffSleep(attempt);
    if (ElapsedTicks(start, TickCount()) >= limit) return false;
  }
}

bool TVDBDatabaseLockManager::UnlockRandomByte(Int64 Base, Word Slot) {
  return UnlockRange(Base + Slot - 1, 1);
}

// --- Lock file locks ---------------------------------------------------------

void TVDBDatabaseLockManager::ReadLockLockFile() {
  const TVDBEngineManager& engine = GetEngineManager();
  Word slot = 0;
  if (!LockRandomByte(FileLockBase(engine), engine.FFileLockRange, LockFileLockTimeout, slot)) {
    RaiseLockError(10221);
  }
  FLockSlot = slot;
}

void TVDBDatabaseLockManager::ReadUnlockLockFile() {
  if (!UnlockRandomByte(FileLockBase(GetEngineManager()), FLockSlot)) RaiseLockError(10222);
}

void TVDBDatabaseLockManager::WriteLockLockFile() {
  const TVDBEngineManager& engine = GetEngineManager();
  if (!LockRange(FileLockBase(engine), engine.FFileLockRange, LockFileLockTimeout)) RaiseLockError(10223);
}

void TVDBDatabaseLockManager::WriteUnlockLockFile() {
  const TVDBEngineManager& engine = GetEngineManager();
  if (!UnlockRange(FileLockBase(engine), engine.FFileLockRange)) RaiseLockError(10224);
}

// --- Database-wide transaction locks -----------------------------------------

void TVDBDatabaseLockManager::TransLockDatabase() {
  const TVDBEngineManager& engine = GetEngineManager();
  LockDatabaseRange(*this, TransRangeBase(engine), engine.FTransLockRange, engine.FTransLockTimeout,
                    lsTransLocked, FDatabaseTransLocked);
}

void TVDBDatabaseLockManager::TransUnlockDatabase() {
  const TVDBEngineManager& engine = GetEngineManager();
  UnlockDatabaseRange(*this, TransRangeBase(engine), engine.FTransLockRange, lsTransLocked,
                      FDatabaseTransLocked);
}

void TVDBDatabaseLockManager::TransWriteLockDatabase() {
  const TVDBEngineManager& engine = GetEngineManager();
  LockDatabaseRange(*this, TransWriteRangeBase(engine), engine.FTransWriteLockRange, engine.FWriteLockTimeout,
                    lsWriteLocked, FDatabaseTransWriteLocked);
}

void TVDBDatabaseLockManager::TransWriteUnlockDatabase() {
  const TVDBEngineManager& engine = GetEngineManager();
  UnlockDatabaseRange(*this, TransWriteRangeBase(engine), engine.FTransWriteLockRange, lsWriteLocked,
                      FDatabaseTransWriteLocked);
}

// --- Tables ------------------------------------------------------------------

Integer TVDBDatabaseLockManager::FindTable(const AnsiString& TableName) const {
  for (Integer i = 0; i < TableCount(); ++i) {
    if (CompareTextAnsi(TableLockManager(i)->FTableName, TableName) == 0) return i;
  }
  return -1;
}

void TVDBDatabaseLockManager::CheckTableLimit() const {
  if (TableCount() >= MaxLockFileTables) RaiseLockError(9480);
}

TVDBTableLockManager* TVDBDatabaseLockManager::AddTable(const AnsiString& TableName) {
  WriteLockLockFile();
  return WithUnlock(
      [&]() -> TVDBTableLockManager* {
        ReadTableList();
        const Integer index = FindTable(TableName);
        if (index >= 0) return TableLockManager(index);
        CheckTableLimit();
        auto manager = std::make_unique<TVDBTableLockManager>(this, TableCount() + 1, TableName);
        TVDBTableLockManager* result = manager.get();
        FTableLockManagers->Add(manager.release());
        try {
          WriteTableList();
        } catch (...) {
          // Not on disk: another process may hand out the same id, so the
          // entry must not stay in this process's list either.
          FTableLockManagers->Delete(TableCount() - 1);
          throw;
        }
        return result;
      },
      [&] { WriteUnlockLockFile(); });
}

void TVDBDatabaseLockManager::BuildTableList() {
  FTableLockManagers->Clear();
  vdb::platform::TStringList names;
  FDatabaseManager->ListTableNames(names, false);
  // Tables beyond the limit get no id here; opening one raises 9480 then.
  const Integer count = std::min(names.Count(), MaxLockFileTables);
  for (Integer i = 0; i < count; ++i) {
    FTableLockManagers->Add(new TVDBTableLockManager(this, i + 1, names.Strings(i)));
  }
}

void TVDBDatabaseLockManager::ReadTableList() {
  if (FReadOnly) return;
  if (LoadTableList() != TListState::Sound) RaiseCorruptList();
}

TVDBDatabaseLockManager::TListState TVDBDatabaseLockManager::LoadTableList() {
  TVDBEngineFileGuard section(*FLockFile);
  const Int64 fileSize = FLockFile->GetSize();
  if (fileSize == 0) return TListState::Empty;
  if (fileSize < LockFileHeaderSize) return TListState::Damaged;
  Byte header[LockFileHeaderSize] = {};
  FLockFile->Seek(0, soFromBeginning);
  FLockFile->Read(header, LockFileHeaderSize, false);
  const Integer updateCount = GetInteger(header, 0);
  if (FListKnown && updateCount == FUpdateCount) return TListState::Sound;

  // Every number of the list is checked before it is used: the size must fit
  // the file and the largest list there can be, and each entry must lie
  // inside the list.
  const Integer size = GetInteger(header, 4);
  if (size < 4 || Int64(size) - 4 > fileSize - LockFileHeaderSize || Int64(size) - 4 > kMaxListSize) {
    return TListState::Damaged;
  }
  const auto length = static_cast<std::size_t>(size - 4);
  FLockFileBuffer.assign(length, 0);
  if (length > 0) FLockFile->Read(FLockFileBuffer.data(), static_cast<Integer>(length), false);
  const TVDBConstByteSpan entries(FLockFileBuffer.data(), length);

  // The whole list is checked before any manager is created, so that a
  // corrupt list changes nothing.
  Integer entryCount = 0;
  for (std::size_t position = 0; position < length; ++entryCount) {
    const std::size_t nameLength = entries[position];
    if (entryCount >= MaxLockFileTables || !FitsInBuffer(length, position + 1, nameLength))
      return TListState::Damaged;
    position += 1 + nameLength;
  }
  std::size_t position = 0;
  for (Integer id = 1; id <= entryCount; ++id) {
    if (TableCount() < id) {
      auto manager = std::make_unique<TVDBTableLockManager>(this, id, AnsiString());
      manager->Read(entries, position);
      FTableLockManagers->Add(manager.release());
    }
    position += 1 + std::size_t(entries[position]);
  }
  FUpdateCount = updateCount;
  FListKnown = true;
  return TListState::Sound;
}

void TVDBDatabaseLockManager::RebuildDamagedList() {
  // Other users may have numbered their tables from the damaged list, so it
  // is rebuilt only by its sole user: no other database manager of this
  // process shares the file, and the share lock can be had exclusively at
  // once. The exclusive moment is kept short: straight back to shared, then
  // the list is rebuilt under the write lock the caller holds.
  TVDBFile* file = FLockFile->BaseFile();
  if (file == nullptr || file->UseCount() != 1) RaiseCorruptList();
  if (!file->ConvertShareLock(true)) {
    // The failed conversion dropped the shared lock: take it again, or let
    // the file go rather than stay open without it.
    if (!file->ConvertShareLock(false)) {
      try {
        FLockFile->CloseFile();
      } catch (...) {
      }
    }
    RaiseCorruptList();
  }
  if (!file->ConvertShareLock(false)) {
    try {
      FLockFile->CloseFile();
    } catch (...) {
    }
    RaiseCorruptList();
  }
  FUpdateCount = 0;
  FListKnown = false;
  BuildTableList();
  WriteTableList();
  // Nothing of the damaged contents stays behind the list.
  TVDBEngineFileGuard section(*FLockFile);
  FLockFile->Write(nullptr, 0);
}

void TVDBDatabaseLockManager::WriteTableList() {
  if (FReadOnly) return;
  TVDBEngineFileGuard section(*FLockFile);
  std::size_t total = LockFileHeaderSize;
  for (Integer i = 0; i < TableCount(); ++i) total += TableLockManager(i)->EntrySize();
  FLockFileBuffer.assign(total, 0);
  const TVDBByteSpan buffer(FLockFileBuffer);
  const Integer oldCount = FUpdateCount;
  const Integer newCount = FUpdateCount >= kMaxInteger ? 1 : FUpdateCount + 1;
  PutInteger(buffer, 0, newCount);
  PutInteger(buffer, 4, static_cast<Integer>(total - 4));
  std::size_t position = LockFileHeaderSize;
  for (Integer i = 0; i < TableCount(); ++i) position += TableLockManager(i)->Write(buffer, position);
  try {
    FUpdateCount = newCount;
    FLockFile->Seek(0, soFromBeginning);
    FLockFile->Write(FLockFileBuffer.data(), static_cast<Integer>(total));
    FLockFile->Flush();
  } catch (...) {
    // What reached the file is unknown: read it anew next time.
    FUpdateCount = oldCount;
    FListKnown = false;
    throw;
  }
  FListKnown = true;
}

// --- Opening -----------------------------------------------------------------

TVDBDatabaseLockManager::TCreateResult TVDBDatabaseLockManager::CreateLockFile() {
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString& name = FLockFile->FileName();
  if (FLockFile->InMemory()) {
    std::lock_guard<std::mutex> section(gMemoryLockFileSection);
    if (FileExists(engine, name, true, true)) return TCreateResult::Exists;
    TVDBEngineFile file(nullptr);
    file.SetFileName(name);
    file.SetInMemory(true);
    file.SetHidden(true);
    try {
      file.CreateFile();
      file.CloseFile();
    } catch (const std::exception&) {
      return TCreateResult::Failed;
    }
    return TCreateResult::Created;
  }
  // Never truncate: a lock file that exists (perhaps made by another process
  // a moment ago) is opened as it is. Creation and the test for an existing
  // file are one step, and processes that find the new file open it at
  // once.
  AnsiString path;
  if (OSResolveFileName(name, path)) return TCreateResult::Exists;
  const Integer handle = OSCreateNewFile(path, 0666, false);
  if (handle < 0) {
    const Integer error = OSLastError();
    if (error == EEXIST) return TCreateResult::Exists;
    return IsRefusal(error) ? TCreateResult::Refused : TCreateResult::Failed;
  }
  // Every user of the database opens the lock file for writing: a new one
  // takes the group of the database folder and the folder's read and write
  // permission bits, so that those who share the folder share the file.
  const AnsiString folder = ExcludeTrailingDelimiter(FDatabaseManager->Directory());
  const bool shared = OSTakeGroupAndMode(handle, folder.empty() ? AnsiString(".") : folder, 0666);
  const Integer error = OSLastError();
  OSCloseFile(handle);
  if (!shared) {
    SetOSLastError(error);
    return TCreateResult::Failed;
  }
  return TCreateResult::Created;
}

bool TVDBDatabaseLockManager::OpenLockFile() {
  FLockFile->SetExclusive(false);
  FLockFile->SetReadOnly(false);
  try {
    FLockFile->OpenFile();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TVDBDatabaseLockManager::Open() {
  TVDBEngineManager& engine = GetEngineManager();
  const bool inMemory = FDatabaseManager->InMemory();
  FLockFile->SetFileName(FDatabaseManager->Directory() + engine.FLockFileName);
  FLockFile->SetInMemory(inMemory);
  FLockFile->SetHidden(true);

  // Create and open, retrying passing failures within the budget. A lock
  // file that cannot be made here at all, or not opened in time, makes the
  // database read-only.
  const Int64 budget = inMemory ? MemoryLockFileOpenBudget : DiskLockFileOpenBudget;
  const Int64 start = TickCount();
  bool opened = false;
  for (Integer attempt = 0;; attempt = std::min(attempt + 1, kMaxBackOffAttempt)) {
    const TCreateResult created = CreateLockFile();
    if (created == TCreateResult::Refused) break;
    if (created != TCreateResult::Failed && OpenLockFile()) {
      opened = true;
      break;
    }
    if (ElapsedTicks(start, TickCount()) >= budget) break;
    BackOffSleep(attempt);
  }
  if (!opened) {
    FReadOnly = true;
    return;
  }
  // A lock file that can only be read: no locks, no list.
  FReadOnly = FLockFile->ReadOnly();
  if (FReadOnly) return;

  // A sound list is read under the read lock. Anything else is looked at
  // again under the write lock: an empty file (its creator has not written
  // it yet, or died first) is initialised by whoever gets the lock first; a
  // file of 1 to 7 bytes or a list that fails its checks is damage.
  if (FLockFile->GetSize() >= LockFileHeaderSize) {
    ReadLockLockFile();
    const TListState state = WithUnlock([&] { return LoadTableList(); }, [&] { ReadUnlockLockFile(); });
    if (state == TListState::Sound) return;
  }
  WriteLockLockFile();
  WithUnlock(
      [&] {
        switch (LoadTableList()) {
          case TListState::Sound:
            break;
          case TListState::Empty:
            FUpdateCount = 0;
            BuildTableList();
            WriteTableList();
            break;
          case TListState::Damaged:
            RebuildDamagedList();
            break;
        }
      },
      [&] { WriteUnlockLockFile(); });
}

}  // namespace vdb::core
