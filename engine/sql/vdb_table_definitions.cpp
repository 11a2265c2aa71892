// The field and index definitions of CREATE TABLE, CREATE INDEX and ALTER
// TABLE, built from the statement's column and index clauses when it is
// prepared.
//
// The definitions fill the query's fixed arrays (1,024 field slots, 32
// index slots, 128 key columns each): a statement with more clauses than
// they hold is refused at the first clause beyond, before any slot past
// the arrays is written. Only what the clauses say is written; data sizes,
// offsets and key sizes are the table engine's to fill when it creates or
// alters the table or adds the index.
//
// ALTER TABLE starts from the table's own definitions and properties and
// applies the statement's changes in statement order. Field numbers tell
// the table engine which field a definition continues: a field keeps its
// number wherever it moves, and an added field takes a number no field of
// the table had (one past the highest), so that it never takes over the
// values of a field the same statement drops. Whether the result differs
// from the table at all is decided by comparing the two, so that a
// statement that changes nothing (an unchanged REDEFINE, an ADD ... IF NOT
// EXISTS of a column that exists) leaves the table alone.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/vdb_key_encodings.h"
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

const std::string kTooManyColumns =
    "Maximum number of columns (" + Limit(MaxQueryFieldDefinitions) + ") exceeded";

bool HasLength(Byte DataType) {
  return DataType == core::dtString || DataType == core::dtBytes || DataType == core::dtVarBytes;
}

// The definition a column clause of CREATE TABLE or ALTER TABLE ... ADD
// describes, numbered Number.
std::unique_ptr<TVDBFieldDefinition> NewFieldDefinition(const TVDBCreateField& Clause, Word Number) {
  auto definition = std::make_unique<TVDBFieldDefinition>();
  definition->FieldNum = Number;
  definition->FieldName = Clause.FFieldName;
  definition->Description = Clause.FDescription;
  definition->DataType = Clause.FDataType;
  definition->SubType = Clause.FSubType;
  if (HasLength(Clause.FDataType)) definition->Length = Clause.FLength;
  if (Clause.FDataType == core::dtBCD) definition->Decimals = Clause.FDecimals;
  definition->Required = Clause.FRequired;
  definition->CharCase = Clause.FCharCase;
  definition->Default = Clause.FDefaultValue;
  definition->Minimum = Clause.FMinimumValue;
  definition->Maximum = Clause.FMaximumValue;
  definition->Compression = Clause.FCompression;
  definition->ExpressionField = false;
  return definition;
}

// Whether two field definitions agree in everything a statement writes
// (the number included: it tells which field a definition continues).
bool SameWrittenField(const TVDBFieldDefinition& A, const TVDBFieldDefinition& B) {
  return A.FieldNum == B.FieldNum && A.FieldName == B.FieldName && A.Description == B.Description &&
         A.DataType == B.DataType && A.SubType == B.SubType && A.Length == B.Length &&
         A.Decimals == B.Decimals && A.Required == B.Required && A.CharCase == B.CharCase &&
         A.Default == B.Default && A.Minimum == B.Minimum && A.Maximum == B.Maximum &&
         A.Compression == B.Compression && A.ExpressionField == B.ExpressionField;
}

// Whether two index definitions have the same key and key options (the
// name and the unique flag of the primary index are the engine's own).
bool SameKey(const TVDBIndexDefinition& A, const TVDBIndexDefinition& B) {
  if (A.KeyFieldCount != B.KeyFieldCount || A.KeyCaseInsensitive != B.KeyCaseInsensitive ||
      A.KeyCompressionType != B.KeyCompressionType || A.NoKeyStatistics != B.NoKeyStatistics)
    return false;
  const std::size_t count = std::min<std::size_t>(A.KeyFieldCount, core::MaxIndexKeyFields);
  for (std::size_t i = 0; i < count; ++i)
    if (A.KeyFields[i] != B.KeyFields[i] || A.KeyDescendingFields[i] != B.KeyDescendingFields[i])
      return false;
  return true;
}

// The automatic primary index: the RecordID alone, no name.
std::unique_ptr<TVDBIndexDefinition> AutoPrimaryIndex() {
  auto primary = std::make_unique<TVDBIndexDefinition>();
  primary->KeyFieldCount = 1;
  primary->KeyFields[0] = core::RecordIDFieldNum;
  return primary;
}

}  // namespace

