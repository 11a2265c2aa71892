// Running a prepared query: the plan's head and foot, the nested queries,
// the statement by its type (the table statements through their executors)
// and the execution time; and the transaction statements, which the
// execution carries out itself.
#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_engine_version.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_text_routines.h"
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
