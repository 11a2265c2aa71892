// Running a prepared query: the plan's head and foot, the nested queries,
// the statement by its type (the table statements through their executors)
// and the execution time; and the transaction statements, which the
// execution carries out itself.
#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_engine_version.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_plan_text.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"

namespace vdb::sql {

namespace {

core::Int64 ExecutionTicks() {
  return TVDBQueryManager::TickCountHook ? TVDBQueryManager::TickCountHook() : core::TickCount();
}

}  // namespace

bool TVDBQueryManager::ExecuteQuery(cursor::TVDBCursor*& ResultSet) {
  const core::Int64 started = ExecutionTicks();
  ResultSet = nullptr;
  const bool plan = GeneratePlan();
  if (plan) AddPlanHead();
  for (Integer i = 0; i < FSubQueries.Count(); ++i) {
    cursor::TVDBCursor* nested = nullptr;
    if (!SubQuery(i)->ExecuteQuery(nested)) return false;
  }
  for (Integer i = 0; i < FMergeQueries.Count(); ++i) {
    cursor::TVDBCursor* nested = nullptr;
    if (!MergeQuery(i)->ExecuteQuery(nested)) return false;
  }
  switch (FQueryType) {
    case sqlSelect:
      ExecuteSelect(ResultSet);
      break;
    case sqlCreateTable:
    case sqlAlterTable:
    case sqlEmptyTable:
    case sqlOptimizeTable:
    case sqlExportTable:
    case sqlImportTable:
    case sqlVerifyTable:
    case sqlRepairTable:
    case sqlUpgradeTable:
    case sqlDropTable:
    case sqlRenameTable:
    case sqlCreateIndex:
    case sqlDropIndex:
      ExecuteTableStatement();
      break;
    case sqlStartTransaction:
    case sqlRollback:
    case sqlCommit:
      ExecuteTransactionStatement();
      break;
    default:
      ExecuteError(StatementTypeName(FQueryType) + " statements are not available yet");
  }
  const core::Int64 now = ExecutionTicks();
  FExecutionTime = now > started ? static_cast<double>(now - started) / 1000 : 0;
  if (plan) AddPlanFoot();
  return true;
}

void TVDBQueryManager::ExecuteSelect(cursor::TVDBCursor*& ResultSet) {
  // A result table of its own is built by the row production, which is
  // not part of the engine yet.
  if (!FInPlaceResult) ExecuteError("SELECT statements with a result table are not available yet");
  FWhereCostSet = false;
  FTotalWhereCost = 0;
  ResetSourceFilters();
  FTempScanExpressionTokens.reset();
  FHasTempScanExpressions = false;
  WriteTablesInvolved();
  RefreshExtraTables();
  cursor::TVDBCursor& result = *FResultCursor;
  if (GeneratePlan()) {
    AddPlanLine("Result Set Generation");
    AddPlanLine(PlanRule('-', 21));
    AddPlanLine("");
    AddPlanLine("Result set will be live");
    AddPlanLine("");
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
    AddPlanLine(ResultOrderLine(*MasterSourceTable(), result.IndexPos()));
    AddPlanLine("");
  }
  result.SetToBegin();
  FRowsAffected = result.RecordCount();
  ResultSet = &result;
  FIsOpen = true;
}

AnsiString TVDBQueryManager::ResultOrderLine(const TVDBSourceTable& Table, Byte IndexPos) const {
  if (IndexPos == 255) return "Result set will be in physical record order for the table " + Table.FTableName;
  if (IndexPos == 0)
    return "Result set will be ordered by the primary index for the table " + Table.FTableName;
  const core::TVDBIndexDefinition* index = Table.FCursor->GetIndexDefinition(IndexPos);
  return "Result set will be ordered by the secondary index " + (index != nullptr ? index->IndexName : "") +
         " for the table " + Table.FTableName;
}

void TVDBQueryManager::ExecuteTransactionStatement() {
  core::TVDBDatabaseManager& database = *DatabaseManager();
  const AnsiString inDatabase = " for " + database.ProperDatabaseName() + " database";
  if (FQueryType == sqlStartTransaction) {
    if (database.InTransaction()) ExecuteError("Transaction already in progress" + inDatabase);
    database.StartTransaction(false, FTransactionTables.get());
    return;
  }
  if (!database.InTransaction()) ExecuteError("No transaction in progress" + inDatabase);
  if (FQueryType == sqlRollback) {
    database.RollbackTransaction(false);
  } else {
    database.CommitTransaction(FCommitFlush, true, false);
  }
}

void TVDBQueryManager::AddPlanHead() {
  if (FMergeType != mtNone) {
    AddPlanLine(PlanRule('-'));
    AddPlanLine(core::MergeTypeText(FMergeType) + " query");
    AddPlanLine(PlanRule('-'));
    AddPlanLine("");
    AddPlanLine(core::TrimAnsi(DisplayedStatementText()));
  } else if (FSubSelectType != stNone) {
    AddPlanLine(PlanRule('-'));
    AddPlanLine("Sub-query");
    AddPlanLine(PlanRule('-'));
    AddPlanLine("");
    AddPlanLine(core::TrimAnsi(DisplayedStatementText()));
  } else {
    AddPlanLine(PlanRule('='));
    AddPlanLine(AnsiString("SQL statement (Executed with ") + core::EngineVersionText + ")");
    AddPlanLine(PlanRule('='));
    AddPlanLine("");
    AddPlanLine(core::TrimAnsi(FStatementManager->DisplayedText()));
  }
  AddPlanLine("");
}

void TVDBQueryManager::AddPlanFoot() {
  if (FMergeType != mtNone || FSubSelectType != stNone) {
    AddPlanLine(PlanRule('-'));
    AddPlanLine("");
    return;
  }
  AddPlanLine(PlanRule('='));
  AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
              core::FloatToLocalText(FExecutionTime, core::GetEngineManager().FormatSettings()) + " seconds");
  AddPlanLine(PlanRule('='));
}

void TVDBQueryManager::AddPlanLine(const AnsiString& Line) {
  FStatementManager->Plan()->Add(WrapPlanLine(Line));
}

}  // namespace vdb::sql
