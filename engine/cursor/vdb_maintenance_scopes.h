// The scopes the table maintenance operations of the cursor hold while they
// run (optimising, index changes, altering): a database opened for the run,
// a cursor closed again on every exit, the stepped progress of a pass over
// the records, a record held from the cache and the cursor's index slot put
// back.
//
// Each releases what it holds when it ends, on every path, and swallows the
// failures of that release: the failure that ended the scope is the one the
// caller passes on.
#pragma once

#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

// A database opened through the session for one operation, closed again
// on every exit.
class TOpenedDatabase {
 public:
  TOpenedDatabase(core::TVDBSessionManager& Session, const AnsiString& Name, const AnsiString& Path);
  // The temporary database of an operation on Cursor's table: where the
  // engine keeps temporary tables for the cursor's database (the database
  // folder, the session's private folder, or memory for the in-memory
  // database).
  explicit TOpenedDatabase(TVDBCursor& Cursor);
  ~TOpenedDatabase();
  TOpenedDatabase(const TOpenedDatabase&) = delete;
  TOpenedDatabase& operator=(const TOpenedDatabase&) = delete;
  core::TVDBDatabaseManager& operator*() const { return *FDatabase; }
  core::TVDBDatabaseManager* operator->() const { return FDatabase; }
  core::TVDBDatabaseManager* Get() const { return FDatabase; }

 private:
  core::TVDBSessionManager& FSession;
  core::TVDBDatabaseManager* FDatabase;
};

// Closes a cursor on every exit (a temporary table goes with it).
struct TCloseOnExit {
  TVDBCursor& Cursor;
  ~TCloseOnExit();
};

// Deletes whatever files of the table Name exist in the database.
void DeleteTableFiles(core::TVDBDatabaseManager& Database, const AnsiString& Name);

// Progress of a pass in percent of Total records, reported to the handler
// the cursor had when the pass began, in the session's steps.
class TCopyProgress {
 public:
  TCopyProgress(const TVDBCursor& Cursor, Integer Total);
  void Visited(Integer Count);
  // 100 when it was not reported yet.
  void Finish();

 private:
  TVDBProgressEvent FOnProgress;
  Integer FTotal;
  Word FStep;
  Word FLast = 0;
};

// The cursor's index slot and key layout, put back when the scope ends.
class TSlotRestore {
 public:
  explicit TSlotRestore(TVDBCursor& Cursor);
  ~TSlotRestore();
  TSlotRestore(const TSlotRestore&) = delete;
  TSlotRestore& operator=(const TSlotRestore&) = delete;

 private:
  TVDBCursor& FCursor;
  Byte FSlot;
  bool FFiltersInEffect;
};

// Selects Slot with its definition read again (it may have just changed).
void SelectSlot(TVDBCursor& Cursor, Byte Slot);

// A record of the cache held until the holder ends; 8965 when the cache
// keeps refusing it.
class TRecordHold {
 public:
  TRecordHold(TVDBCursor& Cursor, Integer Number);
  ~TRecordHold();
  TRecordHold(const TRecordHold&) = delete;
  TRecordHold& operator=(const TRecordHold&) = delete;
  core::TVDBRecord* Record() const { return FRecord; }

 private:
  TVDBCursor& FCursor;
  core::TVDBRecord* FRecord = nullptr;
};

}  // namespace vdb::cursor
