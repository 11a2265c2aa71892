#include "engine/dataset/vdb_session.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_sync.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "platform/collection.h"
#include "platform/db_error.h"

namespace vdb::dataset {

using core::TVDBCriticalSectionGuard;
using platform::HostText;
using platform::HostToAnsi;
using platform::HostToPath;

namespace {

TVDBEngineInstance& EngineInstance() {
  TVDBEngineInstance* instance = GetEngineInstance();
  if (!instance) throw std::logic_error("no engine exists: a session needs the engine instance");
  return *instance;
}

// Holds a host string list's update bracket for a scope.
class TListUpdate {
 public:
  explicit TListUpdate(platform::host::TStrings& List) : FList(List) { FList.BeginUpdate(); }
  ~TListUpdate() { FList.EndUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;

 private:
  platform::host::TStrings& FList;
};

// A database component destroyed by its session (a temporary one); its
// destructor takes it out of its owner's list and detaches it.
void DestroyDatabase(TVDBDatabase* Database) {
  std::unique_ptr<TVDBDatabase> owned(Database);
}

}  // namespace

// --- Construction -------------------------------------------------------------

platform::TComponent* TVDBSession::CheckOwner(platform::TComponent* AOwner) {
  if (AOwner) {
    for (int i = 0; i < AOwner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TVDBSession*>(AOwner->Components(i));
      if (other && other->AutoSessionName()) platform::DatabaseError(HostText("This auto-session already exists"));
    }
  }
  return AOwner;
}

TVDBSession::TVDBSession(platform::TComponent* AOwner)
    : platform::TComponent(CheckOwner(AOwner)),
      FDatabaseSection(std::make_unique<core::TVDBCriticalSection>()) {
  FPrivateDir = platform::PathToHost(core::GetTempDirectory());
  EngineInstance().AddSession(this);
}

TVDBSession::~TVDBSession() {
  try {
    SetActive(false);
  } catch (...) {
    // A shutdown handler that raises cannot keep the session alive.
  }
  if (FAutoSessionName) {
    if (TVDBEngineInstance* instance = GetEngineInstance()) instance->ReleaseSessionNumber(FSessionNumber);
  }
  if (TVDBEngineInstance* instance = GetEngineInstance()) instance->RemoveSession(this);
  ClearDefaultSession(this);
  // The databases this session owns go now, while the list they detach
  // from still exists; the base destructor would free them too late.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  // Databases of other owners that still name this session fall back to
  // the default session.
  std::vector<TVDBDatabase*> remaining;
  {
    TVDBCriticalSectionGuard guard(*FDatabaseSection);
    remaining = FDatabases;
  }
  for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) (*it)->SessionDestroying(this);
}

// --- Activation -----------------------------------------------------------------

void TVDBSession::SetActive(bool Value) {
  if (IsLoading()) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value)
    StartSession();
  else
    StopSession();
}

core::TVDBSessionManager* TVDBSession::Handle() {
  if (!Active()) SetActive(true);
  return FHandle;
}

void TVDBSession::StartSession() {
  EngineInstance().SetActive(true);
  if (OnStartup) {
    platform::TNotifyEvent event = OnStartup;
    event(this);
  }
  if (FSessionName.empty()) platform::DatabaseError(HostText("Session name is missing"));
  if (!FDefault) {
    TVDBSession* defaultSession = GetDefaultSession();
    if (defaultSession && defaultSession != this) defaultSession->SetActive(true);
  }
  core::TVDBEngineManager& engine = *EngineInstance().Handle();
  core::TVDBSessionManager* handle = nullptr;
  engine.StartSession(handle);
  FHandle = handle;
  try {
    FHandle->SetName(HostToAnsi(FSessionName) + "_" + std::to_string(FSessionNumber));
    FHandle->SetPrivateDirectory(HostToPath(FPrivateDir));
    FHandle->SetStrictChangeDetection(FStrictChangeDetection);
    FHandle->SetForceBufferFlush(FForceBufferFlush);
    FHandle->SetLockRetries(FLockRetryCount);
    FHandle->SetLockWait(FLockWaitTime);
    FHandle->SetLockProtocol(static_cast<core::TVDBLockProtocol>(FLockProtocol));
    FHandle->SetProgress(FProgressSteps);
    FHandle->SetOnPassword([this] { return GetPassword(); });
    FHandle->SetInsideEngine(true);
    FHandle->SetIsRemote(false);
  } catch (...) {
    FHandle = nullptr;
    engine.CloseSession(handle);
    throw;
  }
}

void TVDBSession::StopSession() {
  {
    TVDBCriticalSectionGuard guard(*FDatabaseSection);
    for (std::size_t i = FDatabases.size(); i-- > 0;) {
      if (i >= FDatabases.size()) continue;
      TVDBDatabase* database = FDatabases[i];
      if (database->AcquiredHandle()) continue;
      if (database->Temporary())
        DestroyDatabase(database);
      else
        database->Close();
    }
  }
  core::TVDBSessionManager* handle = FHandle;
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
  } else if (TVDBEngineInstance* instance = GetEngineInstance()) {
    instance->Handle()->CloseSession(handle);
  }
  FHandle = nullptr;
  if (OnShutdown) {
    platform::TNotifyEvent event = OnShutdown;
    event(this);
  }
}

