// Header checks of the data file on open, and the verification and repair of
// its header and field definitions.
//
// A repair never trusts one value of the layout on its own. Each field has
// three witnesses of its size (the stored DataSize, the size its type and
// length give, and the gap to the next field's stored Offset), and the table
// has three more (the stored RecordLength, the FieldCount that places the
// records, and the file size). In a sound table they all agree, because
// definitions never change size in place; the layout judge below finds the
// one layout that the witnesses allow, or none. Only a confirmed layout moves
// a field, changes the record length or cuts the file; otherwise every such
// finding ends ", error cannot be fixed" and the caller stops the repair.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

namespace text = header_findings;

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


// The size that DataType, SubType and Length give.
Word TypeSize(Byte DataType, Byte SubType, Word Length) {
  TVDBFieldDefinition d;
  d.DataType = DataType;
  d.SubType = SubType;
  d.Length = Length;
  SetFieldDataSize(d);
  return d.DataSize;
}

// Whether a definition's type and length give a size a table may store (the
// length of a fixed-size type changes nothing).
bool TypeAndLengthValid(const TVDBFieldDefinition& D) {
  if (!IsStoredFieldType(D.DataType)) return false;
  return !HasLength(D.DataType) || (D.Length >= 1 && D.Length <= MaxFieldLength(D));
}

