// Find and locate: searching the current index for a whole or partial key,
// finding an exact key whatever the view, testing a partial key against the
// nearest record, locating the first record of the view whose fields hold
// given values (through an index that leads with those fields, or by a
// temporary filter), and moving onto the record another cursor of the same
// table stands on.
//
// Keys are built and compared for the index selected at the time: a search
// through another index selects it without refresh and selects the cursor's
// own index again on every path. Find, Locate and SetToCursor take the read
// check; ExactFind and CompareFind rely on the caller holding the table
// steady. Bad arguments raise before anything moves, and a Locate or
// SetToCursor that finds nothing leaves the cursor where it stood.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_slot_restore.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Engine error for a field count a key or a field list cannot have.
constexpr Word FieldCountOutOfLimits = 9487;
constexpr Word RecordNotFound = 8710;
constexpr Word TooManyFilters = 9482;

using TKey = std::array<Byte, MaxKeyBufferSize>;

// The cursor's position (page copy, entry, sequence number, flags, the
// current record) and its index slot, put back when the keeper goes unless
// the new position was kept.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TVDBCursor& Cursor)
      : FCursor(Cursor),
        FIndexPos(Cursor.FIndexPos),
        FCurKeyCounter(Cursor.FCurKeyCounter),
        FSequenceNumber(Cursor.FSequenceNumber),
        FCurRecordNumber(Cursor.FCurRecordNumber),
        FFilterKeyPos(Cursor.FFilterKeyPos),
        FBOF(Cursor.FBOF),
        FEOF(Cursor.FEOF),
        FRecordNumber(Cursor.FCurrentRecord->Number()),
        FRecord(Cursor.FCurrentRecord->Buffer(), Cursor.FCurrentRecord->Buffer() + Cursor.RecordSize()) {
    FPage = Cursor.CreatePageBuffer();
    FPage->Copy(*Cursor.FCurrentPage);
  }
  ~TPositionKeeper() {
    if (!FKept) {
      FCursor.InternalSetIndexPos(FIndexPos);
      FCursor.FCurrentPage->Copy(*FPage);
      FCursor.FCurKeyCounter = FCurKeyCounter;
      FCursor.FSequenceNumber = FSequenceNumber;
      FCursor.FCurRecordNumber = FCurRecordNumber;
      FCursor.FFilterKeyPos = FFilterKeyPos;
      FCursor.FBOF = FBOF;
      FCursor.FEOF = FEOF;
      FCursor.FCurrentRecord->SetNumber(FRecordNumber);
      std::copy(FRecord.begin(), FRecord.end(), FCursor.FCurrentRecord->Buffer());
    }
    FCursor.FreePageBuffer(FPage);
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

  void Keep() { FKept = true; }

 private:
  TVDBCursor& FCursor;
  Byte FIndexPos;
  Integer FCurKeyCounter;
  Integer FSequenceNumber;
  Integer FCurRecordNumber;
  Integer FFilterKeyPos;
  bool FBOF;
  bool FEOF;
  Integer FRecordNumber;
  std::vector<Byte> FRecord;
  std::unique_ptr<TVDBPage> FPage;
  bool FKept = false;
};

void CopyCurrentRecord(const TVDBCursor& Cursor, Byte* NewRecordBuffer) {
  if (NewRecordBuffer != nullptr)
    std::memcpy(NewRecordBuffer, Cursor.FCurrentRecord->Buffer(), Cursor.RecordSize());
}

// A filter of the cursor on a condition, added and activated at once and
// dropped on every path.
class TTemporaryFilter {
 public:
  // The filter takes the condition over (it may rearrange the tree and
  // frees it); a filter list without room takes nothing.
  TTemporaryFilter(TVDBCursor& Cursor, expressions::TVDBExprTree Condition, bool CaseInsensitive)
      : FCursor(Cursor) {
    if (Cursor.Filters().Count() >= MaxFilterHandles) Cursor.RaiseTableError(TooManyFilters);
    Cursor.AddFilter("", Condition.release(), true, nullptr, true, true, CaseInsensitive, false, FHandle);
    try {
      Cursor.ActivateFilter(FHandle);
    } catch (...) {
      Drop();
      throw;
    }
  }
  ~TTemporaryFilter() {
    try {
      Drop();
    } catch (...) {
    }
  }
  TTemporaryFilter(const TTemporaryFilter&) = delete;
  TTemporaryFilter& operator=(const TTemporaryFilter&) = delete;

