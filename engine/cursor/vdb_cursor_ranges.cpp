// Ranges in index order and positioning by logical record number.
//
// A range is a begin and an end key of the current index; its bounds are
// kept as the sequence numbers (1-based index positions) of the first key
// not below the begin key and the last key not above the end key, each
// found by one descent that adds up the lower-key counts of the pages it
// crosses. Positioning on the n-th record of the view descends the same
// counts. So RecordCount, RecordNumber and SetToRecordNumber cost a few
// descents whatever the size of the range.
//
// An index without key statistics (the query language creates them) stores
// no lower-key counts: there the range bounds are found by counting the keys
// along the leaf level (1 to the count of keys in the range), RecordNumber
// is 0, and positioning on the n-th record walks n - 1 records from the
// first one of the view.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_page_hold.h"

namespace vdb::cursor {

using core::TVDBPage;

namespace {

// Runs Attempt until it needs no retry, counting the refusals.
template <class TAttempt>
auto Repeat(TVDBCursor& Cursor, TAttempt Attempt) {
  TRefusals refusals(Cursor);
  while (true) {
    bool retry = false;
    auto result = Attempt(retry);
    if (!retry) return result;
    refusals.Refused();
  }
}

}  // namespace

// --- Setting a range -----------------------------------------------------------------

void TVDBCursor::BuildRangeKey(bool KeysProvided, const Byte* Buffer, Integer FieldCount, bool High, Byte* Key) {
  std::fill_n(Key, MaxKeyBufferSize, Byte{0});
  if (Buffer == nullptr) {
    // An open end: the lowest (highest) key of the index's order.
    FillKey(Key, 0, High);
    return;
  }
  if (KeysProvided) {
    std::memcpy(Key, Buffer, FKeySize);
  } else {
    GetKeyValues(Buffer, Key);
  }
  const Integer fields = std::clamp<Integer>(FieldCount, 0, FKeyFieldCount);
  if ((fields > 0 && fields < FKeyFieldCount) || !FKeyUnique) {
    const Word length = GetCompareLength(fields == 0 ? FKeyFieldCount : fields, 0);
    FillKey(Key, length, High);
  }
}

void TVDBCursor::SetRange(bool KeysProvided, const Byte* BeginBuffer, Integer BeginFieldCount,
                          const Byte* EndBuffer, Integer EndFieldCount) {
  ReadCheckScope check(*this);
  if (IsPhysicalNavigation() || FKeySize == 0) return;
  std::array<Byte, MaxKeyBufferSize> begin{};
  std::array<Byte, MaxKeyBufferSize> end{};
  BuildRangeKey(KeysProvided, BeginBuffer, BeginFieldCount, false, begin.data());
  BuildRangeKey(KeysProvided, EndBuffer, EndFieldCount, true, end.data());
  SetRangeBeginKey(begin.data());
  SetRangeEndKey(end.data());
  SetRangeInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVDBCursor::ResetRange() {
  ReadCheckScope check(*this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVDBCursor::SetRangeBeginKey(const Byte* Key) {
  FBeginBuffer.fill(0);
  std::memcpy(FBeginBuffer.data(), Key, FKeySize);
}

void TVDBCursor::SetRangeEndKey(const Byte* Key) {
  FEndBuffer.fill(0);
  std::memcpy(FEndBuffer.data(), Key, FKeySize);
}

void TVDBCursor::SetRangeInEffect() { FRangeInEffect = true; }

// --- The range's sequence numbers --------------------------------------------------------

void TVDBCursor::CalcRangeSequenceNumbers() {
  if (IsPhysicalNavigation() || !FRangeInEffect || FFiltersInEffect) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = GetTotalRecordCount();
    return;
  }
  if (CompareKeys(FBeginBuffer.data(), FEndBuffer.data(), FKeySize) > 0) {
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    return;
  }
  if (FNoKeyStatistics) {
    Integer begin = 0;
    Integer end = 0;
    Repeat(*this, [&](bool& Retry) { return CountRangeKeys(begin, end, Retry); });
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
    return;
  }
  Integer begin = 0;
  Integer end = 0;
  Repeat(*this, [&](bool& Retry) { return CalcRangeBound(false, begin, Retry); });
  Repeat(*this, [&](bool& Retry) { return CalcRangeBound(true, end, Retry); });
  FBeginSequenceNumber = begin;
  FEndSequenceNumber = end;
}

bool TVDBCursor::CalcRangeBound(bool End, Integer& Result, bool& Retry) {
  return KeyBound(End ? FEndBuffer.data() : FBeginBuffer.data(), End, Result, Retry);
}

bool TVDBCursor::CountRangeKeys(Integer& Begin, Integer& End, bool& Retry) {
  Begin = 0;
  End = 0;
  Integer count = 0;
  if (!CountKeysAlongLeaves(FBeginBuffer.data(), FEndBuffer.data(), count, Retry)) return false;
  if (count > 0) {
    Begin = 1;
    End = count;
  }
  return true;
}

void TVDBCursor::SetRangeBitsToEndKey(TVDBPage*& Page, core::TVDBSparseBitmap& Bitmap, bool& Retry,
                                      Integer& KeyCounter, const Byte* EndKey) {
  Retry = false;
  while (true) {
    const Integer count = Page->NumberOfKeys();
    if (count == 0) RaiseTableError(IndexPageBuffersCorrupt);
    if (KeyCounter < 1 || KeyCounter > count) RaiseTableError(IndexPageBuffersCorrupt);
    if (CompareKeys(Page->GetKey(KeyCounter), EndKey, FKeySize) > 0) return;
    Integer last = count;
    if (CompareKeys(Page->GetKey(count), EndKey, FKeySize) > 0) {
      bool equal = false;
      last = SearchPage(*Page, EndKey, FKeySize, false, equal);
    }
    for (Integer k = KeyCounter; k <= last; ++k) Bitmap.SetBit(Page->GetRecordNumber(k));
    KeyCounter = last;
    if (last < count) return;
    if (!GetNextPage(Page, Retry, KeyCounter)) return;
  }
}

// --- Refreshing after a record changed ---------------------------------------------------

void TVDBCursor::RefreshRangeAndFilterUpdate(Integer RecordUpdated, const Byte* RecordBuffer,
                                             const Byte* OldRecordBuffer) {
  CalcRangeSequenceNumbers();
  // The filters keep their bitmaps record by record; the record sets their
  // tokens cached are out of date.
  ResetFilterCaches();
  if (FFiltersInEffect) {
    UpdateRangeAndFiltersForRecord(RecordUpdated, RecordBuffer);
    CalcFilterBitmap();
    UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
  }
}

void TVDBCursor::RefreshRangeAndFilterDelete(Integer RecordDeleted, const Byte* RecordBuffer) {
  CalcRangeSequenceNumbers();
  ResetFilterCaches();
  if (FFiltersInEffect) {
    DeleteRangeAndFiltersForRecord(RecordDeleted);
    CalcFilterBitmap();
    DeleteFilterKey(RecordBuffer);
  }
}

// --- Positioning by record number ---------------------------------------------------------

bool TVDBCursor::SetToRecordNumber(Integer Value) {
  ReadCheckScope check(*this);
  SetToLogicalRecordNumber(Value);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (!IsPhysicalNavigation() && FNoKeyStatistics) {
    // No record numbers on such an index: on the record asked for or not.
    return Value >= 1 && Value <= GetRecordCount() && !FBOF && !FEOF;
  }
  return GetRecordNumber() == Value;
}

void TVDBCursor::SetToLogicalRecordNumber(Integer N) {
  FLevelWalkPages = 0;
  if (IsPhysicalNavigation()) {
    if (GetRecordCount() == 0 || PhysicalRecordsUsed() <= 0) return ResetPosition();
    FBOF = false;
    FEOF = false;
    FSequenceNumber = 0;
    FCurRecordNumber = 0;
    if (N < 1) {
      FBOF = true;
      return;
    }
    if (FAllRecordsInView) {
      if (N <= FFilterBitmap->BitCount()) {
        FCurRecordNumber = N;
      } else {
        FCurRecordNumber = FFilterBitmap->BitCount();
        FEOF = true;
      }
      return;
    }
    Integer number = 0;
    for (Integer i = 0; i < N; ++i) {
      if (!NextInView(number)) {
        FEOF = true;
        return;
      }
      FCurRecordNumber = number;
    }
    return;
  }
  const Integer count = GetRecordCount();
  if (count == 0) return ResetPosition();
  // With filters a record's number is its place in the index, so the ends
  // are those of the view's first and last records, not the count.
  const bool filtered = FFiltersInEffect && !FNoKeyStatistics;
  if (N < 1 || (filtered && (SetToFirstKey(), N < FSequenceNumber - FBeginSequenceNumber + 1))) {
    SetToFirstKey();
    FBOF = true;
    FEOF = false;
    return;
  }
  if ((!filtered && N > count) || (filtered && (SetToLastKey(), FSequenceNumber - FBeginSequenceNumber + 1 < N))) {
    SetToLastKey();
    FBOF = false;
    FEOF = true;
    return;
  }
  if (FilterKeysInEffect() && !FNoKeyStatistics) {
    // The sorted filter keys: the one whose sequence number is N, or the
    // nearest one the search ends on.
    Repeat(*this, [&](bool& Retry) {
      Integer low = 0;
      Integer high = static_cast<Integer>(FFilterKeys.size()) - 1;
      while (low <= high) {
        const Integer middle = (low + high) / 2;
        if (!FindKeyPosition(FFilterKeys[static_cast<std::size_t>(middle)].data(), Retry)) {
          if (!Retry) ResetPosition();
          return false;
        }
        FFilterKeyPos = middle;
        const Integer order = CompareSequenceNumbers(FSequenceNumber, N);
        if (order == 0) break;
        if (order < 0) {
          low = middle + 1;
        } else {
          high = middle - 1;
        }
      }
      return true;
    });
    return;
  }
  if (FNoKeyStatistics || FilterKeysInEffect()) {
    SetToFirstKey();
    if (FBOF && FEOF) return;
    MoveBy(N - 1);
    return;
  }
  const bool positioned = Repeat(*this, [&](bool& Retry) {
    TPageHold page(*this);
    Integer entry = 0;
    Integer sequence = 0;
    bool exact = false;
    if (!DescendToLogical(N, page.Page(), entry, sequence, exact, Retry)) return false;
    bool eof = false;
    if (FFiltersInEffect && !RecordInView(*page.Page(), entry)) {
      bool moved = false;
      if (!StepInView(true, page.Page(), sequence, moved, Retry, entry)) {
        if (Retry) return false;
        if (!StepInView(false, page.Page(), sequence, moved, Retry, entry)) return false;
        eof = true;
      }
    }
    TakePosition(*page.Page(), entry, sequence);
    FBOF = false;
    FEOF = eof;
    return true;
  });
  if (!positioned) ResetPosition();
}

Integer TVDBCursor::CompareSequenceNumbers(Integer First, Integer Second) {
  return First < Second ? -1 : (First > Second ? 1 : 0);
}

bool TVDBCursor::DescendToLogical(Integer N, TVDBPage*& Page, Integer& KeyCounter, Integer& SequenceNumber,
                                  bool& Exact, bool& Retry) {
  // The wanted key's sequence number in the whole index.
  const Int64 target = Int64{N} + FBeginSequenceNumber - 1;
  Exact = false;
  bool found = false;
  const bool descended = Descend(
      [&](const TVDBPage& Current, bool& Equal) {
        Equal = false;
        const Integer entries = Current.NumberOfKeys();
        if (entries == 0) RaiseTableError(IndexPageBuffersCorrupt);
        // SequenceNumber: the keys before this page and 1, as the descent has
        // added them so far.
        if (Current.IsLeafPage()) {
          const Int64 entry = target - SequenceNumber + 1;
          if (entry < 1 || entry > entries) RaiseTableError(IndexPageBuffersCorrupt);
          Equal = true;
          return static_cast<Integer>(entry);
        }
        Int64 s = SequenceNumber;
        for (Integer e = 1; e <= entries; ++e) {
          const Int64 next = s + Current.GetLowerKeyCount(e);
          if (target < next || e == entries) return e;
          s = next;
        }
        return entries;
      },
      Page, KeyCounter, SequenceNumber, found, Retry);
  if (!descended) return false;
  Exact = found && SequenceNumber == target;
  if (!Exact) RaiseTableError(IndexPageBuffersCorrupt);
  return true;
}

}  // namespace vdb::cursor
