#include "engine/dataset/vdb_database.h"

#include <algorithm>
#include <vector>

#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/collection.h"
#include "platform/db_error.h"

namespace vdb::dataset {

using platform::AnsiToHost;
using platform::HostText;
using platform::HostToAnsi;
using platform::HostToPath;

namespace {

bool IsBlank(char16_t C) {
  return C <= u' ';
}

String Trimmed(const String& S) {
  std::size_t from = 0, to = S.size();
  while (from < to && IsBlank(S[from])) ++from;
  while (to > from && IsBlank(S[to - 1])) --to;
  return S.substr(from, to - from);
}

// Trimmed, without leading and trailing "/".
String WithoutOuterDelimiters(const String& S) {
  String result = Trimmed(S);
  while (!result.empty() && result.front() == u'/') result.erase(0, 1);
  while (!result.empty() && result.back() == u'/') result.pop_back();
  return result;
}

// A folder trimmed and without trailing "/"; the root folder stays "/".
String StoredFolder(const String& S) {
  String result = Trimmed(S);
  while (result.size() > 1 && result.back() == u'/') result.pop_back();
  return result;
}

// The host strings as the engine's 8-bit list.
void FillAnsiList(const platform::host::TStrings& List, platform::TStringList& Result) {
  for (int i = 0; i < List.Count(); ++i) Result.Add(HostToAnsi(List.Strings(i)));
}

}  // namespace

bool IsDatabasePath(const String& Name) {
  return Name.find_first_of(u"/\\:") != String::npos;
}

String NormalizeDatabasePath(const String& Name) {
  String result = Name;
  std::replace(result.begin(), result.end(), u'\\', u'/');
  return result;
}

bool IsMemoryDatabaseName(const String& Name) {
  return platform::SameText(WithoutOuterDelimiters(NormalizeDatabasePath(Name)), u"Memory");
}

// --- Construction -------------------------------------------------------------

TVDBDatabase::TVDBDatabase(platform::TComponent* AOwner) : platform::TCustomConnection(AOwner) {
  auto* session = dynamic_cast<TVDBSession*>(AOwner);
  // An automatically named session among the owner's components takes the
  // database in directly. (The owner's insert notification comes from the
  // base constructor, before this is a database.)
  if (!session && AOwner) {
    for (int i = 0; i < AOwner->ComponentCount() && !session; ++i) {
      auto* candidate = dynamic_cast<TVDBSession*>(AOwner->Components(i));
      if (candidate && candidate->AutoSessionName()) session = candidate;
    }
  }
  if (!session) session = GetDefaultSession();
  if (session) {
    FSessionName = session->SessionName();
    Join(session);
  }
}

TVDBDatabase::~TVDBDatabase() {
  // A session that releases this database's last use from inside the
  // disconnect below must not destroy it a second time.
  Destroying();
  try {
    SetConnected(false);
  } catch (...) {
    // A dataset that cannot close keeps its use of the engine database,
    // which its session releases in any case.
  }
  Join(nullptr);
}

String TVDBDatabase::EngineVersion() {
  return TVDBEngineInstance::EngineVersion();
}

void TVDBDatabase::Join(TVDBSession* ASession) {
  if (ASession == FSession) return;
  if (FSession) FSession->DetachDatabase(this);
  FSession = nullptr;
  if (ASession) ASession->AttachDatabase(this);
  FSession = ASession;
}

void TVDBDatabase::CheckInactive() const {
  if (Connected()) platform::DatabaseError(HostText("Cannot perform this operation on an open database"));
}

void TVDBDatabase::CheckActive() const {
  if (!Connected()) platform::DatabaseError(HostText("Cannot perform this operation on a closed database"));
}

void TVDBDatabase::Loaded() {
  const bool connect = StreamedConnected();
  platform::TCustomConnection::Loaded();
  if (!connect) UpdateSession(false);
}

// --- Setters --------------------------------------------------------------------

void TVDBDatabase::SetSessionName(const String& Value) {
  if (IsLoading()) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckInactive();
  const String previous = FSessionName;
  FSessionName = Value;
  try {
    UpdateSession(false);
  } catch (...) {
    FSessionName = previous;
    throw;
  }
}

void TVDBDatabase::SetDatabaseName(const String& Value) {
  const String name = NormalizeDatabasePath(Value);
  if (IsLoading()) {
    FDatabaseName = name;
    return;
  }
  if (name == FDatabaseName) return;
  CheckInactive();
  if (!name.empty() && IsDatabasePath(name) && !FTemporary)
    platform::DatabaseErrorFmt(HostText("Database name '%s' is not valid"), {name});
  ValidateName(name);
  FDatabaseName = name;
}

void TVDBDatabase::SetDirectory(const String& Value) {
  const String directory = NormalizeDatabasePath(Value);
  if (IsLoading()) {
    FDirectory = directory;
    return;
  }
  if (directory == FDirectory) return;
  CheckInactive();
  FDirectory = StoredFolder(directory);
}

void TVDBDatabase::SetRemoteDatabase(const String& Value) {
  const String name = WithoutOuterDelimiters(NormalizeDatabasePath(Value));
  if (IsLoading()) {
    FRemoteDatabase = name;
    return;
  }
  if (name == FRemoteDatabase) return;
  CheckInactive();
  FRemoteDatabase = name;
}

void TVDBDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0) SetConnected(false);
}