// The sub-types each type may carry.
bool SubTypeFits(Byte DataType, Byte SubType) {
  switch (SubType) {
    case sdtNone:
      return true;
    case sdtMoney:
      return DataType == dtFloat;
    case sdtMemo:
    case sdtGraphic:
      return DataType == dtBlob;
    case sdtAutoInc:
      return DataType == dtInteger;
    case sdtFixedChar:
    case sdtWideString:
    case sdtGUID:
      return DataType == dtString;
    default:
      return false;
  }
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

// --- The layout judge ---------------------------------------------------------------------

// What the witnesses say of one field's definition.
enum TFieldMendKind : Byte {
  fmNone,        // type and length give the size the layout has
  fmLength,      // Length := Value gives it
  fmType,        // DataType := Value gives it
  fmUnresolved,  // the layout has a size that no single change of the definition gives
};

struct TFieldMend {
  TFieldMendKind Kind = fmNone;
  Word Value = 0;
};

// The layout the witnesses allow.
struct TDataLayout {
  // One layout fits: fields may move and the file may be cut.
  bool Confirmed = false;
  // The field count of the layout, and whether it differs from the stored one.
  std::size_t FieldCount = 0;
  bool CountMended = false;
  // Sizes[i]: DataSize of field i (1-based) in the layout.
  std::vector<Int64> Sizes;
  std::vector<TFieldMend> Mends;
  Int64 RecordLength = 0;
};

// The witnesses of one stored definition.
struct TSlotWitness {
  Word FieldNum = 0;
  Int64 Offset = 0;
  Int64 StoredSize = 0;
  Int64 TypeSize = 0;
  bool TypeValid = false;
};

// StoredSize: the DataSize as read from the file, before any recomputation.
TSlotWitness WitnessOf(const TVDBFieldDefinition& D, Word StoredSize) {
  return {D.FieldNum, D.Offset, StoredSize, TypeSize(D.DataType, D.SubType, D.Length), TypeAndLengthValid(D)};
}

// A layout of sizes measured against the stored offsets, the stored record
// length and the file: Damage counts the witnesses that disagree with it (a
// field whose offset and stored size both disagree counts once: one cipher
// block of an encrypted definition holds both).
struct TLayoutTrial {
  std::vector<Int64> Sizes;
  Int64 RecordLength = 0;
  Integer Damage = 0;
  bool RecordLengthAgrees = false;
  bool FileAgrees = false;
  bool Storable = false;
};

TLayoutTrial TryLayout(const std::vector<TSlotWitness>& Slots, std::vector<Int64> Sizes, Int64 StoredLength,
                       Int64 FileSize, Int64 HeaderSize) {
  TLayoutTrial trial;
  Int64 running = FirstFieldOffset;
  bool storable = true;
  for (std::size_t i = 1; i < Slots.size(); ++i) {
    const TSlotWitness& w = Slots[i];
    const bool offsetOff = w.Offset != running;
    const bool storedOff = w.StoredSize != Sizes[i];
    const bool typeOff = !w.TypeValid || w.TypeSize != Sizes[i];
    trial.Damage += (offsetOff || storedOff ? 1 : 0) + (typeOff ? 1 : 0);
    if (running > std::numeric_limits<Word>::max()) storable = false;
    running += Sizes[i] + 1;
  }
  trial.RecordLength = RoundUpToMultiple<Int64>(running, RecordLengthMultiple);
  trial.RecordLengthAgrees = trial.RecordLength == StoredLength;
  trial.FileAgrees = FileSize <= HeaderSize || (FileSize - HeaderSize) % trial.RecordLength == 0;
  trial.Damage += (trial.RecordLengthAgrees ? 0 : 1) + (trial.FileAgrees ? 0 : 1);
  trial.Storable = storable && trial.RecordLength <= MaxRecordLength;
  trial.Sizes = std::move(Sizes);
  return trial;
}

// The single change of a definition that gives Size, if there is one: its
// Length for a type with a length, else the one type (never across the BLOB
// line) that agrees with its sub-type and length.
TFieldMend MendFor(const TVDBFieldDefinition& D, Int64 Size) {
  if (Size == TypeSize(D.DataType, D.SubType, D.Length) && TypeAndLengthValid(D)) return {};
  if (HasLength(D.DataType) && SubTypeFits(D.DataType, D.SubType)) {
    for (Word length = 1; length <= MaxFieldLength(D); ++length) {
      if (TypeSize(D.DataType, D.SubType, length) == Size) return {fmLength, length};
    }
  }
  const bool blob = D.DataType == dtBlob;
  std::optional<Byte> found;
  Integer matches = 0;
  for (const Byte type : StoredFieldTypes) {
    if ((type == dtBlob) != blob || type == D.DataType || !SubTypeFits(type, D.SubType)) continue;
    TVDBFieldDefinition candidate = D;
    candidate.DataType = type;
    if (!TypeAndLengthValid(candidate) || TypeSize(type, D.SubType, D.Length) != Size) continue;
    found = type;
    ++matches;
  }
  if (matches == 1) return {fmType, *found};
  return {fmUnresolved, 0};
}

// The slot count that continues the layout from slot 1: each slot's
// FieldNum is its position and its Offset the running offset; one slot that
// breaks this between two that keep it stays in its place. Slot(i) gives the
// stored definition of position i, or nothing beyond the file.
template <class TSlot>
std::size_t ContinuingSlots(TSlot Slot, std::size_t MaxSlots) {
  Int64 running = FirstFieldOffset;
  std::size_t last = 0;
  bool damagedSeen = false;
  std::optional<TSlotWitness> current = MaxSlots >= 1 ? Slot(1) : std::nullopt;
  for (std::size_t i = 1; i <= MaxSlots && current; ++i) {
    const std::optional<TSlotWitness> next = i + 1 <= MaxSlots ? Slot(i + 1) : std::nullopt;
    const bool nextNumbered = next && next->FieldNum == i + 1;
    if (current->FieldNum == i && current->Offset == running) {
      // The gap to the next slot decides between the two size witnesses;
      // without one, the stored size.
      Int64 size = current->StoredSize;
      if (nextNumbered && current->TypeValid && next->Offset == running + current->TypeSize + 1) {
        size = current->TypeSize;
      }
      running += size + 1;
      last = i;
    } else if (!damagedSeen && nextNumbered && next->Offset > running) {
      damagedSeen = true;
      running = next->Offset;
      last = i;
    } else {
      break;
    }
    current = next;
  }
  return last;
}

// Finds the layout of the stored definitions Definitions[1..n] (n the stored
// count) given the stored record length and the file. Slot(i) reads stored
// definitions past n.
template <class TSlot, class TDefinition>
TDataLayout JudgeLayout(std::vector<TSlotWitness> Stored, TSlot Slot, TDefinition Definition,
                        std::size_t MaxSlots, Int64 StoredLength, Int64 FileSize) {
  const auto trialsFor = [&](const std::vector<TSlotWitness>& slots) {
    const std::size_t n = slots.size() - 1;
    const Int64 headerSize = DataFileHeaderSize(static_cast<Int64>(n));
    std::vector<Int64> typeSizes(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) typeSizes[i] = slots[i].TypeSize;
    std::vector<TLayoutTrial> trials;
    trials.push_back(TryLayout(slots, typeSizes, StoredLength, FileSize, headerSize));
    for (std::size_t k = 1; k <= n; ++k) {
      if (slots[k].StoredSize == slots[k].TypeSize) continue;
      std::vector<Int64> sizes = typeSizes;
      sizes[k] = slots[k].StoredSize;
      trials.push_back(TryLayout(slots, sizes, StoredLength, FileSize, headerSize));
    }
    return trials;
  };
  // The one trial of least damage; when the first (the types' own layout)
  // and one stored size of the last field explain the witnesses equally, the
  // stored size decides.
  const auto best = [](const std::vector<TLayoutTrial>& trials, std::size_t n) -> const TLayoutTrial* {
    const TLayoutTrial* found = nullptr;
    bool tie = false;
    for (std::size_t t = 0; t < trials.size(); ++t) {
      const TLayoutTrial& trial = trials[t];
      if (!trial.Storable) continue;
      if (found == nullptr || trial.Damage < found->Damage) {
        found = &trial;
        tie = false;
      } else if (trial.Damage == found->Damage) {
        const bool lastFieldStored = found == &trials[0] && n > 0 && trial.Sizes[n] != trials[0].Sizes[n];
        if (lastFieldStored) {
          found = &trial;
        } else {
          tie = true;
        }
      }
    }
    if (found == nullptr || tie) return nullptr;
    // The record length and the file never both disagree with a layout
    // that is taken: such a layout would cut whole records.
    if (!found->RecordLengthAgrees && !found->FileAgrees) return nullptr;
    return found;
  };

  const std::size_t n = Stored.size() - 1;
  std::vector<TSlotWitness> slots = Stored;

  TDataLayout layout;
  layout.FieldCount = n;
  std::vector<TLayoutTrial> trials = trialsFor(slots);
  const TLayoutTrial* chosen = best(trials, n);

  // A count that does not place the records is measured against the slots
  // that continue the layout.
  if (chosen == nullptr || !chosen->RecordLengthAgrees || !chosen->FileAgrees) {
    const auto slotAt = [&](std::size_t i) -> std::optional<TSlotWitness> {
      if (i <= n) return Stored[i];
      return Slot(i);
    };
    const std::size_t m = ContinuingSlots(slotAt, MaxSlots);
    if (m != n && m >= 1) {
      std::vector<TSlotWitness> counted(m + 1);
      for (std::size_t i = 1; i <= m; ++i) counted[i] = *slotAt(i);
      std::vector<TLayoutTrial> countTrials = trialsFor(counted);
      const TLayoutTrial* countChosen = best(countTrials, m);
      if (countChosen != nullptr && countChosen->RecordLengthAgrees && countChosen->FileAgrees) {
        layout.FieldCount = m;
        layout.CountMended = true;
        slots = std::move(counted);
        trials = std::move(countTrials);
        chosen = countChosen;
      }
    }
  }

  const std::size_t count = layout.FieldCount;
  layout.Mends.assign(count + 1, TFieldMend{});
  if (chosen == nullptr) {
    // No single layout: the types' own, reported but never applied.
    layout.Sizes = trials[0].Sizes;
    layout.RecordLength = trials[0].RecordLength;
    return layout;
  }
  layout.Confirmed = true;
  layout.Sizes = chosen->Sizes;
  layout.RecordLength = chosen->RecordLength;
  for (std::size_t i = 1; i <= count; ++i) {
    const bool typeAgrees = slots[i].TypeValid && slots[i].TypeSize == layout.Sizes[i];
    if (typeAgrees) continue;
    if (const TVDBFieldDefinition* d = Definition(i)) layout.Mends[i] = MendFor(*d, layout.Sizes[i]);
  }
  return layout;
}

// --- The checks of one field ----------------------------------------------------------

struct TFieldPass {
  TVDBRepairLog& Log;
  bool Repair;
  std::size_t Position;
  TVDBFieldDefinition& D;
  TFieldNames& Names;
  const TDataLayout& Layout;
  const TFieldMend& Mend;
  Int64 Running;
  AnsiString OriginalUpper;

  // A corrected name never equals another field's name: the next open
  // would refuse the table again.
  void Rename(const AnsiString& Candidate, bool KeepCandidate) {
    Names.Remove(D.FieldName);
    D.FieldName = UniqueFieldName(Candidate, Position, Names, KeepCandidate);
    Names.Add(D.FieldName);
  }
  // A finding whose correction changes the field's size or place: fixed only
  // in a confirmed layout.
  TVDBRepairEnding LayoutEnding() const { return Layout.Confirmed ? reFixed : reCannotBeFixed; }
};

void CheckNameStart(TFieldPass& P) {
  if (P.OriginalUpper.empty()) {
    P.Log.Finding(text::FieldNameBlank(P.D.FieldNum));
    if (P.Repair) P.Rename("Repaired_Fld" + std::to_string(P.D.FieldNum), true);
  } else if (!IsIdentStartChar(P.D.FieldName[0])) {
    P.Log.Finding(text::FieldNameFirstCharacter(P.D.FieldName));
    if (P.Repair) P.Rename("_" + P.D.FieldName, true);
  }
}

void CheckNameLength(TFieldPass& P) {
  if (P.D.FieldName.size() <= FieldNameCapacity) return;
  P.Log.Finding(text::FieldNameTooLong(P.D.FieldName));
  if (P.Repair) P.Rename(P.D.FieldName, true);
}

// One line for every other field that has this field's name as it was before
// the corrections above. The field itself is renamed once: the old name
// followed by "_" and its position, which starts like a name and is unique,
// so that the next open accepts it.
void CheckNameDuplicates(TFieldPass& P) {
  const Integer others =
      P.Names.Count(P.OriginalUpper) - (UpperName(P.D.FieldName) == P.OriginalUpper ? 1 : 0);
  for (Integer k = 0; k < others; ++k) {
    P.Log.Finding(text::FieldNameDuplicate(P.D.FieldName));
    if (P.Repair && P.Names.Count(P.D.FieldName) > 1) P.Rename(P.D.FieldName, false);
  }
}

// A type that the witnesses contradict: mended when exactly one type fits.
void CheckDataType(TFieldPass& P) {
  const bool typeMend = P.Mend.Kind == fmType;
  const bool unresolved =
      P.Mend.Kind == fmUnresolved && (!HasLength(P.D.DataType) || !IsStoredFieldType(P.D.DataType));
  if (P.D.DataType != dtNone && !typeMend && !unresolved) return;
  const bool fixable = typeMend && P.Layout.Confirmed;
  P.Log.Finding(text::FieldDataTypeUnknown(P.D.FieldName), fixable ? reFixed : reCannotBeFixed);
  if (P.Repair && fixable) {
    P.D.DataType = static_cast<Byte>(P.Mend.Value);
    SetFieldDataSize(P.D);
  }
}

void CheckLength(TFieldPass& P) {
  TVDBFieldDefinition& d = P.D;
  if (!HasLength(d.DataType)) {
    if (d.Length == 0) return;
    // A fixed-size type keeps its size whatever the length says.
    P.Log.Finding(text::FieldLengthNotZero(d.FieldName));
    if (P.Repair) {
      d.Length = 0;
      SetFieldDataSize(d);
    }
    return;
  }
  // The layout's size for the field decides its length.
  if (P.Mend.Kind == fmLength || P.Mend.Kind == fmUnresolved) {
    const bool fixable = P.Mend.Kind == fmLength && P.Layout.Confirmed;
    P.Log.Finding(text::FieldLengthOutOfRange(d.FieldName, d.Length), fixable ? reFixed : reCannotBeFixed);
    if (P.Repair && fixable) {
      d.Length = P.Mend.Value;
      SetFieldDataSize(d);
    }
    return;
  }
  const Word limit = MaxFieldLength(d);
  if (d.Length > limit) {
    P.Log.Finding(text::FieldLengthOutOfRange(d.FieldName, d.Length), P.LayoutEnding());
    if (P.Repair && P.Layout.Confirmed) {
      d.Length = limit;
      SetFieldDataSize(d);
    }
  }
  if (d.Length == 0) P.Log.Finding(text::FieldLengthOutOfRange(d.FieldName, 0), reCannotBeFixed);
}

void CheckValueTexts(TFieldPass& P) {
  TVDBFieldDefinition& d = P.D;
  if (!IsValidFieldValueText(d.Default, d.DataType)) {
    P.Log.Finding(text::FieldDefaultInvalid(d.FieldName));
    if (P.Repair) d.Default.clear();
  }
  if (!IsValidFieldValueText(d.Minimum, d.DataType)) {
    P.Log.Finding(text::FieldMinimumInvalid(d.FieldName));
    if (P.Repair) d.Minimum.clear();
  }
  if (!IsValidFieldValueText(d.Maximum, d.DataType)) {
    P.Log.Finding(text::FieldMaximumInvalid(d.FieldName));
    if (P.Repair) d.Maximum.clear();
  }
}

void CheckDecimals(TFieldPass& P) {
  if (P.D.Decimals == 0 || P.D.DataType == dtBCD) return;
  P.Log.Finding(text::FieldDecimalsInvalid(P.D.FieldName));
  if (P.Repair) {
    P.D.Decimals = 0;
    SetFieldDataDecimals(P.D);
  }
}

void CheckOffset(TFieldPass& P) {
  if (P.D.Offset == P.Running) return;
  // An offset beyond 65535 cannot be stored: such a layout has no valid
  // record length either.
  const bool fixable = P.Layout.Confirmed && P.Running <= std::numeric_limits<Word>::max();
  P.Log.Finding(text::FieldOffsetInvalid(P.D.FieldName), fixable ? reFixed : reCannotBeFixed);
  if (P.Repair && fixable) P.D.Offset = static_cast<Word>(P.Running);
}

void CheckFieldNumber(TFieldPass& P) {
  if (P.D.FieldNum == P.Position) return;
  P.Log.Finding(text::FieldNumberInvalid(P.D.FieldName));
  if (P.Repair) P.D.FieldNum = static_cast<Word>(P.Position);
}

// The checks of one field, in the order their lines appear.
constexpr void (*FieldChecks[])(TFieldPass&) = {
    CheckNameStart,  CheckNameLength, CheckNameDuplicates, CheckDataType,    CheckLength,
    CheckValueTexts, CheckDecimals,   CheckOffset,         CheckFieldNumber,
};

// --- The checks of the header -----------------------------------------------------------

struct THeaderPass {
  TVDBRepairLog& Log;
  bool Repair;
  const TDataLayout& Layout;
  TVDBDataHeader& Header;
  std::function<void(Int64)> CutFile;
  Int64 FileSize;
  Int64 HeaderSize;
  Word BlobFields;
  bool BlobFileFound;
  // Set by the rows: the record length the file is measured with, the
  // records it holds, and whether the BLOB field count could be mended.
  Int64 RecordLength = 0;
  Int64 Records = 0;
  bool BlobCountFixable = true;
  bool FreeHeadRejected = false;

  TVDBRepairEnding LayoutEnding() const { return Layout.Confirmed ? reFixed : reCannotBeFixed; }
};

// The record length the layout needs. One that a record cannot have is not
// stored; the stored length then stays for the rows below. A verification
// measures the file with the length the repair would give, so that both
// report the same findings.
void CheckRecordLength(THeaderPass& P) {
  const Int64 expected = P.Layout.RecordLength;
  const bool fixable = P.Layout.Confirmed && expected <= MaxRecordLength;
  P.RecordLength = fixable ? expected : P.Header.RecordLength;
  if (P.Header.RecordLength == expected) return;
  P.Log.Finding(text::RecordLengthInvalid(), fixable ? reFixed : reCannotBeFixed);
  if (P.Repair && fixable) P.Header.RecordLength = static_cast<Word>(expected);
}

// The file is never cut by more than a partial last record, and only in a
// confirmed layout.
void CheckRecordAlignment(THeaderPass& P) {
  if (P.RecordLength <= 0 || P.FileSize <= P.HeaderSize || (P.FileSize - P.HeaderSize) % P.RecordLength == 0)
    return;
  const Int64 remainder = (P.FileSize - P.HeaderSize) % P.RecordLength;
  P.Log.Finding(text::RecordsNotAligned(), P.LayoutEnding());
  if (P.Repair && P.Layout.Confirmed) {
    P.CutFile(P.FileSize - remainder);
    P.FileSize -= remainder;
  }
}

// A zero length counts no records.
void CheckRecordCount(THeaderPass& P) {
  P.Records =
      P.RecordLength > 0 && P.FileSize > P.HeaderSize ? (P.FileSize - P.HeaderSize) / P.RecordLength : 0;
  const Int64 expected = std::min<Int64>(P.Records + 1, std::numeric_limits<Integer>::max());
  if (P.Header.NextEndingRecord == expected) return;
  P.Log.Finding(text::RecordCountInvalid(), P.LayoutEnding());
  if (P.Repair && P.Layout.Confirmed) P.Header.NextEndingRecord = static_cast<Integer>(expected);
}

void CheckNextFreeRecord(THeaderPass& P) {
  if (P.Header.NextFreeRecord >= 0 && P.Header.NextFreeRecord <= P.Records) return;
  P.FreeHeadRejected = true;
  P.Log.Finding(text::NextFreeRecordInvalid());
  if (P.Repair) P.Header.NextFreeRecord = 0;
}

// The count decides whether the BLOB file is opened at all: it follows the
// definitions only where the BLOB file agrees with them.
void CheckBlobFieldCount(THeaderPass& P) {
  if (P.Header.BlobFieldCount == P.BlobFields) return;
  const bool presenceAgrees = (P.Header.BlobFieldCount > 0) == (P.BlobFields > 0);
  const bool fileAgrees = (P.BlobFields > 0) == P.BlobFileFound;
  P.BlobCountFixable = presenceAgrees || fileAgrees;
  P.Log.Finding(text::BlobFieldCountInvalid(), P.BlobCountFixable ? reFixed : reCannotBeFixed);
  if (P.Repair && P.BlobCountFixable) P.Header.BlobFieldCount = P.BlobFields;
}

// The checks of the header after the fields, in the order their lines
// appear.
constexpr void (*HeaderChecks[])(THeaderPass&) = {
    CheckRecordLength, CheckRecordAlignment, CheckRecordCount, CheckNextFreeRecord, CheckBlobFieldCount,
};

// A locale id that no locale can have: bits above 19, or a primary language
// 0 in a nonzero id.
bool IsWellFormedLocaleID(Integer LocaleID) {
  if (LocaleID == 0) return true;
  const auto id = static_cast<Cardinal>(LocaleID);
  return (id >> 20) == 0 && (id & 0x3FF) != 0;
}

// A locale that no open accepts: reset to 0 when its id is malformed (Reset
// then set); a well-formed id stays. False when it cannot be fixed.
bool CheckLocale(TVDBRepairLog& Log, bool Repair, Integer& LocaleID, bool& Reset) {
  if (LocaleID == 0 || IsLocaleInstalled(LocaleID)) return true;
  const bool fixable = !IsWellFormedLocaleID(LocaleID);
  Log.Finding(text::LocaleInvalid(LocaleID), fixable ? reFixed : reCannotBeFixed);
  if (Repair && fixable) {
    LocaleID = 0;
    Reset = true;
  }
  return fixable;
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
  Word blobFields = 0;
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
    if (definition.DataType == dtBlob) ++blobFields;
  }
  // The BLOB file is opened, or not, by this count.
  if (FHeader.BlobFieldCount != blobFields) RaiseDataError(8961);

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

bool TVDBDataFile::ReadStoredSlot(std::size_t Position, TVDBFieldDefinition& Definition) {
  const Int64 start = DataFileHeaderSize(static_cast<Int64>(Position) - 1);
  // The definitions are enciphered as one chain: the block before a slot
  // is what deciphers its first block.
  const Int64 lead = FTableManager->Encrypted() && Position > 1 ? 8 : 0;
  if (start + static_cast<Int64>(FieldDefinitionSize) > GetSize()) return false;
  std::vector<Byte> bytes(FieldDefinitionSize + static_cast<std::size_t>(lead), 0);
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(start - lead, soFromBeginning) != start - lead) return false;
    if (Read(bytes.data(), static_cast<Integer>(bytes.size()), true) != static_cast<Integer>(bytes.size())) {
      return false;
    }
  }
  if (FTableManager->Encrypted()) FTableManager->Decrypt(bytes.data(), static_cast<Integer>(bytes.size()));
  ReadFieldDefinition(TVDBConstByteSpan(bytes).subspan(static_cast<std::size_t>(lead), FieldDefinitionSize),
                      Definition);
  return true;
}

