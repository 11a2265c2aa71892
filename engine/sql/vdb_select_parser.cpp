// The SELECT statement: the select list, INTO, the from-list with its
// joins, WHERE, GROUP BY, HAVING, ORDER BY, the result options and the set
// operations; and the clauses UPDATE and DELETE take from it (the
// from-list, the joins and WHERE).
//
// Every expression is read by the statement's expression parser with the
// options its clause allows: "?" parameters only in WHERE and ON
// conditions, sub-selects only in WHERE, aggregates only in the select list
// and HAVING. A nested query (a sub-select, the SELECT of INSERT ... SELECT,
// a query joined by a set operation) reads neither INTO nor the end of the
// statement; a query joined by a set operation reads no ORDER BY and no set
// operation of its own, for they belong to the merged result.
#include <array>

#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

using namespace expressions;

namespace {

// What each clause lets its expressions hold.
constexpr TVDBParseOptions SelectItemOptions{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                             pmAllowTableQualifier};
constexpr TVDBParseOptions OnOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};
constexpr TVDBParseOptions WhereOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
                                        pmAllowTableQualifier};
constexpr TVDBParseOptions HavingOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};
// A result name after AS, a GROUP BY and an ORDER BY item, read at the
// primary level.
constexpr TVDBParseOptions NameOptions{pmAllowTableQualifier};

// The keywords that end a FROM entry where its correlation name could
// stand. FULL is one of them, so that a FULL join is refused at FULL; the
// last, COMMIT, only in the SELECT of an INSERT, whose COMMIT clause may
// follow.
constexpr const char* kFromNotAliases[] = {"EXCLUSIVE",
                                           "LEFT",
                                           "RIGHT",
                                           "INNER",
                                           "JOIN",
                                           "FULL",
                                           "WHERE",
                                           "ORDER",
                                           "GROUP",
                                           "HAVING",
                                           "TOP",
                                           "RANGE",
                                           "ENCRYPTED",
                                           "LOCALE",
                                           "NOJOINOPTIMIZE",
                                           "JOINOPTIMIZECOSTS",
                                           "NOWHEREJOINS",
                                           "UNION",
                                           "INTERSECT",
                                           "EXCEPT",
                                           "COMMIT"};
// After the table of a join.
constexpr auto kJoinNotAliases = std::to_array<const char*>({"EXCLUSIVE", "ON"});

// A set operation's keyword and the merge types it gives alone, with ALL
// and with DISTINCT.
struct TMergeKeyword {
  const char* Keyword;
  TVDBMergeType Plain;
  TVDBMergeType All;
};

constexpr TMergeKeyword kMergeKeywords[] = {
    {"UNION", mtUnion, mtUnionAll},
    {"INTERSECT", mtIntersect, mtIntersectAll},
    {"EXCEPT", mtExcept, mtExceptAll},
};

bool CurrentIsKeyword(const TVDBExprParser& Parser, std::span<const char* const> Keywords) {
  for (const char* keyword : Keywords)
    if (Parser.CheckTokenSymbol(keyword)) return true;
  return false;
}

const TMergeKeyword* CurrentMergeKeyword(const TVDBExprParser& Parser) {
  for (const TMergeKeyword& merge : kMergeKeywords)
    if (Parser.CheckTokenSymbol(merge.Keyword)) return &merge;
  return nullptr;
}

bool CurrentIsJoin(const TVDBExprParser& Parser) {
  return Parser.CheckTokenSymbol("JOIN") || Parser.CheckTokenSymbol("INNER") ||
         Parser.CheckTokenSymbol("LEFT") || Parser.CheckTokenSymbol("RIGHT");
}

}  // namespace

