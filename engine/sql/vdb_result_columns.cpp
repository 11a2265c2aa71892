// The result columns of a SELECT: the select list classified, expanded,
// typed, bound to its tables and named, and the ORDER BY, GROUP BY and
// DISTINCT lists checked against it.
//
// The hidden columns made for the aggregate calls inside expressions are
// owned by the result-column list from the moment they are made (after
// the visible columns, which the parser added first), so that a failed
// preparation frees them with the query; FHiddenResultFields only names
// them. Every error is the statement verifier's (engine error 11949 at
// the line and column of the token it names).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

using namespace expressions;

namespace {

// Most result columns, ORDER BY and DISTINCT columns.
constexpr Integer MaxResultColumns = 1024;
// Most GROUP BY columns: the "GroupBy" key holds them and the RecordID
// within the key's 128 fields.
constexpr Integer MaxGroupByColumns = 127;
// A string result's size with its terminating NUL, and a Bytes result's.
constexpr Integer MaxStringResultSize = 513;
constexpr Integer MaxBytesResultSize = 512;
constexpr std::size_t MaxResultNameLength = 60;

// The calculation of an aggregate operator; rcNone for any other.
TVDBResultCalculation CalculationOf(TVDBExprOperator Op) {
  switch (Op) {
    case eoSUM:
      return rcSum;
    case eoRUNSUM:
      return rcRunSum;
    case eoCOUNT:
      return rcCount;
    case eoMIN:
      return rcMin;
    case eoMAX:
      return rcMax;
    case eoAVG:
      return rcAvg;
    case eoSTDDEV:
      return rcStdDev;
    case eoLIST:
      return rcList;
    default:
      return rcNone;
  }
}

bool IsAggregateCall(const TVDBExprToken& Token) {
  return Token.FTokenType == etFUNC && IsAggregateOperator(Token.FTokenOperator);
}

// What an automatic name starts with, by calculation.
const char* NamePrefix(Byte Calculation) {
  switch (Calculation) {
    case rcSum:
      return "Sum Of ";
    case rcRunSum:
      return "Running Sum Of ";
    case rcMin:
      return "Min Of ";
    case rcMax:
      return "Max Of ";
    case rcAvg:
      return "Average Of ";
    case rcStdDev:
      return "StdDev Of ";
    case rcCount:
      return "Count Of ";
    case rcList:
      return "List Of ";
    default:
      return "";
  }
}

// The automatic name of a column without a column name.
const char* ExpressionName(Byte Calculation) {
  switch (Calculation) {
    case rcSum:
      return "Sum Of Expr";
    case rcRunSum:
      return "Running Sum Of Expr";
    case rcMin:
      return "Min Of Expr";
    case rcMax:
      return "Max Of Expr";
    case rcAvg:
      return "Average Of Expr";
    case rcStdDev:
      return "StdDev Of Expr";
    case rcCount:
      return "Count Of Expr";
    case rcList:
      return "List of Expr";
    default:
      return "Expression";
  }
}

AnsiString LastCharacters(const AnsiString& Text, std::size_t Count) {
  return Text.size() <= Count ? Text : Text.substr(Text.size() - Count);
}

bool IsBlobType(Byte DataType) {
  return DataType == core::dtBlob;
}

}  // namespace

Integer TVDBQueryManager::VisibleResultColumnCount() const {
  Integer count = 0;
  while (count < FResultFields.Count() && !ResultColumn(count)->FIsHidden) ++count;
  return count;
}

AnsiString TVDBQueryManager::AppendNameSuffix(const AnsiString& Name, const AnsiString& Suffix) {
  const AnsiString tail = "_" + Suffix;
  if (Name.size() + tail.size() <= MaxResultNameLength) return Name + tail;
  const std::size_t keep = tail.size() >= MaxResultNameLength ? 0 : MaxResultNameLength - tail.size();
  return LastCharacters(Name, keep) + tail;
}