void TVDBQueryManager::CheckDefinitionLimits() {
  expressions::TVDBExprVerifier& verifier = Verifier();
  if (FCreateFields.Count() > MaxQueryFieldDefinitions)
    verifier.GeneralError(ItemToken(*FCreateFields.Get<TVDBCreateField>(MaxQueryFieldDefinitions)),
                          kTooManyColumns);
  // Slot 0 and the secondary slots after it.
  if (FCreateIndexes.Count() > core::MaxSecondaryIndexCount + 1) {
    const auto& beyond = *FCreateIndexes.Get<TVDBCreateIndex>(core::MaxSecondaryIndexCount + 1);
    verifier.GeneralError(beyond.FLine, beyond.FColumn,
                          "Maximum number of indexes (" + Limit(core::MaxSecondaryIndexCount) + ") exceeded");
  }
  CheckKeyColumnLimits();
}

void TVDBQueryManager::CheckKeyColumnLimits() {
  expressions::TVDBExprVerifier& verifier = Verifier();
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
    definition = NewFieldDefinition(clause, number);
    FFieldCount = number;
    fields.push_back(definition.get());
  }

  if (FCreateIndexes.Count() == 0) FIndexDefinitions[core::PrimaryIndexPos] = AutoPrimaryIndex();
  // The clauses in statement order: the first is the primary index. A
  // secondary index needs a name: a clause without one (a PRIMARY KEY)
  // takes its first column's, as a column's UNIQUE does, and stays a key:
  // its values are unique there too.
  for (Integer i = 0; i < FCreateIndexes.Count(); ++i) {
    auto& slot = FIndexDefinitions[static_cast<std::size_t>(i)];
    slot = std::make_unique<TVDBIndexDefinition>();
    BuildIndexDefinition(*FCreateIndexes.Get<TVDBCreateIndex>(i), fields, *slot);
    if (i > 0 && core::TrimAnsi(slot->IndexName).empty()) {
      slot->IndexName = SecondaryIndexName(i);
      slot->KeyUnique = true;
    }
    FIndexCount = static_cast<Byte>(i);
  }
  auto& text = FIndexDefinitions[QueryTextIndexSlot];
  text = std::make_unique<TVDBIndexDefinition>();
  if (FCreateTextIndex != nullptr) BuildIndexDefinition(*FCreateTextIndex, fields, *text);
}

cursor::TVDBCursor& TVDBQueryManager::OpenTargetExclusively() {
  cursor::TVDBCursor& target = *FResultCursor;
  target.SetSystemOpen(true);
  target.SetExclusive(true);
  target.SetTemporary(false);
  target.SetResultSet(false);
  target.OpenCursor();
  return target;
}

void TVDBQueryManager::BuildCreateIndexDefinition() {
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  OpenResultCursor();
  CheckDefinitionLimits();

  cursor::TVDBCursor& target = OpenTargetExclusively();
  cursor::TCloseOnExit close{target};
  std::vector<const TVDBFieldDefinition*> fields;
  for (Word position = 1; position <= target.PhysicalFieldCount(); ++position)
    fields.push_back(target.GetPhysicalFieldDefinitionByPos(position));
  auto& slot = FIndexDefinitions[FIndexCount];
  slot = std::make_unique<TVDBIndexDefinition>();
  BuildIndexDefinition(*FCreateIndexes.Get<TVDBCreateIndex>(0), fields, *slot);
}

AnsiString TVDBQueryManager::SecondaryIndexName(Integer Slot) const {
  const auto& clause = *FCreateIndexes.Get<TVDBCreateIndex>(Slot);
  const AnsiString base = core::TrimAnsi(clause.FFieldsList.Get<TVDBCreateIndexField>(0)->FFieldName);
  // The names of the other secondary slots: those built already, and the
  // names the later clauses give (the later unnamed ones are checked
  // against this one when their turn comes).
  const auto taken = [&](const AnsiString& Name) {
    for (Integer i = 1; i < FCreateIndexes.Count(); ++i) {
      if (i == Slot) continue;
      const AnsiString& other = i < Slot ? FIndexDefinitions[static_cast<std::size_t>(i)]->IndexName
                                         : FCreateIndexes.Get<TVDBCreateIndex>(i)->FIndexName;
      if (SameName(other, Name)) return true;
    }
    return false;
  };
  AnsiString name = base.substr(0, core::IndexNameCapacity);
  // Another index of that name: the first free "<name>_2", "<name>_3", ...,
  // the column's name cut so that the whole fits the stored name.
  for (Integer n = 2; taken(name); ++n) {
    const AnsiString suffix = "_" + std::to_string(n);
    name = base.substr(0, core::IndexNameCapacity - suffix.size()) + suffix;
  }
  return name;
}

