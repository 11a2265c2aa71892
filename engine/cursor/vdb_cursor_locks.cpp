// The cursor's side of locking: the read check that begins every read, and
// the record, table, read/write and semaphore lock wrappers over the table
// manager's locks.
//
// Exclusive and read-only-marked cursors take no record, table, read or
// write lock (semaphores excepted). Whenever a lock reveals that the table
// changed, the cursor brings its view up to date before the caller goes on.
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

bool StrictChangeDetection(const TVDBDatabaseManager* Database) {
  const TVDBSessionManager* session = Database->SessionManager();
  return session != nullptr && session->StrictChangeDetection();
}

}  // namespace

TVDBCursor::ReadCheckScope::ReadCheckScope(TVDBCursor& Cursor, bool Begin) : FCursor(Cursor) {
  if (!Begin) return;
  try {
    FCursor.BeginReadCheck();
  } catch (...) {
    FCursor.ReadUnlockTable();
    throw;
  }
}

TVDBCursor::ReadCheckScope::~ReadCheckScope() {
  try {
    FCursor.ReadUnlockTable();
  } catch (...) {
  }
}

void TVDBCursor::BeginReadCheck() {
  if (StrictChangeDetection(FDatabaseManager))
    ReadLockTable();
  else
    DetectChanges();
}

bool TVDBCursor::LocksSkipped() const { return FExclusive || FMarkedReadOnly; }

void TVDBCursor::RefreshAfterLock(bool Changed) {
  if (!Changed && !PerformChangeDetection()) return;
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVDBCursor::LockRecord(Integer RecordToLock) {
  if (LocksSkipped()) return;
  if (RecordToLock == 0) RecordToLock = GetPhysicalRecordNumber();
  const bool changed = Table().LockRecord(RecordToLock);
  if (!FSuppressTriggers)
    GetEngineManager().RecordLockTrigger(0, FDatabaseManager->SessionManager(), FDatabaseManager, this,
                                         RecordToLock);
  RefreshAfterLock(changed);
}

void TVDBCursor::UnlockRecord(Integer RecordToUnlock, bool /*NoRemoteCall*/) {
  if (LocksSkipped()) return;
  Table().UnlockRecord(RecordToUnlock);
  if (!FSuppressTriggers)
    GetEngineManager().RecordLockTrigger(1, FDatabaseManager->SessionManager(), FDatabaseManager, this,
                                         RecordToUnlock);
}

void TVDBCursor::LockTable() {
  if (LocksSkipped()) return;
  RefreshAfterLock(Table().LockTable());
}

void TVDBCursor::UnlockTable() {
  if (LocksSkipped()) return;
  Table().UnlockTable();
}

void TVDBCursor::ReadLockTable() {
  if (LocksSkipped()) return;
  // An active callback filter may judge by data outside the table: the
  // view is always refreshed then.
  const bool changed = Table().ReadLockTable();
  RefreshAfterLock(changed || HasActiveCallbackFilter());
}

void TVDBCursor::ReadUnlockTable() {
  if (LocksSkipped() || FTableManager == nullptr) return;
  Table().ReadUnlockTable();
}

void TVDBCursor::WriteLockTable() {
  if (LocksSkipped()) return;
  RefreshAfterLock(Table().WriteLockTable());
}

void TVDBCursor::WriteUnlockTable() {
  if (LocksSkipped()) return;
  Table().WriteUnlockTable();
}

bool TVDBCursor::ReadLockTableNoRefresh() {
  if (LocksSkipped()) return false;
  return Table().ReadLockTable();
}

bool TVDBCursor::LockSemaphore(Integer SemaphoreToLock) { return Table().LockSemaphore(SemaphoreToLock); }

bool TVDBCursor::UnlockSemaphore(Integer SemaphoreToUnlock) { return Table().UnlockSemaphore(SemaphoreToUnlock); }

bool TVDBCursor::RecordIsLocked() const { return Table().RecordIsLocked(GetPhysicalRecordNumber()); }

bool TVDBCursor::TableIsLocked() const { return Table().TableIsLocked(); }

}  // namespace vdb::cursor
