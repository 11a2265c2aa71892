// The table manager's locks, change detection and transactions.
//
// Lock order across processes: the transaction lock (the database's, or the
// table's own in ascending table id), then the table's read or write lock in
// the lock file, then the record, table and semaphore bytes in the data file;
// released in reverse order.

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/core/vdb_table_manager.h"

#include <exception>

namespace vdb::core {

namespace {

bool AnyBitSet(const TVDBSparseBitmap& Bitmap) {
  Integer value = 0;
  return Bitmap.NextBitSet(value);
}

}  // namespace

template <class TTry, class TFailure, class TRetry>
bool TVDBTableManager::RetryLock(TTry TryLock, TFailure OnFailure, TRetry OnRetry) {
  const TVDBSessionManager* session = FDatabaseManager->SessionManager();
  const Integer retries = session != nullptr ? session->LockRetries() : 0;
  const Integer wait = session != nullptr ? session->LockWait() : 0;
  Integer failures = 0;
  for (;;) {
    SetOSLastError(0);
    if (TryLock()) break;
    OnFailure();
    // A lock through a file opened read-only never succeeds: no waiting.
    if (OSLastError() == OSErrorLockReadOnly) return false;
    ++failures;
    if (failures > retries) return false;
    OSSleep(wait);
    OnRetry();
  }
  return true;
}

void TVDBTableManager::GrowRecordLockBitmaps(Integer RecordNum) {
  if (FRecordLocks->BitCount() < RecordNum) FRecordLocks->SetBitCount(RecordNum);
  if (FTransactionRecordLocks->BitCount() < RecordNum) FTransactionRecordLocks->SetBitCount(RecordNum);
}

bool TVDBTableManager::CheckForRecordLock(Integer RecordNum) const {
  return FRecordLocks->BitSet(RecordNum);
}

bool TVDBTableManager::CheckForTransactionRecordLock(Integer RecordNum) const {
  return FTransactionRecordLocks->BitSet(RecordNum);
}

bool TVDBTableManager::RecordIsLocked(Integer RecordNum) const {
  return RecordNum != 0 && CheckForRecordLock(RecordNum);
}

// --- Change detection ----------------------------------------------------------------

bool TVDBTableManager::PerformChangeDetection() {
  // Every flush that writes the index or BLOB header writes the data header
  // too, so its stamp alone tells whether another user changed the table.
  if (!FDataFile->CheckForChanges()) return false;
  // Every file drops its buffers and re-reads its header even when an
  // earlier one fails, so that no stale block survives; the first failure is
  // raised afterwards.
  std::exception_ptr failure;
  auto step = [&failure](auto&& action) {
    try {
      action();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  step([&] { FDataFile->FreeBuffers(true); });
  if (FIndexFile->IsOpen()) {
    step([&] { FIndexFile->ReadHeader(); });
    step([&] { FIndexFile->FreeBuffers(true); });
  }
  if (HasBlobFields() && FBlobFile->IsOpen()) {
    step([&] { FBlobFile->ReadHeader(); });
    step([&] { FBlobFile->FreeBuffers(true); });
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

// --- Lock-file read and write locks ----------------------------------------------------

bool TVDBTableManager::ReadLockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return false;
  if (!FTableManagerLocks->ReadLock()) return false;
  return PerformChangeDetection();
}

void TVDBTableManager::ReadUnlockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return;
  FTableManagerLocks->ReadUnlock();
}

bool TVDBTableManager::WriteLockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return false;
  // Outside a transaction the transaction byte keeps every other user's
  // transaction off the table while this one writes.
  if (!FTableManagerLocks->WriteLock(!FInTransaction)) return false;
  return PerformChangeDetection();
}

void TVDBTableManager::WriteUnlockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return;
  FTableManagerLocks->WriteUnlock(!FInTransaction);
}

// --- Record locks ------------------------------------------------------------------------

bool TVDBTableManager::LockRecord(Integer RecordToLock) {
  // The table lock covers every record.
  if (FTableLock || FTransactionTableLock) return false;
  if (RecordToLock == 0 || CheckForRecordLock(RecordToLock)) RaiseTableError(10258);
  bool result = false;
  // A record unlocked inside the running transaction still has its OS lock;
  // one appended by it is covered by the lock of the unseen records.
  if (!CheckForTransactionRecordLock(RecordToLock) && !UnseenLockCovers(RecordToLock)) {
    if (!StrictChangeDetection()) result = ReadLockTable();
    // The read lock is given up while waiting, so that the holder of the
    // record can write and let it go.
    const bool locked = RetryLock([&] { return FDataFile->LockRecord(RecordToLock); },
                                  [&] { ReadUnlockTable(); },
                                  [&] {
                                    const bool changed = ReadLockTable();
                                    result = result || changed;
                                  });
    if (!locked) RaiseTableError(10258);
  }
  GrowRecordLockBitmaps(RecordToLock);
  FRecordLocks->SetBit(RecordToLock);
  FTransactionRecordLocks->ClearBit(RecordToLock, true);
  // A read lock taken here stays: the cursor's read that asked for the record
  // lock releases it.
  return result;
}

void TVDBTableManager::UnlockRecord(Integer RecordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  if (RecordToUnlock == 0 ||
      (!CheckForRecordLock(RecordToUnlock) && !CheckForTransactionRecordLock(RecordToUnlock))) {
    RaiseTableError(10242);
  }
  if (FInTransaction) {
    // Kept until the transaction ends: no other user may see the record
    // unlocked before the change is committed or rolled back.
    FTransactionRecordLocks->SetBit(RecordToUnlock);
  } else {
    const bool unseen = FUnseenLockStart != 0 && RecordToUnlock >= FUnseenLockStart;
    if (!unseen && !FDataFile->UnlockRecord(RecordToUnlock)) RaiseTableError(10242);
    FTransactionRecordLocks->ClearBit(RecordToUnlock, true);
    FRecordLocks->ClearBit(RecordToUnlock, true);
    if (unseen) ReleaseUnseenLock();
    return;
  }
  FRecordLocks->ClearBit(RecordToUnlock, true);
}

bool TVDBTableManager::UnseenLockCovers(Integer RecordNum) {
  if (FUnseenLockStart != 0) return RecordNum >= FUnseenLockStart;
  // Only a transaction that holds the table's transaction byte keeps every
  // other writer off the table; outside it a record past the end may be
  // another user's next append.
  if (!FInTransaction || FUnseenLockRefused || FTableManagerLocks == nullptr ||
      !FTableManagerLocks->IsTransLocked() || RecordNum <= FTransactionEnd) {
    return false;
  }
  // Another user's lock in the range (of a record it cannot see): each
  // record is locked on its own, as always.
  if (!FDataFile->LockRecordsFrom(FTransactionEnd + 1)) {
    FUnseenLockRefused = true;
    return false;
  }
  FUnseenLockStart = FTransactionEnd + 1;
  return true;
}

void TVDBTableManager::ReleaseUnseenLock() {
  if (FUnseenLockStart == 0) return;
  // A lock still held in the range (an edit begun in the transaction and
  // kept past its end) keeps the whole range locked until it goes.
  for (const TVDBSparseBitmap* locks : {FRecordLocks.get(), FTransactionRecordLocks.get()}) {
    Integer held = FUnseenLockStart - 1;
    if (locks->NextBitSet(held)) return;
  }
  const Integer start = FUnseenLockStart;
  FUnseenLockStart = 0;
  if (!FDataFile->UnlockRecordsFrom(start)) RaiseTableError(10242);
}

// --- Table lock ----------------------------------------------------------------------------

bool TVDBTableManager::LockTable() {
  if (FTableLock || AnyBitSet(*FRecordLocks) || AnyBitSet(*FTransactionRecordLocks)) RaiseTableError(10241);
  bool result = false;
  if (!FTransactionTableLock) {
    if (!RetryLock([&] { return FDataFile->LockTable(); }, [] {}, [] {})) RaiseTableError(10241);
    // Change detection already ran when a lock-file lock of the table was
    // taken; without a lock-file entry (exclusive) nobody else writes.
    if (FTableManagerLocks != nullptr && FTableManagerLocks->LockStates() == 0) {
      result = PerformChangeDetection();
    }
  }
  FTableLock = true;
  return result;
}

void TVDBTableManager::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseTableError(10242);
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (!FDataFile->UnlockTable()) RaiseTableError(10242);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

void TVDBTableManager::UnlockAll(bool TransactionLocks) {
  TVDBSparseBitmap& records = TransactionLocks ? *FTransactionRecordLocks : *FRecordLocks;
  Integer value = 0;
  while (records.NextBitSet(value)) UnlockRecord(value);
  if (TransactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

// --- Semaphores ------------------------------------------------------------------------------

bool TVDBTableManager::LockSemaphore(Integer SemaphoreToLock) {
  if (SemaphoreToLock < 1 || SemaphoreToLock > GetEngineManager().FSemaphoreLockRange) return false;
  if (!RetryLock([&] { return FDataFile->LockSemaphore(SemaphoreToLock); }, [] {}, [] {})) return false;
  FSemaphoreLocks->SetBit(SemaphoreToLock);
  return true;
}

bool TVDBTableManager::UnlockSemaphore(Integer SemaphoreToUnlock) {
  if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > GetEngineManager().FSemaphoreLockRange) return false;
  if (!FDataFile->UnlockSemaphore(SemaphoreToUnlock)) return false;
  FSemaphoreLocks->ClearBit(SemaphoreToUnlock, true);
  return true;
}

void TVDBTableManager::UnlockAllSemaphores() {
  Integer value = 0;
  while (FSemaphoreLocks->NextBitSet(value)) {
    // A semaphore the OS refuses to release is forgotten all the same, so
    // that the walk ends.
    if (!UnlockSemaphore(value)) FSemaphoreLocks->ClearBit(value, true);
  }
}

// --- Transactions ------------------------------------------------------------------------------

void TVDBTableManager::StartTransaction() {
  if (FReadOnly || FInTransaction) return;
  // The transaction starts from clean caches.
  if (FExclusive) FlushBuffers(false, false, false, false, false);
  if (FDatabaseManager->RestrictedTransaction()) {
    if (FTableManagerLocks != nullptr && FTableManagerLocks->TransLock()) PerformChangeDetection();
  } else if (FTableManagerLocks != nullptr) {
    // The database manager holds the database's transaction lock, which
    // covers this table's transaction byte.
    FTableManagerLocks->FLockStates |= lsTransLocked;
    PerformChangeDetection();
  }
  FTransactionEnd = PhysicalRecordsUsed();
  FUnseenLockRefused = false;
  FInTransaction = true;
}

void TVDBTableManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  // In a restricted transaction the buffers are written under the table's
  // write lock, without the transaction byte, which the transaction holds.
  // In an unrestricted one the database manager holds the database's
  // transaction write lock around the commits.
  TVDBTableLockManager* locks = FDatabaseManager->RestrictedTransaction() ? FTableManagerLocks : nullptr;
  bool tookWriteLock = false;
  const auto takeWriteLock = [&] {
    if (locks != nullptr && !locks->IsWriteLocked()) {
      locks->WriteLock(false);
      tookWriteLock = true;
    }
  };
  const auto releaseWriteLock = [&] {
    if (tookWriteLock) {
      tookWriteLock = false;
      locks->WriteUnlock(false);
    }
  };

  if (ReleaseLocks) {
    try {
      takeWriteLock();
    } catch (...) {
      FInTransaction = true;
      throw;
    }
    try {
      TFlagScope committing(FCommitting);
      FlushBuffers(true, false, false, false, ForceFlush);
    } catch (...) {
      try {
        releaseWriteLock();
        if (locks != nullptr) locks->TransUnlock();
      } catch (...) {
      }
      throw;
    }
    releaseWriteLock();
    if (locks != nullptr) locks->TransUnlock();
  } else {
    // The changes so far are written; the transaction goes on with its
    // locks.
    try {
      takeWriteLock();
      try {
        TFlagScope committing(FCommitting);
        FlushBuffers(false, false, false, false, ForceFlush);
      } catch (...) {
        try {
          releaseWriteLock();
        } catch (...) {
        }
        throw;
      }
      releaseWriteLock();
    } catch (...) {
      FInTransaction = true;
      throw;
    }
    FInTransaction = true;
  }
  // With ReleaseLocks this releases every lock the transaction kept; without,
  // the transaction is running again and they stay kept (the records it
  // appended are now seen by others, but covered by the same lock until the
  // transaction ends).
  UnlockAll(true);
  if (ReleaseLocks) ReleaseUnseenLock();
}

void TVDBTableManager::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  // Nothing of the transaction reached the files: dropping the buffers and
  // reading the headers again undoes it all.
  FreeBuffers(true, true, false);
  UnlockAll(true);
  ReleaseUnseenLock();
  if (FDatabaseManager->RestrictedTransaction() && FTableManagerLocks != nullptr) {
    FTableManagerLocks->TransUnlock();
  }
}

}  // namespace vdb::core
