// Header checks of the data file on open, and the verification and repair of
// its header and field definitions.
#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_repair_log.h"

namespace vdb::core {

namespace {

// The first field's null flag follows the record header.
constexpr Int64 FirstFieldOffset = static_cast<Int64>(RecordHeaderSize);

AnsiString UpperName(const AnsiString& Name) {
  AnsiString result = Name;
  LocaleUpperCase(UserLocaleID, result);
  return result;
}

AnsiString CutFieldName(const AnsiString& Name) {
  return Name.substr(0, FieldNameCapacity);
}

// Types whose definition carries a Length.
bool HasLength(Byte DataType) {
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

// The largest Length of a string, bytes or varbytes field.
Word MaxFieldLength(const TVDBFieldDefinition& Definition) {
  return Definition.SubType == sdtWideString ? 256 : 512;
}

// The names of a table's fields, upper-cased, with how many fields have each.
class TFieldNames {
 public:
  void Add(const AnsiString& Name) { ++FCounts[UpperName(Name)]; }
  void Remove(const AnsiString& Name) {
    auto it = FCounts.find(UpperName(Name));
    if (it != FCounts.end() && --it->second == 0) FCounts.erase(it);
  }
  // Fields named Name (compared upper-cased).
  Integer Count(const AnsiString& Name) const {
    auto it = FCounts.find(UpperName(Name));
    return it == FCounts.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<AnsiString, Integer> FCounts;
};

// A name for a field at Position from Candidate that no other field has: the
// candidate itself when it is free, else the candidate followed by "_" and
// the position (and a further "_" and count while that is taken too), cut
// so that the whole stays within the name capacity. The caller has removed
// the field's own name from Names. A free name is found within as many tries
// as there are fields.
AnsiString UniqueFieldName(const AnsiString& Candidate, std::size_t Position, const TFieldNames& Names,
                           bool KeepCandidate) {
  const AnsiString base = CutFieldName(Candidate);
  if (KeepCandidate && Names.Count(base) == 0) return base;
  const AnsiString positionSuffix = "_" + std::to_string(Position);
  for (std::size_t attempt = 0;; ++attempt) {
    const AnsiString suffix = attempt == 0 ? positionSuffix : positionSuffix + "_" + std::to_string(attempt);
    const AnsiString name = base.substr(0, FieldNameCapacity - suffix.size()) + suffix;
    if (Names.Count(name) == 0) return name;
  }
}

}  // namespace

// --- Checks on open ----------------------------------------------------------------------

void TVDBDataFile::CheckHeader() {
  if (FHeader.LocaleID != 0 && !IsLocaleInstalled(FHeader.LocaleID)) RaiseDataError(15878);
  if (FHeader.FieldCount > MaxDataFieldCount) RaiseDataError(8961);
  const std::size_t count = FHeader.FieldCount;

  TFieldNames names;
  std::unordered_map<Word, Integer> numbers;
  for (std::size_t i = 1; i <= count; ++i) {
    const TVDBFieldDefinition* definition = FFieldDefinitions[i].get();
    if (definition == nullptr) RaiseDataError(8961);
    names.Add(definition->FieldName);
    ++numbers[definition->FieldNum];
  }

  Int64 running = FirstFieldOffset;
  for (std::size_t i = 1; i <= count; ++i) {
    TVDBFieldDefinition& definition = *FFieldDefinitions[i];
    SetFieldDataSize(definition);
    SetFieldDataDecimals(definition);
    const AnsiString& name = definition.FieldName;
    if (name.empty() || !IsIdentStartChar(name[0]) || name.size() > FieldNameCapacity) RaiseDataError(8961);
    if (numbers[definition.FieldNum] > 1 || names.Count(name) > 1) RaiseDataError(8961);
    if (definition.DataType == dtNone) RaiseDataError(8961);
    if (HasLength(definition.DataType)) {
      if (definition.Length > MaxFieldLength(definition)) RaiseDataError(8961);
    } else if (definition.Length != 0) {
      RaiseDataError(8961);
    }
    if (!IsValidFieldValueText(definition.Default, definition.DataType) ||
        !IsValidFieldValueText(definition.Minimum, definition.DataType) ||
        !IsValidFieldValueText(definition.Maximum, definition.DataType)) {
      RaiseDataError(8961);
    }
    if (definition.Decimals != 0 && definition.DataType != dtBCD) RaiseDataError(8961);
    if (definition.Offset != running) RaiseDataError(8961);
    if (definition.FieldNum != i) RaiseDataError(8961);
    running += static_cast<Int64>(definition.DataSize) + 1;
  }

  const Int64 recordLength = FHeader.RecordLength;
  if (recordLength != RoundUpToMultiple<Int64>(running, RecordLengthMultiple) || recordLength <= 0) {
    RaiseDataError(8961);
  }
  const Int64 fileSize = GetSize();
  const Int64 headerSize = GetHeaderSize();
  const Int64 recordBytes = std::max<Int64>(fileSize - headerSize, 0);
  if (recordBytes % recordLength != 0) RaiseDataError(8961);
  const Int64 records = recordBytes / recordLength;
  if (FHeader.NextEndingRecord != records + 1) RaiseDataError(8961);
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records) RaiseDataError(8961);
}

// --- Verification and repair -------------------------------------------------------------

bool TVDBDataFile::RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) {
  namespace text = header_findings;
  TVDBRepairLog log(OnLog, VerifyOnly);
  const bool repair = !VerifyOnly;
  const std::size_t count = std::min<std::size_t>(FHeader.FieldCount, MaxDataFieldCount);

  TFieldNames names;
  for (std::size_t i = 1; i <= count; ++i) {
    if (FFieldDefinitions[i]) names.Add(FFieldDefinitions[i]->FieldName);
  }

  Int64 running = FirstFieldOffset;
  Word blobFields = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    TVDBFieldDefinition* definition = FFieldDefinitions[i].get();
    if (definition == nullptr) continue;
    TVDBFieldDefinition& d = *definition;
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);

