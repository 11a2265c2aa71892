// The session component: the dataset layer's face of an engine session.
//
// A session has the name by which databases and datasets refer to it, the
// session-wide settings (private folder, lock retries and wait, lock
// protocol, change detection, buffer flushing, progress steps), the table
// passwords and the list of database components attached to it. It is
// inactive (no engine session) or active; becoming active switches the
// engine on and, for any session but the default one, activates the default
// session first. Settings may be set at any time and reach an active
// session's engine session at once.
//
// Every session registers with the engine instance when it is created and
// leaves the registry when it is destroyed. FDatabaseSection (re-entrant)
// guards the list of attached databases. Remote sessions are not
// supported: their settings are kept in memory only, and the remote
// passwords are never written, logged or shown.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_types.h"
#include "platform/component.h"
#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::core {
class TVDBCriticalSection;
}

namespace vdb::dataset {

using core::Byte;
using core::Integer;
using core::Word;
using platform::String;

class TVDBDatabase;

enum TLockProtocol : Byte { lpPessimistic = core::lpPessimistic, lpOptimistic = core::lpOptimistic };
enum TSessionType : Byte { stLocal = 0, stRemote = 1 };

// Asked for a table password: the handler adds one (AddPassword) and sets
// Continue to have the engine look again.
using TPasswordEvent = std::function<void(platform::TObject* Sender, bool& Continue)>;

// The settings of a remote session: stored only.
struct TVDBRemoteSettings {
  bool RemoteEncryption = false;
  String RemoteEncryptionPassword;
  bool RemoteCompression = false;
  String RemoteHost;
  String RemoteAddress;
  Integer RemotePort = 0;
  String RemoteService;
  bool RemoteTrace = false;
  String RemoteUser;
  String RemotePassword;
  Integer RemoteTimeout = 0;
  bool RemotePing = false;
  Integer RemotePingInterval = 0;
};

class TVDBSession : public platform::TComponent {
 public:
  // "This auto-session already exists" when AOwner holds an automatically
  // named session. Registers with the engine instance, which must exist.
  explicit TVDBSession(platform::TComponent* AOwner);
  // Deactivates, gives back the automatic-name number, leaves the registry
  // and destroys the databases the session owns; databases of other owners
  // still attached fall back to the default session.
  ~TVDBSession() override;

  // --- Activation ------------------------------------------------------------

  bool Active() const { return FHandle != nullptr; }
  // While loading the value is only remembered (applied by Loaded).
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session; reading it makes an inactive session active.
  core::TVDBSessionManager* Handle();
  // Whether the session wraps an engine session that the engine created
  // for a callback (never, until the engine's callbacks arrive).
  bool AcquiredHandle() const { return FAcquiredHandle; }
  bool IsDefault() const { return FDefault; }

  // --- Settings --------------------------------------------------------------

  static String EngineVersion();
  void SetEngineVersion(const String&) {}  // assignments are ignored
  const String& SessionName() const { return FSessionName; }
  void SetSessionName(const String& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const String& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const String& Value);
  Word ProgressSteps() const { return FProgressSteps; }
  // Values above 100 are ignored.
  void SetProgressSteps(Word Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  Byte LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(Byte Value);
  Word LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(Word Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  TSessionType SessionType() const { return FSessionType; }
  // Changed only on an inactive session.
  void SetSessionType(TSessionType Value);
  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }
  const TVDBRemoteSettings& RemoteSettings() const { return FRemoteSettings; }
  void SetRemoteSettings(const TVDBRemoteSettings& Value) { FRemoteSettings = Value; }

  // Renaming the component renames an automatically named session.
  void SetName(const String& NewName) override;

  // --- Passwords (on an active session) --------------------------------------

  void AddPassword(const String& Password);
  void RemovePassword(const String& Password);
  void RemoveAllPasswords();
  // The engine's request for a table password: OnPassword's answer, False
  // without one (there is no password dialog).
  bool GetPassword();

  // --- Databases -------------------------------------------------------------

  // The database of that name, or a new temporary one (a name holding "/",
  // "\" or ":" is its folder), opened and with one more use.
  TVDBDatabase* OpenDatabase(const String& DatabaseName);
  // Releases one use; at none a database that keeps no connection is
  // destroyed when temporary, closed otherwise.
  void CloseDatabase(TVDBDatabase* Database);
  // The first attached database of that name without regard to case;
  // FindDatabase skips unnamed databases that are not temporary.
  TVDBDatabase* FindDatabase(const String& DatabaseName) const;
  TVDBDatabase* LookupDatabase(const String& DatabaseName) const;
  // Destroys every temporary database that is not in use, the last first.
  void DropConnections();
  // The names of the databases that are not temporary, sorted without regard
  // to case, without duplicates.
  void GetDatabaseNames(platform::host::TStrings& List) const;
  // The table names of the database (its data files).
  void GetTableNames(const String& DatabaseName, platform::host::TStrings& List);
  Integer DatabaseCount() const;
  // Index from 0 to DatabaseCount - 1, else "List index out of bounds (%d)".
  TVDBDatabase* GetDatabase(Integer Index) const;
  // Called by a database component as it joins and leaves the session.
  void AttachDatabase(TVDBDatabase* Database);
  void DetachDatabase(TVDBDatabase* Database);

  // --- Events ----------------------------------------------------------------
  // OnStartup runs as the session becomes active, OnShutdown after it has
  // become inactive.
  platform::TNotifyEvent OnStartup;
  platform::TNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;

 protected:
  void Loaded() override;

 private:
  friend class TVDBEngineInstance;

  static platform::TComponent* CheckOwner(platform::TComponent* AOwner);
  void CheckActive() const;
  void CheckInactive() const;
  void StartSession();
  void StopSession();
  void UpdateAutoSessionName();
  void PassSessionName();
  // Runs Apply on the engine session when the session is active.
  template <class ApplyFn>
  void ApplyToHandle(ApplyFn Apply);

  core::TVDBSessionManager* FHandle = nullptr;
  bool FAcquiredHandle = false;
  std::vector<TVDBDatabase*> FDatabases;
  std::unique_ptr<core::TVDBCriticalSection> FDatabaseSection;
  bool FStreamedActive = false;
  bool FStoreActive = true;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  String FSessionName;
  Integer FSessionNumber = -1;
  String FPrivateDir;
  Word FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  Byte FLockRetryCount = 15;
  Word FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = stLocal;
  TVDBRemoteSettings FRemoteSettings;
};

}  // namespace vdb::dataset
