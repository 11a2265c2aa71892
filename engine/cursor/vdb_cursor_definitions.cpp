// Table and index definitions: the checks that every new or restructured
// table passes before its files are written, the layout of its record and
// its key sizes, the comparison of old and new definitions that tells a
// restructure which indexes to rebuild, and the field list of a cursor.
//
// The arrays come from the caller (a create, a restructure, the query
// language) and are untrusted: every count is checked against the array it
// counts, and nothing is read beyond what a check allowed.
#include <set>
#include <string>
#include <unordered_map>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Properties a table may have.
constexpr Integer MinIndexPageSize = 1024;
constexpr Integer MaxIndexPageSize = 16384;
constexpr Integer MinBlobBlockSize = 64;
constexpr Integer MaxBlobBlockSize = 65536;
constexpr std::size_t MaxPasswordLength = 128;
// Longest field value text (default, minimum, maximum) of a definition.
constexpr Word MaxStringLength = 512;
constexpr Word MaxWideStringLength = 256;
constexpr Byte MaxCompressionLevel = 9;
// A record is addressed by 16-bit offsets.
constexpr Integer MaxRecordSize = 65535;

// Key bytes of the two pseudo fields, their null flags included.
constexpr Integer RecordIDKeyBytes = 5;
constexpr Integer RecordHashKeyBytes = 17;

// The full-text index in slot 31.
constexpr const char* TextIndexName = "Sys Text";
constexpr Word TextIndexKeySize = 68;
constexpr Byte TextIndexCompression = 3;

// Index name used in errors about the primary index.

const std::set<std::string> ReservedFieldNames = {"RECORDID", "RECORDHASH"};

AnsiString UpperName(const AnsiString& Name) {
  AnsiString result = Name;
  LocaleUpperCase(UserLocaleID, result);
  return result;
}

bool HasLength(const TVDBFieldDefinition& Field) {
  return Field.DataType == dtString || Field.DataType == dtBytes || Field.DataType == dtVarBytes;
}

bool IsTextKeyField(const TVDBFieldDefinition& Field) {
  return Field.DataType == dtString || (Field.DataType == dtBlob && Field.SubType == sdtMemo);
}