    // A corrected name never equals another field's name: the next open
    // would refuse the table again.
    const auto rename = [&](const AnsiString& Candidate, bool KeepCandidate) {
      names.Remove(d.FieldName);
      d.FieldName = UniqueFieldName(Candidate, i, names, KeepCandidate);
      names.Add(d.FieldName);
    };

    const AnsiString originalUpper = UpperName(d.FieldName);
    if (originalUpper.empty()) {
      log.Finding(text::FieldNameBlank(d.FieldNum));
      if (repair) rename("Repaired_Fld" + std::to_string(d.FieldNum), true);
    } else if (!IsIdentStartChar(d.FieldName[0])) {
      log.Finding(text::FieldNameFirstCharacter(d.FieldName));
      if (repair) rename("_" + d.FieldName, true);
    }
    if (d.FieldName.size() > FieldNameCapacity) {
      log.Finding(text::FieldNameTooLong(d.FieldName));
      if (repair) rename(d.FieldName, true);
    }
    // One line for every other field that has this field's name as it was
    // before the corrections above. The field itself is renamed once: the
    // old name followed by "_" and its position, which starts like a name
    // and is unique, so that the next open accepts it.
    const Integer others = names.Count(originalUpper) - (UpperName(d.FieldName) == originalUpper ? 1 : 0);
    for (Integer k = 0; k < others; ++k) {
      log.Finding(text::FieldNameDuplicate(d.FieldName));
      if (repair && names.Count(d.FieldName) > 1) rename(d.FieldName, false);
    }

