// The statements that change rows: INSERT, UPDATE and DELETE. Each starts
// after its keyword, makes its target table source table 1 (through the
// table-reference rule, so that a folder outside the statement's databases
// is refused at its name), and ends with its options and the end of the
// statement.
//
// The from-list, the joins, WHERE and the duplicate-name check are the
// SELECT parser's. Values take "?" parameters and extended predicates;
// UPDATE's values and target columns take table qualifiers, INSERT's
// values do not.
#include <array>
#include <memory>

#include "engine/core/vdb_os_locale.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

using namespace expressions;

namespace {

constexpr TVDBParseOptions InsertValueOptions{pmAllowExtPredicates, pmAllowParameters};
constexpr TVDBParseOptions UpdateValueOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};
constexpr TVDBParseOptions ColumnOptions{pmAllowTableQualifier};

// The keywords that may follow a target table where its correlation name
// could stand. SET is one of INSERT's, so that INSERT INTO t SET ... is
// refused at SET, where UPDATE's form was written by mistake.
constexpr auto kInsertNotAliases = std::to_array<const char*>({"EXCLUSIVE", "VALUES", "SELECT", "SET"});
constexpr auto kUpdateNotAliases = std::to_array<const char*>({"EXCLUSIVE", "SET"});
// Of an entry of UPDATE's and DELETE's FROM lists. FULL is one of them so
// that a FULL join is refused at FULL rather than taken for a name.
constexpr auto kFromNotAliases =
    std::to_array<const char*>({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "COMMIT",
                                "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS"});

}  // namespace

void TVDBQueryManager::ParseInsert() {
  TVDBExprParser& parser = Parser();
  FWantLiveResult = true;
  parser.ErrorIfNotSymbol("INTO");
  parser.NextToken();
  ParseSourceTable(kInsertNotAliases);
  // "(" before SELECT opens the sub-select, which inserts into every
  // column; the ")" that closes it is read after it.
  bool parenthesisedSelect = false;
  if (parser.SkipToken('(')) {
    parenthesisedSelect = parser.CheckTokenSymbol("SELECT");
    if (!parenthesisedSelect) {
      do {
        ParseUpdateField();
      } while (parser.SkipToken(','));
      parser.ErrorIfNotSkipToken(')');
    }
  }
  if (FUpdateFields.Count() == 0) AddAllColumnsField();
  if (parser.CheckTokenSymbol("VALUES")) {
    parser.NextToken();
    parser.ErrorIfNotSkipToken('(');
    do {
      ParseUpdateValue(false);
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  } else {
    if (!parser.CheckTokenSymbol("SELECT")) parser.ExpectedExpressionError("VALUES or SELECT", false);
    ParseInsertSelect();
    if (parenthesisedSelect) parser.ErrorIfNotSkipToken(')');
  }
  ParseInsertOptions();
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseUpdateField() {
  TVDBExprParser& parser = Parser();
  auto owned = std::make_unique<TVDBUpdateField>(this);
  TVDBUpdateField& field = *owned;
  FUpdateFields.Add(owned.release());
  if (parser.CheckToken(tkEnd)) parser.ExpectedExpressionError("column name", false);
  parser.MarkExpression();
  field.FExpressionTokens = parser.ParseExpression8(ColumnOptions);
  field.FExpressionLiteral = parser.ExpressionAsString();
  const TVDBExprToken& column = *field.FExpressionTokens;
  if (column.FTokenType != etFIELD) Verifier().ExpectedExpressionError(column, "column name");
  field.FFieldName = column.FFieldName;
  field.FAliasName = column.FSourceAlias;
}

void TVDBQueryManager::ParseUpdateValue(bool AllowTableQualifier) {
  TVDBExprParser& parser = Parser();
  auto owned = std::make_unique<TVDBUpdateValue>(this);
  TVDBUpdateValue& value = *owned;
  FUpdateValues.Add(owned.release());
  parser.MarkExpression();
  value.FExpressionTokens =
      parser.ParseExpression1(AllowTableQualifier ? UpdateValueOptions : InsertValueOptions);
  value.FExpressionLiteral = parser.ExpressionAsString();
}

void TVDBQueryManager::AddAllColumnsField() {
  TVDBExprParser& parser = Parser();
  auto owned = std::make_unique<TVDBUpdateField>(this);
  TVDBUpdateField& field = *owned;
  FUpdateFields.Add(owned.release());
  parser.MarkSaveToken();
  field.FExpressionTokens = parser.GetNewExpToken();
  field.FExpressionTokens->FTokenType = etFIELD;
  field.FExpressionTokens->FFieldName = "*";
  field.FExpressionLiteral = "*";
  field.FFieldName = "*";
}

void TVDBQueryManager::ParseInsertSelect() {
  TVDBExprParser& parser = Parser();
  auto owned = std::make_unique<TVDBQueryManager>(FStatementManager);
  TVDBQueryManager& select = *owned;
  AddSubQuery(owned.release());
  select.FWantLiveResult = true;
  select.FSubSelectType = stInsertSelect;
  TVDBObjectContextScope context(parser, &select);
  select.ParseQuery(this);
}

void TVDBQueryManager::ParseUpdate() {
  TVDBExprParser& parser = Parser();
  FWantLiveResult = true;
  TVDBSourceTable& target = ParseSourceTable(kUpdateNotAliases);
  parser.ErrorIfNotSymbol("SET");
  parser.NextToken();
  do {
    ParseUpdateField();
    parser.ErrorIfNotSkipToken('=');
    ParseUpdateValue(true);
  } while (parser.SkipToken(','));
  if (parser.CheckTokenSymbol("FROM")) {
    parser.NextToken();
    ParseFromList(kFromNotAliases, &target);
  }
  ParseWhere();
  ParseUpdateOptions();
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseTargetAgain(TVDBSourceTable& Target, std::span<const char* const> NotAliases) {
  TVDBExprParser& parser = Parser();
  const Integer line = parser.CurLine();
  const Integer column = parser.CurColumn();
  AnsiString reference;
  ParseTableReference(reference);
  if (core::CompareTextAnsi(SourceTableReference(reference).Name, Target.FTableName) != 0)
    Verifier().GeneralError(line, column, "Expected UPDATE table name but instead found " + reference);
  if (AtCorrelationName(NotAliases)) {
    if (core::CompareTextAnsi(parser.TokenAsString(), Target.FAliasName) != 0)
      parser.ExpectedExpressionError("UPDATE table correlation name", false);
    parser.NextToken();
  }
  if (parser.CheckTokenSymbol("EXCLUSIVE")) {
    Target.FExclusive = true;
    parser.NextToken();
  }
  CheckDuplicateAlias(Target.FAliasName, &Target);
}

void TVDBQueryManager::ParseDelete() {
  TVDBExprParser& parser = Parser();
  FWantLiveResult = true;
  parser.ErrorIfNotSymbol("FROM");
  parser.NextToken();
  ParseFromList(kFromNotAliases);
  ParseWhere();
  ParseDeleteOptions();
  ParseEndOfStatement();
}

}  // namespace vdb::sql