AnsiString TVDBQueryManager::MakeResultName(bool HasColumnName, const AnsiString& ColumnName,
                                            const AnsiString& ExplicitName, Integer Position,
                                            Byte Calculation) const {
  AnsiString base;
  if (!ExplicitName.empty())
    base = LastCharacters(ExplicitName, MaxResultNameLength);
  else if (HasColumnName)
    base = NamePrefix(Calculation) + ColumnName;
  else
    base = ExpressionName(Calculation);
  auto clashes = [&](const AnsiString& Candidate) {
    if (core::CompareTextAnsi(Candidate, "RecordID") == 0 ||
        core::CompareTextAnsi(Candidate, "RecordHash") == 0)
      return true;
    for (Integer i = 0; i < Position && i < FResultFields.Count(); ++i)
      if (core::CompareTextAnsi(ResultColumn(i)->FResultName, Candidate) == 0) return true;
    return false;
  };
  AnsiString candidate = base;
  for (Integer counter = 1; clashes(candidate); ++counter)
    candidate = AppendNameSuffix(base, std::to_string(counter));
  return candidate;
}

void TVDBQueryManager::SetAggregateCalculation(TVDBResultField& Field, const AnsiString& Literal) {
  TVDBExprToken& call = *Field.FExpressionTokens;
  for (Integer i = 0; i < call.ArgumentCount(); ++i) {
    const TVDBExprToken* argument = call.GetArgumentExpToken(i);
    if (argument != nullptr && ExpressionContainsAggregate(argument))
      Verifier().GeneralError(*argument, "Invalid nesting of aggregate functions");
  }
  Field.FCalculationType = CalculationOf(call.FTokenOperator);
  FHasAggregateCalcs = true;
  switch (Field.FCalculationType) {
    case rcRunSum:
      FHasRunSums = true;
      break;
    case rcAvg:
      FHasAvgs = true;
      break;
    case rcStdDev:
      FHasStdDevs = true;
      break;
    case rcList: {
      TVDBExprToken* separator = call.GetArgumentExpToken(1);
      Field.FListSeparator = separator != nullptr ? EvaluateConstantText(*separator) : AnsiString(",");
      break;
    }
    default:
      break;
  }
  const TVDBExprToken* argument = call.GetArgumentExpToken(0);
  if (argument != nullptr && argument->FTokenType == etFIELD) {
    Field.FIsExpression = false;
    Field.FCountAll = argument->FFieldName == "*";
    Field.FFieldName = argument->FFieldName;
    Field.FAliasName = argument->FSourceAlias;
    Field.FExpressionLiteral = Literal;
    if (Field.FAutoResultName) Field.FResultName.clear();
    return;
  }
  Field.FIsExpression = true;
  FHasExpressions = true;
}

void TVDBQueryManager::CollectAggregateCalls(TVDBExprToken& Expression) {
  if (Expression.FTokenType == etFIELD)
    Verifier().GeneralError(Expression, "Invalid use of non-aggregated column in expression");
  if (IsAggregateCall(Expression)) {
    auto owned = std::make_unique<TVDBResultField>(this);
    TVDBResultField& hidden = *owned;
    FResultFields.Add(owned.release());
    FHiddenResultFields.Add(&hidden);
    hidden.FIsHidden = true;
    hidden.FExpressionTokens = CopyExpression(&Expression);
    hidden.FExpressionLiteral = ExpressionToText(&Expression);
    hidden.FResultName = hidden.FExpressionLiteral;
    hidden.FAutoResultName = false;
    SetAggregateCalculation(hidden, hidden.FExpressionLiteral);
    Expression.FDataSource = &hidden;
    return;
  }
  if (Expression.FLeftExpToken != nullptr) CollectAggregateCalls(*Expression.FLeftExpToken);
  if (Expression.FRightExpToken != nullptr) CollectAggregateCalls(*Expression.FRightExpToken);
  for (Integer i = 0; i < Expression.ArgumentCount(); ++i)
    if (TVDBExprToken* argument = Expression.GetArgumentExpToken(i)) CollectAggregateCalls(*argument);
}

