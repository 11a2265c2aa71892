#include "engine/dataset/vdb_database.h"

#include <algorithm>

#include "engine/core/vdb_session_manager.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/collection.h"
#include "platform/db_error.h"

namespace vdb::dataset {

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
  String name = Trimmed(NormalizeDatabasePath(Name));
  while (!name.empty() && name.front() == u'/') name.erase(0, 1);
  while (!name.empty() && name.back() == u'/') name.pop_back();
  return platform::SameText(name, u"Memory");
}

TVDBDatabase::TVDBDatabase(platform::TComponent* AOwner) : platform::TComponent(AOwner) {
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
  try {
    SetConnected(false);
  } catch (...) {
    // The engine database is released by its session in any case.
  }
  if (FSession) FSession->DetachDatabase(this);
}

void TVDBDatabase::Join(TVDBSession* ASession) {
  if (ASession == FSession) return;
  if (FSession) FSession->DetachDatabase(this);
  FSession = nullptr;
  if (ASession) ASession->AttachDatabase(this);
  FSession = ASession;
}

void TVDBDatabase::CheckInactive() const {
  if (Connected()) platform::DatabaseError(HostText("Cannot perform this operation on an open database"), this);
}

void TVDBDatabase::SetSessionName(const String& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  if (TVDBEngineInstance* instance = GetEngineInstance())
    if (TVDBSession* session = instance->FindSession(Value)) Join(session);
}

void TVDBDatabase::SetDatabaseName(const String& Value) {
  if (Value == FDatabaseName) return;
  CheckInactive();
  FDatabaseName = IsDatabasePath(Value) ? NormalizeDatabasePath(Value) : Value;
}

void TVDBDatabase::SetDirectory(const String& Value) {
  CheckInactive();
  String directory = Trimmed(NormalizeDatabasePath(Value));
  while (directory.size() > 1 && directory.back() == u'/') directory.pop_back();
  FDirectory = directory;
}

void TVDBDatabase::SetConnected(bool Value) {
  if (Value == Connected()) return;
  if (Value)
    DoConnect();
  else
    DoDisconnect();
}

void TVDBDatabase::DoConnect() {
  if (FDatabaseName.empty()) platform::DatabaseError(HostText("Database name is missing"), this);
  TVDBSession* session = FSession;
  if (!session || !platform::SameText(session->SessionName(), FSessionName)) {
    TVDBEngineInstance* instance = GetEngineInstance();
    if (!instance) platform::DatabaseErrorFmt(HostText("Session name '%s' is not valid"), {FSessionName});
    session = instance->GetSessionByName(FSessionName);
    Join(session);
  }
  core::TVDBSessionManager* engineSession = session->Handle();
  const core::AnsiString name =
      IsMemoryDatabaseName(FDatabaseName) ? core::AnsiString("Memory") : HostToAnsi(FDatabaseName);
  FHandle = engineSession->OpenDatabase(name, HostToPath(FDirectory), false, false, false);
}

void TVDBDatabase::DoDisconnect() {
  core::TVDBDatabaseManager* handle = FHandle;
  FHandle = nullptr;
  handle->SessionManager()->CloseDatabase(handle, false);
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

}  // namespace vdb::dataset