  // Handle 0 would drop every filter: a filter is dropped once.
  void Drop() {
    const Integer handle = FHandle;
    FHandle = 0;
    if (handle != 0) FCursor.DropFilter(handle);
  }

 private:
  TVDBCursor& FCursor;
  Integer FHandle = 0;
};

// The scan's condition: a left-deep AND chain, in the order of Fields, of
// one equality per field with the value RecordBuffer holds (NULL when it
// is blank, which equals a blank field).
expressions::TVDBExprTree BuildLocateCondition(TVDBCursor& Cursor, Word NumberOfFields,
                                               const TVDBKeyFields& Fields, const Byte* RecordBuffer,
                                               bool IsCaseInsensitive, Word LastPartialLength) {
  using expressions::TVDBExprToken;
  using expressions::TVDBExprTree;
  TVDBExprTree chain;
  for (Word i = 0; i < NumberOfFields; ++i) {
    const TVDBFieldDefinition& definition = *Cursor.GetPhysicalFieldDefinitionByNumber(Fields[i]);
    const auto typed = [&](TVDBExprToken& Token) {
      Token.FDataType = definition.DataType;
      Token.FSubType = definition.SubType;
      Token.FDataDecimals = definition.DataDecimals;
      Token.SetDataSize(definition.DataSize);
    };
    TVDBExprTree field(new TVDBExprToken());
    field->FTokenType = expressions::etFIELD;
    field->FTokenOperator = expressions::eoFIELD;
    field->FTokenLiteral = definition.FieldName;
    field->FFieldName = definition.FieldName;
    field->FFieldNumber = definition.FieldNum;
    typed(*field);
    TVDBExprTree constant(new TVDBExprToken());
    constant->FTokenType = expressions::etCONST;
    constant->FTokenOperator = expressions::eoCONST;
    typed(*constant);
    bool blank = true;
    TVDBCursor::ReadFieldValue(definition, RecordBuffer, constant->Value(), blank);
    if (!blank && definition.DataType == dtString) {
      // The text up to its end within the field, always terminated.
      const auto length = static_cast<Integer>(strnlen(constant->ValueAsChars(), definition.DataSize));
      constant->SetDataSize(length + 1);
      constant->ValueAsChars()[length] = '\0';
    } else if (blank) {
      constant->CopyAttributes(*field);
      constant->FIsNull = true;
    }
    TVDBExprTree compare(new TVDBExprToken());
    compare->FTokenType = expressions::etCOMPARE;
    compare->FTokenOperator = expressions::eoEQ;
    compare->FTokenLiteral = "=";
    compare->FDataType = dtBoolean;
    compare->SetDataSize(2);
    compare->FCaseInsensitive = IsCaseInsensitive;
    if (i + 1 == NumberOfFields && definition.DataType == dtString)
      compare->FPartialLength = LastPartialLength;
    compare->FLeftExpToken = field.release();
    compare->FRightExpToken = constant.release();
    compare->FLeftExpToken->FUpperExpToken = compare.get();
    compare->FRightExpToken->FUpperExpToken = compare.get();
    expressions::AddAndCondition(chain, std::move(compare));
  }
  return chain;
}

}  // namespace

// --- Searching the current index ------------------------------------------------------

void TVDBCursor::CheckSearchFieldCount(Integer SearchFieldCount) const {
  if (SearchFieldCount < 0 || SearchFieldCount > FKeyFieldCount) RaiseTableError(FieldCountOutOfLimits);
}

