// The look-ups by which a statement's names are found: tables by their
// correlation names, the table a column reads and the result columns; and
// the verifier's field callbacks built on them. Names compare by the
// engine's case-insensitive comparison of 8-bit text, as the optimiser's
// alias lists do.
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

void TVDBQueryManager::CheckDuplicateAlias(const AnsiString& AliasName, const TVDBSourceTable* Table) {
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    const TVDBSourceTable& other = *FSourceTables.Get<TVDBSourceTable>(i);
    if (&other == Table || core::CompareTextAnsi(other.FAliasName, AliasName) != 0) continue;
    Verifier().GeneralError(other.FLine, other.FColumn,
                            "Duplicate table or table correlation name " + AliasName);
  }
}

TVDBSourceTable* TVDBQueryManager::FindColumnTable(const expressions::TVDBExprToken& Column) const {
  const auto* owner = dynamic_cast<const TVDBQueryManager*>(Column.FSourceObject);
  const core::TVDBObjectList& tables = (owner != nullptr ? owner : this)->FSourceTables;
  for (Integer i = 0; i < tables.Count(); ++i)
    if (tables.Get<TVDBSourceTable>(i) == Column.FDataSource) return tables.Get<TVDBSourceTable>(i);
  for (Integer i = 0; i < tables.Count(); ++i) {
    auto* table = tables.Get<TVDBSourceTable>(i);
    if (Column.FSourceAlias.empty() ? table->FindField(Column.FFieldName) != 0
                                    : core::CompareTextAnsi(table->FAliasName, Column.FSourceAlias) == 0)
      return table;
  }
  return nullptr;
}

namespace {

bool SameName(const AnsiString& A, const AnsiString& B) {
  return core::CompareTextAnsi(A, B) == 0;
}

// The query a column token belongs to: its source object, else Fallback.
TVDBQueryManager& OwnerOf(const expressions::TVDBExprToken& Token, TVDBQueryManager& Fallback) {
  auto* owner = dynamic_cast<TVDBQueryManager*>(Token.FSourceObject);
  return owner != nullptr ? *owner : Fallback;
}

}  // namespace

TVDBSourceTable* TVDBQueryManager::FindColumn(const AnsiString& AliasName, const AnsiString& ColumnName,
                                              Word& FieldNum, bool AllowStar) const {
  FieldNum = 0;
  const bool star = ColumnName == "*" || (AllowStar && ColumnName.empty());
  if (!AliasName.empty()) {
    TVDBSourceTable* table = nullptr;
    for (Integer i = 0; i < FSourceTables.Count() && table == nullptr; ++i)
      if (SameName(FSourceTables.Get<TVDBSourceTable>(i)->FAliasName, AliasName))
        table = FSourceTables.Get<TVDBSourceTable>(i);
    if (table == nullptr || star) return table;
    FieldNum = table->FindField(ColumnName);
    return FieldNum != 0 ? table : nullptr;
  }
  if (star) return MasterSourceTable();
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    TVDBSourceTable* table = FSourceTables.Get<TVDBSourceTable>(i);
    FieldNum = table->FindField(ColumnName);
    if (FieldNum != 0) return table;
  }
  return nullptr;
}

TVDBSourceTable* TVDBQueryManager::FindSourceTable(const AnsiString& AliasName) const {
  if (AliasName.empty()) return MasterSourceTable();
  for (Integer i = 0; i < FSourceTables.Count(); ++i)
    if (SameName(FSourceTables.Get<TVDBSourceTable>(i)->FAliasName, AliasName))
      return FSourceTables.Get<TVDBSourceTable>(i);
  return nullptr;
}

TVDBResultField* TVDBQueryManager::FindResultColumn(bool IncludeAggregates, const AnsiString& Name,
                                                    Word& ResultNum, const AnsiString& AliasName) const {
  for (Integer i = 0; i < FResultFields.Count(); ++i) {
    TVDBResultField* column = ResultColumn(i);
    const bool allowed = IncludeAggregates || column->FCalculationType == rcNone;
    const bool match =
        AliasName.empty()
            ? (allowed && SameName(column->FFieldName, Name)) || SameName(column->FResultName, Name)
            : allowed && SameName(column->FAliasName, AliasName) && SameName(column->FFieldName, Name);
    if (!match) continue;
    ResultNum = static_cast<Word>(i + 1);
    return column;
  }
  return nullptr;
}

