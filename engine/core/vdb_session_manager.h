// The session manager: the engine side of one session.
//
// A session holds the settings that govern lock retries, progress reporting,
// buffer flushing and change detection for everything done in it; the table
// passwords the application supplied; and its open databases, each a
// use-counted database manager shared by every caller that opens the same
// folder in the session.
//
// Every session is local. A session takes no lock of its own: its users call
// it from one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBEngineManager;
class TVDBDatabaseManager;
class TVDBPassword;

// Record locking: pessimistic locks a record when it is read for editing,
// optimistic only while the change is written.
enum TVDBLockProtocol : Byte { lpPessimistic = 0, lpOptimistic = 1 };

// Largest number of databases a session has open at once.
inline constexpr Integer MaxSessionDatabases = 512;

// The application's password request: true when it supplied a password
// (which it adds with AddPassword) and the search is to be repeated.
using TVDBPasswordEvent = std::function<bool()>;
using TVDBGetPathEvent = std::function<void(const AnsiString& DatabaseName, AnsiString& Path)>;
using TVDBGetRightsEvent = std::function<void(const AnsiString& DatabaseName, Integer& Rights)>;
// Refuses a right by raising.
using TVDBCheckRightsEvent = std::function<void(TVDBDatabaseManager* DatabaseManager, Byte RightToCheck)>;
using TVDBProcedureProgressEvent =
    std::function<void(const AnsiString& Status, Word PercentDone, bool& Abort)>;
using TVDBRemoveObjectEvent = std::function<void(TVDBHandleObject* HandleObject)>;

// The folder a disk database lives in, as the session compares folders: "\"
// turned into "/", trimmed, made absolute against the current directory
// (the current directory itself when Path is empty), with links, "." and
// ".." resolved as far as the folder exists (the rest of the path is
// normalised by its text), ending in one delimiter.
AnsiString ResolveDatabaseDirectory(const AnsiString& Path);

class TVDBSessionManager : public TVDBBaseObject {
 public:
  explicit TVDBSessionManager(TVDBEngineManager* Owner);
  // Resets every database manager (first without, then with cursors), frees
  // the callback object and the database managers still open, then every
  // password.
  ~TVDBSessionManager() override;