bool TVDBDataFile::RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) {
  TVDBRepairLog log(OnLog, VerifyOnly);
  const bool repair = !VerifyOnly;
  FLocaleReset = false;
  const bool localeFixable = CheckLocale(log, repair, FHeader.LocaleID, FLocaleReset);

  // The layout, judged before anything is recomputed from the definitions.
  const std::size_t storedCount = std::min<std::size_t>(FHeader.FieldCount, MaxDataFieldCount);
  std::vector<TSlotWitness> stored(storedCount + 1);
  std::vector<std::unique_ptr<TVDBFieldDefinition>> extra(MaxDataFieldCount + 1);
  for (std::size_t i = 1; i <= storedCount; ++i) {
    if (!FFieldDefinitions[i]) FFieldDefinitions[i] = std::make_unique<TVDBFieldDefinition>();
    stored[i] = WitnessOf(*FFieldDefinitions[i], FStoredDataSizes[i]);
  }
  const Int64 fileSizeBefore = GetSize();
  const std::size_t slotsInFile =
      fileSizeBefore > static_cast<Int64>(DataHeaderSize)
          ? static_cast<std::size_t>((fileSizeBefore - static_cast<Int64>(DataHeaderSize)) /
                                     static_cast<Int64>(FieldDefinitionSize))
          : 0;
  const auto readSlot = [&](std::size_t Position) -> std::optional<TSlotWitness> {
    if (!extra[Position]) {
      auto definition = std::make_unique<TVDBFieldDefinition>();
      if (!ReadStoredSlot(Position, *definition)) return std::nullopt;
      extra[Position] = std::move(definition);
    }
    return WitnessOf(*extra[Position], extra[Position]->DataSize);
  };
  const auto definitionAt = [&](std::size_t Position) -> const TVDBFieldDefinition* {
    return Position <= storedCount ? FFieldDefinitions[Position].get() : extra[Position].get();
  };
  const TDataLayout layout =
      JudgeLayout(stored, readSlot, definitionAt, std::min<std::size_t>(MaxDataFieldCount, slotsInFile),
                  FHeader.RecordLength, fileSizeBefore);
  // A field whose size no single change of its definition gives keeps the
  // table from opening: nothing after the header pass may build on it.
  const bool sizesResolved = std::none_of(layout.Mends.begin(), layout.Mends.end(),
                                          [](const TFieldMend& M) { return M.Kind == fmUnresolved; });
  FLayoutFixable = localeFixable && layout.Confirmed && sizesResolved;
  // The stored header places the records as the layout does only with the
  // same count, record length, offsets and sizes (a field's size as its type
  // gives it: the stored DataSize is recomputed on reading).
  FLayoutMended = layout.CountMended || Int64{FHeader.RecordLength} != layout.RecordLength;
  for (std::size_t i = 1, at = FirstFieldOffset; i <= storedCount && i < layout.Sizes.size() && !FLayoutMended;
       at += static_cast<std::size_t>(layout.Sizes[i]) + 1, ++i) {
    const TSlotWitness& w = stored[i];
    FLayoutMended = w.Offset != static_cast<Int64>(at) || !w.TypeValid || w.TypeSize != layout.Sizes[i];
  }
  FFreeRecordHeadRejected = false;

  // The definitions the checks walk: the stored ones, and those of a mended
  // count (in a verification, copies that the file does not keep).
  const std::size_t count = layout.FieldCount;
  if (layout.CountMended) log.Finding(text::FieldCountInvalid());
  std::vector<TVDBFieldDefinition*> fields(count + 1, nullptr);
  for (std::size_t i = 1; i <= count; ++i) {
    if (i <= storedCount) {
      fields[i] = FFieldDefinitions[i].get();
    } else if (repair) {
      FFieldDefinitions[i] = std::move(extra[i]);
      FStoredDataSizes[i] = FFieldDefinitions[i]->DataSize;
      fields[i] = FFieldDefinitions[i].get();
    } else {
      fields[i] = extra[i].get();
    }
  }
  if (repair && layout.CountMended) {
    for (std::size_t i = count + 1; i <= storedCount; ++i) FFieldDefinitions[i].reset();
    FHeader.FieldCount = static_cast<Word>(count);
  }

  TFieldNames names;
  for (std::size_t i = 1; i <= count; ++i) names.Add(fields[i]->FieldName);

  Int64 running = FirstFieldOffset;
  Word blobFields = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    TVDBFieldDefinition& d = *fields[i];
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    TFieldPass pass{log, repair, i, d, names, layout, layout.Mends[i], running, UpperName(d.FieldName)};
    for (const auto check : FieldChecks) check(pass);
    running += layout.Sizes[i] + 1;
    if (d.DataType == dtBlob) ++blobFields;
  }

  FRepairedBlobFieldCount = blobFields;
  THeaderPass header{log,
                     repair,
                     layout,
                     FHeader,
                     [this](Int64 NewSize) { CutFile(NewSize); },
                     GetSize(),
                     DataFileHeaderSize(static_cast<Int64>(count)),
                     blobFields,
                     FBlobFileFound};
  for (const auto check : HeaderChecks) check(header);
  if (!header.BlobCountFixable) FLayoutFixable = false;
  FFreeRecordHeadRejected = header.FreeHeadRejected;
  // Only a layout the checks reported counts as mended.
  FLayoutMended = FLayoutMended && !log.Clean();

  if (repair) {
    FHeader.VersionNum = DataFileVersion;
    // A header that found nothing and would write the bytes the file holds
    // is not written. (The record pass of the repair checks the free-record
    // chain.)
    if (!log.Clean() || !HeaderWrittenAsStored()) {
      MarkDirty();
      FFieldsAreDirty = true;
    }
  }
  return log.Clean();
}

}  // namespace vdb::core
