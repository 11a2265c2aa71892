// Header checks of the index file on open, and the verification and repair
// of its header and index definitions.
#include <algorithm>
#include <array>
#include <functional>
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

// Key bytes of the two pseudo fields (with their null flags).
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

Int64 TVDBIndexFile::PagesInFile() {
  const Int64 pageSize = FTableManager->IndexPageSize();
  const Int64 pageBytes = GetSize() - IndexFileHeaderSize;
  return pageSize > 0 && pageBytes > 0 ? pageBytes / pageSize : 0;
}

// --- Checks on open ----------------------------------------------------------------------

void TVDBIndexFile::CheckHeader() {
  const auto fail = [this] {
    GetEngineManager().RaiseError(8961, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
  };
  if (!ValidPageNumber(FHeader.NextFreePage)) fail();
  // A count past the pages the file holds would leave a hole at the next
  // new page.
  if (static_cast<Int64>(FHeader.NextEndingPage) - 1 > PagesInFile()) fail();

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

namespace {

namespace text = header_findings;

// What the checks of one repair pass share.
struct TIndexRepairPass {
  TVDBRepairLog& Log;
  bool Repair;
  std::array<TVDBIndexDefinition, IndexDefinitionSlots>& Definitions;
  const TVDBIndexHeader& Header;
  std::size_t Last;  // the last secondary slot
  Integer PageSize;
  std::function<bool(Integer)> ValidPage;
  std::function<const TVDBFieldDefinition*(Word)> Field;

  // Whether another secondary slot has Name.
  bool Taken(const AnsiString& Name, std::size_t Slot) const {
    const AnsiString upper = UpperName(Name);
    for (std::size_t t = 1; t <= Last; ++t) {
      if (t != Slot && UpperName(Definitions[t].IndexName) == upper) return true;
    }
    return false;
  }
  // A corrected name never equals another secondary index's name: the next
  // open would refuse the table again. Candidate when it is free, else the
  // candidate followed by "_" and the slot (and a count while that is taken
  // too), within the name capacity.
  AnsiString UniqueName(const AnsiString& Candidate, std::size_t Slot) const {
    const AnsiString base = CutIndexName(Candidate);
    if (!Taken(base, Slot)) return base;
    const AnsiString slotSuffix = "_" + std::to_string(Slot);
    for (std::size_t attempt = 0;; ++attempt) {
      const AnsiString suffix = attempt == 0 ? slotSuffix : slotSuffix + "_" + std::to_string(attempt);
      const AnsiString name = base.substr(0, IndexNameCapacity - suffix.size()) + suffix;
      if (!Taken(name, Slot)) return name;
    }
  }
};

// The checks of one slot.
struct TIndexSlotPass {
  TIndexRepairPass& Pass;
  std::size_t Slot;
  TVDBIndexDefinition& D;
  bool TextIndex;
  Integer Sum = 0;  // the key size of the key fields found
  Byte Found = 0;   // the key fields found
  bool Remove = false;
  bool KeySizeCorrected = false;
};

void CheckIndexName(TIndexSlotPass& P) {
  if (P.Slot == 0) return;
  TIndexRepairPass& pass = P.Pass;
  TVDBIndexDefinition& d = P.D;
  const AnsiString originalUpper = UpperName(d.IndexName);
  if (originalUpper.empty()) {
    pass.Log.Finding(text::IndexNameBlank(d.IndexName));
    if (pass.Repair) d.IndexName = pass.UniqueName("Repaired_Index" + std::to_string(P.Slot), P.Slot);
  } else if (!IsIdentStartChar(d.IndexName[0])) {
    pass.Log.Finding(text::IndexNameInvalid(d.IndexName));
    if (pass.Repair) d.IndexName = pass.UniqueName("_" + d.IndexName, P.Slot);
  }
  if (d.IndexName.size() > IndexNameCapacity) {
    pass.Log.Finding(text::IndexNameTooLong(d.IndexName));
    if (pass.Repair) d.IndexName = pass.UniqueName(d.IndexName, P.Slot);
  }
  // One line for every other slot that has this slot's name as it was
  // before the corrections above; the slot is renamed once.
  for (std::size_t t = 1; t <= pass.Last; ++t) {
    if (t == P.Slot || UpperName(pass.Definitions[t].IndexName) != originalUpper) continue;
    pass.Log.Finding(text::IndexNameDuplicate(d.IndexName));
    if (pass.Repair && pass.Taken(d.IndexName, P.Slot))
      d.IndexName = pass.UniqueName("_" + d.IndexName, P.Slot);
  }
}

void CheckPrimaryIndex(TIndexSlotPass& P) {
  TVDBIndexDefinition& d = P.D;
  if (P.Slot != 0 || (d.IndexName.empty() && d.KeyUnique && d.KeyFields[0] != 0)) return;
  P.Pass.Log.Finding(text::PrimaryIndexInvalid());
  if (!P.Pass.Repair) return;
  d.IndexName.clear();
  d.KeyUnique = true;
  if (d.KeyFields[0] == 0) SetAutoPrimaryIndexDefinition(d);
}

void CheckTextIndexDefinition(TIndexSlotPass& P) {
  TVDBIndexDefinition& d = P.D;
  if (UpperName(d.IndexName) == TextIndexUpperName && d.KeySize == TextIndexKeySize &&
      d.KeyCompressionType == TextIndexCompression && d.NoKeyStatistics) {
    return;
  }
  P.Pass.Log.Finding(text::IndexDefinitionInvalid(d.IndexName));
  if (!P.Pass.Repair) return;
  d.IndexName = TextIndexName;
  d.KeySize = TextIndexKeySize;
  d.KeyCompressionType = TextIndexCompression;
  d.NoKeyStatistics = true;
}

// Walks the key fields as the repair leaves them (on a copy in a
// verification, so that both report the same findings): gaps, field numbers
// that are no field of the table, and fields whose type the index cannot key
// are reported and removed, and the same position is examined again.
void CheckKeyFields(TIndexSlotPass& P) {
  TIndexRepairPass& pass = P.Pass;
  TVDBIndexDefinition& d = P.D;
  TVDBKeyFields fields = d.KeyFields;
  TVDBDescendingKeyFields descending = d.KeyDescendingFields;
  const auto removed = [&](const AnsiString& Line, std::size_t Position) {
    pass.Log.Finding(Line, reFieldRemoved);
    RemoveKeyField(fields, descending, Position);
  };
  std::size_t p = 0;
  while (p < MaxIndexKeyFields) {
    const Word fieldNum = fields[p];
    if (fieldNum == 0) {
      if (p + 1 < MaxIndexKeyFields && fields[p + 1] != 0) {
        removed(text::IndexFieldNumberInvalid(0, d.IndexName), p);
        continue;
      }
      break;
    }
    if (!P.TextIndex && (fieldNum == RecordIDFieldNum || fieldNum == RecordHashFieldNum)) {
      P.Sum += fieldNum == RecordIDFieldNum ? RecordIDKeyBytes : RecordHashKeyBytes;
      ++p;
      continue;
    }
    const TVDBFieldDefinition* field = pass.Field(fieldNum);
    if (field == nullptr) {
      removed(text::IndexFieldNumberInvalid(fieldNum, d.IndexName), p);
      continue;
    }
    // A BLOB field cannot be part of an ordinary key (the open refuses it),
    // and the full-text index keys only string and memo fields.
    const bool keyable = P.TextIndex ? IsTextKeyField(*field) : field->DataType != dtBlob;
    if (!keyable) {
      removed(text::IndexFieldTypeInvalid(FieldTypeText(*field), d.IndexName), p);
      continue;
    }
    if (!P.TextIndex) P.Sum += GetFieldKeySize(*field) + 1;
    ++p;
  }
  if (pass.Repair) {
    d.KeyFields = fields;
    d.KeyDescendingFields = descending;
  }
  P.Found = static_cast<Byte>(p);
}

void CheckKeySizeSum(TIndexSlotPass& P) {
  if (P.Sum != 0 && ValidKeySize(P.Sum + (P.D.KeyUnique ? 0 : NonUniqueKeySuffixSize), P.Pass.PageSize))
    return;
  P.Pass.Log.Finding(text::IndexKeySizeInvalid(P.Sum, P.D.IndexName), reIndexRemoved);
  P.Remove = true;
  if (P.Pass.Repair) P.D.RemoveIndex = true;
}

void CheckKeySize(TIndexSlotPass& P) {
  if (P.Remove) return;
  const Integer keySize = P.Sum + (P.D.KeyUnique ? 0 : NonUniqueKeySuffixSize);
  if (P.D.KeySize == keySize) return;
  P.Pass.Log.Finding(text::IndexKeySizeInvalid(P.D.KeySize, P.D.IndexName));
  if (!P.Pass.Repair) return;
  P.D.KeySize = static_cast<Word>(keySize);
  P.KeySizeCorrected = true;
}

void CheckKeyFieldCount(TIndexSlotPass& P) {
  if (P.D.KeyFieldCount == P.Found) return;
  P.Pass.Log.Finding(text::IndexKeyFieldCountInvalid(P.D.KeyFieldCount, P.D.IndexName));
  if (P.Pass.Repair) P.D.KeyFieldCount = P.Found;
}

// Left for the index rebuild that follows the repair.
void CheckPagePointers(TIndexSlotPass& P) {
  if (!P.Pass.ValidPage(P.Pass.Header.RootPages[P.Slot])) {
    P.Pass.Log.Finding(text::IndexRootPageInvalid(P.D.IndexName));
  }
  if (!P.Pass.ValidPage(P.Pass.Header.DataRootPages[P.Slot])) {
    P.Pass.Log.Finding(text::IndexDataRootPageInvalid(P.D.IndexName));
  }
}

// The checks of the primary and secondary slots, and of the full-text slot,
// in the order their lines appear.
constexpr void (*IndexSlotChecks[])(TIndexSlotPass&) = {
    CheckIndexName, CheckPrimaryIndex,  CheckKeyFields,    CheckKeySizeSum,
    CheckKeySize,   CheckKeyFieldCount, CheckPagePointers,
};
constexpr void (*TextSlotChecks[])(TIndexSlotPass&) = {
    CheckTextIndexDefinition,
    CheckKeyFields,
    CheckKeyFieldCount,
    CheckPagePointers,
};

}  // namespace

bool TVDBIndexFile::RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) {
  TVDBRepairLog log(OnLog, VerifyOnly);
  const bool repair = !VerifyOnly;

  if (!ValidPageNumber(FHeader.NextFreePage)) log.Finding(text::NextFreePageInvalid());
  // The count is left to the index rebuild that follows.
  if (!FMadeAnew && static_cast<Int64>(FHeader.NextEndingPage) - 1 != PagesInFile())
    log.Finding(text::IndexPageCountInvalid());

  TIndexRepairPass pass{log,
                        repair,
                        FIndexDefinitions,
                        FHeader,
                        std::min<std::size_t>(FHeader.IndexCount, MaxSecondaryIndexCount),
                        FTableManager->IndexPageSize(),
                        [this](Integer PageNum) { return ValidPageNumber(PageNum); },
                        [this](Word FieldNum) -> const TVDBFieldDefinition* {
                          return FTableManager->GetFieldDefinitionByNumber(FieldNum);
                        }};
  FKeySizeCorrected.fill(false);
  for (std::size_t s = 0; s <= pass.Last; ++s) {
    if (repair) FIndexDefinitions[s].RemoveIndex = false;
    TIndexSlotPass slot{pass, s, FIndexDefinitions[s], false};
    for (const auto check : IndexSlotChecks) check(slot);
    FKeySizeCorrected[s] = slot.KeySizeCorrected;
  }
  TIndexSlotPass textSlot{pass, TextIndexPos, FIndexDefinitions[TextIndexPos], true};
  for (const auto check : TextSlotChecks) check(textSlot);

  if (repair) {
    for (std::size_t s = pass.Last + 1; s-- > 0;) {
      if (!FIndexDefinitions[s].RemoveIndex) continue;
      DeleteIndex(static_cast<Byte>(s), true);
      // Slot 0 stays, as the automatic primary index.
      FIndexDefinitions[s].RemoveIndex = false;
    }
    FHeader.VersionNum = IndexFileVersion;
    FHeader.FileSignature = GetEngineManager().FSignatureDigest;
    // A header that found nothing and would write the bytes the file holds
    // is not written.
    if (!log.Clean() || !HeaderWrittenAsStored()) {
      FHeader.IsDirty = true;
      FIndexesAreDirty = true;
    }
  }
  return log.Clean();
}

}  // namespace vdb::core
