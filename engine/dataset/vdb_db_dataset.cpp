#include "engine/dataset/vdb_db_dataset.h"

#include <exception>

#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/db_error.h"

namespace vdb::dataset {

using platform::DatabaseError;
using platform::HostText;

namespace {

TVDBSession* SessionNamed(const String& SessionName) {
  TVDBEngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) platform::DatabaseErrorFmt(HostText("Session name '%s' is not valid"), {SessionName});
  return instance->GetSessionByName(SessionName);
}

}  // namespace

TVDBDBDataSet::~TVDBDBDataSet() {
  CloseOnDestroy();
  // A use for another reason than the open is given up with the dataset.
  if (FDatabase) {
    TVDBDatabase* database = FDatabase;
    FDatabase = nullptr;
    FDBFlags = 0;
    SetConnection(nullptr);
    try {
      CloseDatabase(database);
    } catch (...) {
      // A destructor raises nothing.
    }
  }
}

void TVDBDBDataSet::CloseForDatabase() { Close(); }

void TVDBDBDataSet::OpenCursor(bool InfoQuery) {
  SetDBFlag(dbfOpened, true);
  TVDBDataSet::OpenCursor(InfoQuery);
}

void TVDBDBDataSet::CloseCursor() {
  try {
    TVDBDataSet::CloseCursor();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      SetDBFlag(dbfOpened, false);
    } catch (...) {
      // The close's own error is the one the caller hears of.
    }
    std::rethrow_exception(error);
  }
  SetDBFlag(dbfOpened, false);
}

bool TVDBDBDataSet::SetDBFlag(Byte Flag, bool Value) {
  if (Flag >= 16) return false;
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << Flag);
  const bool previous = (FDBFlags & bit) != 0;
  if (Value) {
    if (previous) return true;
    if (FDBFlags == 0) {
      CheckDBSessionName();
      FDatabase = OpenDatabase();
      SetConnection(FDatabase);
    }
    FDBFlags = static_cast<std::uint16_t>(FDBFlags | bit);
  } else if (previous) {
    FDBFlags = static_cast<std::uint16_t>(FDBFlags & ~bit);
    if (FDBFlags == 0) {
      TVDBDatabase* database = FDatabase;
      FDatabase = nullptr;
      SetConnection(nullptr);
      CloseDatabase(database);
    }
  }
  return previous;
}

TVDBDatabase* TVDBDBDataSet::OpenDatabase() { return SessionNamed(FSessionName)->OpenDatabase(FDatabaseName); }

void TVDBDBDataSet::CloseDatabase(TVDBDatabase* Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

void TVDBDBDataSet::CheckDBSessionName() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  const TVDBEngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) return;
  TVDBSession* session = instance->FindSession(FSessionName);
  TVDBSession* standard = GetDefaultSession();
  if (session == nullptr || standard == nullptr || session == standard || session->FindDatabase(FDatabaseName))
    return;
  if (TVDBDatabase* database = standard->FindDatabase(FDatabaseName)) database->UpdateSession(true);
}

core::TVDBDatabaseManager* TVDBDBDataSet::DBHandle() const { return FDatabase ? FDatabase->Handle() : nullptr; }

TVDBSession* TVDBDBDataSet::DBSession() const {
  if (FDatabase) return FDatabase->Session();
  const TVDBEngineInstance* instance = GetEngineInstance();
  TVDBSession* session = instance ? instance->FindSession(FSessionName) : nullptr;
  return session ? session : GetDefaultSession();
}

void TVDBDBDataSet::SetDatabaseName(const String& Value) {
  if (IsLoading()) {
    FDatabaseName = Value;
    return;
  }
  const String name = NormalizeDatabasePath(Value);
  if (name == FDatabaseName) return;
  CheckInactive();
  if (FDBFlags != 0) DatabaseError(HostText("Cannot perform this operation on an open database"), this);
  FDatabaseName = name;
  DataEvent(platform::dePropertyChange);
}

void TVDBDBDataSet::SetSessionName(const String& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  DataEvent(platform::dePropertyChange);
}

void TVDBDBDataSet::ConnectionFreed(platform::TCustomConnection* AConnection) {
  TVDBDataSet::ConnectionFreed(AConnection);
  if (AConnection == FDatabase) {
    FDatabase = nullptr;
    FDBFlags = 0;
  }
}

}  // namespace vdb::dataset
