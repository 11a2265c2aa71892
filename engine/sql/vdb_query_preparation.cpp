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
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_plan_text.h"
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
  if (FIdentityOnly) return;
  if (FDistinctResult && FGroupedResult) FDistinctResult = false;
  OpenSourceTables();
  ResolveResultColumns();
  if (!FGroupedResult) {
    if (FHasHavingExpression)
      Verifier().GeneralError(*FHavingExpressionTokens,
                              "A GROUP BY clause must exist in order to use the HAVING clause");
    // Only aggregates: one grouped row.
    if (IsSingleRowResult()) {
      FSingleRowResult = true;
      FGroupedResult = true;
    }
    FSimpleFunctionResult = FSingleRowResult && IsSimpleFunctionResult();
  }
  if (FOrderedResult) {
    ValidateOrderBy();
    FindOrderByIndex();
  }
  // A WHERE condition is read live once it is applied to the table as a
  // filter; until then such a query takes the canned road.
  if (CanUseLiveResult() && !FHasWhereExpression) {
    PrepareLiveResult();
    return;
  }
  if (FGroupedResult && !FSingleRowResult) {
    ValidateGroupBy();
  } else if (FDistinctResult) {
    ValidateDistinct();
  }
}

void TVDBQueryManager::PrepareLiveResult() {
  FInPlaceResult = true;
  FLiveResult = true;
  TVDBSourceTable& master = *MasterSourceTable();
  cursor::TVDBCursor& cursor = *master.FCursor;
  if (FParentQuery == nullptr && FMergeType == mtNone) cursor.SetResultSet(true);
  OpenExtraTables();
  MapLiveResultFields();
  FResultCursor = &cursor;
  const bool physical = FSubSelectType == stSubSelect || FMergeType != mtNone;
  cursor.SetIndexPos(physical ? Byte{255} : FOrderByIndexPos);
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

void TVDBQueryManager::OpenExtraTables() {
  try {
    for (Integer i = 0; i < FExtraTables.Count(); ++i) FExtraTables.Get<TVDBSourceTable>(i)->Open(false);
  } catch (...) {
    for (Integer i = 0; i < FExtraTables.Count(); ++i) FExtraTables.Get<TVDBSourceTable>(i)->Close();
    throw;
  }
}

void TVDBQueryManager::RefreshExtraTables() {
  for (Integer i = 0; i < FExtraTables.Count(); ++i) {
    TVDBSourceTable& table = *FExtraTables.Get<TVDBSourceTable>(i);
    if (table.FCursor == nullptr) ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table.FCursor->Refresh();
  }
}

void TVDBQueryManager::ResetSourceFilters() {
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    TVDBSourceTable& table = *FSourceTables.Get<TVDBSourceTable>(i);
    table.ResetJoinFilters();
    if (table.FCursor != nullptr) table.FCursor->FreeAllFilters();
    table.FEndOfTable = false;
  }
  FSubSelectFilterHandle = 0;
}

void TVDBQueryManager::WriteTablesInvolved() {
  const bool plan = GeneratePlan();
  if (plan) {
    AddPlanLine("Tables Involved");
    AddPlanLine(PlanRule('-', 15));
    AddPlanLine("");
  }
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    TVDBSourceTable& table = *FSourceTables.Get<TVDBSourceTable>(i);
    if (table.FCursor == nullptr) continue;
    cursor::TVDBCursor& cursor = *table.FCursor;
    cursor.Refresh();
    if (!plan) continue;
    AddPlanLine(table.FTableName + " (" + table.FAliasName + ") table opened " +
                (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                std::to_string(cursor.GetTotalRecordCount()) + " rows");
  }
  if (plan) AddPlanLine("");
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
