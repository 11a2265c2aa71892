#include "support/sql_joins.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdbtest {

namespace {

using namespace vdb;
using expressions::TVDBExprToken;
using sql::TVDBQueryManager;
using sql::TVDBSourceTable;

// Whether a column of Tree belongs to Table (or, with Other, to another
// table).
bool Reads(const TVDBQueryManager& Query, const TVDBExprToken* Tree, const TVDBSourceTable* Table,
           bool Other) {
  if (Tree == nullptr) return false;
  if (Tree->FTokenType == expressions::etFIELD) return (Query.FindColumnTable(*Tree) == Table) != Other;
  if (Reads(Query, Tree->FLeftExpToken, Table, Other) || Reads(Query, Tree->FRightExpToken, Table, Other))
    return true;
  for (core::Integer i = 0; i < Tree->ArgumentCount(); ++i)
    if (Reads(Query, Tree->GetArgumentExpToken(i), Table, Other)) return true;
  return false;
}

void TurnTowards(const TVDBQueryManager& Query, TVDBExprToken* Tree, const TVDBSourceTable* Target) {
  if (Tree == nullptr) return;
  const bool logical =
      (Tree->FTokenType == expressions::etBINARY &&
       (Tree->FTokenOperator == expressions::eoAND || Tree->FTokenOperator == expressions::eoOR)) ||
      Tree->FTokenType == expressions::etUNARY;
  if (logical) {
    TurnTowards(Query, Tree->FLeftExpToken, Target);
    TurnTowards(Query, Tree->FRightExpToken, Target);
    return;
  }
  const bool comparison = Tree->FTokenType == expressions::etBINARY &&
                          Tree->FTokenOperator >= expressions::eoEQ &&
                          Tree->FTokenOperator <= expressions::eoLE;
  if (comparison && Reads(Query, Tree->FLeftExpToken, Target, false) &&
      Reads(Query, Tree->FRightExpToken, Target, true))
    expressions::SwapCompareOperands(*Tree);
}

// The table whose join leads to Target.
TVDBSourceTable* LinkTo(const TVDBQueryManager& Query, const TVDBSourceTable* Target) {
  for (core::Integer i = 0; i < Query.FSourceTables.Count(); ++i) {
    auto* table = Query.FSourceTables.Get<TVDBSourceTable>(i);
    for (core::Integer j = 0; j < table->JoinCount(); ++j)
      if (table->Join(j)->FTargetTable == Target) return table;
  }
  return nullptr;
}

}  // namespace

void AttachJoinConditions(TVDBQueryManager& Query) {
  Query.AddCartesianJoins();
  while (Query.FJoinExpressions.Count() > 0) {
    std::unique_ptr<sql::TVDBJoinExpression> clause(
        static_cast<sql::TVDBJoinExpression*>(Query.FJoinExpressions.Extract(0)));
    Query.VerifyWithColumns(*clause->FJoinTokens, &TVDBQueryManager::ResolveQueryColumn, true, true, false);
    TurnTowards(Query, clause->FJoinTokens.get(), clause->FTargetTable);
    LinkTo(Query, clause->FTargetTable)
        ->AddJoin(clause->FJoinType, std::move(clause->FJoinTokens), clause->FTargetTable);
  }
  Query.SortSourceTablesByJoinOrder();
  Query.RenumberJoinOrders();
}

void AddScanCondition(TVDBQueryManager& Query, TVDBExprToken* Condition) {
  Query.VerifyWithColumns(*Condition, &TVDBQueryManager::ResolveQueryColumn, true, true, false);
  TVDBSourceTable* last = Query.MasterSourceTable();
  for (core::Integer i = 0; i < Query.FSourceTables.Count(); ++i) {
    auto* table = Query.FSourceTables.Get<TVDBSourceTable>(i);
    if (Reads(Query, Condition, table, false) && table->FJoinOrder > last->FJoinOrder) last = table;
  }
  last->AddJoinScanTokens(expressions::TVDBExprTree(Condition));
}

SqlRows ReadJoinedRows(TVDBQueryManager& Query, bool Backward) {
  std::vector<TVDBSourceTable*> written;
  for (core::Integer i = 0; i < Query.FSourceTables.Count(); ++i)
    written.push_back(Query.FSourceTables.Get<TVDBSourceTable>(i));
  std::sort(written.begin(), written.end(), [](const TVDBSourceTable* A, const TVDBSourceTable* B) {
    return A->FOutputOrder < B->FOutputOrder;
  });
  TVDBSourceTable& first = *Query.MasterSourceTable();
  SqlRows rows;
  for (bool found = Backward ? first.LastRecordRead(sql::jtNone) : first.FirstRecordRead(sql::jtNone); found;
       found = Backward ? first.PriorRecordRead() : first.NextRecordRead()) {
    SqlRow row;
    for (TVDBSourceTable* table : written) {
      const SqlRow fields = table->FNoCurrentRow
                                ? SqlRow(table->FCursor->FieldCount())
                                : ReadRecordRow(*table->FCursor, table->FCurRecordBuffer.get());
      row.insert(row.end(), fields.begin(), fields.end());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vdbtest