void TVDBQueryManager::ReplaceAggregateReferences(TVDBExprToken& Expression) {
  if (IsAggregateCall(Expression)) {
    auto* hidden = dynamic_cast<TVDBResultField*>(Expression.FDataSource);
    if (hidden == nullptr) return;
    for (Integer i = 0; i < Expression.ArgumentCount(); ++i) {
      TVDBExprToken* argument = Expression.GetArgumentExpToken(i);
      FreeExpression(argument);
    }
    Expression.ArgumentExpTokens().Clear();
    Expression.FTokenType = etFIELD;
    Expression.FTokenOperator = eoNOTDEFINED;
    Expression.FFieldName = hidden->FResultName;
    Expression.FFieldNumber = hidden->FResultNum;
    return;
  }
  if (Expression.FLeftExpToken != nullptr) ReplaceAggregateReferences(*Expression.FLeftExpToken);
  if (Expression.FRightExpToken != nullptr) ReplaceAggregateReferences(*Expression.FRightExpToken);
  for (Integer i = 0; i < Expression.ArgumentCount(); ++i)
    if (TVDBExprToken* argument = Expression.GetArgumentExpToken(i)) ReplaceAggregateReferences(*argument);
}

void TVDBQueryManager::AddTableColumns(TVDBSourceTable& Table, Integer& Position, Integer Line,
                                       Integer Column) {
  cursor::TVDBCursor& cursor = *Table.FCursor;
  const Word count = cursor.PhysicalFieldCount();
  for (Word pos = 1; pos <= count; ++pos) {
    const core::TVDBFieldDefinition& definition = *cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (definition.Hidden) continue;
    auto owned = std::make_unique<TVDBResultField>(this);
    TVDBResultField& field = *owned;
    FResultFields.Insert(Position, owned.release());
    field.FSourceTable = &Table;
    field.FAliasName = Table.FAliasName;
    field.FFieldName = definition.FieldName;
    field.FFieldNum = definition.FieldNum;
    field.FResultNum = static_cast<Word>(Position + 1);
    field.FExpressionLiteral = definition.FieldName;
    field.FDataType = definition.DataType;
    field.FSubType = definition.SubType;
    field.FDataSize = definition.DataSize;
    field.FDataDecimals = definition.DataDecimals;
    TVDBExprTree token(new TVDBExprToken());
    token->FTokenType = etFIELD;
    token->FTokenLiteral = definition.FieldName;
    token->FFieldName = definition.FieldName;
    token->FSourceAlias = Table.FAliasName;
    token->FSourceObject = this;
    token->FLine = Line;
    token->FColumn = Column;
    field.FExpressionTokens = std::move(token);
    field.FResultName = MakeResultName(true, definition.FieldName, "", Position, rcNone);
    ++Position;
  }
}