void TVDBQueryManager::ParseSelect() {
  TVDBExprParser& parser = Parser();
  if (parser.CheckToken('@')) {
    parser.NextToken();
    if (!parser.CheckToken('@')) parser.ExpectedExpressionError("@", false);
    parser.NextToken();
    parser.ErrorIfNotSymbol("IDENTITY");
    parser.NextToken();
    FIdentityOnly = true;
    ParseEndOfStatement();
    return;
  }
  if (parser.CheckTokenSymbol("ALL")) parser.NextToken();
  if (parser.CheckTokenSymbol("DISTINCT")) {
    FDistinctResult = true;
    parser.NextToken();
  }
  ParseSelectItems();
  ParseInto();
  parser.ErrorIfNotSymbol("FROM");
  parser.NextToken();
  const std::span<const char* const> notAliases(kFromNotAliases);
  ParseFromList(FSubSelectType == stInsertSelect ? notAliases : notAliases.first(notAliases.size() - 1));
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  const bool merged = FMergeType != mtNone;
  if (!merged) ParseOrderBy();
  ParseSelectOptions();
  if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');
  if (merged) return;
  if (!FOrderedResult || FAutoOrderedResult) ParseMerges();
  if (FSubSelectType == stNone) ParseEndOfStatement();
}

void TVDBQueryManager::ParseSelectItems() {
  TVDBExprParser& parser = Parser();
  do {
    auto owned = std::make_unique<TVDBResultField>(this);
    TVDBResultField& field = *owned;
    FResultFields.Add(owned.release());
    parser.MarkExpression();
    field.FExpressionTokens = parser.ParseExpression1(SelectItemOptions);
    field.FExpressionLiteral = parser.ExpressionAsString();
    const TVDBExprToken& item = *field.FExpressionTokens;
    if (item.FTokenType == etFIELD) {
      // A plain column, "*" or t.* among them.
      field.SetFieldName(item.FFieldName);
      field.FAliasName = item.FSourceAlias;
    } else {
      field.FIsExpression = true;
    }
    const bool as = parser.CheckTokenSymbol("AS");
    if (as) parser.NextToken();
    if (as ||
        (parser.TokenIsSymbol() && !parser.CheckTokenSymbol("INTO") && !parser.CheckTokenSymbol("FROM"))) {
      if (parser.CheckToken(tkEnd)) parser.ExpectedExpressionError("column name", false);
      parser.MarkExpression();
      field.FResultExpressionTokens = parser.ParseExpression8(NameOptions);
      field.FResultExpressionLiteral = parser.ExpressionAsString();
      if (field.FResultExpressionTokens->FTokenType != etFIELD)
        Verifier().ExpectedExpressionError(*field.FResultExpressionTokens, "column name");
      field.FResultName = field.FResultExpressionTokens->FFieldName;
      field.FAutoResultName = false;
    }
  } while (parser.SkipToken(','));
  if (FResultFields.Count() == 1) {
    const TVDBExprToken& only = *FResultFields.Get<TVDBResultField>(0)->FExpressionTokens;
    FSelectAllColumns = only.FTokenType == etFIELD && only.FFieldName == "*" && only.FSourceAlias.empty();
  }
}

void TVDBQueryManager::ParseInto() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("INTO")) return;
  if (FParentQuery != nullptr) parser.InvalidExpressionError(false);
  parser.NextToken();
  ParseTableReference(FResultTableName);
  FWantLiveResult = false;
}

void TVDBQueryManager::ParseFromList(std::span<const char* const> NotAliases, TVDBSourceTable* Target) {
  TVDBExprParser& parser = Parser();
  Word openParentheses = 0;
  for (;;) {
    SkipOpenParentheses(openParentheses);
    if (Target != nullptr) {
      ParseTargetAgain(*Target, NotAliases);
      Target = nullptr;
    } else {
      ParseSourceTable(NotAliases);
    }
    ParseJoins(openParentheses);
    if (!parser.SkipToken(',')) return;
    FJoinedResult = true;
  }
}