void TVDBDatabase::SetKeepTablesOpen(bool Value) {
  CheckInactive();
  FKeepTablesOpen = Value;
}

// --- Session and name -----------------------------------------------------------

TVDBDatabase* TVDBDatabase::OtherDatabaseNamed(TVDBSession* ASession, const String& Name) const {
  for (Integer i = 0; i < ASession->DatabaseCount(); ++i) {
    TVDBDatabase* database = ASession->GetDatabase(i);
    if (database != this && platform::SameText(database->DatabaseName(), Name)) return database;
  }
  return nullptr;
}

void TVDBDatabase::ValidateNameIn(TVDBSession* ASession, const String& Name) {
  if (Name.empty() || !ASession) return;
  TVDBDatabase* other = OtherDatabaseNamed(ASession, Name);
  if (!other) return;
  if (!other->Temporary() || other->RefCount() > 0 || other->Disconnecting() || other->IsDestroying())
    platform::DatabaseErrorFmt(HostText("Database name '%s' already exists"), {Name});
  delete other;  // a temporary database nobody uses; it leaves its session
}

void TVDBDatabase::ValidateName(const String& Name) {
  ValidateNameIn(FSession, Name);
}

void TVDBDatabase::UpdateSession(bool Activate) {
  if (IsDestroying()) {
    Join(nullptr);
    return;
  }
  TVDBEngineInstance* instance = GetEngineInstance();
  TVDBSession* found = nullptr;
  if (Activate) {
    if (!instance) platform::DatabaseErrorFmt(HostText("Session name '%s' is not valid"), {FSessionName});
    found = instance->GetSessionByName(FSessionName);
  } else if (instance) {
    found = instance->FindSession(FSessionName);
  }
  // The name is checked in the session it is to join before the database
  // moves, so that a refusal leaves the database where it was.
  TVDBSession* target = found ? found : FSession;
  ValidateNameIn(target, FDatabaseName);
  Join(target);
  if (Activate) FSession->SetActive(true);
}

void TVDBDatabase::SessionDestroying(TVDBSession* ASession) {
  if (ASession != FSession) return;
  try {
    SetConnected(false);
  } catch (...) {
    // The session's engine session is gone already.
    FHandle = nullptr;
  }
  Join(nullptr);
  FSessionName.clear();
  TVDBSession* fallback = GetDefaultSession();
  if (fallback && fallback != ASession) Join(fallback);
}

// --- Connecting -----------------------------------------------------------------

void TVDBDatabase::DoConnect() {
  if (FHandle) return;
  if (FDatabaseName.empty() && !FTemporary) platform::DatabaseError(HostText("Database name is missing"));
  UpdateSession(true);
  core::TVDBSessionManager* engineSession = FSession->Handle();
  const core::AnsiString name = HostToAnsi(WithoutOuterDelimiters(FDatabaseName));
  core::AnsiString folder;
  if (IsMemoryDatabaseName(FDatabaseName))
    engineSession->DoGetPath(name, folder);
  else
    folder = HostToPath(FDirectory);
  FHandle = engineSession->OpenDatabase(name, folder, FKeepTablesOpen, false, false);
  FAcquiredHandle = false;
}

void TVDBDatabase::DoDisconnect() {
  if (!FHandle || FDisconnecting) return;
  // A dataset that releases the database's last use while it closes asks
  // for a disconnect of its own: it finds the database disconnecting.
  core::TFlagScope disconnecting(FDisconnecting);
  CloseDataSets();
  core::TVDBDatabaseManager* handle = FHandle;
  if (FAcquiredHandle)
    FAcquiredHandle = false;
  else if (FSession && FSession->Active())
    FSession->Handle()->CloseDatabase(handle, false);
  FHandle = nullptr;
  FRefCount = 0;
}

