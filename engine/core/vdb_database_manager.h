// The database manager: the engine object of one open database, a folder of
// tables or the in-memory database "Memory".
//
// The session manager creates one per distinct folder (and name, when it
// compares names) that the session opens, hands it out to every caller that
// names that folder, counts those opens and frees it when the last user
// closes the database. The manager carries the handle by which the session
// names it.
//
// The database manager owns everything that lives at database level: the
// lock manager of the folder's lock file, one shared table manager per open
// table (kept sorted by table name, so that every cursor on a table shares
// its files, buffers and locks), the cursors and SQL statements created on
// the database, and the database's transaction. It also answers the
// questions that need no open table: which tables exist, whether a name is
// taken and which name a new temporary table may use.
//
// The manager takes no in-process lock of its own: the session's users call
// it from one thread at a time. Exclusion between processes is by the lock
// file and the table files' byte-range locks.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_lock_owner.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::sql {
class TVDBStatementManager;
}

namespace vdb::core {

class TVDBSessionManager;
class TVDBDatabaseLockManager;
class TVDBBackupFileWriter;
class TVDBBackupFileReader;

// Longest database name kept: longer names are cut to this many characters.
inline constexpr Integer MaxDatabaseNameLength = 60;
// Longest table name compared by TableExists: longer names are cut.
inline constexpr Integer MaxTableNameLength = 60;

// Progress of a long operation by steps, and its log lines.
using TVDBSteppedProgressEvent = std::function<void(const AnsiString& Step, Word PercentDone)>;
using TVDBLogEvent = std::function<void(const AnsiString& LogMessage)>;

// A cursor as its database sees it. The database's cursor list owns its
// cursors; a cursor registers itself when it is created (AddCursor) and
// unregisters itself when it is destroyed (RemoveCursor).
class TVDBDatabaseCursor : public TVDBHandleObject {
 public:
  // Drops the cursor's state when its database is reset.
  virtual void Reset() = 0;
};

class TVDBDatabaseManager : public TVDBHandleObject,
                            public TVDBTableManagerOwner,
                            public TVDBLockManagerOwner {
 public:
  // Owner is the session; NewName is kept cut to its first 60 characters,
  // NewDirectory as given (the session passes it trimmed and ending in a
  // delimiter; empty for the in-memory database without a folder). Creates
  // and opens the lock manager of the folder: a lock file that cannot be
  // opened for writing makes the database read-only.
  TVDBDatabaseManager(TVDBSessionManager* Owner, const AnsiString& NewName, const AnsiString& NewDirectory);
  // Resets without resetting cursors, then frees the statements, the
  // cursors, the table managers and the lock manager, in that order.
  ~TVDBDatabaseManager() override;

  TVDBDatabaseManager(const TVDBDatabaseManager&) = delete;
  TVDBDatabaseManager& operator=(const TVDBDatabaseManager&) = delete;

  // Drops the database's state: Resetting() is true while it runs and false
  // again on every exit. Frees the callback object, rolls back a running
  // transaction and resets every statement; AResetCursors also resets every
  // cursor and then every table manager.
  void Reset(bool AResetCursors);

  // Count opens of the database by the session's callers; DecUseCount never
  // goes below 0.
  void IncUseCount();
  void DecUseCount();

  // --- Cursor and statement registry ----------------------------------------

  // Append to the cursor or statement list, which then owns the object.
  void AddCursor(TVDBDatabaseCursor* CursorToAdd);
  void AddStatementManager(sql::TVDBStatementManager* StatementManagerToAdd);
  // Tell the session, then (unless the list is being cleared) take the
  // object out of the list without freeing it: it is being destroyed by its
  // own destructor.
  void RemoveCursor(TVDBDatabaseCursor* CursorToRemove);
  void RemoveStatementManager(sql::TVDBStatementManager* StatementManagerToRemove);

  // --- Tables ---------------------------------------------------------------

  // The shared table manager of the table, opened for this caller (see the
  // source for the sharing and exclusivity rules). ExistingErrorTableName is
  // the name for error messages. A system open neither counts a use nor
  // checks exclusivity. Purpose decides what the open does with a missing or
  // unreadable index file (TVDBOpenPurpose). 11013 when the request
  // conflicts with the table's current use.
  TVDBTableManager* OpenTable(const AnsiString& ExistingTableName, const AnsiString& ExistingErrorTableName,
                              bool IsExclusive, bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                              bool IsSystemOpen, bool DoHeaderChecks, TVDBOpenPurpose Purpose = opNormal);
  // Ends one use of a table manager of this database; the last use frees it
  // unless tables are kept open (shared tables only) or it is inside a
  // transaction. 11010 for a manager that is not in the list.
  void CloseTable(TVDBTableManager* ExistingTableManager, bool FreeIfTemporary, bool IsResultSet,
                  bool IsSourceTable, bool IsSystemOpen);
  // Creates the table's files and returns its manager, open exclusively and
  // counted as one use. 11013 on a read-only database, or when the table is
  // open and in use or inside a transaction.
  TVDBTableManager* CreateTable(const AnsiString& NewTableName, Integer NewLocaleID, Word NewUserMajorVersion,
                                Word NewUserMinorVersion, bool NewEncrypted, const AnsiString& NewPassword,
                                const AnsiString& NewDescription, Integer NewIndexPageSize,
                                Integer NewBlobBlockSize, Integer NewLastAutoIncID, Word NumberOfFields,
                                std::span<const TVDBFieldDefinition* const> FieldDefinitions,
                                Byte NumberOfIndexes,
                                std::span<const TVDBIndexDefinition* const> IndexDefinitions,
                                bool IsTemporary, bool UseTemporaryFlag, bool IsResultSet);
  // Renames the table's files (into NewDatabaseManager's folder, which may
  // be this database's; with BackupExtensions under the backup extensions).
  // 11013 on a read-only database or for a table in use; 11010 when the
  // table's data file does not exist.
  void RenameTable(const AnsiString& ExistingTableName, TVDBDatabaseManager* NewDatabaseManager,
                   const AnsiString& NewTableName, bool BackupExtensions);
  // Deletes the table's data, index and BLOB files. 11013 on a read-only
  // database or for a table in use; 11010 when the data or index file is
  // missing.
  void DeleteTable(const AnsiString& ExistingTableName);
  // Whether a table of that name is open, or (unless OpenOnly) its data
  // file (the temporary one with IsTemporary) exists.
  bool TableExists(const AnsiString& SearchTableName, bool OpenOnly, bool IsTemporary);
  // A name, with the data extension, for a new table the caller creates in
  // this database: a temporary table (IsTemporary; its files take the
  // temporary extensions) or a table of the usual extensions (the copy a
  // maintenance operation builds). The calling thread's id (its first five
  // digits) followed by the first counter from 0 whose name is neither an
  // open table nor an existing data file of the kind the caller creates.
  // The name is taken in the same step that finds it: that data file is
  // created empty, so that no other thread or process gets it too, and the
  // caller's create takes it over. A caller that does not create the table
  // deletes the file again (its table's files). The search is bounded.
  AnsiString GetTempTableName(bool IsTemporary);
  // Clears TableNameList and adds the names (without extension) of the
  // database's data files; with PartialDirectory, of the data files in every
  // folder whose name begins with the database folder's name.
  void ListTableNames(platform::TStringList& TableNameList, bool PartialDirectory) override;
  // 11013 naming TableName and the database when the database is read-only.
  void CheckNotReadOnly(const AnsiString& TableName) const;
  // Commits a running transaction, forcing the flush and releasing its
  // locks. Structural operations call it first.
  void CheckTransaction();

  // Binary search of the table managers by table name: true and the index
  // of the match, or false and the index at which a manager of that name is
  // to be inserted.
  bool FindTableManager(const AnsiString& TableName, Integer& Index) const;
  // Compares two table names: trimmed, the data extension cut off, without
  // regard to case under the user's locale. -1, 0 or 1.
  static Integer CompareTableNames(const AnsiString& First, const AnsiString& Second);

  // --- Backup and restore (vdb_database_backup.cpp) --------------------------

  // Writes the tables of BackupTables (bare names or with the data
  // extension), in order, into the backup file BackupName, raw (Compression
  // 0) or compressed at that level (1 to 9). An older file of that name is
  // replaced only by the complete new one. Progress and log go to the
  // events whenever they are assigned (SendProgress and SendLog are not
  // consulted). False, with the failure logged, when anything failed; the
  // error does not propagate.
  bool Backup(const AnsiString& BackupName, const AnsiString& BackupDescription, Byte Compression,
              const platform::TStringList& BackupTables, bool SendProgress, bool SendLog);
  // Reads the header of the backup file: its description, time and table
  // names (BackupTables cleared first). False, with BackupTables empty,
  // when the file cannot be read or is not a backup; nothing is logged.
  bool BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription, TDateTime& BackupDateTime,
                  platform::TStringList& BackupTables);
  // Restores the tables of BackupTables (bare names, without regard to
  // case) from the backup file into this database, under the names the
  // backup stores. Each table is put in place whole by the table swap, so
  // that a failure or a killed process leaves it either as it was or
  // wholly restored; tables restored before a failure stay restored. False,
  // with the failure logged, when anything failed or a requested table is
  // not in the backup.
  bool Restore(const AnsiString& BackupName, const platform::TStringList& BackupTables, bool SendProgress,
               bool SendLog);
  // The copy routines' progress of the file FileName as a step of the
  // stepped-progress event: its table name and " (data)", " (indexes)" or
  // " (BLOBs)" by its extension; nothing for another extension.
  void CopyFileProgress(const AnsiString& FileName, Word PercentDone);
  // Sends a log line when the log event is assigned.
  void DoLog(const AnsiString& LogMessage);

