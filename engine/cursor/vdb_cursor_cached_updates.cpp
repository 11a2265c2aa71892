// Cached updates: a private copy of a table, in the in-memory database of a
// session that belongs to the cursor alone, which a dataset reads and
// changes instead of the table; the changes are carried back record by
// record when they are applied.
//
// The copy is filled with a mode 1 stream of what the cursor shows (record
// numbers, IDs and hashes kept), and marked as a cached-updates copy, so that
// its writes keep the numbers and hashes the records had in the table and a
// deleted record stays where it was. The apply saves the copy's changes in
// mode 2 and loads them into the real table: each change goes to the cursor's
// error event when it fails. The apply is not atomic: what was applied
// before a failure that stops it stays applied.
#include <memory>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// A stream block freed on every exit.
struct TStreamBlock {
  Byte* Buffer = nullptr;
  Integer Size = 0;
  ~TStreamBlock() { FreeBufferAndNil(Buffer); }
};

}  // namespace

TVDBCursor* TVDBCursor::CacheCursor() const { return FCacheCursor; }

TVDBCursor* TVDBCursor::GetCachedUpdatesCursor() {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  if (FCacheCursor == nullptr) {
    try {
      TVDBEngineManager& engine = GetEngineManager();
      if (FCacheSessionManager == nullptr) engine.StartSession(FCacheSessionManager);
      if (FCacheDatabaseManager == nullptr)
        FCacheDatabaseManager = FCacheSessionManager->OpenDatabase("Memory", "Temp", false, false, false);
      // The database owns the cursor; FreeCachedUpdatesObjects frees it.
      auto* copy = new TVDBCursor(FCacheDatabaseManager);
      FCacheCursor = copy;
      copy->SetTableName(ForceFileExtension(FCacheDatabaseManager->GetTempTableName(true),
                                            engine.FDataExtension, engine.FDataExtension));
      copy->SetErrorTableName(GetProperTableName());
      copy->SetCachedUpdates(true);
      copy->SetTemporary(true);
      copy->SetExclusive(true);
      copy->SetSuppressTriggers(true);
      CreateTableCopy(*copy, true);
    } catch (...) {
      try {
        FreeCachedUpdatesObjects();
      } catch (...) {
      }
      throw;
    }
  }
  FCacheCursor->SetIndexName(FIndexName);
  if (CachedUpdatesCopyHook) CachedUpdatesCopyHook();
  PopulateCachedUpdates();
  return FCacheCursor;
}

void TVDBCursor::PopulateCachedUpdates() {
  if (FCacheCursor == nullptr) return;
  TVDBCursor& copy = *FCacheCursor;
  // The copy takes the table's records as they are, not as its changes.
  struct TCachedAgain {
    TVDBCursor& Copy;
    ~TCachedAgain() { Copy.SetCachedUpdates(true); }
  } cachedAgain{copy};
  copy.SetCachedUpdates(false);
  TStreamBlock stream;
  SaveToStream(stream.Buffer, stream.Size, 1, false);
  copy.EmptyTable();
  copy.LoadFromStream(stream.Buffer, stream.Size, 1, false, false);
  copy.SetLastAutoIncID(LastAutoIncID());
  copy.SetCachedUpdates(true);
  copy.ForceRefresh();
}

void TVDBCursor::ApplyCachedUpdatesToCursor(TVDBCursor& DestCursor, bool /*SendErrors*/) {
  if (!FCachedUpdates) return;
  TStreamBlock stream;
  SaveToStream(stream.Buffer, stream.Size, 2, false);
  DestCursor.LoadFromStream(stream.Buffer, stream.Size, 2, false, false);
}

void TVDBCursor::CacheError(Integer RecordNumber, Byte* RecordBuffer, Byte* OldRecordBuffer,
                            const std::exception& E, Byte OperationType, bool Retrying, Byte& Response) {
  Response = 0;
  if (!FOnCacheError) return;
  // The handler may have given the old record its own BLOB copies: they go
  // back however it ends.
  struct TFreeCopies {
    TVDBCursor& Cursor;
    Byte* Buffer;
    ~TFreeCopies() {
      if (Cursor.BlobFieldCount() == 0) return;
      try {
        Cursor.FreeBlobCopies(Buffer, false);
      } catch (...) {
      }
    }
  } freeCopies{*this, OldRecordBuffer};
  FOnCacheError(RecordNumber, FRecordSize, RecordBuffer, OldRecordBuffer, E, OperationType, Retrying, Response);
}

void TVDBCursor::FreeCachedUpdatesObjects() {
  std::exception_ptr failure;
  if (FCacheCursor != nullptr) {
    std::unique_ptr<TVDBCursor> copy(FCacheCursor);
    FCacheCursor = nullptr;
    try {
      copy->CloseCursor(true);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (FCacheDatabaseManager != nullptr) {
    TVDBDatabaseManager* database = FCacheDatabaseManager;
    FCacheDatabaseManager = nullptr;
    try {
      if (FCacheSessionManager != nullptr) FCacheSessionManager->CloseDatabase(database, false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (FCacheSessionManager != nullptr) {
    TVDBSessionManager* session = FCacheSessionManager;
    FCacheSessionManager = nullptr;
    // The copy's password goes with its session.
    session->DeleteAllPasswords();
    GetEngineManager().CloseSession(session);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vdb::cursor
