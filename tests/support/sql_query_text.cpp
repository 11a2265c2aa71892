#include "support/sql_query_text.h"

#include "engine/sql/vdb_query_manager.h"

namespace vdbtest {

using namespace vdb::sql;
using vdb::core::Integer;

namespace {

const char* JoinTypeName(TVDBJoinType Type) {
  switch (Type) {
    case jtInner:
      return "inner";
    case jtLeftOuter:
      return "left";
    case jtRightOuter:
      return "right";
    default:
      return "none";
  }
}

}  // namespace

std::string ListText(const char* Name, Integer Count, const std::function<std::string(Integer)>& Item) {
  if (Count == 0) return "";
  std::string text = std::string(" ") + Name + "[";
  for (Integer i = 0; i < Count; ++i) text += (i > 0 ? ", " : "") + Item(i);
  return text + "]";
}

std::string SourceTablesText(const char* Name, const TVDBQueryManager& Query) {
  return ListText(Name, Query.FSourceTables.Count(), [&](Integer i) {
    const auto& t = *Query.FSourceTables.Get<TVDBSourceTable>(i);
    return t.FAliasName + "=" + (t.FDatabaseName == "Memory" ? "Memory/" : "") + t.FTableName + "#" +
           std::to_string(t.FOutputOrder) + (t.FExclusive ? " excl" : "");
  });
}

std::string JoinExpressionsText(const TVDBQueryManager& Query) {
  return ListText("join", Query.FJoinExpressions.Count(), [&](Integer i) {
    const auto& j = *Query.FJoinExpressions.Get<TVDBJoinExpression>(i);
    return std::string(JoinTypeName(j.FJoinType)) + " " + j.FTargetTable->FAliasName;
  });
}

std::string JoinOptionsText(const TVDBQueryManager& Query) {
  std::string text;
  if (Query.FNoJoinOptimizations) text += " nojoinopt";
  if (Query.FJoinOptimizeCosts) text += " joincosts";
  if (Query.FNoWhereJoins) text += " nowherejoins";
  return text;
}

}  // namespace vdbtest
