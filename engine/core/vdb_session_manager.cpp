#include "engine/core/vdb_session_manager.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_password.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::core {

namespace {

// Largest use count of one database manager.
constexpr Word MaxDatabaseUseCount = 0xFFFF;

// The real path of Path, or false when it cannot be resolved (it does not
// exist or cannot be searched).
bool RealPath(const AnsiString& Path, AnsiString& Resolved) {
  char* real = ::realpath(Path.c_str(), nullptr);
  if (real == nullptr) return false;
  Resolved = real;
  std::free(real);
  return true;
}

AnsiString JoinPath(const AnsiString& Folder, const AnsiString& Name) {
  if (!Folder.empty() && Folder.back() == PathDelimiter) return Folder + Name;
  return Folder + PathDelimiter + Name;
}

bool IsMemoryName(const AnsiString& DatabaseName) {
  return CompareTextAnsi(DatabaseName, "Memory") == 0;
}

}  // namespace

AnsiString ResolveDatabaseDirectory(const AnsiString& Path) {
  AnsiString path = TrimAnsi(NormalizePathDelimiters(Path));
  if (path.empty() || path.front() != PathDelimiter) {
    const AnsiString current = GetCurrentDirectoryPath();
    path = path.empty() ? current : JoinPath(current, path);
  }

  AnsiString resolved;
  if (!RealPath(path, resolved)) {
    // The folder does not exist (yet): resolve the part of the path that
    // does, then normalise the rest by its text.
    std::vector<AnsiString> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(PathDelimiter, start);
      if (end == AnsiString::npos) end = path.size();
      AnsiString part = path.substr(start, end - start);
      if (!part.empty() && part != ".") parts.push_back(std::move(part));
      start = end + 1;
    }
    resolved = AnsiString(1, PathDelimiter);
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
      AnsiString next;
      if (!RealPath(JoinPath(resolved, parts[i]), next)) break;
      resolved = next;
    }
    for (; i < parts.size(); ++i) {
      if (parts[i] == "..") {
        std::size_t last = resolved.find_last_of(PathDelimiter);
        resolved.erase(last == 0 ? 1 : last);
      } else {
        resolved = JoinPath(resolved, parts[i]);
      }
    }
  }
  if (resolved.empty() || resolved.back() != PathDelimiter) resolved += PathDelimiter;
  return resolved;
}

// --- Construction ------------------------------------------------------------

TVDBSessionManager::TVDBSessionManager(TVDBEngineManager* Owner)
    : FEngineManager(Owner),
      FDatabaseManagers(std::make_unique<TVDBHandleObjects>(MaxSessionDatabases, false)),
      FPrivateDirectory(GetTempDirectory()) {}

TVDBSessionManager::~TVDBSessionManager() {
  // A failing reset cannot leave a destructor; the databases are freed all
  // the same.
  try {
    ResetDatabaseManagers(false);
  } catch (...) {
  }
  try {
    ResetDatabaseManagers(true);
  } catch (...) {
  }
  FCallbackSessionObject.reset();
  // The databases go before the passwords: their tables use the cipher
  // contexts of the session's password objects until they are closed.
  FDatabaseManagers->FreeObjects();
  for (Integer i = FPasswordList.Count() - 1; i >= 0; --i) delete FPasswordList.Extract(i);
  for (Integer i = FPasswordStack.Count() - 1; i >= 0; --i) delete FPasswordStack.Extract(i);
  FDatabaseManagers.reset();
}

// --- Settings ----------------------------------------------------------------

AnsiString TVDBSessionManager::PrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return IncludeTrailingDelimiter(GetCurrentDirectoryPath());
}

void TVDBSessionManager::SetPrivateDirectory(const AnsiString& Value) {
  if (Value.empty()) {
    FPrivateDirectory.clear();
    return;
  }
  AnsiString directory = IncludeTrailingDelimiter(NormalizePathDelimiters(Value));
  if (directory != FPrivateDirectory) FPrivateDirectory = std::move(directory);
}

void TVDBSessionManager::SetProgress(Word Value) {
  if (Value != FProgress) FProgress = Value;
}

Word TVDBSessionManager::ProgressPercent() const {
  if (FProgress == 0) return 100;
  // More than 100 steps would give a step of 0 percent, which no report
  // could ever advance by: such sessions report every percent.
  const Word step = static_cast<Word>(100 / FProgress);
  return step == 0 ? 1 : step;
}