TVDBResultField* TVDBQueryManager::FindResultColumnByExpression(
    const expressions::TVDBExprToken& Expression) const {
  for (Integer i = 0; i < FResultFields.Count(); ++i)
    if (expressions::ExpressionsEqual(ResultColumn(i)->FExpressionTokens.get(), &Expression))
      return ResultColumn(i);
  return nullptr;
}

bool TVDBQueryManager::ResolveSourceColumn(expressions::TVDBExprToken& Token) {
  TVDBQueryManager& owner = OwnerOf(Token, *this);
  Word number = 0;
  TVDBSourceTable* table = owner.FindColumn(Token.FSourceAlias, Token.FFieldName, number, false);
  if (table == nullptr || number == 0) return false;
  const core::TVDBFieldDefinition& field = *table->FCursor->GetPhysicalFieldDefinition(number);
  Token.FDataSource = table;
  Token.FFieldNumber = number;
  Token.FSourceAlias = table->FAliasName;
  Token.FDataType = field.DataType;
  Token.FSubType = field.SubType;
  Token.SetDataSize(field.DataSize);
  Token.FDataDecimals = field.DataDecimals;
  return true;
}

bool TVDBQueryManager::ResolveQueryColumn(expressions::TVDBExprToken& Token) {
  TVDBQueryManager& owner = OwnerOf(Token, *this);
  if (&owner == this || owner.FSubSelectType != stSubSelect) return ResolveSourceColumn(Token);
  // The token stands for an IN sub-select's one column.
  if (owner.FResultFields.Count() == 0) return false;
  const TVDBResultField& column = *owner.ResultColumn(0);
  if (owner.FLiveResult) {
    Token.FFieldName = column.FFieldName;
    Token.FSourceAlias = column.FAliasName;
    return owner.ResolveSourceColumn(Token);
  }
  Token.FDataSource = nullptr;
  Token.FSourceAlias = column.FAliasName;
  Token.FFieldNumber = column.FResultNum;
  Token.FFieldName = column.FResultName;
  Token.FDataType = column.FResultDataType;
  Token.FSubType = column.FResultSubType;
  Token.SetDataSize(column.FResultDataSize);
  Token.FDataDecimals = column.FResultDataDecimals;
  return true;
}

bool TVDBQueryManager::ResolveHavingSourceColumn(expressions::TVDBExprToken& Token) {
  // A column that no table holds may name a result column; the second
  // verification, against the result columns, decides.
  ResolveSourceColumn(Token);
  return true;
}

bool TVDBQueryManager::ResolveHavingResultColumn(expressions::TVDBExprToken& Token) {
  Word number = 0;
  const TVDBResultField* column = FindResultColumn(true, Token.FFieldName, number, Token.FSourceAlias);
  if (column == nullptr) return false;
  Token.FDataSource = nullptr;
  Token.FFieldNumber = number;
  Token.FDataType = column->FResultDataType;
  Token.FSubType = column->FResultSubType;
  Token.SetDataSize(column->FResultDataSize);
  Token.FDataDecimals = column->FResultDataDecimals;
  return true;
}

void TVDBQueryManager::VerifyWithColumns(expressions::TVDBExprToken& Expression,
                                         bool (TVDBQueryManager::*Resolve)(expressions::TVDBExprToken&),
                                         bool TransformBooleans, bool AllowUnknownTypes,
                                         bool SetupParameters) {
  expressions::TVDBExprVerifier& verifier = Verifier();
  struct TRestore {
    expressions::TVDBExprVerifier& Verifier;
    expressions::TVDBVerifyFieldEvent Saved;
    ~TRestore() { Verifier.SetOnVerifyField(std::move(Saved)); }
  } restore{verifier, verifier.OnVerifyField()};
  verifier.SetOnVerifyField(
      [this, Resolve](expressions::TVDBExprToken& Token) { return (this->*Resolve)(Token); });
  verifier.VerifyExpression(Expression, TransformBooleans, AllowUnknownTypes, SetupParameters);
}

}  // namespace vdb::sql
