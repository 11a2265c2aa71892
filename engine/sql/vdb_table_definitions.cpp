// The field and index definitions of CREATE TABLE and CREATE INDEX, built
// from the statement's column and index clauses when it is prepared.
//
// The definitions fill the query's fixed arrays (1,024 field slots, 32
// index slots, 128 key columns each): a statement with more clauses than
// they hold is refused at the first clause beyond, before any slot is
// written. Only what the clauses say is written; data sizes, offsets and key
// sizes are the table engine's to fill when it creates the table or adds
// the index.
#include <string>
#include <vector>

#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

using core::TVDBFieldDefinition;
using core::TVDBIndexDefinition;

namespace {

// The name of the text index's definition.
constexpr const char* kTextIndexName = "Sys Text";
// Full key compression, which the text index always has.
constexpr Byte kFullKeyCompression = 3;

bool SameName(const AnsiString& A, const AnsiString& B) {
  return core::CompareTextAnsi(core::TrimAnsi(A), core::TrimAnsi(B)) == 0;
}

// The field number of an index clause's column among Fields (in field
// order) or of the two pseudo fields; 0 when none has that name.
Word FindKeyField(const AnsiString& Name, std::span<const TVDBFieldDefinition* const> Fields) {
  if (SameName(Name, "RecordID")) return core::RecordIDFieldNum;
  if (SameName(Name, "RecordHash")) return core::RecordHashFieldNum;
  for (const TVDBFieldDefinition* field : Fields)
    if (SameName(field->FieldName, Name)) return field->FieldNum;
  return 0;
}

// Where an error about a clause item stands: its token's position.
const expressions::TVDBExprToken& ItemToken(const TVDBQueryItem& Item) {
  return *Item.FExpressionTokens;
}

std::string Limit(Integer Value) {
  return std::to_string(Value);
}

}  // namespace

void TVDBQueryManager::CheckDefinitionLimits() {
  expressions::TVDBExprVerifier& verifier = Verifier();
  if (FCreateFields.Count() > MaxQueryFieldDefinitions) {
    verifier.GeneralError(ItemToken(*FCreateFields.Get<TVDBCreateField>(MaxQueryFieldDefinitions)),
                          "Maximum number of columns (" + Limit(MaxQueryFieldDefinitions) + ") exceeded");
  }
  // Slot 0 and the secondary slots after it.
  if (FCreateIndexes.Count() > core::MaxSecondaryIndexCount + 1) {
    const auto& beyond = *FCreateIndexes.Get<TVDBCreateIndex>(core::MaxSecondaryIndexCount + 1);
    verifier.GeneralError(beyond.FLine, beyond.FColumn,
                          "Maximum number of indexes (" + Limit(core::MaxSecondaryIndexCount) + ") exceeded");
  }
  const auto checkColumns = [&](const TVDBCreateIndex& Index) {
    if (Index.FFieldsList.Count() <= static_cast<Integer>(core::MaxIndexKeyFields)) return;
    verifier.GeneralError(
        ItemToken(*Index.FFieldsList.Get<TVDBCreateIndexField>(core::MaxIndexKeyFields)),
        "Maximum number of index columns (" + Limit(core::MaxIndexKeyFields) + ") exceeded");
  };
  for (Integer i = 0; i < FCreateIndexes.Count(); ++i) checkColumns(*FCreateIndexes.Get<TVDBCreateIndex>(i));
  if (FCreateTextIndex != nullptr) checkColumns(*FCreateTextIndex);
}

void TVDBQueryManager::BuildIndexDefinition(const TVDBCreateIndex& Clause,
                                            std::span<const TVDBFieldDefinition* const> Fields,
                                            TVDBIndexDefinition& Definition) {
  Definition.KeyFieldCount = static_cast<Byte>(Clause.FFieldsList.Count());
  for (Integer i = 0; i < Clause.FFieldsList.Count(); ++i) {
    const auto& column = *Clause.FFieldsList.Get<TVDBCreateIndexField>(i);
    const Word number = FindKeyField(column.FFieldName, Fields);
    if (number == 0) Verifier().ExpectedExpressionError(ItemToken(column), "column name");
    Definition.KeyFields[static_cast<std::size_t>(i)] = number;
    if (column.FDescending) {
      Definition.KeyDescending = true;
      Definition.KeyDescendingFields[static_cast<std::size_t>(i)] = true;
    }
  }
  if (Clause.FTextIndex) {
    Definition.IndexName = kTextIndexName;
    Definition.KeyCompressionType = kFullKeyCompression;
    Definition.NoKeyStatistics = true;
    return;
  }
  Definition.IndexName = Clause.FIndexName;
  Definition.KeyUnique = Clause.FUnique;
  Definition.KeyCaseInsensitive = Clause.FCaseInsensitive;
  Definition.KeyCompressionType = Clause.FCompressionLevel;
  Definition.NoKeyStatistics = Clause.FNoKeyStats;
}

