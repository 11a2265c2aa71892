// The query's joins as a whole: the cartesian links between the source
// tables, the list in reading order, the steps applied to every table's
// joins, and the joins' description in the plan. The join planning
// decides which joins there are; these steps only walk them.
#include <vector>

#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

namespace {

constexpr const char* kDoubleLineBreak = "\r\n\r\n";

AnsiString TableText(const TVDBSourceTable& Table) {
  return Table.FTableName + " table (" + Table.FAliasName;
}

}  // namespace

void TVDBQueryManager::AddCartesianJoins() {
  for (Integer i = 0; i + 1 < FSourceTables.Count(); ++i)
    FSourceTables.Get<TVDBSourceTable>(i)->AddJoin(jtNone, nullptr,
                                                   FSourceTables.Get<TVDBSourceTable>(i + 1));
}

void TVDBQueryManager::SortSourceTablesByJoinOrder() {
  FSourceTables.Sort(CompareSourceTableJoinOrder);
}

void TVDBQueryManager::RenumberJoinOrders() {
  for (Integer i = 0; i < FSourceTables.Count(); ++i)
    FSourceTables.Get<TVDBSourceTable>(i)->FJoinOrder = static_cast<Word>(i + 1);
}

void TVDBQueryManager::ReduceAllJoins() {
  for (Integer i = 0; i < FSourceTables.Count(); ++i) FSourceTables.Get<TVDBSourceTable>(i)->ReduceJoins();
}

void TVDBQueryManager::VerifyAllJoins(bool AllowUnknownTypes, bool SetupParameters) {
  for (Integer i = 0; i < FSourceTables.Count(); ++i)
    FSourceTables.Get<TVDBSourceTable>(i)->VerifyJoins(AllowUnknownTypes, SetupParameters);
}

void TVDBQueryManager::BuildAllJoinFilters() {
  std::vector<TVDBJoin*> built;
  try {
    for (Integer i = 0; i < FSourceTables.Count(); ++i) {
      const TVDBSourceTable& table = *FSourceTables.Get<TVDBSourceTable>(i);
      for (Integer j = 0; j < table.JoinCount(); ++j) {
        TVDBJoin& join = *table.Join(j);
        if (join.FJoinFilterHandle != 0) continue;
        join.BuildJoinFilter();
        if (join.FJoinFilterHandle != 0) built.push_back(&join);
      }
    }
  } catch (...) {
    for (TVDBJoin* join : built) {
      try {
        join->ResetJoinFilter();
      } catch (...) {
      }
    }
    throw;
  }
}

AnsiString TVDBQueryManager::DescribeJoins() const {
  const TVDBSourceTable* first = MasterSourceTable();
  if (first == nullptr) return AnsiString();
  AnsiString text = "The driver table is the " + TableText(*first) + ")";
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    const TVDBSourceTable& table = *FSourceTables.Get<TVDBSourceTable>(i);
    for (Integer j = 0; j < table.JoinCount(); ++j) {
      const TVDBJoin& join = *table.Join(j);
      const TVDBSourceTable& target = *join.FTargetTable;
      const expressions::TVDBExprToken* scan = target.FJoinScanTokens.get();
      text += kDoubleLineBreak;
      text += "The " + TableText(table) + ") is joined to the " + TableText(target);
      const AnsiString type = core::JoinTypeText(join.FJoinType);
      if (join.FJoinType == jtNone) {
        text += ") with a " + type;
      } else if (join.FJoinTokens != nullptr) {
        text += ") with the " + type + " expression:" + kDoubleLineBreak +
                expressions::ExpressionToText(join.FJoinTokens.get());
        if (scan != nullptr) text += " AND " + expressions::ExpressionToText(scan);
      } else if (scan != nullptr) {
        text +=
            ") with the " + type + " expression:" + kDoubleLineBreak + expressions::ExpressionToText(scan);
      } else {
        // A join whose whole condition moved elsewhere.
        text += ")";
      }
    }
  }
  return text;
}

}  // namespace vdb::sql