bool IsPseudoField(Word FieldNum) {
  return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

// The fields of an array by field number (the first of each number).
template <class Field>
class FieldsByNumber {
 public:
  FieldsByNumber(std::span<Field> Definitions, Word Count) {
    for (Word i = 0; i < Count; ++i) FMap.emplace(Definitions[i].FieldNum, &Definitions[i]);
  }
  Field* Find(Word FieldNum) const {
    const auto it = FMap.find(FieldNum);
    return it == FMap.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<Word, Field*> FMap;
};

}  // namespace

// --- Checks ------------------------------------------------------------------

void TVDBCursor::CheckTableDefinitions(Integer NewLocaleID, bool NewEncrypted, const AnsiString& NewPassword,
                                       Integer NewIndexPageSize, Integer NewBlobBlockSize,
                                       Integer /*NewLastAutoIncID*/, Word NumberOfFields,
                                       std::span<TVDBFieldDefinition> FieldDefinitions, Byte NumberOfIndexes,
                                       std::span<TVDBIndexDefinition> IndexDefinitions,
                                       bool AllowExpressionFields) {
  if (NewEncrypted) {
    const AnsiString password = TrimAnsi(NewPassword);
    if (password.empty() || password.size() > MaxPasswordLength) RaiseTableError(10015);
  }
  if (NewLocaleID != 0 && !IsLocaleInstalled(NewLocaleID)) RaiseTableError(15878);
  if (NumberOfFields < 1 || NumberOfFields > MaxFieldDefinitions || NumberOfFields > FieldDefinitions.size())
    RaiseTableError(9492);
  if (NewIndexPageSize < MinIndexPageSize || NewIndexPageSize > MaxIndexPageSize ||
      NumberOfIndexes > MaxSecondaryIndexCount || IndexDefinitions.size() < IndexDefinitionSlots) {
    RaiseTableError(9487);
  }
  if (NewBlobBlockSize < MinBlobBlockSize || NewBlobBlockSize > MaxBlobBlockSize) RaiseTableError(9498);
  CheckFieldDefinitions(true, NumberOfFields, FieldDefinitions, AllowExpressionFields);
  CheckIndexDefinitions(NewLocaleID, NewIndexPageSize, NumberOfFields, FieldDefinitions, NumberOfIndexes,
                        IndexDefinitions);
}

void TVDBCursor::CheckFieldDefinitions(bool AssignOffsets, Word NumberOfFields,
                                       std::span<TVDBFieldDefinition> FieldDefinitions,
                                       bool AllowExpressionFields) {
  if (NumberOfFields > FieldDefinitions.size()) RaiseTableError(9492);
  // Every name trimmed and upper-cased once, so that the duplicate test of
  // each field against all others stays cheap for a thousand fields.
  std::vector<AnsiString> upperNames(NumberOfFields);
  for (Word i = 0; i < NumberOfFields; ++i)
    upperNames[i] = UpperName(TrimAnsi(FieldDefinitions[i].FieldName));
  std::multiset<AnsiString> allNames(upperNames.begin(), upperNames.end());
  std::multiset<Word> allNumbers;
  for (Word i = 0; i < NumberOfFields; ++i) {
    if (!IsPseudoField(FieldDefinitions[i].FieldNum)) allNumbers.insert(FieldDefinitions[i].FieldNum);
  }

  Integer offset = static_cast<Integer>(RecordHeaderSize);
  for (Word i = 0; i < NumberOfFields; ++i) {
    TVDBFieldDefinition& field = FieldDefinitions[i];
    const AnsiString trimmed = TrimAnsi(field.FieldName);
    field.FieldName = trimmed.substr(0, FieldNameCapacity);
    const auto fail = [&](Word Code) { RaiseTableError(Code, {.FieldName = field.FieldName}); };

    if (trimmed.empty() || ReservedFieldNames.count(upperNames[i]) != 0 || !IsIdentStartChar(trimmed[0]) ||
        trimmed.size() > FieldNameCapacity || allNames.count(upperNames[i]) > 1) {
      fail(10038);
    }
    if (!IsPseudoField(field.FieldNum) && allNumbers.count(field.FieldNum) > 1) fail(10000);
    if (field.DataType == dtNone) fail(10000);
    if (HasLength(field)) {
      const Word most = field.SubType == sdtWideString ? MaxWideStringLength : MaxStringLength;
      if (field.Length < 1 || field.Length > most) fail(10000);
    } else {
      field.Length = 0;
    }
    if (!IsValidFieldValueText(field.Default, field.DataType) ||
        !IsValidFieldValueText(field.Minimum, field.DataType) ||
        !IsValidFieldValueText(field.Maximum, field.DataType)) {
      fail(10006);
    }
    if (field.Compression != 0 && (field.DataType != dtBlob || field.Compression > MaxCompressionLevel))
      fail(10000);
    if (field.ExpressionField && !AllowExpressionFields) fail(10000);
    if (field.DataType != dtBCD) field.Decimals = 0;
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    if (field.ExpressionField) continue;
    // A record the 16-bit offsets cannot address would wrap them.
    if (offset + field.DataSize + 1 > MaxRecordSize) fail(10000);
    if (AssignOffsets) field.Offset = static_cast<Word>(offset);
    offset += field.DataSize + 1;
  }
}

void TVDBCursor::CheckIndexDefinitions(Integer /*NewLocaleID*/, Integer NewIndexPageSize, Word NumberOfFields,
                                       std::span<const TVDBFieldDefinition> FieldDefinitions,
                                       Byte NumberOfIndexes,
                                       std::span<TVDBIndexDefinition> IndexDefinitions) {
  if (NumberOfFields > FieldDefinitions.size()) RaiseTableError(9492);
  if (NumberOfIndexes > MaxSecondaryIndexCount || IndexDefinitions.size() < IndexDefinitionSlots)
    RaiseTableError(9487);
  const FieldsByNumber<const TVDBFieldDefinition> fields(FieldDefinitions, NumberOfFields);

  // Walks the key fields of Definition: each one checked by Check, which
  // returns its key bytes; the result is the sum, and the entry count is
  // stored. The list ends at the first 0 or after 128 entries; a nonzero
  // entry after a 0 is refused.
  const auto walkKeyFields = [&](TVDBIndexDefinition& Definition, const AnsiString& ErrorName, auto Check) {
    const auto fail = [&](Word Code, const AnsiString& FieldName) {
      RaiseTableError(Code, {.FieldName = FieldName, .IndexName = ErrorName});
    };
    Integer sum = 0;
    std::size_t count = 0;
    while (count < MaxIndexKeyFields && Definition.KeyFields[count] != 0) {
      const Word number = Definition.KeyFields[count];
      sum += Check(number, fields.Find(number), fail);
      ++count;
    }
    for (std::size_t p = count; p < MaxIndexKeyFields; ++p) {
      if (Definition.KeyFields[p] != 0) fail(10023, std::to_string(Definition.KeyFields[p]));
    }
    Definition.KeyFieldCount = static_cast<Byte>(count);
    return sum;
  };
  const auto keyPart = [](Word Number, const TVDBFieldDefinition* Field, auto Fail) -> Integer {
    if (Number == RecordIDFieldNum) return RecordIDKeyBytes;
    if (Number == RecordHashFieldNum) return RecordHashKeyBytes;
    if (Field == nullptr) Fail(10023, std::to_string(Number));
    if (Field->DataType == dtBlob) Fail(12292, Field->FieldName);
    return GetFieldKeySize(*Field) + 1;
  };

  std::set<AnsiString> secondaryNames;
  for (std::size_t slot = 0; slot <= NumberOfIndexes; ++slot) {
    TVDBIndexDefinition& index = IndexDefinitions[slot];
    AnsiString errorName;
    if (slot == PrimaryIndexPos) {
      index.IndexName.clear();
      index.KeyUnique = true;
      if (index.KeyFields[0] == 0) SetAutoPrimaryIndexDefinition(index);
      errorName = PrimaryIndexErrorName;
    } else {
      const AnsiString trimmed = TrimAnsi(index.IndexName);
      index.IndexName = trimmed.substr(0, IndexNameCapacity);
      errorName = index.IndexName;
      if (trimmed.empty() || !IsIdentStartChar(trimmed[0]) || trimmed.size() > IndexNameCapacity)
        RaiseTableError(10022, {.IndexName = errorName});
      if (!secondaryNames.insert(UpperName(index.IndexName)).second)
        RaiseTableError(10027, {.IndexName = errorName});
    }
    const Integer sum = walkKeyFields(index, errorName, keyPart);
    const Integer keySize = sum + (index.KeyUnique ? 0 : NonUniqueKeySuffixSize);
    if (sum == 0 || !ValidKeySize(keySize, NewIndexPageSize))
      RaiseTableError(10026, {.IndexName = errorName});
    index.KeySize = static_cast<Word>(keySize);
  }

  TVDBIndexDefinition& text = IndexDefinitions[TextIndexPos];
  text.IndexName = TextIndexName;
  text.KeySize = TextIndexKeySize;
  text.KeyCompressionType = TextIndexCompression;
  text.NoKeyStatistics = true;
  walkKeyFields(text, text.IndexName,
                [](Word Number, const TVDBFieldDefinition* Field, auto Fail) -> Integer {
                  if (Field == nullptr) Fail(10023, std::to_string(Number));
                  if (!IsTextKeyField(*Field)) Fail(12292, Field->FieldName);
                  return 0;
                });
}

Integer TVDBCursor::GetMaxPageSize(Word NumberOfFields, std::span<TVDBFieldDefinition> FieldDefinitions,
                                   Byte NumberOfIndexes, std::span<TVDBIndexDefinition> IndexDefinitions) {
  const Word fieldCount = static_cast<Word>(std::min<std::size_t>(NumberOfFields, FieldDefinitions.size()));
  const std::size_t last =
      std::min<std::size_t>({NumberOfIndexes, MaxSecondaryIndexCount, IndexDefinitions.size() - 1});
  const FieldsByNumber<TVDBFieldDefinition> fields(FieldDefinitions, fieldCount);
  Integer longest = 0;
  for (std::size_t slot = 0; slot <= last && slot < IndexDefinitions.size(); ++slot) {
    TVDBIndexDefinition& index = IndexDefinitions[slot];
    if (slot == PrimaryIndexPos && index.KeyFields[0] == 0) SetAutoPrimaryIndexDefinition(index);
    Integer keySize = 0;
    for (std::size_t p = 0; p < MaxIndexKeyFields && index.KeyFields[p] != 0; ++p) {
      const Word number = index.KeyFields[p];
      if (number == RecordIDFieldNum) {
        keySize += RecordIDKeyBytes;
      } else if (number == RecordHashFieldNum) {
        keySize += RecordHashKeyBytes;
      } else if (TVDBFieldDefinition* field = fields.Find(number)) {
        SetFieldDataSize(*field);
        SetFieldDataDecimals(*field);
        keySize += GetFieldKeySize(*field) + 1;
      }
    }
    if (slot != PrimaryIndexPos && !index.KeyUnique) keySize += NonUniqueKeySuffixSize;
    longest = std::max(longest, keySize);
  }
  if (longest <= 256) return 4096;
  if (longest <= 512) return 8192;
  return 16384;
}

// --- Changes of a restructure ---------------------------------------------------

bool TVDBCursor::FieldDefinitionChanged(const TVDBFieldDefinition& OldField,
                                        const TVDBFieldDefinition& NewField) {
  if (OldField.FieldNum != NewField.FieldNum || OldField.DataType != NewField.DataType ||
      OldField.DataSize != NewField.DataSize || OldField.DataDecimals != NewField.DataDecimals ||
      OldField.Required != NewField.Required || OldField.CharCase != NewField.CharCase ||
      OldField.Compression != NewField.Compression) {
    return true;
  }
  if (NewField.SubType == sdtAutoInc && OldField.SubType == sdtNone) return true;
  return CompareTextAnsi(OldField.Default, NewField.Default) != 0 ||
         CompareTextAnsi(OldField.Minimum, NewField.Minimum) != 0 ||
         CompareTextAnsi(OldField.Maximum, NewField.Maximum) != 0;
}

bool TVDBCursor::IndexDefinitionChanged(const TVDBIndexDefinition& OldIndex,
                                        const TVDBIndexDefinition& NewIndex,
                                        std::span<const TVDBFieldDefinition> NewFieldDefinitions,
                                        Word NumberOfNewFields) {
  if (OldIndex.KeySize != NewIndex.KeySize || OldIndex.KeyFieldCount != NewIndex.KeyFieldCount ||
      OldIndex.KeyCaseInsensitive != NewIndex.KeyCaseInsensitive ||
      OldIndex.KeyUnique != NewIndex.KeyUnique ||
      OldIndex.KeyCompressionType != NewIndex.KeyCompressionType ||
      OldIndex.NoKeyStatistics != NewIndex.NoKeyStatistics) {
    return true;
  }
  const Word count = static_cast<Word>(std::min<std::size_t>(NumberOfNewFields, NewFieldDefinitions.size()));
  const FieldsByNumber<const TVDBFieldDefinition> fields(NewFieldDefinitions, count);
  for (std::size_t p = 0; p < MaxIndexKeyFields && NewIndex.KeyFields[p] != 0; ++p) {
    const Word number = NewIndex.KeyFields[p];
    const TVDBFieldDefinition* newField = nullptr;
    if (!IsPseudoField(number)) {
      newField = fields.Find(number);
      if (newField == nullptr) RaiseTableError(9985, {.FieldName = std::to_string(number)});
    }
    if (OldIndex.KeyFields[p] != number || OldIndex.KeyDescendingFields[p] != NewIndex.KeyDescendingFields[p])
      return true;
    if (newField == nullptr) continue;
    const TVDBFieldDefinition* oldField =
        FIsOpen ? Table().GetFieldDefinitionByPos(OldIndex.KeyFields[p]) : nullptr;
    if (oldField == nullptr || FieldDefinitionChanged(*oldField, *newField)) return true;
  }
  return false;
}

// --- Field lists ------------------------------------------------------------------

void TVDBCursor::SetFieldMapping(Word NewNumberOfFields, std::span<TVDBFieldDefinition> NewFieldDefinitions) {
  CheckFieldDefinitions(false, NewNumberOfFields, NewFieldDefinitions, true);
  std::vector<std::unique_ptr<TVDBFieldDefinition>> copies;
  copies.reserve(NewNumberOfFields);
  bool hasExpressions = false;
  // Expression fields follow the physical record, however many field lists
  // were installed before.
  Integer recordSize = FTableManager != nullptr ? PhysicalRecordSize() : FRecordSize;
  for (Word i = 0; i < NewNumberOfFields; ++i) {
    auto copy = std::make_unique<TVDBFieldDefinition>(NewFieldDefinitions[i]);
    if (copy->ExpressionField) {
      hasExpressions = true;
      if (recordSize + copy->DataSize + 1 > MaxRecordSize)
        RaiseTableError(10000, {.FieldName = copy->FieldName});
      copy->Offset = static_cast<Word>(recordSize);
      recordSize += copy->DataSize + 1;
    }
    copies.push_back(std::move(copy));
  }
  // Nothing of the cursor changes before every definition was accepted.
  FFieldDefinitions = std::move(copies);
  FFieldCount = NewNumberOfFields;
  FHasExpressionFields = hasExpressions;
  FRecordSize = static_cast<Word>(recordSize);
  SizeRecordBuffers();
}

void TVDBCursor::MapIndexKeyFields(TVDBIndexDefinition& Definition) {
  std::unordered_map<Word, Word> positions;
  const Word count = PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    if (const TVDBFieldDefinition* field = Table().GetFieldDefinitionByPos(position))
      positions.emplace(field->FieldNum, position);
  }
  for (std::size_t p = 0; p < MaxIndexKeyFields; ++p) {
    const auto it = positions.find(Definition.KeyFields[p]);
    if (Definition.KeyFields[p] != 0 && it != positions.end()) Definition.KeyFields[p] = it->second;
  }
}

void TVDBCursor::RenumberFields() {
  const auto renumber = [this](Byte Slot) {
    TVDBIndexDefinition* stored = Table().GetIndexDefinition(Slot);
    if (stored == nullptr) return;
    TVDBIndexDefinition definition = *stored;
    MapIndexKeyFields(definition);
    Table().UpdateIndexDefinition(Slot, definition);
  };
  const Byte last = std::min(Table().IndexCount(), MaxSecondaryIndexCount);
  for (Byte slot = 0; slot <= last; ++slot) renumber(slot);
  renumber(TextIndexPos);
  const Word count = PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition* stored = Table().GetFieldDefinitionByPos(position);
    if (stored == nullptr) continue;
    TVDBFieldDefinition definition = *stored;
    definition.FieldNum = position;
    Table().UpdateFieldDefinitionByPos(position, definition);
  }
}

bool TVDBCursor::IndexExists(const AnsiString& NewName) const {
  return Table().IndexExists(NewName);
}

}  // namespace vdb::cursor
