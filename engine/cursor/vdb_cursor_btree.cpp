// Searching and moving in index order: the descent of a B+-tree to a key,
// the steps along the leaf level within the range and the filters, the
// index-order branches of the cursor's moves, and the read-only checks of a
// tree that verification uses.
//
// The cursor's position is a private copy of a leaf page (FCurrentPage) with
// the entry in it (FCurKeyCounter) and the key's sequence number. Pages are
// held from the table manager's cache only while one operation reads them,
// and given back on every path (TPageHold).
//
// Pages come from a file on disk and may be damaged: every page number is
// checked against the pages in use before it is asked for, a descent has at
// most 64 levels and meets no page twice, and a walk along the leaf level
// checks each sibling's kind and back link and crosses at most as many pages
// as the file holds. Such damage raises 8965 from searches and moves, and
// makes the checks (KeyExistsForRecord, VerifyIndexPage) report false.
//
// A page the cache refuses (another process changed the table) makes the
// operation start again. After a bounded number of refusals the operation
// takes the table's read lock, so that writers wait and it can finish.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/vdb_file.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_page_hold.h"

namespace vdb::cursor {

using core::TVDBPage;

// --- Pages ------------------------------------------------------------------------

bool TVDBCursor::GetTreePage(Integer PageNum, TVDBPage*& Page, bool& Retry) {
  Page = nullptr;
  Retry = false;
  // A number beyond the pages in use would append a page to the file.
  if (PageNum < 1 || PageNum > PhysicalPagesUsed()) RaiseTableError(IndexPageBuffersCorrupt);
  if (!GetPage(PageNum, Page) || Page == nullptr) {
    Page = nullptr;
    Retry = true;
    return false;
  }
  return true;
}

const Byte* TVDBCursor::GetCurrentKey() const {
  if (FCurrentPage == nullptr || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys()) {
    return nullptr;
  }
  return FCurrentPage->GetKey(FCurKeyCounter);
}

void TVDBCursor::TakePosition(const TVDBPage& Page, Integer KeyCounter, Integer SequenceNumber) {
  FCurrentPage->Copy(Page);
  FCurKeyCounter = KeyCounter;
  FSequenceNumber = SequenceNumber;
}

bool TVDBCursor::RecordInView(const TVDBPage& Page, Integer KeyCounter) const {
  return !FFiltersInEffect || FFilterBitmap->BitSet(Page.GetRecordNumber(KeyCounter));
}

// --- Searching one page ---------------------------------------------------------------

Integer TVDBCursor::SearchPage(const TVDBPage& Page, const Byte* Key, Word Length, bool SoftLeaf,
                               bool& Equal) const {
  Equal = false;
  const Integer count = Page.NumberOfKeys();
  if (count == 0) RaiseTableError(IndexPageBuffersCorrupt);
  Integer low = 1;
  Integer high = count;
  while (low <= high) {
    const Integer mid = (low + high) / 2;
    const Integer result = CompareKeys(Page.GetKey(mid), Key, Length);
    if (result == 0) {
      Equal = true;
      return mid;
    }
    if (result < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  // high: the last entry below the key; low: the first above it.
  if (Page.IsLeafPage() && SoftLeaf) return std::min(low, count);
  return std::max(high, Integer{1});
}

Integer TVDBCursor::ScanPageInRange(const TVDBPage& Page, const Byte* Key, bool SoftLeaf, bool& Equal) const {
  Equal = false;
  const Integer count = Page.NumberOfKeys();
  if (count == 0) RaiseTableError(IndexPageBuffersCorrupt);
  const bool leaf = Page.IsLeafPage();
  Integer entry = 1;
  while (true) {
    if (CompareKeys(Page.GetKey(entry), FEndBuffer.data(), FKeySize) > 0) {
      if (entry > 1) --entry;
      return entry;
    }
    const Integer result = CompareKeys(Page.GetKey(entry), Key, FKeySize);
    if (result == 0) {
      Equal = true;
      return entry;
    }
    if (result > 0) {
      if ((!leaf || !SoftLeaf) && entry > 1) --entry;
      return entry;
    }
    if (entry == count) return entry;
    ++entry;
  }
}

// --- Descending ------------------------------------------------------------------------

bool TVDBCursor::DescendTree(const Byte* Key, Word Length, bool SoftLeaf, bool ScanRange, TVDBPage*& Page,
                             Integer& KeyCounter, Integer& SequenceNumber, bool& Found, bool& Retry) {
  return Descend(
      [&](const TVDBPage& Current, bool& Equal) {
        return ScanRange ? ScanPageInRange(Current, Key, SoftLeaf, Equal)
                         : SearchPage(Current, Key, Length, SoftLeaf, Equal);
      },
      Page, KeyCounter, SequenceNumber, Found, Retry);
}

bool TVDBCursor::DescendToEdge(bool Last, TVDBPage*& Page, Integer& KeyCounter, Integer& SequenceNumber,
                               bool& Retry) {
  bool found = false;
  return Descend(
      [&](const TVDBPage& Current, bool& Equal) {
        Equal = false;
        if (Current.NumberOfKeys() == 0) RaiseTableError(IndexPageBuffersCorrupt);
        return Last ? Integer{Current.NumberOfKeys()} : Integer{1};
      },
      Page, KeyCounter, SequenceNumber, found, Retry);
}

bool TVDBCursor::Descend(const TEntryChoice& Choose, TVDBPage*& Page, Integer& KeyCounter,
                         Integer& SequenceNumber, bool& Found, bool& Retry) {
  Found = false;
  SequenceNumber = 1;
  KeyCounter = 0;
  if (!GetRootPage(Page, Retry)) return false;
  std::array<Integer, MaxIndexLevels> path{};
  for (Integer level = 0;; ++level) {
    if (level >= MaxIndexLevels) RaiseTableError(IndexPageBuffersCorrupt);
    path[static_cast<std::size_t>(level)] = Page->Number();
    bool equal = false;
    const Integer entry = Choose(*Page, equal);
    SequenceNumber += Page->GetPageKeyCount(entry);
    if (Page->IsLeafPage()) {
      KeyCounter = entry;
      Found = equal;
      return true;
    }
    if (!Page->IsBranchPage()) RaiseTableError(IndexPageBuffersCorrupt);
    const Integer child = Page->GetRecordNumber(entry);
    // A page met twice on the way down closes a cycle.
    for (Integer i = 0; i <= level; ++i) {
      if (path[static_cast<std::size_t>(i)] == child) RaiseTableError(IndexPageBuffersCorrupt);
    }
    TVDBPage* next = nullptr;
    if (!GetTreePage(child, next, Retry)) return false;
    PutPage(Page);
    Page = next;
    // Below the root only inner and leaf pages.
    if (Page->PageType() != core::ptInternalPage && Page->PageType() != core::ptLeafPage) {
      RaiseTableError(IndexPageBuffersCorrupt);
    }
  }
}

// --- Along the leaf level ------------------------------------------------------------

bool TVDBCursor::GetSiblingPage(bool Right, TVDBPage*& Page, bool& Retry, Integer& KeyCounter) {
  Retry = false;
  const Integer sibling = Right ? Page->RightNumber() : Page->LeftNumber();
  if (sibling == 0) return false;
  // A level has no more pages than the file: a longer walk goes round in a
  // circle.
  if (++FLevelWalkPages > PhysicalPagesUsed() + 1) RaiseTableError(IndexPageBuffersCorrupt);
  TVDBPage* next = nullptr;
  if (!GetTreePage(sibling, next, Retry)) return false;
  if (next->NumberOfKeys() == 0) {
    PutPage(next);
    Retry = true;
    return false;
  }
  const Integer back = Right ? next->LeftNumber() : next->RightNumber();
  if (next->PageType() != core::ptLeafPage || back != Page->Number()) {
    PutPage(next);
    RaiseTableError(IndexPageBuffersCorrupt);
  }
  PutPage(Page);
  Page = next;
  KeyCounter = Right ? 1 : Page->NumberOfKeys();
  return true;
}

bool TVDBCursor::GetNextPage(TVDBPage*& Page, bool& Retry, Integer& KeyCounter) {
  return GetSiblingPage(true, Page, Retry, KeyCounter);
}

bool TVDBCursor::GetPriorPage(TVDBPage*& Page, bool& Retry, Integer& KeyCounter) {
  return GetSiblingPage(false, Page, Retry, KeyCounter);
}

bool TVDBCursor::StepNext(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry, Integer& KeyCounter) {
  Retry = false;
  Moved = false;
  if (KeyCounter < Page->NumberOfKeys()) {
    ++KeyCounter;
  } else if (!GetNextPage(Page, Retry, KeyCounter)) {
    return false;
  }
  ++SequenceNumber;
  Moved = true;
  return true;
}

bool TVDBCursor::StepPrior(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                           Integer& KeyCounter) {
  Retry = false;
  Moved = false;
  if (KeyCounter > 1) {
    --KeyCounter;
  } else if (!GetPriorPage(Page, Retry, KeyCounter)) {
    return false;
  }
  --SequenceNumber;
  Moved = true;
  return true;
}

bool TVDBCursor::StepNextInRange(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                 Integer& KeyCounter) {
  if (!StepNext(Page, SequenceNumber, Moved, Retry, KeyCounter)) return false;
  return CompareKeys(Page->GetKey(KeyCounter), FEndBuffer.data(), FKeySize) <= 0;
}

bool TVDBCursor::StepPriorInRange(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                  Integer& KeyCounter) {
  if (!StepPrior(Page, SequenceNumber, Moved, Retry, KeyCounter)) return false;
  return CompareKeys(Page->GetKey(KeyCounter), FBeginBuffer.data(), FKeySize) >= 0;
}

bool TVDBCursor::StepUntilInView(TStepper Step, TVDBPage*& Page, Integer& SequenceNumber, bool& Moved,
                                 bool& Retry, Integer& KeyCounter) {
  do {
    if (!(this->*Step)(Page, SequenceNumber, Moved, Retry, KeyCounter)) return false;
  } while (!RecordInView(*Page, KeyCounter));
  return true;
}

bool TVDBCursor::StepNextFiltered(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                  Integer& KeyCounter) {
  return StepUntilInView(&TVDBCursor::StepNext, Page, SequenceNumber, Moved, Retry, KeyCounter);
}

bool TVDBCursor::StepPriorFiltered(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                   Integer& KeyCounter) {
  return StepUntilInView(&TVDBCursor::StepPrior, Page, SequenceNumber, Moved, Retry, KeyCounter);
}

bool TVDBCursor::StepNextInRangeFiltered(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                         Integer& KeyCounter) {
  return StepUntilInView(&TVDBCursor::StepNextInRange, Page, SequenceNumber, Moved, Retry, KeyCounter);
}

bool TVDBCursor::StepPriorInRangeFiltered(TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                          Integer& KeyCounter) {
  return StepUntilInView(&TVDBCursor::StepPriorInRange, Page, SequenceNumber, Moved, Retry, KeyCounter);
}

bool TVDBCursor::StepInView(bool Forward, TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                            Integer& KeyCounter) {
  if (FRangeInEffect && FFiltersInEffect) {
    return Forward ? StepNextInRangeFiltered(Page, SequenceNumber, Moved, Retry, KeyCounter)
                   : StepPriorInRangeFiltered(Page, SequenceNumber, Moved, Retry, KeyCounter);
  }
  if (FRangeInEffect) {
    return Forward ? StepNextInRange(Page, SequenceNumber, Moved, Retry, KeyCounter)
                   : StepPriorInRange(Page, SequenceNumber, Moved, Retry, KeyCounter);
  }
  if (FFiltersInEffect) {
    return Forward ? StepNextFiltered(Page, SequenceNumber, Moved, Retry, KeyCounter)
                   : StepPriorFiltered(Page, SequenceNumber, Moved, Retry, KeyCounter);
  }
  return Forward ? StepNext(Page, SequenceNumber, Moved, Retry, KeyCounter)
                 : StepPrior(Page, SequenceNumber, Moved, Retry, KeyCounter);
}

bool TVDBCursor::AdjustToRange(TVDBPage*& Page, Integer& SequenceNumber, bool& Retry, Integer& KeyCounter) {
  Retry = false;
  auto belowBegin = [&] { return CompareKeys(Page->GetKey(KeyCounter), FBeginBuffer.data(), FKeySize) < 0; };
  auto aboveEnd = [&] { return CompareKeys(Page->GetKey(KeyCounter), FEndBuffer.data(), FKeySize) > 0; };
  if (belowBegin()) {
    if (!GetNextPage(Page, Retry, KeyCounter)) return false;
    ++SequenceNumber;
    return !belowBegin() && !aboveEnd();
  }
  if (aboveEnd()) {
    if (!GetPriorPage(Page, Retry, KeyCounter)) return false;
    --SequenceNumber;
    return !aboveEnd() && !belowBegin();
  }
  return true;
}

// --- Searching ------------------------------------------------------------------------

bool TVDBCursor::FilterKeysInEffect() const {
  return FFiltersInEffect && FFilterKeyIndexPos == FIndexPos && !FFilterKeys.empty();
}

bool TVDBCursor::FindKey(const Byte* Key, bool SoftSeek, bool KeepBOFEOF) {
  FLevelWalkPages = 0;
  if (GetRecordCount() == 0) {
    ResetPosition();
    return false;
  }
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  bool result = false;
  bool positioned = false;

  if (FilterKeysInEffect()) {
    Integer index = 0;
    result = FindFilterKey(Key, index);
    if (result || SoftSeek) {
      bool eof = false;
      if (!result && index >= static_cast<Integer>(FFilterKeys.size())) {
        index = static_cast<Integer>(FFilterKeys.size()) - 1;
        eof = true;
      }
      FFilterKeyPos = index;
      if (!PositionOnKey(FFilterKeys[static_cast<std::size_t>(index)].data())) return false;
      FBOF = false;
      FEOF = eof;
      positioned = true;
    }
  } else {
    if (FRangeInEffect) {
      if (CompareKeys(Key, FBeginBuffer.data(), FKeySize) < 0) {
        SetToFirstKey();
        return false;
      }
      if (CompareKeys(Key, FEndBuffer.data(), FKeySize) > 0) {
        SetToLastKey();
        return false;
      }
    }
    TRefusals refusals(*this);
    while (true) {
      TPageHold page(*this);
      Integer entry = 0;
      Integer sequence = 0;
      bool found = false;
      bool retry = false;
      if (!DescendTree(Key, FKeySize, SoftSeek, FRangeInEffect, page.Page(), entry, sequence, found, retry)) {
        if (retry) {
          page.Release();
          refusals.Refused();
          continue;
        }
        ResetPosition();
        return false;
      }
      if (found && FFiltersInEffect) found = RecordInView(*page.Page(), entry);
      result = found;
      if (found) {
        TakePosition(*page.Page(), entry, sequence);
        FBOF = false;
        FEOF = false;
        positioned = true;
        break;
      }
      if (!SoftSeek) break;
      bool eof = false;
      if (CompareKeys(page->GetKey(entry), Key, FKeySize) < 0 || !RecordInView(*page.Page(), entry)) {
        bool moved = false;
        if (!StepInView(true, page.Page(), sequence, moved, retry, entry)) {
          if (retry) {
            page.Release();
            refusals.Refused();
            continue;
          }
          if (moved || !RecordInView(*page.Page(), entry)) {
            if (!StepInView(false, page.Page(), sequence, moved, retry, entry)) {
              if (retry) {
                page.Release();
                refusals.Refused();
                continue;
              }
              ResetPosition();
              return false;
            }
          }
          eof = true;
        }
      }
      TakePosition(*page.Page(), entry, sequence);
      FBOF = false;
      FEOF = eof;
      positioned = true;
      break;
    }
  }

  if (KeepBOFEOF && positioned) {
    if (wasBOF) {
      MoveBy(-1);
      if (!FBOF) MoveBy(1);
    } else {
      FBOF = false;
    }
    if (wasEOF) {
      MoveBy(1);
      if (!FEOF) MoveBy(-1);
    } else {
      FEOF = false;
    }
  }
  return result;
}

bool TVDBCursor::PositionOnKey(const Byte* Key) {
  TRefusals refusals(*this);
  while (true) {
    bool retry = false;
    const bool found = FindKeyPosition(Key, retry);
    if (!retry) {
      if (!found) ResetPosition();
      return found;
    }
    refusals.Refused();
  }
}

bool TVDBCursor::FindExactKey(const Byte* Key) {
  const Word length = FKeyUnique ? FKeySize : static_cast<Word>(std::max<Integer>(FKeySize - 4, 0));
  return SearchWithRetries(Key, length, true);
}

bool TVDBCursor::FindKeyPosition(const Byte* Key, bool& Retry) {
  Retry = false;
  if (GetRecordCount() == 0) {
    ResetPosition();
    return false;
  }
  TPageHold page(*this);
  Integer entry = 0;
  Integer sequence = 0;
  bool found = false;
  if (!DescendTree(Key, FKeySize, false, false, page.Page(), entry, sequence, found, Retry)) {
    if (!Retry) ResetPosition();
    return false;
  }
  if (found) {
    TakePosition(*page.Page(), entry, sequence);
    FBOF = false;
    FEOF = false;
  }
  return found;
}

bool TVDBCursor::KeyFound(const Byte* Key) { return SearchWithRetries(Key, FKeySize, false); }

bool TVDBCursor::SearchWithRetries(const Byte* Key, Word Length, bool TakeIt) {
  FLevelWalkPages = 0;
  TRefusals refusals(*this);
  while (true) {
    TPageHold page(*this);
    Integer entry = 0;
    Integer sequence = 0;
    bool found = false;
    bool retry = false;
    if (!DescendTree(Key, Length, false, false, page.Page(), entry, sequence, found, retry)) {
      if (!retry) return false;
      page.Release();
      refusals.Refused();
      continue;
    }
    if (found && TakeIt) {
      TakePosition(*page.Page(), entry, sequence);
      FBOF = false;
      FEOF = false;
    }
    return found;
  }
}

// --- Moving ---------------------------------------------------------------------------

void TVDBCursor::IndexSetToFirstKey() { SetToEdgeOfView(false); }

void TVDBCursor::IndexSetToLastKey() { SetToEdgeOfView(true); }

void TVDBCursor::SetToEdgeOfView(bool Last) {
  FLevelWalkPages = 0;
  if (!FilterKeysInEffect()) {
    SetToEdgeKey(Last);
    return;
  }
  // With sorted filter keys the view starts at the first key and ends at
  // the last one.
  TRefusals refusals(*this);
  while (true) {
    bool retry = false;
    const bool found = FindKeyPosition((Last ? FFilterKeys.back() : FFilterKeys.front()).data(), retry);
    if (retry) {
      refusals.Refused();
      continue;
    }
    if (!found) {
      ResetPosition();
      return;
    }
    FFilterKeyPos = Last ? static_cast<Integer>(FFilterKeys.size()) - 1 : 0;
    return;
  }
}

void TVDBCursor::SetToEdgeKey(bool Last) {
  if (GetRecordCount() == 0 || GetRootPageNumber() == 0) {
    ResetPosition();
    return;
  }
  TRefusals refusals(*this);
  while (true) {
    TPageHold page(*this);
    Integer entry = 0;
    Integer sequence = 0;
    bool retry = false;
    bool ok = false;
    if (FRangeInEffect) {
      bool found = false;
      const Byte* key = Last ? FEndBuffer.data() : FBeginBuffer.data();
      ok = DescendTree(key, FKeySize, !Last, false, page.Page(), entry, sequence, found, retry) &&
           AdjustToRange(page.Page(), sequence, retry, entry);
    } else {
      ok = DescendToEdge(Last, page.Page(), entry, sequence, retry);
    }
    bool moved = false;
    if (ok && FFiltersInEffect && !RecordInView(*page.Page(), entry)) {
      ok = StepInView(!Last, page.Page(), sequence, moved, retry, entry);
    }
    if (!ok) {
      if (retry) {
        page.Release();
        refusals.Refused();
        continue;
      }
      ResetPosition();
      return;
    }
    TakePosition(*page.Page(), entry, sequence);
    FBOF = false;
    FEOF = false;
    return;
  }
}

void TVDBCursor::IndexMoveBy(Integer Count) {
  if (Count == 0) return;
  FLevelWalkPages = 0;
  if (FilterKeysInEffect()) {
    const Integer last = static_cast<Integer>(FFilterKeys.size()) - 1;
    Int64 target = Int64{FFilterKeyPos} + Count;
    bool bof = false;
    bool eof = false;
    if (target < 0) {
      target = 0;
      bof = true;
    } else if (target > last) {
      target = last;
      eof = true;
    }
    if (!PositionOnKey(FFilterKeys[static_cast<std::size_t>(target)].data())) return;
    FBOF = bof;
    FEOF = eof;
    FFilterKeyPos = static_cast<Integer>(target);
    return;
  }
  if (GetRecordCount() == 0) {
    ResetPosition();
    return;
  }
  const bool forward = Count > 0;
  const Int64 steps = Count > 0 ? Int64{Count} : -Int64{Count};
  TRefusals refusals(*this);
  while (true) {
    TPageHold page(*this);
    bool retry = false;
    // A fresh copy of the current page: another cursor may have changed it.
    const Integer number = FCurrentPage->Number();
    bool usable = number >= 1 && number <= PhysicalPagesUsed() && GetTreePage(number, page.Page(), retry) &&
                  page->IsLeafPage() && page->NumberOfKeys() > 0;
    if (!usable) {
      page.Release();
      refusals.Refused();
      RepositionOnCurrentKey();
      if (FBOF && FEOF) return;
      continue;
    }
    Integer entry = std::clamp(FCurKeyCounter, Integer{1}, Integer{page->NumberOfKeys()});
    Integer sequence = FSequenceNumber;
    bool bof = FBOF;
    bool eof = FEOF;
    bool restart = false;
    for (Int64 i = 0; i < steps; ++i) {
      bool moved = false;
      if (StepInView(forward, page.Page(), sequence, moved, retry, entry)) {
        bof = false;
        eof = false;
        continue;
      }
      if (retry) {
        restart = true;
        break;
      }
      if (moved || !RecordInView(*page.Page(), entry)) {
        if (!StepInView(!forward, page.Page(), sequence, moved, retry, entry)) {
          if (retry) {
            restart = true;
            break;
          }
          ResetPosition();
          return;
        }
      }
      if (forward) {
        eof = true;
      } else {
        bof = true;
      }
      break;
    }
    if (restart) {
      page.Release();
      refusals.Refused();
      RepositionOnCurrentKey();
      if (FBOF && FEOF) return;
      continue;
    }
    TakePosition(*page.Page(), entry, sequence);
    FBOF = bof;
    FEOF = eof;
    return;
  }
}

void TVDBCursor::RepositionOnCurrentKey() {
  if (GetRecordCount() == 0) {
    ResetPosition();
    return;
  }
  std::array<Byte, MaxKeyBufferSize> key{};
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  FindKey(key.data(), true, true);
}

bool TVDBCursor::RepositionOnAddedKey(const TAddedKey& Added, Integer RecordNumber) {
  if (Added.PageNumber == 0 || IsPhysicalNavigation() || FRangeInEffect || FFiltersInEffect ||
      GetRecordCount() == 0) {
    return false;
  }
  std::array<Byte, MaxKeyBufferSize> key{};
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  {
    TPageHold page(*this);
    bool retry = false;
    if (Added.PageNumber > PhysicalPagesUsed() || !GetTreePage(Added.PageNumber, page.Page(), retry)) return false;
    if (!page->IsLeafPage() || Added.KeyCounter < 1 || Added.KeyCounter > page->NumberOfKeys() ||
        page->GetRecordNumber(Added.KeyCounter) != RecordNumber ||
        std::memcmp(page->GetKey(Added.KeyCounter), key.data(), FKeySize) != 0) {
      return false;
    }
    // As FindKey finds the one entry of the key.
    FLevelWalkPages = 0;
    TakePosition(*page.Page(), Added.KeyCounter, Added.SequenceNumber);
    FBOF = false;
    FEOF = false;
  }
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
  return true;
}

// --- Read-ahead -------------------------------------------------------------------------

Integer TVDBCursor::CountConsecutiveRecords(const TVDBPage& Page, Integer Count, Integer EntryNumber,
                                            Byte Direction) const {
  const Integer entries = Page.NumberOfKeys();
  if (Count < 1 || EntryNumber < 1 || EntryNumber > entries) return 1;
  const Integer first = Page.GetRecordNumber(EntryNumber);
  const Integer step = Direction == DirectionBackward ? -1 : 1;
  Integer result = 1;
  for (Integer entry = EntryNumber + step; result < Count && entry >= 1 && entry <= entries; entry += step) {
    if (Int64{Page.GetRecordNumber(entry)} != Int64{first} + Int64{step} * result) break;
    ++result;
  }
  return result;
}

Integer TVDBCursor::CalcBlobBlocksLeft(Integer TotalSize, Integer Position) {
  if (TotalSize <= 0 || Position >= TotalSize) return 1;
  const Int64 blockSize = std::max<Integer>(BlobBlockBufferSize(), 1);
  const Int64 left = Int64{TotalSize} - Position;
  return static_cast<Integer>((left + blockSize - 1) / blockSize);
}

// --- Checks ------------------------------------------------------------------------------

bool TVDBCursor::KeyExistsForRecord(const Byte* Key, Integer RecordNumber) {
  TRefusals refusals(*this);
  while (true) {
    TPageHold page(*this);
    bool retry = false;
    {
      if (!GetRootPage(page.Page(), retry)) {
        if (!retry) return false;
        page.Release();
        refusals.Refused();
        continue;
      }
      std::array<Integer, MaxIndexLevels> path{};
      for (Integer level = 0;; ++level) {
        if (level >= MaxIndexLevels) return false;
        path[static_cast<std::size_t>(level)] = page->Number();
        bool equal = false;
        const Integer entry = SearchPage(*page.Page(), Key, FKeySize, false, equal);
        if (page->IsLeafPage()) return equal && page->GetRecordNumber(entry) == RecordNumber;
        if (!page->IsBranchPage()) return false;
        const Integer child = page->GetRecordNumber(entry);
        for (Integer i = 0; i <= level; ++i) {
          if (path[static_cast<std::size_t>(i)] == child) return false;
        }
        if (child < 1 || child > PhysicalPagesUsed()) return false;
        std::array<Byte, MaxKeyBufferSize> entryKey{};
        std::memcpy(entryKey.data(), page->GetKey(entry), FKeySize);
        TVDBPage* next = nullptr;
        if (!GetTreePage(child, next, retry)) break;
        PutPage(page.Page());
        page.Page() = next;
        if (page->NumberOfKeys() == 0) return false;
        if (std::memcmp(entryKey.data(), page->GetKey(1), FKeySize) != 0) return false;
      }
    }
    page.Release();
    refusals.Refused();
  }
}

namespace {

// Leaf pages a tree check reads with one read into the cache, at most.
constexpr std::size_t LeafReadAhead = 8;
// Bytes of pages a tree check reads straight from the file with one read,
// at most.
constexpr Int64 FileRunBytes = Int64{1} << 20;

}  // namespace

// The pages a tree check reads straight from the index file: a run of
// consecutive pages with one read, or a page on its own, each decoded when
// the check comes to it into the check's own page (a page met twice is
// decoded from the bytes as read).
class TVDBCursor::TFilePages {
 public:
  explicit TFilePages(TVDBCursor& Cursor)
      : FTable(Cursor.Table()),
        FPageSize(FTable.IndexFile()->IOBlockSize()),
        FPagesUsed(Cursor.PhysicalPagesUsed()),
        FPage(FTable.CreatePage(Cursor.FIndexPos)) {}
  TFilePages(const TFilePages&) = delete;
  TFilePages& operator=(const TFilePages&) = delete;

  // Pages of one read at most.
  Integer RunPages() const {
    return static_cast<Integer>(std::max<Int64>(FileRunBytes / std::max(FPageSize, 1), 1));
  }
  // Reads pages First to First + Count - 1 (those the file holds): the run
  // holds the whole pages read, none when the read fails.
  void Read(Integer First, Integer Count) {
    FCount = 0;
    Count = static_cast<Integer>(std::min<Int64>(Count, Int64{FPagesUsed} - First + 1));
    if (First < 1 || Count < 1 || FPageSize <= 0) return;
    core::TVDBIndexFile& file = *FTable.IndexFile();
    FBytes.resize(static_cast<std::size_t>(Count) * static_cast<std::size_t>(FPageSize));
    Integer n = 0;
    try {
      const Int64 position = file.HeaderSize() + Int64{First - 1} * FPageSize;
      core::TVDBEngineFileGuard guard(file);
      if (file.Seek(position, core::soFromBeginning) != position) return;
      n = file.Read(FBytes.data(), static_cast<Integer>(FBytes.size()), true);
    } catch (const std::exception&) {
      return;
    }
    FFirst = First;
    FCount = n / FPageSize;
  }
  // Page Number decoded from the run, or read on its own when the run does
  // not hold it (raising as the cache does for bytes that hold no page); nil
  // when it cannot be read.
  const TVDBPage* Find(Integer Number) {
    if (!Holds(Number)) Read(Number, 1);
    if (!Holds(Number)) return nullptr;
    Byte* slot =
        FBytes.data() + static_cast<std::size_t>(Number - FFirst) * static_cast<std::size_t>(FPageSize);
    // Deciphering works in place: the run's bytes stay as read.
    if (FTable.Encrypted()) {
      FSlot.assign(slot, slot + FPageSize);
      slot = FSlot.data();
    }
    FPage->SetNumber(Number);
    FPage->Read(slot);
    return FPage.get();
  }

 private:
  bool Holds(Integer Number) const { return FCount > 0 && Number >= FFirst && Number < FFirst + FCount; }

  core::TVDBTableManager& FTable;
  Integer FPageSize;
  Integer FPagesUsed;
  std::unique_ptr<TVDBPage> FPage;
  std::vector<Byte> FBytes;
  std::vector<Byte> FSlot;
  Integer FFirst = 0;
  Integer FCount = 0;
};

bool TVDBCursor::VerifyIndexPage(Integer PageNumber, const Byte* FirstKey, Integer ExpectedCount) {
  return VerifyIndexPage(PageNumber, FirstKey, ExpectedCount, TIndexPageVisitor{});
}

bool TVDBCursor::VerifyIndexPage(Integer PageNumber, const Byte* FirstKey, Integer ExpectedCount,
                                 const TIndexPageVisitor& Visit, bool FromFile) {
  std::vector<Integer> path;
  std::vector<TLeafLinks> leaves;
  std::optional<TFilePages> filePages;
  if (FromFile) filePages.emplace(*this);
  if (!VerifyIndexSubtree(PageNumber, FirstKey, ExpectedCount, path, leaves, Visit ? &Visit : nullptr,
                          filePages ? &*filePages : nullptr)) {
    return false;
  }
  // Every level by its links: each page leads to the next one of its level
  // in key order and back; from the root no level has pages beyond its
  // ends. The pages were met left to right, so each level is in key order.
  std::vector<std::vector<TLeafLinks>> levels;
  for (const TLeafLinks& links : leaves) {
    if (links.Level >= levels.size()) levels.resize(links.Level + 1);
    levels[links.Level].push_back(links);
  }
  for (const std::vector<TLeafLinks>& level : levels) {
    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
      if (level[i].Right != level[i + 1].Number || level[i + 1].Left != level[i].Number) return false;
    }
    if (!level.empty() && PageNumber == GetRootPageNumber() &&
        (level.front().Left != 0 || level.back().Right != 0)) {
      return false;
    }
  }
  // Without key statistics the branch entries carry no counts: the keys of
  // the leaf pages are counted instead.
  if (ExpectedCount >= 0 && FNoKeyStatistics) {
    Int64 keys = 0;
    for (const TLeafLinks& links : leaves) {
      TPageHold page(*this);
      bool retry = false;
      if (!GetTreePage(links.Number, page.Page(), retry)) return false;
      if (page->IsLeafPage()) keys += page->NumberOfKeys();
    }
    if (keys != ExpectedCount) return false;
  }
  return true;
}

bool TVDBCursor::VerifyIndexSubtree(Integer PageNumber, const Byte* FirstKey, Integer ExpectedCount,
                                    std::vector<Integer>& Path, std::vector<TLeafLinks>& Leaves,
                                    const TIndexPageVisitor* Visit, TFilePages* FromFile) {
  if (Path.size() >= MaxIndexLevels) return false;
  if (PageNumber < 1 || PageNumber > PhysicalPagesUsed()) return false;
  if (std::find(Path.begin(), Path.end(), PageNumber) != Path.end()) return false;
  TPageHold held(*this);
  const TVDBPage* page = FromFile != nullptr ? FromFile->Find(PageNumber) : nullptr;
  if (page == nullptr) {
    bool retry = false;
    if (!GetTreePage(PageNumber, held.Page(), retry)) return false;
    page = held.Page();
  }
  const Integer count = page->NumberOfKeys();
  if (count == 0) return false;
  if (FirstKey != nullptr && std::memcmp(FirstKey, page->GetKey(1), FKeySize) != 0) return false;
  for (Integer k = 2; k <= count; ++k) {
    if (CompareKeys(page->GetKey(k - 1), page->GetKey(k), FKeySize) >= 0) return false;
  }
  Integer total = 0;
  if (page->IsLeafPage()) {
    const Integer records = PhysicalRecordsUsed();
    for (Integer k = 1; k <= count; ++k) {
      const Integer record = page->GetRecordNumber(k);
      if (record < 1 || record > records) return false;
    }
    Leaves.push_back({page->Number(), page->LeftNumber(), page->RightNumber(), Path.size()});
    if (Visit != nullptr) (*Visit)(*page, Path.size());
    total = count;
  } else if (page->IsBranchPage()) {
    Leaves.push_back({page->Number(), page->LeftNumber(), page->RightNumber(), Path.size()});
    if (Visit != nullptr) (*Visit)(*page, Path.size());
    Path.push_back(PageNumber);
    // The entries are copied out first: the page goes back to the cache
    // (or the check's own page is decoded anew) before the children are
    // read.
    const bool statistics = !page->NoKeyStatistics();
    std::vector<std::vector<Byte>> keys;
    std::vector<Integer> children;
    std::vector<Integer> counts;
    for (Integer k = 1; k <= count; ++k) {
      keys.emplace_back(page->GetKey(k), page->GetKey(k) + FKeySize);
      children.push_back(page->GetRecordNumber(k));
      counts.push_back(page->GetLowerKeyCount(k));
    }
    page = nullptr;
    held.Release();
    // Children that are leaves stored one after the other are read a few
    // at a time (a failed read leaves each to be read on its own); a check
    // that reads the file reads them in larger runs, from the first child
    // on.
    const std::size_t most =
        FromFile != nullptr ? static_cast<std::size_t>(FromFile->RunPages()) : LeafReadAhead;
    bool leafChildren = false;
    std::size_t readUntil = FromFile != nullptr ? 0 : 1;
    for (std::size_t k = 0; k < children.size(); ++k) {
      if ((leafChildren || k == 0) && k >= readUntil) {
        std::size_t run = 1;
        while (run < most && k + run < children.size() &&
               Int64{children[k + run]} == Int64{children[k]} + static_cast<Int64>(run)) {
          ++run;
        }
        readUntil = k + run;
        if (run > 1 && FromFile != nullptr) {
          FromFile->Read(children[k], static_cast<Integer>(run));
        } else if (run > 1) {
          try {
            Table().ReadAheadPages(FIndexPos, children[k], static_cast<Integer>(run));
          } catch (const std::exception&) {
          }
        }
      }
      const std::size_t met = Leaves.size();
      if (!VerifyIndexSubtree(children[k], keys[k].data(), statistics ? counts[k] : -1, Path, Leaves, Visit,
                              FromFile)) {
        return false;
      }
      // A child that added only itself is a leaf.
      if (k == 0) leafChildren = Leaves.size() == met + 1;
      total += counts[k];
    }
    Path.pop_back();
    if (!statistics) return true;
  } else {
    return false;
  }
  return ExpectedCount < 0 || total == ExpectedCount;
}

}  // namespace vdb::cursor
