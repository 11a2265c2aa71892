// What a SELECT's result is: the decisions of the preparation (a live
// result read in place from the first table, one aggregate row, a single
// function an index answers, an existing index that gives the order) and
// the live result's field mapping over the first table's cursor.
//
// A live result is the first source table's own cursor: the table owns
// it, the query only points at it (FInPlaceResult), and changes made
// through it change the table.
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

namespace {

// The most characters of a field's origin texts.
constexpr std::size_t MaxOriginLength = 100;

AnsiString Cut(const AnsiString& Text, std::size_t Length) {
  return Text.size() <= Length ? Text : Text.substr(0, Length);
}

bool IsPlainColumnOf(const TVDBResultField& Column, const TVDBSourceTable* Table) {
  return Column.FSourceTable == Table && !Column.FIsExpression && Column.FCalculationType == rcNone &&
         Column.FFieldNum != 0;
}

}  // namespace

bool TVDBQueryManager::IsSourceTable(const TVDBSourceTable& Table) const {
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    const TVDBSourceTable& mine = *FSourceTables.Get<TVDBSourceTable>(i);
    if (core::CompareTextAnsi(mine.FDatabaseName, Table.FDatabaseName) == 0 &&
        core::CompareTextAnsi(mine.FTableName, Table.FTableName) == 0)
      return true;
  }
  return false;
}

bool TVDBQueryManager::CanUseLiveResult() const {
  if (!FWantLiveResult || !FResultTableName.empty() || FDistinctResult || FJoinedResult || FGroupedResult ||
      FHavingResult || FHasBlobExpressions || FTopRows != -1 || FMergeQueries.Count() > 0 ||
      FSubQueries.Count() > 0)
    return false;
  if (FOrderedResult && (!FOrderByExistingIndex || FOrderByContainsExpressions)) return false;
  switch (FSubSelectType) {
    case stNone:
      return true;
    case stSubSelect:
      return !FHasExpressions;
    case stInsertSelect: {
      // The rows an INSERT writes must not show through its own SELECT.
      const TVDBSourceTable* target = FParentQuery != nullptr ? FParentQuery->MasterSourceTable() : nullptr;
      return target != nullptr && !IsSourceTable(*target);
    }
  }
  return false;
}

bool TVDBQueryManager::IsSingleRowResult() const {
  return FContainsCalcFields && !FContainsNonCalcFields;
}

bool TVDBQueryManager::IsSimpleFunctionResult() {
  FSimpleFunctionIndexPos = 0;
  if (FSubQueries.Count() > 0 || FSourceTables.Count() > 1 || VisibleResultColumnCount() != 1) return false;
  const TVDBResultField& column = *ResultColumn(0);
  if (column.FCountAll) return true;
  if ((column.FCalculationType != rcMin && column.FCalculationType != rcMax) || column.FIsExpression ||
      column.FSourceTable == nullptr || column.FFieldNum == 0)
    return false;
  core::TVDBKeyFields fields{};
  fields[0] = column.FFieldNum;
  Byte slot = 0;
  if (!column.FSourceTable->FCursor->IndexAvailableForFields(1, fields, false, false, slot)) return false;
  FSimpleFunctionIndexPos = slot;
  return true;
}

void TVDBQueryManager::FindOrderByIndex() {
  FOrderByExistingIndex = false;
  FOrderByIndexPos = 0;
  FOrderByContainsExpressions = false;
  if (!FOrderedResult) return;
  const TVDBSourceTable* master = MasterSourceTable();
  if (master == nullptr) return;
  core::TVDBIndexDefinition wanted{};
  for (Integer i = 0; i < FOrderByFields.Count(); ++i) {
    const TVDBOrderByField& item = *FOrderByFields.Get<TVDBOrderByField>(i);
    if (item.FFieldNum < 1 || item.FFieldNum > FResultFields.Count()) return;
    const TVDBResultField& column = *ResultColumn(item.FFieldNum - 1);
    if (column.FIsExpression) {
      FOrderByContainsExpressions = true;
      break;
    }
    if (!IsPlainColumnOf(column, master)) return;
    if (i >= static_cast<Integer>(core::MaxIndexKeyFields)) break;
    wanted.KeyFields[static_cast<std::size_t>(i)] = column.FFieldNum;
    wanted.KeyDescendingFields[static_cast<std::size_t>(i)] = item.FDescending;
    wanted.KeyFieldCount = static_cast<Byte>(i + 1);
    if (item.FDescending) wanted.KeyDescending = true;
  }
  wanted.KeyCaseInsensitive = FOrderByCaseInsensitive;
  if (FMergeQueries.Count() > 0 || FOrderByContainsExpressions) return;
  cursor::TVDBCursor& cursor = *master->FCursor;
  const bool descendingMatch = !(FSubSelectType == stSubSelect && FAutoOrderedResult);
  for (Integer slot = 0; slot <= cursor.IndexCount(); ++slot) {
    const core::TVDBIndexDefinition* existing = cursor.GetIndexDefinition(static_cast<Byte>(slot));
    if (existing == nullptr || !cursor.CompareIndexDefinitions(&wanted, existing, true, descendingMatch))
      continue;
    FOrderByExistingIndex = true;
    FOrderByIndexPos = static_cast<Byte>(slot);
    return;
  }
}

void TVDBQueryManager::MapLiveResultFields() {
  TVDBSourceTable& master = *MasterSourceTable();
  cursor::TVDBCursor& cursor = *master.FCursor;
  const AnsiString directory = master.FDatabaseManager != nullptr ? master.FDatabaseManager->Directory() : "";
  std::vector<core::TVDBFieldDefinition> fields;
  fields.reserve(static_cast<std::size_t>(FResultFields.Count()));
  for (Integer i = 0; i < FResultFields.Count(); ++i) {
    const TVDBResultField& column = *ResultColumn(i);
    core::TVDBFieldDefinition field{};
    if (column.FIsExpression) {
      field.ExpressionField = true;
      field.ExpressionTokens = column.FExpressionTokens.get();
      field.DataType = column.FResultDataType;
      field.SubType = column.FResultSubType;
      field.DataSize = column.FResultDataSize;
      field.DataDecimals = column.FResultDataDecimals;
      field.Decimals = column.FResultDataDecimals;
      if (field.DataType == core::dtString) field.Length = static_cast<Word>(column.FResultDataSize - 1);
      if (field.DataType == core::dtBytes || field.DataType == core::dtVarBytes)
        field.Length = column.FResultDataSize;
      field.FieldNum = column.FResultNum;
    } else {
      field = *cursor.GetPhysicalFieldDefinition(column.FFieldNum);
      field.FieldOrigin = Cut(master.FTableName + "." + field.FieldName, MaxOriginLength);
      field.OriginFieldNum = column.FFieldNum;
      field.FieldDatabaseOrigin = Cut(directory, MaxOriginLength);
      if (field.FieldNum != core::RecordIDFieldNum) field.FieldNum = column.FResultNum;
    }
    field.FieldName = column.FResultName;
    fields.push_back(std::move(field));
  }
  cursor.SetFieldMapping(static_cast<Word>(fields.size()), fields);
}

}  // namespace vdb::sql
