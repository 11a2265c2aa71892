// The database component: a named database of a session, a folder of
// tables or the in-memory database "Memory", connected through the
// session's engine session to an engine database that every component of
// the session on the same folder shares.
//
// A database joins its session when it is created (the owner when that is
// a session, else the default session) and leaves it when it is destroyed;
// when its session is destroyed it disconnects and falls back to the
// default session. Connecting looks the session up by SessionName, makes it
// active and opens the engine database; disconnecting first tells every
// registered dataset to close itself for the database, then releases the
// engine database. The session's OpenDatabase counts uses (RefCount); with
// KeepConnection False the last release disconnects. The component runs
// transactions on the engine database and backs tables up into a backup
// file and restores them.
//
// Folders follow the Linux path form: "\" becomes "/" in DatabaseName,
// Directory and RemoteDatabase; a folder is kept trimmed and without a
// trailing "/"; it reaches the engine as the file system's bytes. A name is
// a path when it holds "/", "\" or ":"; only a temporary database may have
// one. Refusals raise EDatabaseError without a component name.
#pragma once

#include <functional>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_types.h"
#include "platform/custom_connection.h"
#include "platform/date_time.h"
#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::dataset {

using core::Byte;
using core::Integer;
using core::Word;
using platform::String;

class TVDBSession;

// Whether a database name is a folder: it holds "/", "\" or ":".
bool IsDatabasePath(const String& Name);
// The name with every "\" turned into "/".
String NormalizeDatabasePath(const String& Name);
// Whether the name, without outer delimiters, is "Memory" (without regard
// to case): the in-memory database.
bool IsMemoryDatabaseName(const String& Name);

// Progress of a backup or restore by steps, and its log lines.
using TSteppedProgressEvent = std::function<void(platform::TObject* Sender, const String& Step, Word PercentDone)>;
using TLogEvent = std::function<void(platform::TObject* Sender, const String& LogMessage)>;

// What a database asks of a dataset registered with it: to close itself
// for the database, which ends its use of the database (and with it the
// registration) as far as the dataset can.
class TVDBDatabaseClient {
 public:
  virtual void CloseForDatabase() = 0;

 protected:
  ~TVDBDatabaseClient() = default;
};

class TVDBDatabase : public platform::TCustomConnection {
 public:
  explicit TVDBDatabase(platform::TComponent* AOwner);
  // Disconnects and leaves the session.
  ~TVDBDatabase() override;

  // --- Properties ------------------------------------------------------------

  static String EngineVersion();
  void SetEngineVersion(const String&) {}  // assignments are ignored

  TVDBSession* Session() const { return FSession; }
  const String& SessionName() const { return FSessionName; }
  // On a disconnected database; joins the session of that name when one is
  // registered (the default session for an empty name). A name that
  // another database of that session has refuses the change.
  void SetSessionName(const String& Value);

  const String& DatabaseName() const { return FDatabaseName; }
  // On a disconnected database. A path is refused unless the database is
  // temporary; a name another database of the session has is refused,
  // unless that one is temporary and not in use: it is destroyed.
  void SetDatabaseName(const String& Value);
  const String& Directory() const { return FDirectory; }
  // On a disconnected database; stored trimmed, without a trailing "/".
  void SetDirectory(const String& Value);
  // Stored only: remote databases are not supported.
  const String& RemoteDatabase() const { return FRemoteDatabase; }
  void SetRemoteDatabase(const String& Value);

  bool KeepConnection() const { return FKeepConnection; }
  // Turning it off disconnects a database that nobody uses.
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  // On a disconnected database, even when the value does not change.
  void SetKeepTablesOpen(bool Value);
  bool StoreConnected() const { return FStoreConnected; }
  void SetStoreConnected(bool Value) { FStoreConnected = Value; }
  // Made by a session for a name that no database had.
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // Whether the component wraps an engine database that the engine created
  // for a callback (never, until the engine's callbacks arrive).
  bool AcquiredHandle() const { return FAcquiredHandle; }

