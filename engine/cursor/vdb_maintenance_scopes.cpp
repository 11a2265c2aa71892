// The scopes of the table maintenance operations (see the header). They
// assume the cursor they are given outlives them.
#include "engine/cursor/vdb_maintenance_scopes.h"

#include <algorithm>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor_page_hold.h"

namespace vdb::cursor {

using namespace vdb::core;

// --- Databases and cursors ------------------------------------------------------------

TOpenedDatabase::TOpenedDatabase(TVDBSessionManager& Session, const AnsiString& Name, const AnsiString& Path)
    : FSession(Session), FDatabase(Session.OpenDatabase(Name, Path, false, false, false)) {}

namespace {

AnsiString TemporaryPath(const TVDBDatabaseManager& Database) {
  if (Database.InMemory()) return "Temp";
  if (GetEngineManager().FTempTablesInDatabase) return Database.Directory();
  return Database.SessionManager()->PrivateDirectory();
}

}  // namespace

TOpenedDatabase::TOpenedDatabase(TVDBCursor& Cursor)
    : TOpenedDatabase(*Cursor.DatabaseManager()->SessionManager(),
                      Cursor.DatabaseManager()->InMemory() ? AnsiString("Memory") : AnsiString(),
                      TemporaryPath(*Cursor.DatabaseManager())) {}

TOpenedDatabase::~TOpenedDatabase() {
  try {
    FSession.CloseDatabase(FDatabase, false);
  } catch (...) {
  }
}

TCloseOnExit::~TCloseOnExit() {
  try {
    Cursor.CloseCursor(true);
  } catch (...) {
  }
}

void DeleteTableFiles(TVDBDatabaseManager& Database, const AnsiString& Name) {
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString base = Database.Directory() + ExtractTableName(Name, engine.FDataExtension);
  for (const AnsiString* extension :
       {&engine.FDataExtension, &engine.FIndexExtension, &engine.FBlobExtension}) {
    if (FileExists(engine, base + *extension, Database.InMemory(), false))
      DeleteFile(engine, base + *extension, Database.InMemory());
  }
}

TTableCopy::TTableCopy(TVDBDatabaseManager& Database, const AnsiString& ErrorName)
    : FDatabase(Database), FName(Database.GetTempTableName(false)) {
  try {
    FCursor = NewCopyCursor(Database, FName, ErrorName);
  } catch (...) {
    Discard();
    throw;
  }
}

TTableCopy::~TTableCopy() {
  if (!FSettled) Discard();
}

void TTableCopy::Discard() noexcept {
  FSettled = true;
  try {
    if (FCursor) FCursor->CloseCursor(true);
  } catch (...) {
  }
  try {
    DeleteTableFiles(FDatabase, FName);
  } catch (...) {
  }
}

// --- Progress -----------------------------------------------------------------------------

TCopyProgress::TCopyProgress(const TVDBCursor& Cursor, Int64 Total)
    : FOnProgress(Cursor.OnProgress()), FTotal(Total), FStep(std::max<Word>(Cursor.ProgressPercent(), 1)) {}

void TCopyProgress::Visited(Int64 Count) {
  // An empty table reports only the closing 100.
  if (!FOnProgress || FTotal <= 0) return;
  const auto percent = static_cast<Word>(std::min<Int64>(Count * 100 / FTotal, 100));
  if (percent < FLast + FStep) return;
  FLast = percent;
  FOnProgress(percent);
}

void TCopyProgress::Finish() {
  if (!FOnProgress || FLast == 100) return;
  FLast = 100;
  FOnProgress(100);
}

// --- Slots and records --------------------------------------------------------------------

std::unique_ptr<TVDBCursor> NewCopyCursor(TVDBDatabaseManager& Database, const AnsiString& Name,
                                          const AnsiString& ErrorName) {
  auto copy = std::make_unique<TVDBCursor>(&Database);
  copy->SetTableName(Name);
  copy->SetErrorTableName(ErrorName);
  copy->SetTemporary(false);
  copy->SetExclusive(true);
  return copy;
}

void PrepareCopyForAppends(TVDBCursor& Copy) {
  Copy.SetSuppressRecordIDs(true);
  Copy.SetSuppressTriggers(true);
  Copy.SetIndexPos(NoIndexPos);
}

TBulkIndexBuild::TBulkIndexBuild(TVDBCursor& Copy, Integer Records, bool UniqueChecks) : FCopy(Copy) {
  if (!TVDBCollectedKeys::Fits(Copy, Records, UniqueChecks)) return;
  FKeys = std::make_unique<TVDBCollectedKeys>(Copy, UniqueChecks, Records);
  Copy.FKeyCollector = FKeys.get();
}

TBulkIndexBuild::~TBulkIndexBuild() {
  if (FCopy.FKeyCollector == FKeys.get()) FCopy.FKeyCollector = nullptr;
}

void TBulkIndexBuild::Load() {
  if (FKeys == nullptr) return;
  FCopy.FKeyCollector = nullptr;
  std::unique_ptr<TVDBCollectedKeys> keys = std::move(FKeys);
  keys->LoadTrees();
}

void SelectSlot(TVDBCursor& Cursor, Byte Slot) {
  Cursor.FIndexPos = Slot;
  Cursor.LoadKeyLayout();
}

}  // namespace vdb::cursor