void TVDBQueryManager::BuildCreateTableDefinitions() {
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  OpenResultCursor();
  CheckDefinitionLimits();

  std::vector<const TVDBFieldDefinition*> fields;
  fields.reserve(static_cast<std::size_t>(FCreateFields.Count()));
  for (Integer i = 0; i < FCreateFields.Count(); ++i) {
    auto& clause = *FCreateFields.Get<TVDBCreateField>(i);
    const Word number = static_cast<Word>(i + 1);
    clause.FFieldNum = number;
    auto& definition = FFieldDefinitions[static_cast<std::size_t>(i)];
    definition = std::make_unique<TVDBFieldDefinition>();
    definition->FieldNum = number;
    definition->FieldName = clause.FFieldName;
    definition->Description = clause.FDescription;
    definition->DataType = clause.FDataType;
    definition->SubType = clause.FSubType;
    if (clause.FDataType == core::dtString || clause.FDataType == core::dtBytes ||
        clause.FDataType == core::dtVarBytes) {
      definition->Length = clause.FLength;
    }
    if (clause.FDataType == core::dtBCD) definition->Decimals = clause.FDecimals;
    definition->Required = clause.FRequired;
    definition->CharCase = clause.FCharCase;
    definition->Default = clause.FDefaultValue;
    definition->Minimum = clause.FMinimumValue;
    definition->Maximum = clause.FMaximumValue;
    definition->Compression = clause.FCompression;
    definition->ExpressionField = false;
    FFieldCount = number;
    fields.push_back(definition.get());
  }

  if (FCreateIndexes.Count() == 0) {
    // The automatic primary index: the RecordID alone, no name.
    auto& primary = FIndexDefinitions[core::PrimaryIndexPos];
    primary = std::make_unique<TVDBIndexDefinition>();
    primary->KeyFieldCount = 1;
    primary->KeyFields[0] = core::RecordIDFieldNum;
  }
  // The clauses in statement order: the first is the primary index.
  for (Integer i = 0; i < FCreateIndexes.Count(); ++i) {
    auto& slot = FIndexDefinitions[static_cast<std::size_t>(i)];
    slot = std::make_unique<TVDBIndexDefinition>();
    BuildIndexDefinition(*FCreateIndexes.Get<TVDBCreateIndex>(i), fields, *slot);
    FIndexCount = static_cast<Byte>(i);
  }
  auto& text = FIndexDefinitions[QueryTextIndexSlot];
  text = std::make_unique<TVDBIndexDefinition>();
  if (FCreateTextIndex != nullptr) BuildIndexDefinition(*FCreateTextIndex, fields, *text);
}

void TVDBQueryManager::BuildCreateIndexDefinition() {
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  OpenResultCursor();
  CheckDefinitionLimits();

  cursor::TVDBCursor& target = *FResultCursor;
  target.SetSystemOpen(true);
  target.SetExclusive(true);
  target.SetTemporary(false);
  target.SetResultSet(false);
  target.OpenCursor();
  cursor::TCloseOnExit close{target};
  std::vector<const TVDBFieldDefinition*> fields;
  for (Word position = 1; position <= target.PhysicalFieldCount(); ++position)
    fields.push_back(target.GetPhysicalFieldDefinitionByPos(position));
  auto& slot = FIndexDefinitions[FIndexCount];
  slot = std::make_unique<TVDBIndexDefinition>();
  BuildIndexDefinition(*FCreateIndexes.Get<TVDBCreateIndex>(0), fields, *slot);
}

}  // namespace vdb::sql
