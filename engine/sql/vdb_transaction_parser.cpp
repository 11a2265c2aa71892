// START TRANSACTION [WITH table, ...], ROLLBACK [WORK] and COMMIT [WORK]
// [FLUSH]. Each starts at the first token after its leading keywords.
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

void TVDBQueryManager::ParseStartTransaction() {
  expressions::TVDBExprParser& parser = Parser();
  // One list for the query: a later preparation without WITH leaves it
  // empty, never with the tables of an earlier one.
  if (FTransactionTables != nullptr) FTransactionTables->Clear();
  if (parser.CheckTokenSymbol("WITH")) {
    parser.NextToken();
    if (FTransactionTables == nullptr) FTransactionTables = std::make_unique<platform::TStringList>();
    do {
      AnsiString table;
      ParseTableName(table);
      FTransactionTables->Add(table);
    } while (parser.SkipToken(','));
  }
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseRollback() {
  expressions::TVDBExprParser& parser = Parser();
  if (parser.CheckTokenSymbol("WORK")) parser.NextToken();
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseCommitTransaction() {
  expressions::TVDBExprParser& parser = Parser();
  if (parser.CheckTokenSymbol("WORK")) parser.NextToken();
  if (parser.CheckTokenSymbol("FLUSH")) {
    FCommitFlush = true;
    parser.NextToken();
  }
  ParseEndOfStatement();
}

}  // namespace vdb::sql
