// The query manager as an object: its defaults, its release, its lists and
// what it takes from its statement. Assumes the statement manager outlives
// its queries (it owns the outermost one, which owns the rest).
#include "engine/sql/vdb_query_manager.h"

#include <utility>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdb::sql {

TVDBQueryManager::TVDBQueryManager(TVDBStatementManager* StatementManager)
    : FStatementManager(StatementManager),
      FDateFormat("yyyy-mm-dd"),
      FTimeFormat("hh:mm:ss.zzz ampm"),
      FDecSeparator('.'),
      FStopWords(std::make_unique<platform::TStringList>()) {}

TVDBQueryManager::~TVDBQueryManager() {
  FFields.reset();
  FTransactionTables.reset();
  FStopWords.reset();
  // A join names a table that may come before its own in the list.
  for (Integer i = 0; i < FSourceTables.Count(); ++i) FSourceTables.Get<TVDBSourceTable>(i)->FJoins.Clear();
  FSourceTables.Clear();
  FExtraTables.Clear();
  FLastSmallestTable.Clear();
  FJoinExpressions.Clear();
  try {
    CloseResultCursor();
  } catch (...) {
  }
  FResultFields.Clear();
  FHiddenResultFields.Clear();
  FUpdateFields.Clear();
  FUpdateValues.Clear();
  FCreateFields.Clear();
  FCreateIndexes.Clear();
  FCreateTextIndex.reset();
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  FOrderByFields.Clear();
  FGroupByFields.Clear();
  FWhereExpressionTokens.reset();
  FHavingExpressionTokens.reset();
  FScanExpressionTokens.reset();
  FTempScanExpressionTokens.reset();
  FSubQueries.Clear();
  FMergeQueries.Clear();
}

void TVDBQueryManager::AddSubQuery(TVDBQueryManager* SubQuery) {
  FSubQueries.Add(SubQuery);
}

void TVDBQueryManager::AddMergeQuery(TVDBQueryManager* MergeQuery) {
  FMergeQueries.Add(MergeQuery);
}

void TVDBQueryManager::CloseResultCursor() {
  if (FResultCursor != nullptr && !FInPlaceResult) {
    // The cursor is gone from the field before anything can raise.
    std::unique_ptr<cursor::TVDBCursor> result(FResultCursor);
    FResultCursor = nullptr;
    if (result->IsOpen()) result->CloseCursor(true);
  }
  if (!FReservedResultFile.empty()) {
    // A name reserved for a result table that was never made (or is gone
    // with its cursor): its placeholder goes too.
    const AnsiString reserved = std::exchange(FReservedResultFile, AnsiString());
    core::TVDBEngineManager& engine = core::GetEngineManager();
    if (core::FileExists(engine, reserved, false, false)) core::DeleteFile(engine, reserved, false);
  }
  if (FResultDatabaseManager != nullptr) {
    core::TVDBDatabaseManager* database = FResultDatabaseManager;
    FResultDatabaseManager = nullptr;
    database->SessionManager()->CloseDatabase(database, false);
  }
}

void TVDBQueryManager::FreeFieldDefinitions() {
  for (auto& definition : FFieldDefinitions) definition.reset();
  FFieldCount = 0;
}

void TVDBQueryManager::FreeIndexDefinitions() {
  for (auto& definition : FIndexDefinitions) definition.reset();
  FIndexCount = 0;
}

void TVDBQueryManager::ExecuteError(const AnsiString& ErrorMessage) const {
  FStatementManager->ExecuteError(ErrorMessage);
}

core::TVDBSessionManager* TVDBQueryManager::SessionManager() const {
  return FStatementManager->SessionManager();
}

core::TVDBDatabaseManager* TVDBQueryManager::DatabaseManager() const {
  return FStatementManager->DatabaseManager();
}

bool TVDBQueryManager::GeneratePlan() const {
  return FStatementManager->GeneratePlan();
}

Word TVDBQueryManager::ProgressPercent() const {
  return FStatementManager->ProgressPercent();
}

TVDBSourceTable* TVDBQueryManager::MasterSourceTable() const {
  return FSourceTables.Count() > 0 ? FSourceTables.Get<TVDBSourceTable>(0) : nullptr;
}

AnsiString TVDBQueryManager::DisplayedStatementText() const {
  return FStatementManager->DisplayedText(FStatementTextOffset, static_cast<Integer>(FStatementText.size()));
}

expressions::TVDBExprParser& TVDBQueryManager::Parser() const {
  return *FStatementManager->ExpressionParser();
}

expressions::TVDBExprVerifier& TVDBQueryManager::Verifier() const {
  return *FStatementManager->ExpressionVerifier();
}

}  // namespace vdb::sql