TVDBSourceTable& TVDBQueryManager::ParseSourceTable(std::span<const char* const> NotAliases) {
  TVDBExprParser& parser = Parser();
  auto owned = std::make_unique<TVDBSourceTable>(this);
  TVDBSourceTable& table = *owned;
  table.FOutputOrder = static_cast<SmallInt>(FSourceTables.Count() + 1);
  table.FLine = parser.CurLine();
  table.FColumn = parser.CurColumn();
  FSourceTables.Add(owned.release());
  AnsiString reference;
  ParseTableReference(reference);
  table.SetTableName(reference);
  ParseCorrelationName(table, NotAliases);
  if (parser.CheckTokenSymbol("EXCLUSIVE")) {
    table.FExclusive = true;
    parser.NextToken();
  }
  CheckDuplicateAlias(table.FAliasName, &table);
  return table;
}

bool TVDBQueryManager::AtCorrelationName(std::span<const char* const> NotAliases) {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("AS")) return parser.TokenIsSymbol() && !CurrentIsKeyword(parser, NotAliases);
  parser.NextToken();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table correlation name", false);
  return true;
}

void TVDBQueryManager::ParseCorrelationName(TVDBSourceTable& Table, std::span<const char* const> NotAliases) {
  if (!AtCorrelationName(NotAliases)) return;
  TVDBExprParser& parser = Parser();
  Table.SetAliasName(parser.TokenAsString());
  parser.NextToken();
}

void TVDBQueryManager::ParseJoins(Word& OpenParentheses) {
  TVDBExprParser& parser = Parser();
  bool joined = false;
  while (CurrentIsJoin(parser)) {
    TVDBJoinType type = jtInner;
    if (parser.CheckTokenSymbol("INNER")) {
      parser.NextToken();
      parser.ErrorIfNotSymbol("JOIN");
    } else if (!parser.CheckTokenSymbol("JOIN")) {
      type = parser.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
      parser.NextToken();
      if (parser.CheckTokenSymbol("OUTER")) parser.NextToken();
      parser.ErrorIfNotSymbol("JOIN");
    }
    parser.NextToken();
    FJoinedResult = true;
    joined = true;
    TVDBSourceTable& target = ParseSourceTable(kJoinNotAliases);
    parser.ErrorIfNotSymbol("ON");
    parser.NextToken();
    auto join = std::make_unique<TVDBJoinExpression>(this);
    join->FJoinType = type;
    join->FTargetTable = &target;
    join->FJoinTokens = parser.ParseExpression1(OnOptions);
    FJoinExpressions.Add(join.release());
    while (OpenParentheses > 0 && parser.CheckToken(')')) {
      parser.NextToken();
      --OpenParentheses;
    }
  }
  if (parser.CheckTokenSymbol("FULL")) parser.InvalidExpressionError(false);
  // A parenthesis opened before a table is closed after a join's
  // condition; a list of tables without joins leaves it to fail where it
  // stands.
  if (joined && OpenParentheses > 0) parser.ExpectedTokenError(')');
}

void TVDBQueryManager::ParseWhere() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("WHERE")) return;
  parser.NextToken();
  FWhereExpressionTokens = parser.ParseExpression1(WhereOptions);
  FHasWhereExpression = true;
}

template <class TItem>
TItem& TVDBQueryManager::ParseColumnItem(core::TVDBObjectList& List) {
  auto owned = std::make_unique<TItem>(this);
  TItem& item = *owned;
  List.Add(owned.release());
  TVDBExprParser& parser = Parser();
  if (parser.CheckToken(tkEnd)) parser.ExpectedExpressionError("column name", false);
  parser.MarkExpression();
  item.FExpressionTokens = parser.ParseExpression8(NameOptions);
  item.FExpressionLiteral = parser.ExpressionAsString();
  TVDBExprToken& token = *item.FExpressionTokens;
  TVDBExprVerifier& verifier = Verifier();
  verifier.CheckFieldConstantTokenType(token);
  if (token.FTokenType == etFIELD) {
    item.FFieldName = token.FFieldName;
    item.FAliasName = token.FSourceAlias;
    return item;
  }
  verifier.CheckIntegerTypes(token);
  // A position beyond the select list is the preparation's to refuse; one
  // beyond 16 bits is beyond every list.
  const core::Int64 position = token.FDataType == core::dtLargeInt
                                   ? token.ValueAs<core::Int64>()
                                   : core::Int64{TypedValueToInteger(token.FDataType, token.Value())};
  item.FFieldNum = position >= 0 && position <= 0xFFFF ? static_cast<Word>(position) : 0;
  return item;
}

