// The scopes the table maintenance operations of the cursor hold while they
// run (optimising, index changes, altering): a database opened for the run,
// a cursor closed again on every exit, the bulk build of a copy's indexes,
// the stepped progress of a pass over the records, and the selection of an
// index slot with its definition read again.
//
// Each releases what it holds when it ends, on every path, and swallows the
// failures of that release: the failure that ended the scope is the one the
// caller passes on.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_record_hold.h"
#include "engine/cursor/vdb_cursor_slot_restore.h"
#include "engine/cursor/vdb_sorted_keys.h"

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

// A cursor for the copy of a table that a maintenance operation builds: the
// table Name of Database, opened exclusively, kept when closed, its errors
// naming the table ErrorName that it copies.
std::unique_ptr<TVDBCursor> NewCopyCursor(core::TVDBDatabaseManager& Database, const AnsiString& Name,
                                          const AnsiString& ErrorName);

// The copy of a table that a maintenance operation builds in its temporary
// database, under a fresh name taken there (its data file, which the
// copy's create takes over, reserves it), with a cursor as NewCopyCursor
// gives one. Unless it was kept, the copy goes when the scope ends: the
// cursor is closed and every file of the name is deleted, the reservation
// among them, so that an operation that fails at any step leaves nothing
// behind; the failures of that are dropped (the operation's own failure is
// the one passed on).
class TTableCopy {
 public:
  TTableCopy(core::TVDBDatabaseManager& Database, const AnsiString& ErrorName);
  ~TTableCopy();
  TTableCopy(const TTableCopy&) = delete;
  TTableCopy& operator=(const TTableCopy&) = delete;
  TVDBCursor& operator*() const { return *FCursor; }
  TVDBCursor* operator->() const { return FCursor.get(); }
  const AnsiString& Name() const { return FName; }
  // The copy's files went where they belong (a swap took them in).
  void Keep() { FSettled = true; }
  // The copy goes now (see above).
  void Discard() noexcept;

 private:
  core::TVDBDatabaseManager& FDatabase;
  AnsiString FName;
  std::unique_ptr<TVDBCursor> FCursor;
  // Kept, or discarded already.
  bool FSettled = false;
};
// Readies the open copy for records appended as they are: their record IDs
// kept, no triggers, in physical order.
void PrepareCopyForAppends(TVDBCursor& Copy);

// The indexes of a copy built in bulk: while the scope lasts, the copy's
// appends collect their keys (TVDBCollectedKeys) instead of adding each to
// its tree, and Load writes every tree whole from its sorted keys. When the
// keys of Records records would not fit the engine's IndexBuildMemory the
// scope collects nothing and each key goes into its tree as it comes. The
// copy's cursor lets the collection go on every exit.
class TBulkIndexBuild {
 public:
  TBulkIndexBuild(TVDBCursor& Copy, core::Integer Records, bool UniqueChecks);
  ~TBulkIndexBuild();
  TBulkIndexBuild(const TBulkIndexBuild&) = delete;
  TBulkIndexBuild& operator=(const TBulkIndexBuild&) = delete;
  bool Collecting() const { return FKeys != nullptr; }
  // Writes the trees of the keys collected so far; the appends that follow
  // add their keys one by one.
  void Load();

 private:
  TVDBCursor& FCopy;
  std::unique_ptr<TVDBCollectedKeys> FKeys;
};

// Progress of a pass in percent of Total records, reported to the handler
// the cursor had when the pass began, in the session's steps.
class TCopyProgress {
 public:
  TCopyProgress(const TVDBCursor& Cursor, Int64 Total);
  void Visited(Int64 Count);
  // 100 when it was not reported yet.
  void Finish();

 private:
  TVDBProgressEvent FOnProgress;
  Int64 FTotal;
  Word FStep;
  Word FLast = 0;
};

// Selects Slot with its definition read again (it may have just changed).
void SelectSlot(TVDBCursor& Cursor, Byte Slot);

}  // namespace vdb::cursor
