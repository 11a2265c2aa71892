// The scopes of the table maintenance operations (see the header). They
// assume the cursor they are given outlives them and, for the record hold
// and the purge backup, that it is open on its table.
#include "engine/cursor/vdb_maintenance_scopes.h"

#include <algorithm>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor_page_hold.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word AccessDenied = 11013;

// Requests of one record before a refusal counts as a failure.

// Extension of the temporary copies of a table's files: none of a table's
// own, so that a copy left behind is never taken for one.
constexpr const char* CopyExtension = ".tmp";

}  // namespace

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

// --- Progress -----------------------------------------------------------------------------

TCopyProgress::TCopyProgress(const TVDBCursor& Cursor, Integer Total)
    : FOnProgress(Cursor.OnProgress()), FTotal(Total), FStep(std::max<Word>(Cursor.ProgressPercent(), 1)) {}

void TCopyProgress::Visited(Integer Count) {
  // An empty table reports only the closing 100.
  if (!FOnProgress || FTotal <= 0) return;
  const auto percent = static_cast<Word>(std::min<Int64>(Int64{Count} * 100 / FTotal, 100));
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

void SelectSlot(TVDBCursor& Cursor, Byte Slot) {
  Cursor.FIndexPos = Slot;
  Cursor.LoadKeyLayout();
}

// --- File copies --------------------------------------------------------------------------

TPurgeBackup::~TPurgeBackup() {
  for (const TCopy& copy : FCopies) {
    try {
      core::DeleteFile(GetEngineManager(), copy.Name, copy.InMemory);
    } catch (...) {
    }
  }
}

void TPurgeBackup::Take() {
  TVDBTableManager& table = *FCursor.TableManager();
  Copy(table.DataFile());
  if (table.HasBlobFields() && table.BlobFile()->IsOpen()) Copy(table.BlobFile());
}

void TPurgeBackup::Restore() {
  for (const TCopy& copy : FCopies) copy.File->CopyFromFile(copy.Name, TVDBCopyFileEvent(), 0);
  FCursor.TableManager()->FreeBuffers(false, true, true);
}

void TPurgeBackup::Copy(TVDBEngineFile* File) {
  TVDBEngineManager& engine = GetEngineManager();
  const bool inMemory = FCursor.DatabaseManager()->InMemory();
  const AnsiString name =
      GetTempFileName(engine, FCursor.DatabaseManager()->Directory(), CopyExtension, inMemory, false);
  if (name.empty()) FCursor.RaiseTableError(AccessDenied);
  FCopies.push_back({File, name, inMemory});
  File->CopyToFile(name, 0, TVDBCopyFileEvent(), 0);
}

}  // namespace vdb::cursor
