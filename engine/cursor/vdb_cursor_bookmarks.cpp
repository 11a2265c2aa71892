// Bookmarks of the cursor: a byte string that identifies the current record
// in the current order, and positioning on one again.
//
// In physical order a bookmark is the 4-byte physical record number; in
// index order it is the current key exactly as the current index page holds
// it (KeySize bytes, zeros without a current key). Bookmarks of one cursor
// compare only while its index stays the same.
#include <array>
#include <cstring>

#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

void TVDBCursor::GetBookmark(Byte* BookmarkBuffer) const {
  if (IsPhysicalNavigation()) {
    std::memcpy(BookmarkBuffer, &FCurRecordNumber, 4);
    return;
  }
  const Byte* key = GetCurrentKey();
  if (key == nullptr)
    std::memset(BookmarkBuffer, 0, FKeySize);
  else
    std::memcpy(BookmarkBuffer, key, FKeySize);
}

void TVDBCursor::ClearBookmark(Byte* BookmarkBuffer) const { std::memset(BookmarkBuffer, 0, GetBookmarkSize()); }

Integer TVDBCursor::CompareBookmarks(const Byte* FirstBuffer, const Byte* SecondBuffer) const {
  if (!IsPhysicalNavigation()) return CompareKeys(FirstBuffer, SecondBuffer, FKeySize);
  Integer first = 0;
  Integer second = 0;
  std::memcpy(&first, FirstBuffer, 4);
  std::memcpy(&second, SecondBuffer, 4);
  return first < second ? -1 : (first > second ? 1 : 0);
}

bool TVDBCursor::SetToBookmark(const Byte* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) {
  ReadCheckScope check(*this, !SuppressChangeDetection);
  // The bookmark may point into the caller's copy of a key buffer of this
  // cursor: keep a copy of its own while the position changes.
  std::array<Byte, MaxKeyBufferSize> wanted{};
  const Word size = GetBookmarkSize();
  std::memcpy(wanted.data(), BookmarkBuffer, size);
  if (IsPhysicalNavigation()) {
    Integer number = 0;
    std::memcpy(&number, wanted.data(), 4);
    if (number < 1) {
      ResetPosition();
    } else {
      SetToPhysicalRecord(number);
    }
    // A record deleted since the bookmark was taken, and not yet out of the
    // view, leaves the cursor on the next record in use.
    RefreshCurrentRecord(DirectionForward);
    while (!FEOF && FCurrentRecord->Number() != 0 && GetRecordStatus(FCurrentRecord->Buffer()) != RecordInUse) {
      MoveBy(1);
      RefreshCurrentRecord(DirectionForward);
    }
  } else {
    // The nearest position is taken in either case; with NearSet a
    // beginning or end state the cursor had stays.
    FindKey(wanted.data(), true, NearSet);
  }
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (NearSet) return true;
  if (FBOF || FEOF || FCurrentRecord->Number() == 0 || GetRecordStatus(FCurrentRecord->Buffer()) != RecordInUse)
    return false;
  std::array<Byte, MaxKeyBufferSize> reached{};
  GetBookmark(reached.data());
  return CompareBookmarks(reached.data(), wanted.data()) == 0;
}

}  // namespace vdb::cursor