Word TVDBCursor::PartialSearchLength(Integer SearchFieldCount, Word PartialLength) const {
  // A leading part of the field after the searched ones, never more than
  // that field's key form; with no such field there is nothing to cut.
  if (PartialLength == 0 || SearchFieldCount >= FKeyFieldCount) return 0;
  const TVDBFieldDefinition* next = FKeyFieldDefinitions[static_cast<std::size_t>(SearchFieldCount)];
  if (next == nullptr) return 0;
  return static_cast<Word>(std::min<Integer>(PartialLength, GetFieldKeySize(*next)));
}

bool TVDBCursor::SearchIndex(Byte* Key, Integer SearchFieldCount, Word PartialLength, bool IsSoftSeek,
                             Word& CompareLength) {
  const Word partial = PartialSearchLength(SearchFieldCount, PartialLength);
  bool found = false;
  CompareLength = 0;
  if ((SearchFieldCount > 0 && SearchFieldCount < FKeyFieldCount) || !FKeyUnique ||
      (SearchFieldCount == 0 && partial > 0)) {
    // A partial key: every key sharing the searched part lies at or after
    // the key completed low, and the first of them is the one wanted.
    const Integer fields = SearchFieldCount == 0 && partial == 0 ? FKeyFieldCount : SearchFieldCount;
    CompareLength = GetCompareLength(fields, partial);
    FillKeyLow(Key, CompareLength);
    FindKey(Key, true, false);
    const Byte* current = GetCurrentKey();
    found = GetRecordCount() > 0 && current != nullptr && CompareKeys(current, Key, CompareLength) == 0;
  } else {
    found = FindKey(Key, IsSoftSeek, false);
  }
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (FEOF) {
    // Beyond the end: the last record of the view.
    SetToLastKey();
    RefreshCurrentRecord(DirectionBackward);
    VerifyCurrentRecord(DirectionBackward);
  }
  // The record the verification left the cursor on must still carry the
  // key (it may have moved on from a record that left the view).
  if (found)
    found = !FBOF && !FEOF && CompareCurrentRecordToKey(Key, CompareLength != 0 ? CompareLength : FKeySize);
  return found;
}

bool TVDBCursor::Find(bool KeyProvided, const Byte* Buffer, Integer SearchFieldCount, bool IsSoftSeek,
                      Word PartialLength, Byte* NewRecordBuffer) {
  if (Buffer == nullptr || IsPhysicalNavigation() || FKeySize == 0) return false;
  CheckSearchFieldCount(SearchFieldCount);
  ReadCheckScope check(*this);
  TKey key{};
  if (KeyProvided) {
    std::memcpy(key.data(), Buffer, FKeySize);
  } else {
    GetKeyValues(Buffer, key.data());
  }
  Word compareLength = 0;
  const bool found = SearchIndex(key.data(), SearchFieldCount, PartialLength, IsSoftSeek, compareLength);
  CopyCurrentRecord(*this, NewRecordBuffer);
  return found;
}

bool TVDBCursor::ExactFind(const Byte* Buffer, Byte* NewRecordBuffer) {
  if (Buffer == nullptr || IsPhysicalNavigation() || FKeySize == 0) return false;
  TKey key{};
  GetKeyValues(Buffer, key.data());
  const Integer sequence = FSequenceNumber;
  if (!FindExactKey(key.data())) return false;
  FSequenceNumber = sequence;
  RefreshCurrentRecord(DirectionNone);
  CopyCurrentRecord(*this, NewRecordBuffer);
  return true;
}

bool TVDBCursor::CompareFind(const Byte* Buffer, Integer SearchFieldCount) {
  if (Buffer == nullptr || IsPhysicalNavigation() || FKeySize == 0) return false;
  CheckSearchFieldCount(SearchFieldCount);
  TKey key{};
  GetKeyValues(Buffer, key.data());
  bool result = false;
  // A non-unique index compares the field values, never the RecordID the
  // buffer happens to hold.
  const Integer fields = SearchFieldCount == 0 ? FKeyFieldCount : SearchFieldCount;
  if (fields < FKeyFieldCount || !FKeyUnique) {
    const Word length = GetCompareLength(fields, 0);
    FillKeyLow(key.data(), length);
    FindKey(key.data(), true, false);
    const Byte* current = GetCurrentKey();
    // Equal leading fields, or below them when the search ran past the end.
    result = GetRecordCount() > 0 && current != nullptr && CompareKeys(current, key.data(), length) <= 0;
  } else {
    result = FindKey(key.data(), true, false);
  }
  if (FEOF) SetToLastKey();
  RefreshCurrentRecord(DirectionNone);
  return result;
}