void TVDBQueryManager::ParseGroupBy() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("GROUP")) return;
  parser.NextToken();
  parser.ErrorIfNotSymbol("BY");
  parser.NextToken();
  FGroupedResult = true;
  do {
    ParseColumnItem<TVDBGroupByField>(FGroupByFields);
  } while (parser.SkipToken(','));
}

void TVDBQueryManager::ParseHaving() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("HAVING")) return;
  parser.NextToken();
  FHavingExpressionTokens = parser.ParseExpression1(HavingOptions);
  FHasHavingExpression = true;
  FHavingResult = true;
}

void TVDBQueryManager::ParseOrderBy() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("ORDER")) {
    if (FSubSelectType != stSubSelect || FAutoOrderedResult) return;
    // A sub-select of a condition is read in the order of its one column.
    auto item = std::make_unique<TVDBOrderByField>(this);
    item->FExpressionLiteral = "1";
    item->FFieldNum = 1;
    TVDBExprTree one(new TVDBExprToken());
    one->FTokenType = etCONST;
    one->FTokenLiteral = "1";
    one->FDataType = core::dtInteger;
    one->SetDataSize(4);
    one->SetValueAs<Integer>(1);
    one->FSourceObject = this;
    item->FExpressionTokens = std::move(one);
    FOrderByFields.Add(item.release());
    FOrderedResult = true;
    FAutoOrderedResult = true;
    FOrderByCaseInsensitive = false;
    return;
  }
  parser.MarkSaveToken();
  parser.NextToken();
  parser.ErrorIfNotSymbol("BY");
  parser.NextToken();
  FOrderedResult = true;
  do {
    TVDBOrderByField& field = ParseColumnItem<TVDBOrderByField>(FOrderByFields);
    if (parser.CheckTokenSymbol("ASC") || parser.CheckTokenSymbol("ASCENDING")) {
      parser.NextToken();
    } else if (parser.CheckTokenSymbol("DESC") || parser.CheckTokenSymbol("DESCENDING")) {
      field.FDescending = true;
      parser.NextToken();
    }
  } while (parser.SkipToken(','));
  if (parser.CheckTokenSymbol("NOCASE")) {
    FOrderByCaseInsensitive = true;
    parser.NextToken();
  }
}

void TVDBQueryManager::ParseTop() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("TOP")) return;
  parser.NextToken();
  FTopRows = ParseInteger();
}

void TVDBQueryManager::ParseSelectOptions() {
  ParseTop();
  ParseLocale();
  ParseEncrypted();
  ParseNoJoinOptimize();
  ParseJoinOptimizeCosts();
  ParseNoWhereJoins();
}

void TVDBQueryManager::ParseMerges() {
  TVDBExprParser& parser = Parser();
  bool merged = false;
  while (const TMergeKeyword* keyword = CurrentMergeKeyword(parser)) {
    auto owned = std::make_unique<TVDBQueryManager>(FStatementManager);
    TVDBQueryManager& merge = *owned;
    AddMergeQuery(owned.release());
    merge.FWantLiveResult = true;
    merge.FMergeType = keyword->Plain;
    parser.NextToken();
    if (parser.CheckTokenSymbol("ALL")) {
      merge.FMergeType = keyword->All;
      parser.NextToken();
    } else if (parser.CheckTokenSymbol("DISTINCT")) {
      parser.NextToken();
    }
    // The operand is a SELECT, parenthesised or not.
    if (!parser.CheckToken('(') && !parser.CheckTokenSymbol("SELECT"))
      parser.ExpectedExpressionError("SELECT", false);
    TVDBObjectContextScope context(parser, &merge);
    merge.ParseQuery(this);
    merged = true;
  }
  if (!merged) return;
  ParseOrderBy();
  ParseSelectOptions();
}

}  // namespace vdb::sql
