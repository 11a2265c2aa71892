// Header checks of the index file on open, and the verification and repair
// of its header and index definitions.
#include <algorithm>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::core {

namespace {

// The full-text index in slot 31.
constexpr const char* TextIndexName = "Sys Text";
constexpr const char* TextIndexUpperName = "SYS TEXT";
constexpr Word TextIndexKeySize = 68;
constexpr Byte TextIndexCompression = kcPrefixAndTrailingZeros;

// Key bytes of the two pseudo fields (with their null flags), and the largest
// key of any index.
constexpr Integer RecordIDKeyBytes = 5;
constexpr Integer RecordHashKeyBytes = 17;

AnsiString UpperName(const AnsiString& Name) {
  AnsiString result = Name;
  LocaleUpperCase(UserLocaleID, result);
  return result;
}

AnsiString CutIndexName(const AnsiString& Name) {
  return Name.substr(0, IndexNameCapacity);
}

bool IsTextKeyField(const TVDBFieldDefinition& Field) {
  return Field.DataType == dtString || (Field.DataType == dtBlob && Field.SubType == sdtMemo);
}

AnsiString FieldTypeText(const TVDBFieldDefinition& Field) {
  return DataTypeToSQLText(Field.DataType, Field.SubType, Field.DataSize, Field.Decimals);
}

// Removes key field Position (0-based) with its descending flag: the entries
// after it move down one place and the last becomes 0.
void RemoveKeyField(TVDBKeyFields& Fields, TVDBDescendingKeyFields& Descending, std::size_t Position) {
  for (std::size_t p = Position; p + 1 < MaxIndexKeyFields; ++p) {
    Fields[p] = Fields[p + 1];
    Descending[p] = Descending[p + 1];
  }
  Fields[MaxIndexKeyFields - 1] = 0;
  Descending[MaxIndexKeyFields - 1] = false;
}

}  // namespace

// --- Checks on open ----------------------------------------------------------------------