// --- Locate ------------------------------------------------------------------------------

bool TVDBCursor::Locate(Word NumberOfFields, const TVDBKeyFields& Fields, const Byte* RecordBuffer,
                        bool IsCaseInsensitive, Word LastPartialLength, Byte* NewRecordBuffer) {
  if (RecordBuffer == nullptr || !FIsOpen) return false;
  if (NumberOfFields == 0 || NumberOfFields > MaxIndexKeyFields) RaiseTableError(FieldCountOutOfLimits);
  // 9985 for a field number the table does not have.
  for (Word i = 0; i < NumberOfFields; ++i) GetPhysicalFieldDefinitionByNumber(Fields[i]);
  ReadCheckScope check(*this);
  // A leading part of the last field only for a string, as the scan
  // compares it.
  const TVDBFieldDefinition* last = GetPhysicalFieldDefinitionByNumber(Fields[NumberOfFields - 1]);
  const Word partial = last->DataType == dtString ? LastPartialLength : 0;
  Byte slot = 0;
  if (LocateIndexForFields(NumberOfFields, Fields, IsCaseInsensitive, slot)) {
    if (partial > 0)
      return LocateByIndex(slot, RecordBuffer, NewRecordBuffer, partial, true, NumberOfFields - 1);
    return LocateByIndex(slot, RecordBuffer, NewRecordBuffer, 0, false, NumberOfFields);
  }
  return LocateByScan(NumberOfFields, Fields, NewRecordBuffer, partial, IsCaseInsensitive, RecordBuffer);
}

bool TVDBCursor::LocateIndexForFields(Word NumberOfFields, const TVDBKeyFields& Fields,
                                      bool IsCaseInsensitive, Byte& IndexPos) {
  // The current index first: it answers in the current order at once, and
  // it is the only one a range allows.
  if (!IsPhysicalNavigation() && FIndexPos != TextIndexPos && FIndexPos != NoIndexSelectedPos) {
    TVDBIndexDefinition wanted{};
    wanted.KeyFieldCount = static_cast<Byte>(NumberOfFields);
    std::copy_n(Fields.begin(), NumberOfFields, wanted.KeyFields.begin());
    wanted.KeyCaseInsensitive = IsCaseInsensitive;
    if (CompareIndexDefinitions(&wanted, GetIndexDefinition(FIndexPos), true, false)) {
      IndexPos = FIndexPos;
      return true;
    }
  }
  if (FRangeInEffect) return false;
  return IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, IndexPos);
}

