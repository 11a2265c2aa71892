// Index selection, the range sequence numbers, positioning, refreshing the
// current record, the moves in physical record order and the read-ahead of
// a view that leaves records out.
//
// In physical order (slot 255) the position is a physical record number and
// the records of the view are the set bits of the filter bitmap, which for a
// cursor without active filters holds every live record: every physical
// record but those on the free-record chain, and a free record a move meets
// leaves the view there. The moves in
// index order live with the B+-tree code; the operations here dispatch to
// them. Everything here runs under the caller's read check unless it takes
// one itself.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// A read ahead along a view spans at most ViewReadSpan bytes of the file
// (the transfer buffer the cache keeps), and takes the next record of the
// view into the same read when it lies at most ViewReadGap bytes on: reading
// that many more bytes costs about as much as another read.
constexpr Word IndexPageBuffersCorrupt = 8965;

constexpr Int64 ViewReadSpan = 65536;
constexpr Int64 ViewReadGap = 24576;

}  // namespace

// --- Index selection -----------------------------------------------------------

void TVDBCursor::InternalSetIndexPos(Byte IndexPos) {
  if (IndexPos == FIndexPos) return;
  FIndexPos = IndexPos;
  LoadKeyLayout();
  if (FIndexPos == NoIndexPos) FFiltersInEffect = true;
}

void TVDBCursor::LoadKeyLayout() {
  FKeyBytewise = false;
  FIndexName.clear();
  FKeySize = 0;
  // Only the key's own fields have definitions: the rest stay nil. The
  // writes switch index for every key, so this clears no more than it set.
  std::fill_n(FKeyFieldDefinitions.begin(), FKeyFieldCount, nullptr);
  FKeyFieldCount = 0;
  FKeyDescending = false;
  FKeyCaseInsensitive = false;
  FKeyUnique = false;
  FKeyCompressionType = 0;
  FNoKeyStatistics = false;
  const TVDBIndexDefinition* definition =
      FIndexPos == NoIndexPos || FIndexPos == NoIndexSelectedPos || FTableManager == nullptr
          ? nullptr
          : Table().GetIndexDefinition(FIndexPos);
  if (definition == nullptr) {
    FKeyFields.fill(0);
    FKeyDescendingFields.fill(false);
    return;
  }
  FIndexName = definition->IndexName;
  FKeySize = definition->KeySize;
  FKeyFieldCount = std::min<Byte>(definition->KeyFieldCount, static_cast<Byte>(MaxIndexKeyFields));
  FKeyFields = definition->KeyFields;
  FKeyDescending = definition->KeyDescending;
  FKeyDescendingFields = definition->KeyDescendingFields;
  FKeyCaseInsensitive = definition->KeyCaseInsensitive;
  FKeyUnique = definition->KeyUnique;
  FKeyCompressionType = definition->KeyCompressionType;
  FNoKeyStatistics = definition->NoKeyStatistics;
  for (Byte i = 0; i < FKeyFieldCount; ++i)
    FKeyFieldDefinitions[i] = Table().GetFieldDefinitionByNumber(FKeyFields[i]);
  UpdateKeyComparison();
}