  TVDBEngineManager* EngineManager() const { return FEngineManager; }

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& Value) { FName = Value; }

  // --- Settings -----------------------------------------------------------

  // Where temporary tables go: the stored folder, or when none is stored the
  // current directory trimmed and ending in a delimiter. A new session starts
  // with the private temporary folder. Setting a non-empty value stores it
  // trimmed and ending in a delimiter; an empty value clears it.
  AnsiString PrivateDirectory() const;
  void SetPrivateDirectory(const AnsiString& Value);

  // Number of progress steps of long operations (default 20).
  Word Progress() const { return FProgress; }
  void SetProgress(Word Value);
  // The smallest step in percent between two progress reports: 100 div
  // Progress, or 100 when Progress is 0.
  Word ProgressPercent() const;

  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  // Retries of a record or table lock after its first attempt (default 15),
  // and the milliseconds of sleep before each retry (default 100).
  Byte LockRetries() const { return FLockRetries; }
  void SetLockRetries(Byte Value);
  Word LockWait() const { return FLockWait; }
  void SetLockWait(Word Value);
  TVDBLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TVDBLockProtocol Value);
  // The table's last auto-increment value after the session's latest insert
  // (the record writes set it).
  Integer SessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(Integer Value) { FSessionLastAutoInc = Value; }

  // Stored only: every session is local.
  bool IsRemote() const { return FIsRemote; }
  void SetIsRemote(bool Value) { FIsRemote = Value; }
  bool IsEncrypted() const { return FIsEncrypted; }
  void SetIsEncrypted(bool Value) { FIsEncrypted = Value; }
  const AnsiString& EncryptPassword() const { return FEncryptPassword; }
  void SetEncryptPassword(const AnsiString& Value) { FEncryptPassword = Value; }

  const TVDBPasswordEvent& OnPassword() const { return FOnPassword; }
  void SetOnPassword(TVDBPasswordEvent Value) { FOnPassword = std::move(Value); }

  // Whether at least one database manager is open.
  bool HasOpenDirectories() const;
  // Always false: the engine never runs as a server.
  bool IsServer() const;

  // Set while an engine hook runs application code. Becoming true saves the
  // password event; becoming false restores it and clears the saved copy.
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool Value);

  // --- Passwords ----------------------------------------------------------

  // Adds Value unless it is empty or already in the list, reusing a removed
  // password object of the same text when there is one (its cipher context
  // is not rebuilt).
  void AddPassword(const AnsiString& Value);
  // Moves the first password of the list equal to Value onto the stack of
  // removed passwords; nothing when none.
  void DeletePassword(const AnsiString& Value);
  // Moves every password of the list onto the stack, last first.
  void DeleteAllPasswords();
  // Whether the list holds exactly this password (case-sensitive).
  bool CheckForPassword(const AnsiString& Value) const;
  // The password object of the list equal to Value, or nullptr.
  TVDBPassword* GetDataPassword(const AnsiString& Value) const;
  // The first password of the list whose CompareDigest with Digest is true,
  // or nullptr.
  TVDBPassword* FindPasswordByDigest(const TMD5Digest& Digest) const;
  // Calls the password event and returns its result; false without one.
  bool AskForPassword();

  // The passwords in force (in the order added) and the removed ones kept
  // for reuse; each holds TVDBPassword objects that the session frees.
  const TVDBObjectList& PasswordList() const { return FPasswordList; }
  const TVDBObjectList& PasswordStack() const { return FPasswordStack; }

  // --- Databases ----------------------------------------------------------

  // The database manager of the folder (and of the name, when CompareNames),
  // shared and counted: an open manager of the same folder gets one more use,
  // else a new one is created and registered (beyond 512 open databases the
  // handle table raises its capacity exception). DatabaseName "Memory" names
  // the in-memory database, whose folder is DatabasePath trimmed and ending
  // in a delimiter, or empty. NoRemoteCall has no effect.
  TVDBDatabaseManager* OpenDatabase(const AnsiString& DatabaseName, const AnsiString& DatabasePath,
                                    bool KeepSharedTablesOpen, bool NoRemoteCall, bool CompareNames);
  // Ends one use of a database manager of this session; the last use
  // unregisters, resets and frees it (unless it is being reset). Nothing for
  // a manager that this session does not hold or whose count is 0.
  void CloseDatabase(TVDBDatabaseManager* ExistingDatabaseManager, bool NoRemoteCall);
  // Resets every open database manager, in handle order.
  void ResetDatabaseManagers(bool AResetCursors);

  // The open database managers, by handle.
  const TVDBHandleObjects& DatabaseManagers() const { return *FDatabaseManagers; }

  // --- Hooks --------------------------------------------------------------
  // Each calls its event when assigned and does nothing otherwise.

  void DoGetPath(const AnsiString& DatabaseName, AnsiString& Path);
  void DoGetRights(const AnsiString& DatabaseName, Integer& Rights);
  void DoCheckRights(TVDBDatabaseManager* DatabaseManager, Byte RightToCheck);
  void DoProcedureProgress(const AnsiString& Status, Word PercentDone, bool& Abort);
  // Told by a database manager when it removes a statement or a cursor.
  void DoRemoveStatementManager(TVDBHandleObject* StatementManager);
  void DoRemoveCursor(TVDBHandleObject* Cursor);

  TVDBGetPathEvent FOnGetPath;
  TVDBGetRightsEvent FOnGetRights;
  TVDBCheckRightsEvent FOnCheckRights;
  TVDBProcedureProgressEvent FOnProcedureProgress;
  TVDBRemoveObjectEvent FOnRemoveStatementManager;
  TVDBRemoveObjectEvent FOnRemoveCursor;

  // An object the dataset layer hands to the session; freed with it.
  std::unique_ptr<TVDBBaseObject> FCallbackSessionObject;

 private:
  // Moves the first password of the stack equal to Value into the list and
  // returns it; nullptr when none. The object stays on the stack when the
  // list cannot take it.
  TVDBPassword* TakeStackedPassword(const AnsiString& Value);
  void SaveOnPassword();
  void RestoreOnPassword() noexcept;
  // Whether Manager is registered in this session's handle table.
  bool HoldsDatabaseManager(const TVDBDatabaseManager* Manager) const;

  TVDBEngineManager* FEngineManager = nullptr;
  AnsiString FName;
  std::unique_ptr<TVDBHandleObjects> FDatabaseManagers;
  AnsiString FPrivateDirectory;
  Word FProgress = 20;
  TVDBObjectList FPasswordList{false};
  TVDBObjectList FPasswordStack{false};
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  Byte FLockRetries = 15;
  Word FLockWait = 100;
  TVDBLockProtocol FLockProtocol = lpPessimistic;
  Integer FSessionLastAutoInc = 0;
  bool FIsRemote = false;
  bool FIsEncrypted = false;
  AnsiString FEncryptPassword;
  bool FInsideEngine = false;
  TVDBPasswordEvent FOnPassword;
  TVDBPasswordEvent FSaveOnPassword;
};

}  // namespace vdb::core