    if (d.DataType == dtNone) log.Finding(text::FieldDataTypeUnknown(d.FieldName), reCannotBeFixed);
    if (HasLength(d.DataType)) {
      const Word limit = MaxFieldLength(d);
      if (d.Length > limit) {
        log.Finding(text::FieldLengthOutOfRange(d.FieldName, d.Length));
        if (repair) {
          d.Length = limit;
          SetFieldDataSize(d);
        }
      }
      if (d.Length == 0) log.Finding(text::FieldLengthOutOfRange(d.FieldName, 0), reCannotBeFixed);
    } else if (d.Length != 0) {
      log.Finding(text::FieldLengthNotZero(d.FieldName));
      if (repair) {
        d.Length = 0;
        // The size of a type without a fixed size follows the length.
        SetFieldDataSize(d);
      }
    }
    if (!IsValidFieldValueText(d.Default, d.DataType)) {
      log.Finding(text::FieldDefaultInvalid(d.FieldName));
      if (repair) d.Default.clear();
    }
    if (!IsValidFieldValueText(d.Minimum, d.DataType)) {
      log.Finding(text::FieldMinimumInvalid(d.FieldName));
      if (repair) d.Minimum.clear();
    }
    if (!IsValidFieldValueText(d.Maximum, d.DataType)) {
      log.Finding(text::FieldMaximumInvalid(d.FieldName));
      if (repair) d.Maximum.clear();
    }
    if (d.Decimals != 0 && d.DataType != dtBCD) {
      log.Finding(text::FieldDecimalsInvalid(d.FieldName));
      if (repair) {
        d.Decimals = 0;
        SetFieldDataDecimals(d);
      }
    }
    if (d.Offset != running) {
      // An offset beyond 65535 cannot be stored: such a layout has no valid
      // record length either.
      const bool fixable = running <= std::numeric_limits<Word>::max();
      log.Finding(text::FieldOffsetInvalid(d.FieldName), fixable ? reFixed : reCannotBeFixed);
      if (repair && fixable) d.Offset = static_cast<Word>(running);
    }
    if (d.FieldNum != i) {
      log.Finding(text::FieldNumberInvalid(d.FieldName));
      if (repair) d.FieldNum = static_cast<Word>(i);
    }
    running += static_cast<Int64>(d.DataSize) + 1;
    if (d.DataType == dtBlob) ++blobFields;
  }

  // The record length the definitions need. One that a record cannot have
  // is not stored; the stored length then stays for the checks below.
  const Int64 expectedLength = RoundUpToMultiple<Int64>(running, RecordLengthMultiple);
  const bool lengthFixable = expectedLength <= MaxRecordLength;
  if (FHeader.RecordLength != expectedLength) {
    log.Finding(text::RecordLengthInvalid(), lengthFixable ? reFixed : reCannotBeFixed);
    if (repair && lengthFixable) FHeader.RecordLength = static_cast<Word>(expectedLength);
  }
  // A verification measures the file with the length the repair would
  // give, so that both report the same findings; a zero length counts no
  // records.
  const Int64 recordLength = lengthFixable ? expectedLength : FHeader.RecordLength;
  Int64 fileSize = GetSize();
  const Int64 headerSize = GetHeaderSize();
  if (recordLength > 0 && fileSize > headerSize && (fileSize - headerSize) % recordLength != 0) {
    const Int64 remainder = (fileSize - headerSize) % recordLength;
    log.Finding(text::RecordsNotAligned());
    if (repair) {
      CutFile(fileSize - remainder);
      fileSize -= remainder;
    }
  }
  const Int64 records =
      recordLength > 0 && fileSize > headerSize ? (fileSize - headerSize) / recordLength : 0;
  const Int64 expectedEnding = std::min<Int64>(records + 1, std::numeric_limits<Integer>::max());
  if (FHeader.NextEndingRecord != expectedEnding) {
    log.Finding(text::RecordCountInvalid());
    if (repair) FHeader.NextEndingRecord = static_cast<Integer>(expectedEnding);
  }
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records) {
    log.Finding(text::NextFreeRecordInvalid());
    if (repair) FHeader.NextFreeRecord = 0;
  }
  if (FHeader.BlobFieldCount != blobFields) {
    log.Finding(text::BlobFieldCountInvalid());
    if (repair) FHeader.BlobFieldCount = blobFields;
  }

  if (repair) {
    FHeader.VersionNum = DataFileVersion;
    // The repair rebuilds the free-record chain.
    FHeader.NextFreeRecord = 0;
    MarkDirty();
    FFieldsAreDirty = true;
  }
  return log.Clean();
}

}  // namespace vdb::core