void TVDBCursor::SetIndexPos(Byte Value) {
  if (Value == FIndexPos) return;
  ReadCheckScope check(*this);
  ClearRange();
  InternalSetIndexPos(Value);
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVDBCursor::SetIndexName(const AnsiString& Value) {
  if (!IsPhysicalNavigation() && CompareTextAnsi(Value, FIndexName) == 0) return;
  // Slot 0, the primary index, has the empty name.
  const Byte count = Table().IndexCount();
  Integer found = -1;
  for (Integer slot = 0; slot <= count && slot <= MaxSecondaryIndexCount && found < 0; ++slot) {
    const TVDBIndexDefinition* definition = Table().GetIndexDefinition(static_cast<Byte>(slot));
    if (definition != nullptr && CompareTextAnsi(definition->IndexName, Value) == 0) found = slot;
  }
  if (found < 0) RaiseTableError(10022, {.IndexName = Value});
  if (static_cast<Byte>(found) == FIndexPos) return;
  ReadCheckScope check(*this);
  ClearRange();
  InternalSetIndexPos(static_cast<Byte>(found));
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

// --- Ranges and counts -------------------------------------------------------------

void TVDBCursor::ClearRange() {
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = GetTotalRecordCount();
  FRangeInEffect = false;
}

void TVDBCursor::RefreshRangeAndFilters() {
  if (FRangeFilterUpdating) return;
  TFlagScope updating(FRangeFilterUpdating);
  // Other users may have freed or reused records: the view of live records
  // is built again from the chain.
  FLiveRecordsInView = false;
  CalcRangeSequenceNumbers();
  // The records may have changed: no filter keeps record sets cached from
  // before, an inactive one neither (it may be activated later).
  ResetFilterCaches();
  if (FFiltersInEffect) {
    ResetActiveFilters();
    UpdateFilterBitmaps();
    CalcFilterBitmap();
    BuildFilterKeys();
  }
}

Integer TVDBCursor::GetRecordCount() const {
  if (FFiltersInEffect) return FFilterRecordCount;
  if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
  return FEndSequenceNumber - FBeginSequenceNumber + 1;
}

Integer TVDBCursor::GetRecordNumber() const {
  if (GetRecordCount() == 0 || FSequenceNumber <= 0) return 0;
  // An index without key statistics has no counts to number its keys by.
  if (FNoKeyStatistics && !IsPhysicalNavigation()) return 0;
  return FSequenceNumber - FBeginSequenceNumber + 1;
}

Integer TVDBCursor::GetPhysicalRecordNumber() const {
  if (!FIsOpen || GetRecordCount() == 0) return 0;
  if (IsPhysicalNavigation()) return FCurRecordNumber;
  if (FCurrentPage == nullptr || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys()) return 0;
  return FCurrentPage->GetRecordNumber(FCurKeyCounter);
}

// --- Positioning -------------------------------------------------------------------

void TVDBCursor::SetToBegin() {
  ReadCheckScope check(*this);
  SetToFirstKey();
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  MoveBy(-1);
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
}

void TVDBCursor::SetToEnd() {
  ReadCheckScope check(*this);
  SetToLastKey();
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  MoveBy(1);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
}

void TVDBCursor::SetToPhysicalRecord(Integer Value) {
  if (!IsPhysicalNavigation() || Value == 0) return;
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = std::clamp(Value, 1, std::max(1, PhysicalRecordsUsed()));
  RepositionPhysical();
}

void TVDBCursor::RepositionCurrentRecord() {
  if (IsPhysicalNavigation()) {
    FSequenceNumber = 0;
    RepositionPhysical();
  } else {
    RepositionOnCurrentKey();
  }
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
}

void TVDBCursor::RefreshCurrentRecord(Byte Direction) {
  const Integer number = GetPhysicalRecordNumber();
  // A key naming a record the data file does not hold is a damaged index:
  // reading the number after the last record would append one.
  if (!IsPhysicalNavigation() && number > PhysicalRecordsUsed()) RaiseTableError(IndexPageBuffersCorrupt);
  bool read = false;
  if (number != 0) {
    TVDBDataFile* file = Table().DataFile();
    const Int64 misses = file != nullptr ? file->CacheMisses() : 0;
    // A walk's record comes from the group of its read directly, as
    // FetchRecord would take it.
    auto* record = file != nullptr ? static_cast<TVDBRecord*>(file->GetWalkedBuffer(number)) : nullptr;
    if (record != nullptr) {
      if (!FCachedUpdates && record->Status() != RecordFree) record->SetOriginalNumber(number);
      read = true;
    } else {
      read = FetchRecord(number, true, Direction, record, true) || FetchRecord(number, true, Direction, record, true);
    }
    if (read) {
      std::copy_n(record->Buffer(), PhysicalRecordSize(), FCurrentRecord->Buffer());
      ReleaseRecord(record);
      if (file != nullptr && file->CacheMisses() != misses) ReadAheadInView(Direction);
    }
  }
  FCurrentRecord->SetNumber(read ? number : 0);
  if (!read) ClearRecord(FCurrentRecord->Buffer());
  CalculateExpressionFields(FCurrentRecord->Buffer());
}

void TVDBCursor::SetCurrentRecord(Integer RecNumber) {
  if (RecNumber < 1 || RecNumber > PhysicalRecordsUsed()) {
    FCurrentRecord->SetNumber(0);
    ClearRecord(FCurrentRecord->Buffer());
  } else {
    ReadCheckScope check(*this);
    FCurRecordNumber = RecNumber;
    if (!ReadRecordToBuffer(RecNumber, false, DirectionNone, FCurrentRecord->Buffer(), true)) {
      FCurrentRecord->SetNumber(0);
      ClearRecord(FCurrentRecord->Buffer());
    } else {
      FCurrentRecord->SetNumber(RecNumber);
    }
    FBOF = false;
    FEOF = false;
  }
  CalculateExpressionFields(FCurrentRecord->Buffer());
}

void TVDBCursor::VerifyCurrentRecord(Byte Direction) {
  // When every record belongs (in physical order, where the filter bitmap
  // made the moves, any record of a file that holds some but a free one;
  // along an index, any record without filters or a range), the loops below
  // would change nothing.
  if (IsPhysicalNavigation()
          ? PhysicalRecordsUsed() > 0 && GetRecordStatus(FCurrentRecord->Buffer()) != RecordFree
          : !FFiltersInEffect && !FRangeInEffect)
    return;
  const auto belongs = [this] {
    return VerifyRangeAndFilters(GetPhysicalRecordNumber(), FCurrentRecord->Buffer());
  };
  const auto leave = [this] {
    CalcFilterBitmap();
    DeleteFilterKey(FCurrentRecord->Buffer());
  };
  if (Direction == DirectionBackward) {
    while (!FBOF) {
      if (belongs()) return;
      leave();
      MoveBy(-1);
      RefreshCurrentRecord(DirectionBackward);
    }
    while (!FEOF) {
      if (belongs()) {
        FBOF = true;
        return;
      }
      leave();
      MoveBy(1);
      RefreshCurrentRecord(DirectionForward);
    }
  } else {
    while (!FEOF) {
      if (belongs()) return;
      leave();
      MoveBy(1);
      RefreshCurrentRecord(Direction);
    }
    while (!FBOF) {
      if (belongs()) {
        FEOF = true;
        return;
      }
      leave();
      MoveBy(-1);
      RefreshCurrentRecord(DirectionBackward);
    }
  }
  FBOF = true;
  FEOF = true;
}

// --- Moves -------------------------------------------------------------------------

// The next (prior) record of the view after (before) Number, as the filter
// bitmap's searches: false when there is none.
bool TVDBCursor::NextInView(Integer& Number) const {
  if (!FAllRecordsInView) return FFilterBitmap->NextBitSet(Number);
  if (Number >= FFilterBitmap->BitCount()) return false;
  Number = std::max(Number, 0) + 1;
  return true;
}

bool TVDBCursor::PriorInView(Integer& Number) const {
  if (!FAllRecordsInView) return FFilterBitmap->PriorBitSet(Number);
  if (Number <= 1) return false;
  Number = std::min(Number, FFilterBitmap->BitCount() + 1) - 1;
  return true;
}

void TVDBCursor::ResetPosition() {
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FFilterKeyPos = 0;
  FBOF = true;
  FEOF = true;
  if (FCurrentPage != nullptr) FCurrentPage->Initialize(FIndexPos);
}

void TVDBCursor::SetToFirstKey() {
  if (!IsPhysicalNavigation()) return IndexSetToFirstKey();
  if (GetRecordCount() == 0) return ResetPosition();
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = 0;
  if (!NextInView(FCurRecordNumber)) ResetPosition();
}

void TVDBCursor::SetToLastKey() {
  if (!IsPhysicalNavigation()) return IndexSetToLastKey();
  if (GetRecordCount() == 0) return ResetPosition();
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = FFilterBitmap->BitCount() + 1;
  if (FCurRecordNumber <= 0 || !PriorInView(FCurRecordNumber)) ResetPosition();
}

void TVDBCursor::MoveBy(Integer Count) {
  if (Count == 0) return;
  if (!IsPhysicalNavigation()) return IndexMoveBy(Count);
  if (GetRecordCount() == 0) return ResetPosition();
  Integer number = FCurRecordNumber;
  if (Count > 0) {
    for (; Count > 0; --Count) {
      if (!NextInView(number)) {
        FBOF = false;
        FEOF = true;
        return;
      }
      FCurRecordNumber = number;
    }
  } else {
    for (; Count < 0; ++Count) {
      if (!PriorInView(number)) {
        FBOF = true;
        FEOF = false;
        return;
      }
      FCurRecordNumber = number;
    }
  }
}

void TVDBCursor::RepositionPhysical() {
  if (GetRecordCount() == 0) return ResetPosition();
  Integer number = std::max(FCurRecordNumber, 1) - 1;
  if (NextInView(number)) {
    FCurRecordNumber = number;
    return;
  }
  number = FCurRecordNumber + 1;
  if (PriorInView(number)) {
    FCurRecordNumber = number;
    return;
  }
  ResetPosition();
}

// Each record read from the file alone costs a read lock, a check of the
// table's header for other users' changes and a read; a view that leaves
// most records out spreads its records over the file, so that the file's
// read-ahead of neighbouring blocks brings few of them, and an index leads
// from record to record all over the file. Once a move has read from the
// file (the read lock is then held until the move ends, or none is needed),
// the records that follow are read too, up to the file's read-ahead
// allowance and a quarter of its cache: in physical order the next records
// of the view, along an index those of the next keys of the current leaf
// page that are in the view. Records that lie close together (ViewReadGap,
// ViewReadSpan) come in with one read of the range between them, of which
// only they are cached. A read that fails or finds another user's change
// ends the read-ahead. The moves to the records read find them in the
// cache, as they find the blocks of an ordinary read-ahead; a record that
// cannot be read is left to the move that reaches it.
void TVDBCursor::ReadAheadInView(Byte Direction) {
  if (Direction != DirectionForward && Direction != DirectionBackward) return;
  if (!IsPhysicalNavigation()) {
    if (FWalkingAlongIndex) ReadAheadAlongIndex(Direction);
    return;
  }
  if (FAllRecordsInView) return;
  const bool forward = Direction == DirectionForward;
  const auto step = [&](Integer& Number) { return forward ? NextInView(Number) : PriorInView(Number); };
  const Integer allowance = ReadAheadAllowance();
  std::vector<Integer> numbers;
  Integer next = FCurRecordNumber;
  for (Integer i = 0; i < allowance && step(next); ++i) numbers.push_back(next);
  ReadListedAhead(numbers, forward);
}

void TVDBCursor::ReadAheadAlongIndex(Byte Direction) {
  // A view of sorted filter keys moves from key to key, not along the page.
  if (FCurrentPage == nullptr || FilterKeysInEffect() || !FCurrentPage->IsLeafPage()) return;
  const TVDBPage& page = *FCurrentPage;
  const Integer entries = page.NumberOfKeys();
  const bool forward = Direction == DirectionForward;
  const Integer allowance = ReadAheadAllowance();
  std::vector<Integer> numbers;
  for (Integer entry = FCurKeyCounter + (forward ? 1 : -1);
       entry >= 1 && entry <= entries && static_cast<Integer>(numbers.size()) < allowance;
       entry += forward ? 1 : -1) {
    if (FRangeInEffect && (forward ? CompareKeys(page.GetKey(entry), FEndBuffer.data(), FKeySize) > 0
                                   : CompareKeys(page.GetKey(entry), FBeginBuffer.data(), FKeySize) < 0))
      break;
    if (RecordInView(page, entry)) numbers.push_back(page.GetRecordNumber(entry));
  }
  // The file reads what it reads in ascending order; a damaged page may
  // name a record twice.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  ReadListedAhead(numbers, true);
}

Integer TVDBCursor::ReadAheadAllowance() const {
  const TVDBDataFile* file = Table().DataFile();
  if (file == nullptr) return 0;
  return std::max(std::min(file->ReadAheadBuffers(), file->BufferCapacity() / 4), 1);
}

void TVDBCursor::ReadListedAhead(const std::vector<Integer>& Numbers, bool Ascending) {
  const TVDBDataFile* file = Table().DataFile();
  if (file == nullptr) return;
  const Int64 blockSize = std::max(file->IOBlockSize(), 1);
  const Int64 spanRecords = std::max<Int64>(ViewReadSpan / blockSize, 1);
  const Int64 gapRecords = std::max<Int64>(ViewReadGap / blockSize, 1);
  std::vector<Integer> group;
  const auto readGroup = [&] {
    if (group.empty()) return true;
    if (!Ascending) std::reverse(group.begin(), group.end());
    bool read = false;
    try {
      read = Table().ReadListedRecords(this, group);
    } catch (const std::exception&) {
    }
    group.clear();
    return read;
  };
  for (const Integer next : Numbers) {
    if (!group.empty() &&
        (std::abs(Int64{next} - group.back()) > gapRecords || std::abs(Int64{next} - group.front()) >= spanRecords) &&
        !readGroup())
      return;
    group.push_back(next);
  }
  readGroup();
}

Integer TVDBCursor::GetReadAheadCount(Integer Count, Byte Direction) {
  const Integer counted = IsPhysicalNavigation()
                              ? CountPhysicalReadAhead(Count, Direction)
                              : CountConsecutiveRecords(*FCurrentPage, Count, FCurKeyCounter, Direction);
  const Integer result = std::max(counted, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

Integer TVDBCursor::CountPhysicalReadAhead(Integer Count, Byte Direction) const {
  // The records of the view among the Count positions from the current one
  // in the direction of the move.
  const Integer bits = FFilterBitmap->BitCount();
  const bool backward = Direction == DirectionBackward;
  if (FAllRecordsInView) {
    const Integer available = backward ? FCurRecordNumber : bits - FCurRecordNumber + 1;
    return std::max(std::min(Count, available), 1);
  }
  Integer result = 0;
  if (Count > 0 && FCurRecordNumber >= 1 && FCurRecordNumber <= bits) {
    if (backward) {
      const auto first = static_cast<Integer>(std::max<Int64>(1, Int64{FCurRecordNumber} - Count + 1));
      result = FFilterBitmap->BitsSetBetween(first, FCurRecordNumber);
    } else {
      const auto last = static_cast<Integer>(std::min<Int64>(bits, Int64{FCurRecordNumber} + Count - 1));
      result = FFilterBitmap->BitsSetBetween(FCurRecordNumber, last);
    }
  }
  return std::max(result, 1);
}

Integer TVDBCursor::GetReadAheadBlockCount(Integer Count) { return std::min(Count, FReadAheadBlocks); }

}  // namespace vdb::cursor