void TVDBSession::CheckActive() const {
  if (!Active()) platform::DatabaseError(HostText("Cannot perform this operation on an inactive session"));
}

void TVDBSession::CheckInactive() const {
  if (Active()) platform::DatabaseError(HostText("Cannot perform this operation on an active session"));
}

void TVDBSession::Loaded() {
  platform::TComponent::Loaded();
  if (FAutoSessionName) PassSessionName();
  if (FStreamedActive) {
    FStreamedActive = false;
    SetActive(true);
  }
}

// --- Settings -------------------------------------------------------------------

String TVDBSession::EngineVersion() {
  return TVDBEngineInstance::EngineVersion();
}

template <class ApplyFn>
void TVDBSession::ApplyToHandle(ApplyFn Apply) {
  if (FHandle) Apply(*FHandle);
}

void TVDBSession::SetSessionName(const String& Value) {
  if (Value == FSessionName) return;
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    platform::DatabaseError(HostText("Cannot perform this operation on the active auto-session"));
  CheckInactive();
  if (!Value.empty()) {
    TVDBSession* other = EngineInstance().FindSession(Value);
    if (other && other != this)
      platform::DatabaseErrorFmt(HostText("Session name '%s' already exists"), {Value});
  }
  FSessionName = Value;
}

void TVDBSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    if (Owner()) {
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TVDBSession*>(Owner()->Components(i));
        if (other && other != this)
          platform::DatabaseError(HostText("The active auto-session can be the only active session"));
      }
    }
    FSessionNumber = EngineInstance().AllocateSessionNumber();
    FAutoSessionName = true;
    try {
      UpdateAutoSessionName();
    } catch (...) {
      FAutoSessionName = false;
      EngineInstance().ReleaseSessionNumber(FSessionNumber);
      FSessionNumber = -1;
      throw;
    }
  } else {
    EngineInstance().ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TVDBSession::UpdateAutoSessionName() {
  struct TUpdating {
    bool& Flag;
    explicit TUpdating(bool& F) : Flag(F) { Flag = true; }
    ~TUpdating() { Flag = false; }
  } updating(FUpdatingAutoSessionName);
  SetSessionName(platform::Format(HostText("%s_%d"), {Name(), std::int64_t{FSessionNumber} + 1}));
  PassSessionName();
}

void TVDBSession::PassSessionName() {
  // Database components of the same owner take the name; the database
  // datasets join them when they exist.
  if (!Owner()) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TVDBDatabase*>(Owner()->Components(i));
    if (database && !platform::SameText(database->SessionName(), FSessionName))
      database->SetSessionName(FSessionName);
  }
}