  // --- Transactions ---------------------------------------------------------

  // Starts a transaction over the tables named in TablesList (restricted)
  // or, with no list or an empty one, over every table of the database.
  // Nothing on a read-only database or inside a transaction. 10229 when the
  // transaction locks cannot be had; a failure rolls back what was started.
  void StartTransaction(bool NoRemoteCall, platform::TStringList* TablesList);
  // Writes the transaction's changes. With ReleaseLocks the transaction
  // ends; without, it goes on with its locks held. Nothing on a read-only
  // database or outside a transaction.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall);
  // Drops the transaction's changes and ends it. Nothing on a read-only
  // database or outside a transaction.
  void RollbackTransaction(bool NoRemoteCall);

  // --- Properties -----------------------------------------------------------

  TVDBSessionManager* SessionManager() const override { return FSessionManager; }
  // The name as opened (at most 60 characters).
  const AnsiString& Name() const { return FName; }
  // The folder, ending in a delimiter; may be empty for the in-memory
  // database.
  const AnsiString& Directory() const override { return FDirectory; }
  // The name used in every error message about the database: the folder
  // without its trailing delimiter.
  AnsiString ProperDatabaseName() const override;
  // Whether this is the in-memory database: the whole name equals "Memory"
  // without regard to case.
  bool InMemory() const override;
  bool ReadOnly() const { return FReadOnly; }
  // Keep the files of shared tables open after their last cursor closes.
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
  Word UseCount() const { return FUseCount; }
  bool Resetting() const { return FResetting; }
  TVDBDatabaseLockManager* LockManager() const override { return FLockManager.get(); }
  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const override { return FRestrictedTransaction; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  // The open table managers (TVDBTableManager), sorted by table name.
  const TVDBObjectList& TableManagers() const { return FTableManagers; }
  // The table managers of a restricted transaction, in lock order.
  const TVDBObjectList& TransactionTableManagers() const { return FTransactionTableManagers; }
  // The cursors (TVDBDatabaseCursor) and statements of the database.
  const TVDBObjectList& CursorList() const { return FCursorList; }
  const TVDBObjectList& StatementManagerList() const { return FStatementManagerList; }
  bool HasOpenTables() const { return FTableManagers.Count() > 0; }
  // The session's progress step in percent.
  Word ProgressPercent() const;
  // Progress and log events of the database's backup and restore.
  const TVDBSteppedProgressEvent& OnSteppedProgress() const { return FOnSteppedProgress; }
  void SetOnSteppedProgress(TVDBSteppedProgressEvent Value) { FOnSteppedProgress = std::move(Value); }
  const TVDBLogEvent& OnLog() const { return FOnLog; }
  void SetOnLog(TVDBLogEvent Value) { FOnLog = std::move(Value); }

  // An object the dataset layer hands to the database; freed by Reset.
  std::unique_ptr<TVDBBaseObject> FCallbackDatabaseObject;

 private:
  TVDBTableManager* TableManagerAt(Integer Index) const {
    return FTableManagers.Get<TVDBTableManager>(Index);
  }
  // Raises ErrorCode naming TableName and the database.
  [[noreturn]] void RaiseTableError(Word ErrorCode, const AnsiString& TableName) const;
  // The database's transaction trigger, unless suppressed.
  void FireTransactionTrigger(Byte TriggerType, platform::TStringList* Tables);
  void StartRestrictedTransaction(platform::TStringList& TablesList);
  void StartUnrestrictedTransaction();
  // Closes every table manager that has no use left (from the last to the
  // first): those a transaction kept alive or opened for itself.
  void CloseUnusedTableManagers();
  // Closes the files of a manager whose tables are kept open, so that its
  // files can be renamed, deleted or created anew.
  void CloseKeptOpenFiles(TVDBTableManager* Manager);
  // Backup and restore of one table (vdb_database_backup.cpp).
  void BackupTable(TVDBBackupFileWriter& Writer, const AnsiString& TableName, Byte Compression);
  // BeforeSwap runs once the table's files are staged, before they are put
  // in place.
  void RestoreTable(TVDBBackupFileReader& Reader, const AnsiString& Entry, const AnsiString& TableName,
                    Integer BlobFieldCount, Int64 DataSize, const std::function<void()>& BeforeSwap);
  // 11013 when this database holds the table open; a manager kept open
  // without a use is closed and dropped, so that its files can be replaced.
  void ReleaseIdleTable(const AnsiString& TableName);

  TVDBSessionManager* FSessionManager = nullptr;
  AnsiString FName;
  AnsiString FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  std::unique_ptr<TVDBDatabaseLockManager> FLockManager;
  bool FFreeing = false;
  TVDBObjectList FTableManagers{true};
  TVDBObjectList FTransactionTableManagers{false};
  TVDBObjectList FCursorList{true};
  TVDBObjectList FStatementManagerList{true};
  Word FUseCount = 0;
  bool FResetting = false;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  bool FSuppressTriggers = false;
  TVDBSteppedProgressEvent FOnSteppedProgress;
  TVDBLogEvent FOnLog;
};

}  // namespace vdb::core