void TVDBQueryManager::ResolveResultColumns() {
  TVDBExprVerifier& verifier = Verifier();
  // The select items as written: aggregate calls classified, and a hidden
  // column appended for each call inside an expression.
  const Integer written = FResultFields.Count();
  for (Integer i = 0; i < written; ++i) {
    TVDBResultField& field = *ResultColumn(i);
    if (!field.FExpressionTokens) continue;
    TVDBExprToken& tree = *field.FExpressionTokens;
    if (IsAggregateCall(tree)) {
      SetAggregateCalculation(field, field.FExpressionLiteral);
    } else if (ExpressionContainsAggregate(&tree)) {
      CollectAggregateCalls(tree);
      field.FIsExpression = true;
      field.FIsAggregateExpression = true;
      FHasExpressions = true;
      FHasAggregateCalcs = true;
    } else if (field.FIsExpression) {
      FHasExpressions = true;
    }
  }

  // "*" and t.* in place of their columns.
  for (Integer i = 0; i < FResultFields.Count();) {
    TVDBResultField& field = *ResultColumn(i);
    if (field.FIsHidden || field.FIsExpression || field.FCalculationType != rcNone ||
        field.FFieldName != "*") {
      ++i;
      continue;
    }
    if (!field.FAutoResultName)
      verifier.GeneralError(*field.FResultExpressionTokens,
                            "Invalid use of column correlation name " + field.FResultName);
    const TVDBExprToken& star = *field.FExpressionTokens;
    std::vector<TVDBSourceTable*> tables;
    if (!field.FAliasName.empty()) {
      Word number = 0;
      TVDBSourceTable* table = FindColumn(field.FAliasName, "*", number, true);
      if (table == nullptr) verifier.ExpectedTokenTypesError(star, {etFIELD});
      tables.push_back(table);
    } else {
      for (Integer t = 0; t < FSourceTables.Count(); ++t)
        tables.push_back(FSourceTables.Get<TVDBSourceTable>(t));
      std::stable_sort(tables.begin(), tables.end(), [](const TVDBSourceTable* A, const TVDBSourceTable* B) {
        return static_cast<Word>(A->FOutputOrder) < static_cast<Word>(B->FOutputOrder);
      });
    }
    const Integer line = star.FLine;
    const Integer column = star.FColumn;
    FResultFields.Delete(i);
    for (TVDBSourceTable* table : tables) AddTableColumns(*table, i, line, column);
  }

  if (FResultFields.Count() > MaxResultColumns) {
    const TVDBResultField& excess = *ResultColumn(MaxResultColumns);
    verifier.GeneralError(excess.FExpressionTokens->FLine, excess.FExpressionTokens->FColumn,
                          "Maximum number of columns (" + std::to_string(MaxResultColumns) + ") exceeded");
  }

  // Types.
  for (Integer i = 0; i < FResultFields.Count(); ++i) {
    TVDBResultField& field = *ResultColumn(i);
    if (!field.FExpressionTokens) continue;
    TVDBExprToken& tree = *field.FExpressionTokens;
    VerifyWithColumns(tree, &TVDBQueryManager::ResolveSourceColumn, false, false, false);
    const TVDBExprToken* source = &tree;
    if (field.FCalculationType != rcNone && tree.GetArgumentExpToken(0) != nullptr)
      source = tree.GetArgumentExpToken(0);
    field.FDataType = source->FDataType;
    field.FSubType = source->FSubType;
    field.FDataSize = static_cast<Word>(std::min<Integer>(source->DataSize(), MaxStringResultSize));
    field.FDataDecimals = source->FDataDecimals;
    field.FResultDataType = tree.FDataType;
    field.FResultSubType = tree.FSubType;
    Integer size = tree.DataSize();
    field.FResultDataDecimals = tree.FDataDecimals;
    const AnsiString tooLarge = "Maximum field size (" + std::to_string(MaxBytesResultSize) +
                                ") exceeded for " + "column expression " + field.FExpressionLiteral;
    switch (tree.FDataType) {
      case core::dtString:
        if (size > MaxStringResultSize) verifier.GeneralError(tree, tooLarge);
        if (size <= 1) size = MaxStringResultSize;
        break;
      case core::dtBytes:
      case core::dtVarBytes:
        if (size > MaxBytesResultSize) verifier.GeneralError(tree, tooLarge);
        if (size == 0) size = MaxBytesResultSize;
        break;
      case core::dtBlob:
        FHasBlobFields = true;
        if (field.FIsExpression) FHasBlobExpressions = true;
        break;
      case core::dtNone:
        if (tree.FTokenType == etCONST && tree.FIsNull)
          verifier.GeneralError(tree, "Invalid column expression");
        break;
      default:
        break;
    }
    field.FResultDataSize = static_cast<Word>(size);
    if (field.FCalculationType == rcNone && !field.FIsAggregateExpression)
      field.FDataSize = field.FResultDataSize;
  }

  // Binding and names.
  const TVDBResultField* firstAggregate = nullptr;
  for (Integer i = 0; i < FResultFields.Count(); ++i) {
    TVDBResultField& field = *ResultColumn(i);
    field.FResultNum = static_cast<Word>(i + 1);
    const bool aggregate = field.FCalculationType != rcNone;
    if (aggregate) {
      FContainsCalcFields = true;
      if (firstAggregate == nullptr) firstAggregate = &field;
    }
    TVDBSourceTable* table = nullptr;
    Word number = 0;
    if (field.FCountAll) {
      table = FindSourceTable(field.FAliasName);
      AnsiString first;
      if (table != nullptr) table->FindFirstFieldName(number, first);
    } else {
      table =
          FindColumn(field.FAliasName, field.FIsExpression ? AnsiString() : field.FFieldName, number, true);
    }
    if (table == nullptr) verifier.ExpectedTokenTypesError(*field.FExpressionTokens, {etFIELD});
    field.FSourceTable = table;
    field.FAliasName = table->FAliasName;
    field.FFieldNum = number;
    const bool hasColumnName = !field.FIsExpression;
    field.FResultName =
        MakeResultName(hasColumnName, field.FFieldName,
                       field.FAutoResultName ? AnsiString() : field.FResultName, i, field.FCalculationType);
    if (!aggregate &&
        (!field.FIsExpression || ExpressionContainsNonAggregateField(field.FExpressionTokens.get())))
      FContainsNonCalcFields = true;
  }

  for (Integer i = 0; i < FResultFields.Count(); ++i) {
    TVDBResultField& field = *ResultColumn(i);
    if (field.FIsAggregateExpression) ReplaceAggregateReferences(*field.FExpressionTokens);
  }

  if (FContainsCalcFields && FContainsNonCalcFields && FGroupByFields.Count() == 0)
    verifier.GeneralError(*firstAggregate->FExpressionTokens,
                          "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");

  const Integer visible = VisibleResultColumnCount();
  if (FSubSelectType == stSubSelect && visible > 1)
    verifier.GeneralError(*ResultColumn(1)->FExpressionTokens,
                          "The number of columns in an IN sub-query cannot be more than 1");

  for (Integer m = 0; m < FMergeQueries.Count(); ++m) {
    TVDBQueryManager& merge = *MergeQuery(m);
    const Integer other = merge.VisibleResultColumnCount();
    if (other != visible) {
      const TVDBResultField& excess = other > visible ? *merge.ResultColumn(visible) : *ResultColumn(other);
      verifier.GeneralError(*excess.FExpressionTokens,
                            "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                            "operation must match");
    }
    const bool distinct =
        merge.FMergeType == mtUnion || merge.FMergeType == mtIntersect || merge.FMergeType == mtExcept;
    for (Integer i = 0; i < visible && distinct && FHasBlobFields; ++i)
      if (IsBlobType(ResultColumn(i)->FResultDataType))
        verifier.GeneralError(*ResultColumn(i)->FExpressionTokens,
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                              "clause on queries containing BLOB columns");
    for (Integer i = 0; i < visible; ++i) {
      TVDBExprToken& mine = *ResultColumn(i)->FExpressionTokens;
      TVDBExprToken& theirs = *merge.ResultColumn(i)->FExpressionTokens;
      verifier.CheckArgumentTypes(mine, theirs, false, false);
      if (IsBlobType(mine.FDataType) || IsBlobType(theirs.FDataType)) {
        verifier.CheckBlobTypes(mine);
        verifier.CheckBlobTypes(theirs);
      }
    }
  }
}

void TVDBQueryManager::ReplaceHavingAggregates() {
  TVDBExprVerifier& verifier = Verifier();
  std::function<void(TVDBExprToken&)> replace = [&](TVDBExprToken& Token) {
    if (IsAggregateCall(Token)) {
      const TVDBResultField* column = FindResultColumnByExpression(Token);
      if (column == nullptr)
        verifier.GeneralError(Token, "Expression in HAVING clause not found in source columns");
      for (Integer i = 0; i < Token.ArgumentCount(); ++i) {
        TVDBExprToken* argument = Token.GetArgumentExpToken(i);
        FreeExpression(argument);
      }
      Token.ArgumentExpTokens().Clear();
      Token.FTokenType = etFIELD;
      Token.FTokenOperator = eoNOTDEFINED;
      Token.FFieldName = column->FResultName;
      Token.FSourceAlias.clear();
      Token.FFieldNumber = column->FResultNum;
      Token.FDataType = column->FResultDataType;
      Token.FSubType = column->FResultSubType;
      Token.SetDataSize(column->FResultDataSize);
      Token.FDataDecimals = column->FResultDataDecimals;
      return;
    }
    if (Token.FLeftExpToken != nullptr) replace(*Token.FLeftExpToken);
    if (Token.FRightExpToken != nullptr) replace(*Token.FRightExpToken);
    for (Integer i = 0; i < Token.ArgumentCount(); ++i)
      if (TVDBExprToken* argument = Token.GetArgumentExpToken(i)) replace(*argument);
  };
  if (FHavingExpressionTokens) replace(*FHavingExpressionTokens);
}

namespace {

// The texts of one of the two checks ORDER BY and GROUP BY share.
struct TColumnListRules {
  const char* Clause;
  Integer Max;
};

// ORDER BY's or GROUP BY's items against the result columns.
template <class TItem>
void ValidateColumnList(TVDBQueryManager& Query, core::TVDBObjectList& List, const TColumnListRules& Rules,
                        TVDBExprVerifier& Verifier) {
  const AnsiString clause = Rules.Clause;
  if (List.Count() > Rules.Max) {
    const TVDBExprToken& excess = *List.Get<TItem>(Rules.Max)->FExpressionTokens;
    Verifier.GeneralError(
        excess.FLine, excess.FColumn,
        "Maximum number of " + clause + " columns (" + std::to_string(Rules.Max) + ") exceeded");
  }
  const Integer visible = Query.VisibleResultColumnCount();
  for (Integer i = 0; i < List.Count(); ++i) {
    TItem& item = *List.Get<TItem>(i);
    const TVDBExprToken& token = *item.FExpressionTokens;
    if (token.FTokenType != etFIELD) {
      if (item.FFieldNum < 1 || item.FFieldNum > visible)
        Verifier.ExpectedExpressionError(token, "column number");
      if (IsBlobType(Query.ResultColumn(item.FFieldNum - 1)->FResultDataType))
        Verifier.GeneralError(token, "Invalid " + clause + " BLOB column number");
      continue;
    }
    Word number = 0;
    const TVDBResultField* column = Query.FindResultColumn(false, item.FFieldName, number, item.FAliasName);
    if (column == nullptr) Verifier.ExpectedExpressionError(token, "column name");
    item.FFieldNum = number;
    if (IsBlobType(column->FResultDataType))
      Verifier.GeneralError(token, "Invalid " + clause + " BLOB column name");
  }
}

}  // namespace

void TVDBQueryManager::ValidateOrderBy() {
  ValidateColumnList<TVDBOrderByField>(*this, FOrderByFields, {"ORDER BY", MaxResultColumns}, Verifier());
}

void TVDBQueryManager::ValidateGroupBy() {
  ValidateColumnList<TVDBGroupByField>(*this, FGroupByFields, {"GROUP BY", MaxGroupByColumns}, Verifier());
}

void TVDBQueryManager::ValidateDistinct() {
  TVDBExprVerifier& verifier = Verifier();
  const Integer visible = VisibleResultColumnCount();
  if (visible > MaxResultColumns) {
    const TVDBExprToken& excess = *ResultColumn(MaxResultColumns)->FExpressionTokens;
    verifier.GeneralError(
        excess.FLine, excess.FColumn,
        "Maximum number of DISTINCT columns (" + std::to_string(MaxResultColumns) + ") exceeded");
  }
  for (Integer i = 0; i < visible; ++i)
    if (IsBlobType(ResultColumn(i)->FResultDataType))
      verifier.GeneralError(*ResultColumn(i)->FExpressionTokens, "Invalid DISTINCT BLOB column");
}

}  // namespace vdb::sql