void TVDBQueryManager::BuildAlterTableDefinitions() {
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  OpenResultCursor();
  CheckKeyColumnLimits();
  // What counts is what the definitions change, not what the text names.
  FStructureAltered = false;
  if (FOnlyIfExists && !FResultDatabaseManager->TableExists(FResultCursor->TableName(), false, false)) return;

  cursor::TVDBCursor& target = OpenTargetExclusively();
  cursor::TCloseOnExit close{target};
  if (TakeTableProperties(target)) FStructureAltered = true;
  ApplyColumnClauses(target);
  ApplyIndexClauses(target);
}

bool TVDBQueryManager::TakeTableProperties(cursor::TVDBCursor& Target) {
  bool changed = false;
  // A property the statement gives counts when it differs from the
  // table's; one it does not give is the table's.
  const auto take = [&changed](bool Given, auto& Value, auto Current) {
    if (!Given)
      Value = Current;
    else if (Value != Current)
      changed = true;
  };
  if (!FEncryptedSet) {
    FEncrypted = Target.Encrypted();
    FEncryptionPassword = Target.Password();
  } else if (FEncrypted != Target.Encrypted() || (FEncrypted && FEncryptionPassword != Target.Password())) {
    changed = true;
  }
  take(FLocaleIDSet, FLocaleID, Target.LocaleID());
  take(FIndexPageSizeSet, FIndexPageSize, Target.IndexPageSize());
  take(FBlobBlockSizeSet, FBlobBlockSize, Target.BlobBlockSize());
  take(FDescriptionSet, FDescription, Target.Description());
  take(FUserMajorVersionSet, FUserMajorVersion, static_cast<SmallInt>(Target.UserMajorVersion()));
  take(FUserMinorVersionSet, FUserMinorVersion, Target.UserMinorVersion());
  if (FLastAutoInc != -1 && FLastAutoInc != Target.LastAutoIncID()) changed = true;
  // The text index's parameters go to the table together: the stop words
  // the statement does not give are the table's, so that a statement that
  // gives only its characters keeps them. Empty character sets keep the
  // table's.
  if (FStopWordsSet) {
    if (!core::LocaleStringListsEqual(FLocaleID, FStopWords.get(), &Target.TextStopWords())) changed = true;
  } else {
    FStopWords->Assign(Target.TextStopWords());
  }
  if (FSpaceCharsSet && !FSpaceChars.Empty() && FSpaceChars != Target.TextSpaceChars()) changed = true;
  if (FIncludeCharsSet && !FIncludeChars.Empty() && FIncludeChars != Target.TextIncludeChars())
    changed = true;
  return changed;
}