void TVDBDatabase::CloseDataSets() {
  std::vector<platform::TAbstractDataSet*> told;
  for (;;) {
    platform::TAbstractDataSet* next = nullptr;
    for (int i = DataSetCount(); i-- > 0 && !next;) {
      platform::TAbstractDataSet* candidate = DataSets(i);
      if (std::find(told.begin(), told.end(), candidate) == told.end()) next = candidate;
    }
    if (!next) return;
    told.push_back(next);
    if (auto* client = dynamic_cast<TVDBDatabaseClient*>(next)) client->CloseForDatabase();
  }
}

// --- Transactions ---------------------------------------------------------------

void TVDBDatabase::StartTransaction(const platform::host::TStrings* Tables) {
  CheckActive();
  if (FHandle->InTransaction())
    platform::DatabaseErrorFmt(HostText("Database '%s' already has an active transaction"), {FDatabaseName});
  // The engine would start nothing on a read-only database and say nothing:
  // the caller would go on as if its changes were protected.
  if (FHandle->ReadOnly())
    platform::DatabaseErrorFmt(HostText("Cannot start a transaction on the read-only database '%s'"),
                               {FDatabaseName});
  if (OnStartTransaction) OnStartTransaction(this);
  if (Tables) {
    platform::TStringList tables;
    FillAnsiList(*Tables, tables);
    FHandle->StartTransaction(false, &tables);
  } else {
    FHandle->StartTransaction(false, nullptr);
  }
}

void TVDBDatabase::Commit(bool ForceFlush) {
  CheckActive();
  if (!FHandle->InTransaction())
    platform::DatabaseErrorFmt(HostText("Database '%s' has no active transaction"), {FDatabaseName});
  FHandle->CommitTransaction(ForceFlush, true, false);
  if (OnCommit) OnCommit(this);
}

void TVDBDatabase::Rollback() {
  CheckActive();
  if (!FHandle->InTransaction())
    platform::DatabaseErrorFmt(HostText("Database '%s' has no active transaction"), {FDatabaseName});
  FHandle->RollbackTransaction(false);
  if (OnRollback) OnRollback(this);
}

// --- Backup and restore ---------------------------------------------------------

bool TVDBDatabase::WithProgressHooks(const TSteppedProgressEvent& Progress, const TLogEvent& Log,
                                     const std::function<bool()>& Run) {
  core::TVDBDatabaseManager* handle = FHandle;
  struct TRemoveHooks {
    core::TVDBDatabaseManager* Handle;
    ~TRemoveHooks() {
      Handle->SetOnSteppedProgress(nullptr);
      Handle->SetOnLog(nullptr);
    }
  } remove{handle};
  if (Progress)
    handle->SetOnSteppedProgress(
        [this, &Progress](const core::AnsiString& Step, Word PercentDone) { Progress(this, AnsiToHost(Step), PercentDone); });
  if (Log) handle->SetOnLog([this, &Log](const core::AnsiString& Line) { Log(this, AnsiToHost(Line)); });
  return Run();
}

bool TVDBDatabase::Backup(const String& BackupName, const String& BackupDescription, Byte Compression,
                          const platform::host::TStrings& BackupTables) {
  CheckActive();
  platform::TStringList tables;
  FillAnsiList(BackupTables, tables);
  const TSteppedProgressEvent progress = OnBackupProgress;
  const TLogEvent log = OnBackupLog;
  return WithProgressHooks(progress, log, [&] {
    return FHandle->Backup(HostToPath(BackupName), HostToAnsi(BackupDescription), Compression, tables,
                           static_cast<bool>(progress), static_cast<bool>(log));
  });
}

bool TVDBDatabase::BackupInfo(const String& BackupName, String& BackupDescription,
                              platform::TDateTime& BackupDateTime, platform::host::TStrings& BackupTables) {
  CheckActive();
  core::AnsiString description = HostToAnsi(BackupDescription);
  platform::TStringList tables;
  const bool result = FHandle->BackupInfo(HostToPath(BackupName), description, BackupDateTime, tables);
  BackupDescription = AnsiToHost(description);
  BackupTables.Clear();
  for (int i = 0; i < tables.Count(); ++i) BackupTables.Add(AnsiToHost(tables.Strings(i)));
  return result;
}

bool TVDBDatabase::Restore(const String& BackupName, const platform::host::TStrings& BackupTables) {
  CheckActive();
  platform::TStringList tables;
  FillAnsiList(BackupTables, tables);
  const TSteppedProgressEvent progress = OnRestoreProgress;
  const TLogEvent log = OnRestoreLog;
  return WithProgressHooks(progress, log, [&] {
    return FHandle->Restore(HostToPath(BackupName), tables, static_cast<bool>(progress), static_cast<bool>(log));
  });
}

}  // namespace vdb::dataset
