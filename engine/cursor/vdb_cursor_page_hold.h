// Holding index pages while one cursor operation reads them, and counting
// the pages the cache refuses meanwhile: shared by the cursor's searches,
// moves and range computations.
//
// A held page goes back to the cache when its holder ends, on every path.
// Refusals mean that another process changed the table; after a bounded
// number of them the operation takes the table's read lock (writers wait),
// and refusals beyond that come from a damaged tree.
#pragma once

#include "engine/core/vdb_index_page.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

// Index page buffers corrupt: a damaged tree.
inline constexpr Word IndexPageBuffersCorrupt = 8965;

// Refusals before the read lock is taken, and in all (the tree cannot be
// read consistently even under the read lock: it is damaged).
inline constexpr Integer RefusalsBeforeReadLock = 8;
inline constexpr Integer MostRefusals = 2 * RefusalsBeforeReadLock;

// A page held from the cache, given back when the holder ends.
class TPageHold {
 public:
  explicit TPageHold(TVDBCursor& Cursor) : FCursor(Cursor) {}
  ~TPageHold() { Release(); }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;

  core::TVDBPage*& Page() { return FPage; }
  core::TVDBPage* operator->() const { return FPage; }
  void Release() {
    if (FPage != nullptr) FCursor.PutPage(FPage);
    FPage = nullptr;
  }

 private:
  TVDBCursor& FCursor;
  core::TVDBPage* FPage = nullptr;
};

// Counts the refused pages of one operation. From the bound on, the table's
// read lock is held (writers wait, so nothing refuses a page any more); like
// the read lock a cache miss takes, it lasts until the caller's read check
// ends. Refusals beyond that come from the tree itself: it is damaged.
class TRefusals {
 public:
  explicit TRefusals(TVDBCursor& Cursor) : FCursor(Cursor) {}

  void Refused() {
    ++FCount;
    if (FCount >= MostRefusals) FCursor.RaiseTableError(IndexPageBuffersCorrupt);
    if (FCount == RefusalsBeforeReadLock) FCursor.ReadLockTableNoRefresh();
  }

 private:
  TVDBCursor& FCursor;
  Integer FCount = 0;
};

}  // namespace vdb::cursor