void TVDBSession::SetName(const String& NewName) {
  if (NewName == Name()) return;
  // The automatic name follows the component's; an active session cannot
  // be renamed, so it refuses before anything changes.
  if (FAutoSessionName) CheckInactive();
  platform::TComponent::SetName(NewName);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TVDBSession::SetPrivateDir(const String& Value) {
  if (Value == FPrivateDir) return;
  FPrivateDir = Value;
  ApplyToHandle([&](core::TVDBSessionManager& h) { h.SetPrivateDirectory(HostToPath(FPrivateDir)); });
}

void TVDBSession::SetProgressSteps(Word Value) {
  if (Value > 100 || Value == FProgressSteps) return;
  FProgressSteps = Value;
  ApplyToHandle([&](core::TVDBSessionManager& h) { h.SetProgress(FProgressSteps); });
}

void TVDBSession::SetForceBufferFlush(bool Value) {
  if (Value == FForceBufferFlush) return;
  FForceBufferFlush = Value;
  ApplyToHandle([&](core::TVDBSessionManager& h) { h.SetForceBufferFlush(FForceBufferFlush); });
}

void TVDBSession::SetStrictChangeDetection(bool Value) {
  if (Value == FStrictChangeDetection) return;
  FStrictChangeDetection = Value;
  ApplyToHandle([&](core::TVDBSessionManager& h) { h.SetStrictChangeDetection(FStrictChangeDetection); });
}

void TVDBSession::SetLockRetryCount(Byte Value) {
  if (Value == FLockRetryCount) return;
  FLockRetryCount = Value;
  ApplyToHandle([&](core::TVDBSessionManager& h) { h.SetLockRetries(FLockRetryCount); });
}

void TVDBSession::SetLockWaitTime(Word Value) {
  if (Value == FLockWaitTime) return;
  FLockWaitTime = Value;
  ApplyToHandle([&](core::TVDBSessionManager& h) { h.SetLockWait(FLockWaitTime); });
}

void TVDBSession::SetLockProtocol(TLockProtocol Value) {
  if (Value == FLockProtocol) return;
  FLockProtocol = Value;
  ApplyToHandle(
      [&](core::TVDBSessionManager& h) { h.SetLockProtocol(static_cast<core::TVDBLockProtocol>(FLockProtocol)); });
}

void TVDBSession::SetSessionType(TSessionType Value) {
  if (Value == FSessionType) return;
  CheckInactive();
  FSessionType = Value;
}

// --- Passwords --------------------------------------------------------------------

void TVDBSession::AddPassword(const String& Password) {
  CheckActive();
  FHandle->AddPassword(HostToAnsi(Password));
}

void TVDBSession::RemovePassword(const String& Password) {
  CheckActive();
  FHandle->DeletePassword(HostToAnsi(Password));
}

void TVDBSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TVDBSession::GetPassword() {
  if (OnPassword) {
    bool continueSearch = false;
    TPasswordEvent event = OnPassword;
    event(this, continueSearch);
    return continueSearch;
  }
  // A server engine answers no; and there is no password dialog to ask.
  return false;
}

// --- Databases --------------------------------------------------------------------

TVDBDatabase* TVDBSession::OpenDatabase(const String& DatabaseName) {
  SetActive(true);
  const bool isPath = IsDatabasePath(DatabaseName);
  const String name = isPath ? NormalizeDatabasePath(DatabaseName) : DatabaseName;
  TVDBDatabase* database = LookupDatabase(name);
  std::unique_ptr<TVDBDatabase> created;
  if (!database) {
    created = std::make_unique<TVDBDatabase>(this);
    created->SetTemporary(true);
    created->SetDatabaseName(name);
    if (isPath && !IsMemoryDatabaseName(name)) created->SetDirectory(name);
    created->SetKeepConnection(FKeepConnections);
    database = created.get();
  }
  // A database made here and failing to open is destroyed again.
  database->Open();
  (void)created.release();
  database->IncRefCount();
  return database;
}

void TVDBSession::CloseDatabase(TVDBDatabase* Database) {
  if (!Database) return;
  if (Database->RefCount() > 0) Database->DecRefCount();
  if (Database->RefCount() != 0 || Database->KeepConnection()) return;
  if (Database->Temporary()) {
    // A database that is disconnecting (its datasets release their uses as
    // it tells them to close) stays until DropConnections or deactivation.
    if (!Database->IsDestroying() && !Database->Disconnecting()) DestroyDatabase(Database);
  } else {
    Database->Close();
  }
}

TVDBDatabase* TVDBSession::FindDatabase(const String& DatabaseName) const {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  for (TVDBDatabase* database : FDatabases) {
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (platform::SameText(database->DatabaseName(), DatabaseName)) return database;
  }
  return nullptr;
}

TVDBDatabase* TVDBSession::LookupDatabase(const String& DatabaseName) const {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  for (TVDBDatabase* database : FDatabases)
    if (platform::SameText(database->DatabaseName(), DatabaseName)) return database;
  return nullptr;
}

void TVDBSession::DropConnections() {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  for (std::size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    TVDBDatabase* database = FDatabases[i];
    if (database->Temporary() && database->RefCount() == 0) DestroyDatabase(database);
  }
}

void TVDBSession::GetDatabaseNames(platform::host::TStrings& List) const {
  platform::host::TStringList names;
  names.SetSorted(true);
  names.SetDuplicates(platform::dupIgnore);
  {
    TVDBCriticalSectionGuard guard(*FDatabaseSection);
    for (TVDBDatabase* database : FDatabases)
      if (!database->Temporary()) names.Add(database->DatabaseName());
  }
  List.Assign(names);
}

void TVDBSession::GetTableNames(const String& DatabaseName, platform::host::TStrings& List) {
  TListUpdate update(List);
  List.Clear();
  TVDBDatabase* database = OpenDatabase(DatabaseName);
  struct TRelease {
    TVDBSession* Session;
    TVDBDatabase* Database;
    ~TRelease() { Session->CloseDatabase(Database); }
  } release{this, database};
  if (!database->Connected()) return;
  platform::TStringList names;
  database->Handle()->ListTableNames(names, false);
  for (int i = 0; i < names.Count(); ++i) List.Add(platform::AnsiToHost(names.Strings(i)));
}

Integer TVDBSession::DatabaseCount() const {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  return static_cast<Integer>(FDatabases.size());
}

TVDBDatabase* TVDBSession::GetDatabase(Integer Index) const {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FDatabases.size())
    platform::DatabaseErrorFmt(HostText("List index out of bounds (%d)"), {std::int64_t{Index}});
  return FDatabases[static_cast<std::size_t>(Index)];
}

void TVDBSession::AttachDatabase(TVDBDatabase* Database) {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  FDatabases.push_back(Database);
}

void TVDBSession::DetachDatabase(TVDBDatabase* Database) {
  TVDBCriticalSectionGuard guard(*FDatabaseSection);
  auto it = std::find(FDatabases.begin(), FDatabases.end(), Database);
  if (it != FDatabases.end()) FDatabases.erase(it);
}

}  // namespace vdb::dataset