void TVDBSessionManager::SetForceBufferFlush(bool Value) {
  if (Value != FForceBufferFlush) FForceBufferFlush = Value;
}

void TVDBSessionManager::SetStrictChangeDetection(bool Value) {
  if (Value != FStrictChangeDetection) FStrictChangeDetection = Value;
}

void TVDBSessionManager::SetLockRetries(Byte Value) {
  if (Value != FLockRetries) FLockRetries = Value;
}

void TVDBSessionManager::SetLockWait(Word Value) {
  if (Value != FLockWait) FLockWait = Value;
}

void TVDBSessionManager::SetLockProtocol(TVDBLockProtocol Value) {
  if (Value != FLockProtocol) FLockProtocol = Value;
}

bool TVDBSessionManager::HasOpenDirectories() const {
  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  return FDatabaseManagers->NextObject(handle, object);
}

bool TVDBSessionManager::IsServer() const {
  return FEngineManager != nullptr && FEngineManager->FIsServer;
}

void TVDBSessionManager::SetInsideEngine(bool Value) {
  if (Value == FInsideEngine) return;
  if (Value) {
    // Saved before the mark is set, so that a failing copy changes nothing.
    SaveOnPassword();
    FInsideEngine = true;
  } else {
    FInsideEngine = false;
    RestoreOnPassword();
  }
}

void TVDBSessionManager::SaveOnPassword() {
  FSaveOnPassword = FOnPassword;
}

void TVDBSessionManager::RestoreOnPassword() noexcept {
  FOnPassword = std::move(FSaveOnPassword);
  FSaveOnPassword = nullptr;
}

// --- Passwords ---------------------------------------------------------------

void TVDBSessionManager::AddPassword(const AnsiString& Value) {
  if (Value.empty() || CheckForPassword(Value)) return;
  if (TakeStackedPassword(Value) != nullptr) return;
  auto password = std::make_unique<TVDBPassword>(this);
  password->Initialize(Value);
  FPasswordList.Add(password.get());
  password.release();
}

TVDBPassword* TVDBSessionManager::TakeStackedPassword(const AnsiString& Value) {
  for (Integer i = 0; i < FPasswordStack.Count(); ++i) {
    TVDBPassword* password = FPasswordStack.Get<TVDBPassword>(i);
    if (!password->ComparePassword(Value)) continue;
    // Into the list first: should that fail, the object is still on the
    // stack and nothing is lost.
    FPasswordList.Add(password);
    FPasswordStack.Extract(i);
    return password;
  }
  return nullptr;
}

void TVDBSessionManager::DeletePassword(const AnsiString& Value) {
  for (Integer i = 0; i < FPasswordList.Count(); ++i) {
    TVDBPassword* password = FPasswordList.Get<TVDBPassword>(i);
    if (!password->ComparePassword(Value)) continue;
    FPasswordStack.Add(password);
    FPasswordList.Extract(i);
    return;
  }
}

void TVDBSessionManager::DeleteAllPasswords() {
  for (Integer i = FPasswordList.Count() - 1; i >= 0; --i) {
    FPasswordStack.Add(FPasswordList.GetObject(i));
    FPasswordList.Extract(i);
  }
}

bool TVDBSessionManager::CheckForPassword(const AnsiString& Value) const {
  return GetDataPassword(Value) != nullptr;
}

TVDBPassword* TVDBSessionManager::GetDataPassword(const AnsiString& Value) const {
  for (Integer i = 0; i < FPasswordList.Count(); ++i) {
    TVDBPassword* password = FPasswordList.Get<TVDBPassword>(i);
    if (password->ComparePassword(Value)) return password;
  }
  return nullptr;
}

TVDBPassword* TVDBSessionManager::FindPasswordByDigest(const TMD5Digest& Digest) const {
  for (Integer i = 0; i < FPasswordList.Count(); ++i) {
    TVDBPassword* password = FPasswordList.Get<TVDBPassword>(i);
    if (password->CompareDigest(Digest)) return password;
  }
  return nullptr;
}

bool TVDBSessionManager::AskForPassword() {
  if (!FOnPassword) return false;
  // A copy, so that the event may replace itself while it runs.
  TVDBPasswordEvent event = FOnPassword;
  return event();
}

// --- Databases ---------------------------------------------------------------