  // The uses taken through the session's OpenDatabase and not released.
  Integer RefCount() const { return FRefCount; }
  void IncRefCount() { ++FRefCount; }
  void DecRefCount() {
    if (FRefCount > 0) --FRefCount;
  }

  // --- Connection ------------------------------------------------------------

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // The engine database while connected, else nullptr.
  core::TVDBDatabaseManager* Handle() const { return FHandle; }
  // True while the database tells its datasets to close and releases its
  // engine database; meanwhile it reads as disconnected, and a nested
  // disconnect does nothing.
  bool Disconnecting() const { return FDisconnecting; }

  // Tells every registered dataset, the last first, to close itself for
  // the database; each one once, so that a dataset that stays registered
  // cannot hold the loop.
  void CloseDataSets();
  // The registered dataset of that index (0 to DataSetCount - 1).
  platform::TAbstractDataSet* GetDataSet(int Index) const { return DataSets(Index); }

  // Makes the session named SessionName the database's session (with
  // Activate: "Session name '%s' is not valid" when there is none, and the
  // session is made active), then validates the name in it.
  void UpdateSession(bool Activate);
  // Refuses a name that another database of the session has (see
  // SetDatabaseName); nothing for an empty name or without a session.
  void ValidateName(const String& Name);

  // Told by the session as it is destroyed: disconnect and fall back to the
  // default session (none when the session going is the default one).
  void SessionDestroying(TVDBSession* ASession);

  // --- Transactions ----------------------------------------------------------
  // Each needs a connected database. OnStartTransaction runs before the
  // engine starts the transaction; OnCommit and OnRollback after the engine
  // has finished.

  bool InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }
  // Tables (may be null or empty: the whole database) names the tables of
  // a restricted transaction. Refused inside a transaction and on a
  // read-only engine database (one whose lock file could be neither
  // created nor opened).
  virtual void Commit(bool ForceFlush);
  virtual void Rollback();
  virtual void StartTransaction(const platform::host::TStrings* Tables = nullptr);

  // --- Backup and restore ----------------------------------------------------
  // Each needs a connected database and returns the engine's result. The
  // progress and log events receive the engine's steps and lines while the
  // call runs.

  bool Backup(const String& BackupName, const String& BackupDescription, Byte Compression,
              const platform::host::TStrings& BackupTables);
  bool BackupInfo(const String& BackupName, String& BackupDescription, platform::TDateTime& BackupDateTime,
                  platform::host::TStrings& BackupTables);
  bool Restore(const String& BackupName, const platform::host::TStrings& BackupTables);

  // --- Events ----------------------------------------------------------------

  TSteppedProgressEvent OnBackupProgress;
  TLogEvent OnBackupLog;
  TSteppedProgressEvent OnRestoreProgress;
  TLogEvent OnRestoreLog;
  platform::TNotifyEvent OnStartTransaction;
  platform::TNotifyEvent OnCommit;
  platform::TNotifyEvent OnRollback;

 protected:
  bool GetConnected() const override { return FHandle != nullptr && !FDisconnecting; }
  void DoConnect() override;
  void DoDisconnect() override;
  void Loaded() override;

 private:
  void CheckInactive() const;
  void CheckActive() const;
  void Join(TVDBSession* ASession);
  // The database of ASession other than this one whose name is Name.
  TVDBDatabase* OtherDatabaseNamed(TVDBSession* ASession, const String& Name) const;
  void ValidateNameIn(TVDBSession* ASession, const String& Name);
  // Installs the progress and log events as the engine database's hooks
  // while Run runs.
  bool WithProgressHooks(const TSteppedProgressEvent& Progress, const TLogEvent& Log,
                         const std::function<bool()>& Run);

  bool FStoreConnected = true;
  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  Integer FRefCount = 0;
  bool FAcquiredHandle = false;
  bool FDisconnecting = false;
  core::TVDBDatabaseManager* FHandle = nullptr;
  TVDBSession* FSession = nullptr;
  String FSessionName;
  String FDatabaseName;
  String FDirectory;
  String FRemoteDatabase;
};

}  // namespace vdb::dataset