void TVDBIndexFile::CheckHeader() {
  const auto fail = [this] {
    GetEngineManager().RaiseError(8961, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
  };
  if (!ValidPageNumber(FHeader.NextFreePage)) fail();

  const std::size_t last = std::min<std::size_t>(FHeader.IndexCount, MaxSecondaryIndexCount);
  const Integer pageSize = FTableManager->IndexPageSize();

  // The key fields from entry 1: a gap before the last entry fails, two
  // zeros end the list. Ordinary indexes add up their key size; the
  // full-text index takes only string and memo fields.
  const auto checkKeyFields = [&](const TVDBIndexDefinition& Definition, bool TextIndex) -> Integer {
    Integer sum = 0;
    for (std::size_t p = 0; p < MaxIndexKeyFields; ++p) {
      const Word fieldNum = Definition.KeyFields[p];
      if (fieldNum == 0) {
        if (p + 1 < MaxIndexKeyFields && Definition.KeyFields[p + 1] != 0) fail();
        break;
      }
      if (!TextIndex && fieldNum == RecordIDFieldNum) {
        sum += RecordIDKeyBytes;
        continue;
      }
      if (!TextIndex && fieldNum == RecordHashFieldNum) {
        sum += RecordHashKeyBytes;
        continue;
      }
      const TVDBFieldDefinition* field = FTableManager->GetFieldDefinitionByNumber(fieldNum);
      if (field == nullptr) fail();
      if (TextIndex) {
        if (!IsTextKeyField(*field)) fail();
      } else {
        if (field->DataType == dtBlob) fail();
        sum += GetFieldKeySize(*field) + 1;
      }
    }
    return sum;
  };

  for (std::size_t s = 0; s <= last; ++s) {
    const TVDBIndexDefinition& d = FIndexDefinitions[s];
    if (s > 0) {
      if (d.IndexName.empty() || !IsIdentStartChar(d.IndexName[0]) ||
          d.IndexName.size() > IndexNameCapacity) {
        fail();
      }
      const AnsiString upper = UpperName(d.IndexName);
      for (std::size_t t = 1; t <= last; ++t) {
        if (t != s && UpperName(FIndexDefinitions[t].IndexName) == upper) fail();
      }
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      fail();
    }
    if (d.KeyFieldCount == 0 || d.KeyFieldCount > MaxIndexKeyFields) fail();
    const Integer sum = checkKeyFields(d, false);
    if (sum == 0 || !ValidKeySize(sum + (d.KeyUnique ? 0 : NonUniqueKeySuffixSize), pageSize)) fail();
    if (!ValidPageNumber(FHeader.RootPages[s]) || !ValidPageNumber(FHeader.DataRootPages[s])) fail();
  }

  const TVDBIndexDefinition& text = FIndexDefinitions[TextIndexPos];
  if (text.KeyFieldCount > MaxIndexKeyFields || UpperName(text.IndexName) != TextIndexUpperName ||
      text.KeySize != TextIndexKeySize || text.KeyCompressionType != TextIndexCompression ||
      !text.NoKeyStatistics) {
    fail();
  }
  checkKeyFields(text, true);
  if (!ValidPageNumber(FHeader.RootPages[TextIndexPos]) ||
      !ValidPageNumber(FHeader.DataRootPages[TextIndexPos])) {
    fail();
  }
}

// --- Verification and repair -------------------------------------------------------------

bool TVDBIndexFile::RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) {
  namespace text = header_findings;
  TVDBRepairLog log(OnLog, VerifyOnly);
  const bool repair = !VerifyOnly;

  if (!ValidPageNumber(FHeader.NextFreePage)) log.Finding(text::NextFreePageInvalid());

  const std::size_t last = std::min<std::size_t>(FHeader.IndexCount, MaxSecondaryIndexCount);
  const Integer pageSize = FTableManager->IndexPageSize();

  // A corrected name never equals another secondary index's name: the next
  // open would refuse the table again. Candidate when it is free, else the
  // candidate followed by "_" and the slot (and a count while that is taken
  // too), within the name capacity.
  const auto taken = [&](const AnsiString& Name, std::size_t Slot) {
    const AnsiString upper = UpperName(Name);
    for (std::size_t t = 1; t <= last; ++t) {
      if (t != Slot && UpperName(FIndexDefinitions[t].IndexName) == upper) return true;
    }
    return false;
  };
  const auto uniqueName = [&](const AnsiString& Candidate, std::size_t Slot) {
    const AnsiString base = CutIndexName(Candidate);
    if (!taken(base, Slot)) return base;
    const AnsiString slotSuffix = "_" + std::to_string(Slot);
    for (std::size_t attempt = 0;; ++attempt) {
      const AnsiString suffix = attempt == 0 ? slotSuffix : slotSuffix + "_" + std::to_string(attempt);
      const AnsiString name = base.substr(0, IndexNameCapacity - suffix.size()) + suffix;
      if (!taken(name, Slot)) return name;
    }
  };

  // Walks the key fields of Definition as the repair leaves them (on a copy
  // in a verification, so that both report the same findings): gaps, field
  // numbers that are no field of the table, and fields whose type the index
  // cannot key are reported and removed, and the same position is examined
  // again. Sum receives the key size of an ordinary index. Result: the key
  // fields that remain.
  const auto walkKeyFields = [&](TVDBIndexDefinition& Definition, bool TextIndex, Integer& Sum) -> Byte {
    TVDBKeyFields fields = Definition.KeyFields;
    TVDBDescendingKeyFields descending = Definition.KeyDescendingFields;
    Sum = 0;
    std::size_t p = 0;
    while (p < MaxIndexKeyFields) {
      const Word fieldNum = fields[p];
      if (fieldNum == 0) {
        if (p + 1 < MaxIndexKeyFields && fields[p + 1] != 0) {
          log.Finding(text::IndexFieldNumberInvalid(0, Definition.IndexName), reFieldRemoved);
          RemoveKeyField(fields, descending, p);
          continue;
        }
        break;
      }
      if (!TextIndex && (fieldNum == RecordIDFieldNum || fieldNum == RecordHashFieldNum)) {
        Sum += fieldNum == RecordIDFieldNum ? RecordIDKeyBytes : RecordHashKeyBytes;
        ++p;
        continue;
      }
      const TVDBFieldDefinition* field = FTableManager->GetFieldDefinitionByNumber(fieldNum);
      if (field == nullptr) {
        log.Finding(text::IndexFieldNumberInvalid(fieldNum, Definition.IndexName), reFieldRemoved);
        RemoveKeyField(fields, descending, p);
        continue;
      }
      // A BLOB field cannot be part of an ordinary key (the open refuses
      // it), and the full-text index keys only string and memo fields.
      const bool keyable = TextIndex ? IsTextKeyField(*field) : field->DataType != dtBlob;
      if (!keyable) {
        log.Finding(text::IndexFieldTypeInvalid(FieldTypeText(*field), Definition.IndexName), reFieldRemoved);
        RemoveKeyField(fields, descending, p);
        continue;
      }
      if (!TextIndex) Sum += GetFieldKeySize(*field) + 1;
      ++p;
    }
    if (repair) {
      Definition.KeyFields = fields;
      Definition.KeyDescendingFields = descending;
    }
    return static_cast<Byte>(p);
  };

  const auto checkKeyFieldCount = [&](TVDBIndexDefinition& Definition, Byte Found) {
    if (Definition.KeyFieldCount == Found) return;
    log.Finding(text::IndexKeyFieldCountInvalid(Definition.KeyFieldCount, Definition.IndexName));
    if (repair) Definition.KeyFieldCount = Found;
  };
  const auto checkPagePointers = [&](const TVDBIndexDefinition& Definition, std::size_t Slot) {
    // Left for the index rebuild that follows the repair.
    if (!ValidPageNumber(FHeader.RootPages[Slot]))
      log.Finding(text::IndexRootPageInvalid(Definition.IndexName));
    if (!ValidPageNumber(FHeader.DataRootPages[Slot])) {
      log.Finding(text::IndexDataRootPageInvalid(Definition.IndexName));
    }
  };

  for (std::size_t s = 0; s <= last; ++s) {
    TVDBIndexDefinition& d = FIndexDefinitions[s];
    if (repair) d.RemoveIndex = false;
    bool remove = false;
    if (s > 0) {
      const AnsiString originalUpper = UpperName(d.IndexName);
      if (originalUpper.empty()) {
        log.Finding(text::IndexNameBlank(d.IndexName));
        if (repair) d.IndexName = uniqueName("Repaired_Index" + std::to_string(s), s);
      } else if (!IsIdentStartChar(d.IndexName[0])) {
        log.Finding(text::IndexNameInvalid(d.IndexName));
        if (repair) d.IndexName = uniqueName("_" + d.IndexName, s);
      }
      if (d.IndexName.size() > IndexNameCapacity) {
        log.Finding(text::IndexNameTooLong(d.IndexName));
        if (repair) d.IndexName = uniqueName(d.IndexName, s);
      }
      // One line for every other slot that has this slot's name as it was
      // before the corrections above; the slot is renamed once.
      for (std::size_t t = 1; t <= last; ++t) {
        if (t == s || UpperName(FIndexDefinitions[t].IndexName) != originalUpper) continue;
        log.Finding(text::IndexNameDuplicate(d.IndexName));
        if (repair && taken(d.IndexName, s)) d.IndexName = uniqueName("_" + d.IndexName, s);
      }
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      log.Finding(text::PrimaryIndexInvalid());
      if (repair) {
        d.IndexName.clear();
        d.KeyUnique = true;
        if (d.KeyFields[0] == 0) SetAutoPrimaryIndexDefinition(d);
      }
    }

    Integer sum = 0;
    const Byte found = walkKeyFields(d, false, sum);
    const Integer keySize = sum + (d.KeyUnique ? 0 : NonUniqueKeySuffixSize);
    if (sum == 0 || !ValidKeySize(keySize, pageSize)) {
      log.Finding(text::IndexKeySizeInvalid(sum, d.IndexName), reIndexRemoved);
      remove = true;
      if (repair) d.RemoveIndex = true;
    }
    if (!remove) {
      if (d.KeySize != keySize) {
        log.Finding(text::IndexKeySizeInvalid(d.KeySize, d.IndexName));
        if (repair) d.KeySize = static_cast<Word>(keySize);
      }
    }
    checkKeyFieldCount(d, found);
    checkPagePointers(d, s);
  }

  TVDBIndexDefinition& textIndex = FIndexDefinitions[TextIndexPos];
  if (UpperName(textIndex.IndexName) != TextIndexUpperName || textIndex.KeySize != TextIndexKeySize ||
      textIndex.KeyCompressionType != TextIndexCompression || !textIndex.NoKeyStatistics) {
    log.Finding(text::IndexDefinitionInvalid(textIndex.IndexName));
    if (repair) {
      textIndex.IndexName = TextIndexName;
      textIndex.KeySize = TextIndexKeySize;
      textIndex.KeyCompressionType = TextIndexCompression;
      textIndex.NoKeyStatistics = true;
    }
  }
  Integer unused = 0;
  checkKeyFieldCount(textIndex, walkKeyFields(textIndex, true, unused));
  checkPagePointers(textIndex, TextIndexPos);

  if (repair) {
    for (std::size_t s = last + 1; s-- > 0;) {
      if (!FIndexDefinitions[s].RemoveIndex) continue;
      DeleteIndex(static_cast<Byte>(s), true);
      // Slot 0 stays, as the automatic primary index.
      FIndexDefinitions[s].RemoveIndex = false;
    }
    FHeader.VersionNum = IndexFileVersion;
    FHeader.IsDirty = true;
    FIndexesAreDirty = true;
  }
  return log.Clean();
}

}  // namespace vdb::core