void TVDBQueryManager::ApplyColumnClauses(cursor::TVDBCursor& Target) {
  expressions::TVDBExprVerifier& verifier = Verifier();
  // The table's fields in field order, up to the first hidden one (hidden
  // fields follow all others and are no statement's).
  Word highest = 0;
  const Word physical = Target.PhysicalFieldCount();
  for (Word position = 1; position <= physical && FFieldCount < MaxQueryFieldDefinitions; ++position) {
    const TVDBFieldDefinition& field = *Target.GetPhysicalFieldDefinitionByPos(position);
    if (field.Hidden) break;
    auto copy = std::make_unique<TVDBFieldDefinition>(field);
    copy->ExpressionField = false;
    copy->ExpressionTokens = nullptr;
    highest = std::max(highest, field.FieldNum);
    FFieldDefinitions[FFieldCount++] = std::move(copy);
  }
  const Word copied = FFieldCount;

  const auto find = [&](const AnsiString& Name) -> Integer {
    for (Word i = 0; i < FFieldCount; ++i)
      if (SameName(FFieldDefinitions[i]->FieldName, Name)) return i;
    return -1;
  };
  const auto slots = [&](Integer From, Integer To) {
    return std::span(FFieldDefinitions)
        .subspan(static_cast<std::size_t>(From), static_cast<std::size_t>(To - From));
  };
  for (Integer c = 0; c < FCreateFields.Count(); ++c) {
    auto& clause = *FCreateFields.Get<TVDBCreateField>(c);
    const Integer found = find(clause.FFieldName);
    if (clause.FAddField) {
      if (found >= 0) {
        if (clause.FOnlyIfNotExists) continue;
        verifier.GeneralError(ItemToken(clause), "Duplicate " + clause.FFieldName + " column not allowed");
      }
      if (FFieldCount >= MaxQueryFieldDefinitions) verifier.GeneralError(ItemToken(clause), kTooManyColumns);
      // Field numbers of existing fields never change.
      clause.FFieldNum = ++highest;
      const Integer count = FFieldCount + 1;
      const Integer position = clause.FAtPos > 0 && clause.FAtPos <= count ? clause.FAtPos - 1 : FFieldCount;
      FFieldDefinitions[FFieldCount++] = NewFieldDefinition(clause, clause.FFieldNum);
      const auto moved = slots(position, count);
      std::rotate(moved.begin(), moved.end() - 1, moved.end());
      continue;
    }
    if (found < 0) {
      if (clause.FOnlyIfExists) continue;
      verifier.ExpectedExpressionError(ItemToken(clause), "column name");
    }
    if (clause.FDropField) {
      const auto removed = slots(found, FFieldCount);
      std::rotate(removed.begin(), removed.begin() + 1, removed.end());
      FFieldDefinitions[--FFieldCount].reset();
      continue;
    }
    // REDEFINE: the field keeps its number and changes only what is given.
    Integer position = found;
    if (clause.FAtPos > 0) {
      const Integer to = std::min<Integer>(clause.FAtPos, FFieldCount) - 1;
      if (to < position) {
        const auto moved = slots(to, position + 1);
        std::rotate(moved.begin(), moved.end() - 1, moved.end());
      } else if (to > position) {
        const auto moved = slots(position, to + 1);
        std::rotate(moved.begin(), moved.begin() + 1, moved.end());
      }
      position = to;
    }
    TVDBFieldDefinition& field = *FFieldDefinitions[static_cast<std::size_t>(position)];
    clause.FFieldNum = field.FieldNum;
    if (clause.FDataType != core::dtNone) {
      field.DataType = clause.FDataType;
      field.SubType = clause.FSubType;
      field.Length = HasLength(clause.FDataType) ? clause.FLength : 0;
      field.Decimals = clause.FDataType == core::dtBCD ? clause.FDecimals : 0;
    }
    if (!clause.FNewFieldName.empty()) field.FieldName = clause.FNewFieldName;
    if (clause.FDescriptionSet) field.Description = clause.FDescription;
    if (clause.FCharCaseSet) field.CharCase = clause.FCharCase;
    if (clause.FRequiredSet) field.Required = clause.FRequired;
    if (clause.FDefaultValueSet) field.Default = clause.FDefaultValue;
    if (clause.FMinimumValueSet) field.Minimum = clause.FMinimumValue;
    if (clause.FMaximumValueSet) field.Maximum = clause.FMaximumValue;
    if (clause.FCompressionSet) field.Compression = clause.FCompression;
  }

  bool changed = FFieldCount != copied;
  for (Word i = 0; i < FFieldCount && !changed; ++i)
    changed = !SameWrittenField(*Target.GetPhysicalFieldDefinitionByPos(static_cast<Word>(i + 1)),
                                *FFieldDefinitions[i]);
  if (changed) FStructureAltered = true;
}

void TVDBQueryManager::ApplyIndexClauses(cursor::TVDBCursor& Target) {
  FIndexCount = std::min(Target.IndexCount(), core::MaxSecondaryIndexCount);
  for (Byte slot = 0; slot <= FIndexCount; ++slot)
    FIndexDefinitions[slot] = std::make_unique<TVDBIndexDefinition>(*Target.GetIndexDefinition(slot));
  std::vector<const TVDBFieldDefinition*> fields;
  for (Word i = 0; i < FFieldCount; ++i) fields.push_back(FFieldDefinitions[i].get());

  // Every key clause of ALTER TABLE is about the primary index.
  auto& primary = FIndexDefinitions[core::PrimaryIndexPos];
  const bool userPrimary = !Target.GetAutoPrimaryIndex();
  bool dropped = false;
  for (Integer i = 0; i < FCreateIndexes.Count(); ++i) {
    const auto& clause = *FCreateIndexes.Get<TVDBCreateIndex>(i);
    if (clause.FDropIndex) {
      primary = AutoPrimaryIndex();
      dropped = true;
      continue;
    }
    if (clause.FAddIndex && userPrimary && !dropped)
      Verifier().GeneralError(clause.FLine, clause.FColumn,
                              "Cannot REDEFINE an existing primary index using the ADD keyword");
    primary = std::make_unique<TVDBIndexDefinition>();
    BuildIndexDefinition(clause, fields, *primary);
    primary->IndexName.clear();
    primary->KeyUnique = false;
  }

  auto& text = FIndexDefinitions[QueryTextIndexSlot];
  text = std::make_unique<TVDBIndexDefinition>(*Target.GetIndexDefinition(core::TextIndexPos));
  if (FCreateTextIndex != nullptr) {
    text = std::make_unique<TVDBIndexDefinition>();
    BuildIndexDefinition(*FCreateTextIndex, fields, *text);
  }
  if (!SameKey(*primary, *Target.GetIndexDefinition(core::PrimaryIndexPos)) ||
      !SameKey(*text, *Target.GetIndexDefinition(core::TextIndexPos)))
    FStructureAltered = true;
}

}  // namespace vdb::sql
