// Preparing a parsed query: its nested queries first, then the query by its
// type; the opening of the tables it reads; and the resolution of the table
// a statement targets. The transaction statements need no preparation; a
// statement whose preparation is not part of the engine yet fails with an
// execution error saying so, before anything is opened.
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_table_reference.h"

namespace vdb::sql {

void TVDBQueryManager::PrepareQuery() {
  try {
    for (Integer i = 0; i < FSubQueries.Count(); ++i) SubQuery(i)->PrepareQuery();
    for (Integer i = 0; i < FMergeQueries.Count(); ++i) MergeQuery(i)->PrepareQuery();
    switch (FQueryType) {
      case sqlSelect:
        PrepareSelect();
        return;
      case sqlCreateTable:
        BuildCreateTableDefinitions();
        return;
      case sqlCreateIndex:
        BuildCreateIndexDefinition();
        return;
      case sqlAlterTable:
        BuildAlterTableDefinitions();
        return;
      case sqlEmptyTable:
      case sqlOptimizeTable:
      case sqlExportTable:
      case sqlImportTable:
      case sqlVerifyTable:
      case sqlRepairTable:
      case sqlUpgradeTable:
      case sqlDropTable:
      case sqlRenameTable:
      case sqlDropIndex:
        PrepareTableStatement();
        return;
      case sqlStartTransaction:
      case sqlRollback:
      case sqlCommit:
        return;
      default:
        ExecuteError(StatementTypeName(FQueryType) + " statements are not available yet");
    }
  } catch (...) {
    // Nothing of a statement that cannot run holds a table: the nested
    // queries prepared before the failure let theirs go too.
    CloseSourceTables();
    throw;
  }
}

void TVDBQueryManager::PrepareSelect() {
  if (FDistinctResult && FGroupedResult) FDistinctResult = false;
  OpenSourceTables();
}

void TVDBQueryManager::OpenSourceTables() {
  try {
    for (Integer i = 0; i < FSourceTables.Count(); ++i) {
      TVDBSourceTable& table = *FSourceTables.Get<TVDBSourceTable>(i);
      table.FJoinOrder = static_cast<Word>(i + 1);
      table.Open(FWantLiveResult);
    }
  } catch (...) {
    for (Integer i = 0; i < FSourceTables.Count(); ++i) FSourceTables.Get<TVDBSourceTable>(i)->Close();
    throw;
  }
  const TVDBSourceTable* first = MasterSourceTable();
  if (!FLocaleIDSet && first != nullptr) FLocaleID = first->FCursor->LocaleID();
}

void TVDBQueryManager::CloseSourceTables() {
  for (Integer i = 0; i < FSourceTables.Count(); ++i) FSourceTables.Get<TVDBSourceTable>(i)->Close();
  for (Integer i = 0; i < FExtraTables.Count(); ++i) FExtraTables.Get<TVDBSourceTable>(i)->Close();
  for (Integer i = 0; i < FSubQueries.Count(); ++i) SubQuery(i)->CloseSourceTables();
  for (Integer i = 0; i < FMergeQueries.Count(); ++i) MergeQuery(i)->CloseSourceTables();
}

void TVDBQueryManager::OpenResultCursor() {
  CloseResultCursor();
  core::TVDBEngineManager& engine = core::GetEngineManager();
  core::TVDBDatabaseManager& database = *DatabaseManager();
  core::TVDBSessionManager& session = *SessionManager();
  const AnsiString reference = core::NormalizePathDelimiters(FResultTableName);

  if (reference.empty()) {
    FResultDatabaseManager = session.OpenDatabase("", session.PrivateDirectory(), false, false, false);
    const AnsiString name =
        core::ExtractTableName(FResultDatabaseManager->GetTempTableName(true), engine.FDataExtension);
    // The name is taken by its empty temporary data file until the result
    // makes a table of it.
    FReservedResultFile = FResultDatabaseManager->Directory() + name + engine.FDataTempExtension;
    FResultCursor = new cursor::TVDBCursor(FResultDatabaseManager);
    FResultCursor->SetTableName(name);
    FResultCursor->SetErrorTableName("query (" + name + ")");
    return;
  }

  const TVDBTableReference target = SplitTableReference(reference);
  // The parser refused other folders already; a reference that reaches
  // here by another road is refused the same way.
  if (!TableReferenceAllowed(target, &database)) ExecuteError(OutsideDatabaseMessage(FResultTableName));
  FResultDatabaseManager = OpenReferencedDatabase(target, database);
  FResultCursor = new cursor::TVDBCursor(FResultDatabaseManager);
  FResultCursor->SetTableName(target.Name);
  FResultCursor->CheckTableFileName(target.Name);
}

void TVDBQueryManager::PrepareTableStatement() {
  // The statement's execution opens the table as its operation needs it.
  OpenResultCursor();
}

}  // namespace vdb::sql