bool TVDBCursor::LocateByIndex(Byte IndexPos, const Byte* RecordBuffer, Byte* NewRecordBuffer,
                               Word PartialLength, bool IsSoftSeek, Integer SearchFieldCount) {
  TPositionKeeper position(*this);
  const Byte ownPos = FIndexPos;
  if (IndexPos == ownPos) {
    TKey key{};
    GetKeyValues(RecordBuffer, key.data());
    Word compareLength = 0;
    if (!SearchIndex(key.data(), SearchFieldCount, PartialLength, IsSoftSeek, compareLength)) return false;
    position.Keep();
    CopyCurrentRecord(*this, NewRecordBuffer);
    return true;
  }
  // Another index: its matches stand together in its order; the one that
  // comes first in the cursor's own order (the lowest key of the own index,
  // or in physical order the lowest record number) is the answer, as a
  // scan of the view in the current order would find it.
  TKey best{};
  Integer bestNumber = 0;
  {
    TSlotRestore slot(*this, IndexPos);
    TKey key{};
    GetKeyValues(RecordBuffer, key.data());
    Word compareLength = 0;
    if (!SearchIndex(key.data(), SearchFieldCount, PartialLength, IsSoftSeek, compareLength)) return false;
    if (compareLength == 0) compareLength = FKeySize;
    TKey candidate{};
    while (!FEOF && CompareCurrentRecordToKey(key.data(), compareLength)) {
      const Integer number = FCurrentRecord->Number();
      if (ownPos == NoIndexPos) {
        if (bestNumber == 0 || number < bestNumber) bestNumber = number;
      } else {
        InternalSetIndexPos(ownPos);
        GetKeyValues(FCurrentRecord->Buffer(), candidate.data());
        if (bestNumber == 0 || CompareKeys(candidate.data(), best.data(), FKeySize) < 0) {
          best = candidate;
          bestNumber = number;
        }
        InternalSetIndexPos(IndexPos);
      }
      MoveBy(1);
      if (FEOF) break;
      RefreshCurrentRecord(DirectionForward);
      VerifyCurrentRecord(DirectionForward);
    }
  }
  if (bestNumber == 0) return false;
  bool found = false;
  if (ownPos == NoIndexPos) {
    SetToPhysicalRecord(bestNumber);
    RefreshCurrentRecord(DirectionNone);
    found = !FEOF && FCurrentRecord->Number() == bestNumber;
  } else {
    FindKey(best.data(), true, false);
    RefreshCurrentRecord(DirectionNone);
    found = !FBOF && !FEOF && CompareCurrentRecordToKey(best.data(), FKeySize);
  }
  if (!found) return false;
  position.Keep();
  CopyCurrentRecord(*this, NewRecordBuffer);
  return true;
}

bool TVDBCursor::LocateByScan(Word NumberOfFields, const TVDBKeyFields& Fields, Byte* NewRecordBuffer,
                              Word LastPartialLength, bool IsCaseInsensitive, const Byte* RecordBuffer) {
  TPositionKeeper position(*this);
  TTemporaryFilter filter(
      *this,
      BuildLocateCondition(*this, NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength),
      IsCaseInsensitive);
  bool found = false;
  if (GetRecordCount() > 0) {
    SetToFirstKey();
    FBOF = false;
    FEOF = false;
    RefreshCurrentRecord(DirectionForward);
    VerifyCurrentRecord(DirectionForward);
    found = GetRecordCount() > 0 && !(FBOF && FEOF) && FCurrentRecord->Number() != 0;
  }
  // Dropping the filter repositions on the same record, which the view
  // without the filter holds too.
  filter.Drop();
  if (!found) return false;
  position.Keep();
  CopyCurrentRecord(*this, NewRecordBuffer);
  return true;
}

// --- Another cursor's record -----------------------------------------------------------

void TVDBCursor::SetToCursor(TVDBCursor& SourceCursor) {
  // The source may be a cursor of another database on the same table: its
  // record buffer must have this table's layout to be read here.
  const TVDBRecord* source = SourceCursor.FCurrentRecord.get();
  if (!FIsOpen || !SourceCursor.FIsOpen || source == nullptr || source->Number() == 0 || SourceCursor.FBOF ||
      SourceCursor.FEOF || SourceCursor.PhysicalRecordSize() != PhysicalRecordSize() ||
      SourceCursor.PhysicalFieldCount() != PhysicalFieldCount())
    RaiseTableError(RecordNotFound);
  ReadCheckScope check(*this);
  TPositionKeeper position(*this);
  bool found = false;
  if (IsPhysicalNavigation()) {
    SetToPhysicalRecord(source->Number());
    RefreshCurrentRecord(DirectionNone);
    VerifyCurrentRecord(DirectionNone);
    found = !FBOF && !FEOF && FCurrentRecord->Number() == source->Number();
  } else {
    TKey key{};
    GetKeyValues(source->Buffer(), key.data());
    found = FindKey(key.data(), false, false);
    RefreshCurrentRecord(DirectionNone);
    VerifyCurrentRecord(DirectionNone);
    found = found && !FBOF && !FEOF && CompareCurrentRecordToKey(key.data(), FKeySize);
  }
  if (!found) RaiseTableError(RecordNotFound);
  position.Keep();
}

}  // namespace vdb::cursor