TVDBDatabaseManager* TVDBSessionManager::OpenDatabase(const AnsiString& DatabaseName,
                                                      const AnsiString& DatabasePath,
                                                      bool KeepSharedTablesOpen,
                                                      [[maybe_unused]] bool NoRemoteCall, bool CompareNames) {
  const bool inMemory = IsMemoryName(DatabaseName);
  // A disk folder by its real path; the in-memory database by its text.
  const AnsiString directory = inMemory ? IncludeTrailingDelimiter(NormalizePathDelimiters(DatabasePath))
                                        : ResolveDatabaseDirectory(DatabasePath);
  // The manager keeps the name cut to its stored length; compare the same.
  const AnsiString name = TrimAnsi(LeftStrAnsi(DatabaseName, MaxDatabaseNameLength));

  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  while (FDatabaseManagers->NextObject(handle, object)) {
    auto* manager = static_cast<TVDBDatabaseManager*>(object);
    if (manager == nullptr) continue;
    // The in-memory database and a disk folder never share a manager, even
    // when their folder texts are equal: their files live in different
    // places.
    if (manager->InMemory() != inMemory) continue;
    const bool sameDirectory = inMemory ? CompareTextAnsi(TrimAnsi(manager->Directory()), directory) == 0
                                        : manager->Directory() == directory;
    if (!sameDirectory) continue;
    if (CompareNames && CompareTextAnsi(TrimAnsi(manager->Name()), name) != 0) continue;
    if (manager->UseCount() == MaxDatabaseUseCount)
      throw std::runtime_error("Database use count capacity (" + std::to_string(MaxDatabaseUseCount) +
                               ") exceeded");
    manager->IncUseCount();
    return manager;
  }

  auto manager = std::make_unique<TVDBDatabaseManager>(this, DatabaseName, directory);
  FDatabaseManagers->AddObject(manager.get(), false);
  TVDBDatabaseManager* result = manager.release();
  result->IncUseCount();
  result->SetKeepTablesOpen(KeepSharedTablesOpen);
  return result;
}

bool TVDBSessionManager::HoldsDatabaseManager(const TVDBDatabaseManager* Manager) const {
  return Manager != nullptr && Manager->Handle() != 0 &&
         FDatabaseManagers->FindObject(Manager->Handle()) == Manager;
}

void TVDBSessionManager::CloseDatabase(TVDBDatabaseManager* ExistingDatabaseManager,
                                       [[maybe_unused]] bool NoRemoteCall) {
  // A manager of another session (whose handle may name one of ours) is
  // left alone.
  if (!HoldsDatabaseManager(ExistingDatabaseManager) || ExistingDatabaseManager->UseCount() == 0) return;
  ExistingDatabaseManager->DecUseCount();
  if (ExistingDatabaseManager->UseCount() != 0 || ExistingDatabaseManager->Resetting()) return;
  FDatabaseManagers->RemoveObject(ExistingDatabaseManager, false);
  std::unique_ptr<TVDBDatabaseManager> closing(ExistingDatabaseManager);
  closing->Reset(false);
}

void TVDBSessionManager::ResetDatabaseManagers(bool AResetCursors) {
  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  while (FDatabaseManagers->NextObject(handle, object))
    if (object != nullptr) static_cast<TVDBDatabaseManager*>(object)->Reset(AResetCursors);
}

// --- Hooks -------------------------------------------------------------------

void TVDBSessionManager::DoGetPath(const AnsiString& DatabaseName, AnsiString& Path) {
  if (FOnGetPath) FOnGetPath(DatabaseName, Path);
}

void TVDBSessionManager::DoGetRights(const AnsiString& DatabaseName, Integer& Rights) {
  if (FOnGetRights) FOnGetRights(DatabaseName, Rights);
}

void TVDBSessionManager::DoCheckRights(TVDBDatabaseManager* DatabaseManager, Byte RightToCheck) {
  if (FOnCheckRights) FOnCheckRights(DatabaseManager, RightToCheck);
}

void TVDBSessionManager::DoProcedureProgress(const AnsiString& Status, Word PercentDone, bool& Abort) {
  if (FOnProcedureProgress) FOnProcedureProgress(Status, PercentDone, Abort);
}

void TVDBSessionManager::DoRemoveStatementManager(TVDBHandleObject* StatementManager) {
  if (FOnRemoveStatementManager) FOnRemoveStatementManager(StatementManager);
}

void TVDBSessionManager::DoRemoveCursor(TVDBHandleObject* Cursor) {
  if (FOnRemoveCursor) FOnRemoveCursor(Cursor);
}

}  // namespace vdb::core
