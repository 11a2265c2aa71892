// The SELECT statement in the form the engine reads so far: the select
// list, the tables of FROM and the WHERE condition. Enough for sub-selects
// in conditions; the rest of the SELECT grammar (joins, grouping, order,
// set operations and the options) is not read yet, and a SELECT cannot be
// prepared.
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

using namespace expressions;

namespace {

// What a select list, a WHERE condition and their sub-selects may hold.
constexpr TVDBParseOptions SelectListOptions{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                             pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
constexpr TVDBParseOptions WhereOptions =
    SelectListOptions.Without(pmAllowAggregates).Without(pmAllowAllFields);

}  // namespace

void TVDBQueryManager::ParseSelect() {
  TVDBExprParser& parser = Parser();
  do {
    auto field = std::make_unique<TVDBResultField>(this);
    parser.MarkExpression();
    field->FExpressionTokens = parser.ParseExpression1(SelectListOptions);
    field->FExpressionLiteral = parser.ExpressionAsString();
    FResultFields.Add(field.release());
  } while (parser.SkipToken(','));
  if (parser.CheckTokenSymbol("FROM")) {
    parser.NextToken();
    do {
      auto table = std::make_unique<TVDBSourceTable>(this);
      table->FOutputOrder = static_cast<SmallInt>(FSourceTables.Count() + 1);
      table->FLine = parser.CurLine();
      table->FColumn = parser.CurColumn();
      ParseTableName(table->FTableName);
      table->FAliasName = table->FTableName;
      FSourceTables.Add(table.release());
    } while (parser.SkipToken(','));
    FJoinedResult = FSourceTables.Count() > 1;
  }
  if (parser.CheckTokenSymbol("WHERE")) {
    parser.NextToken();
    FWhereExpressionTokens = parser.ParseExpression1(WhereOptions);
    FHasWhereExpression = true;
  }
  if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');
  if (FParentQuery == nullptr) ParseEndOfStatement();
}

}  // namespace vdb::sql
