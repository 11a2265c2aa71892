// The query manager in the form the expression parser needs. Assumes the
// statement manager outlives its queries (it owns the outermost one, which
// owns the rest).
#include "engine/sql/vdb_query_manager.h"

#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdb::sql {

using namespace expressions;

namespace {

// What a select list, a WHERE condition and their sub-selects may hold.
constexpr TVDBParseOptions SelectListOptions{pmAllowAggregates, pmAllowAllFields,   pmAllowExtPredicates,
                                             pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
constexpr TVDBParseOptions WhereOptions = SelectListOptions.Without(pmAllowAggregates).Without(pmAllowAllFields);

}  // namespace

TVDBQueryManager::TVDBQueryManager(TVDBStatementManager* StatementManager) : FStatementManager(StatementManager) {}

TVDBQueryManager::~TVDBQueryManager() = default;

void TVDBQueryManager::AddSubQuery(TVDBQueryManager* SubQuery) {
  FSubQueries.Add(SubQuery);
}

void TVDBQueryManager::ParseQuery(TVDBQueryManager* CallingQuery) {
  FCallingQuery = CallingQuery;
  TVDBExprParser* parser = FStatementManager != nullptr ? FStatementManager->ExpressionParser() : nullptr;
  if (parser == nullptr) return;
  // A sub-select marks its own start: the enclosing query's mark is put
  // back when it is done.
  struct TMarkGuard {
    TVDBExprParser& Parser;
    const char* Saved;
    ~TMarkGuard() { Parser.SetStatementMark(Saved); }
  } mark{*parser, parser->StatementMark()};
  parser->MarkStatement();
  parser->ErrorIfNotSymbol("SELECT");
  parser->NextToken();
  do {
    FSelectExpressions.push_back(parser->ParseExpression1(SelectListOptions));
  } while (parser->SkipToken(','));
  if (parser->CheckTokenSymbol("FROM")) {
    parser->NextToken();
    do {
      if (!parser->TokenIsSymbol()) parser->ExpectedExpressionError("identifier", false);
      FFromTableNames.push_back(parser->TokenAsString());
      parser->NextToken();
    } while (parser->SkipToken(','));
  }
  if (parser->CheckTokenSymbol("WHERE")) {
    parser->NextToken();
    FWhereExpression = parser->ParseExpression1(WhereOptions);
  }
  FStatementText = parser->StatementAsString();
}

}  // namespace vdb::sql
