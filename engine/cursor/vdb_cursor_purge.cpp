// Purging a record: taking back a record in use that an index build or a
// table alteration could not give every key it needs.
//
// The caller holds the record from the cache and the table (exclusively or
// under its write lock). The record's keys are looked for in every index slot
// of the table, the primary index too, and removed from each slot that holds
// them for this record; all of them are removed, or none (one page journal
// spans the slots). Then the record count drops, its text words and BLOB
// values go, and the record joins the free-record chain. The cursor's index
// slot is put back on every path.
#include <algorithm>
#include <array>

#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Words of the record in the table's text index. The full-text index is not
// kept yet: no record has words in it.
void RemoveTextIndexWords(TVDBCursor& /*Cursor*/, const Byte* /*RecordBuffer*/) {}

}  // namespace

void TVDBCursor::PurgeRecord(TVDBRecord* Record) {
  const Byte slot = FIndexPos;
  const bool filtersInEffect = FFiltersInEffect;
  struct TRestore {
    TVDBCursor& Cursor;
    Byte Slot;
    bool FiltersInEffect;
    ~TRestore() {
      Cursor.FIndexPos = Slot;
      Cursor.LoadKeyLayout();
      Cursor.FFiltersInEffect = FiltersInEffect;
    }
  } restore{*this, slot, filtersInEffect};

  Byte* buffer = Record->Buffer();
  const Integer number = Record->Number();
  if (GetRecordStatus(buffer) == RecordFree) return;

  std::array<Byte, MaxKeyBufferSize> key{};
  const Byte last = std::min(Table().IndexCount(), MaxSecondaryIndexCount);
  BeginPageJournal();
  try {
    for (Byte index = 0; index <= last; ++index) {
      FIndexPos = index;
      LoadKeyLayout();
      if (GetRootPageNumber() == 0) continue;
      key.fill(0);
      GetKeyValues(buffer, key.data());
      if (KeyExistsForRecord(key.data(), number)) DeleteKey(key.data());
    }
  } catch (...) {
    EndPageJournal(false);
    throw;
  }
  EndPageJournal(true);

  DecRecordCount();
  if (BlobFieldCount() > 0) {
    DeleteAllBlobs(buffer);
    RemoveTextIndexWords(*this, buffer);
    UpdateBlobSignatures(buffer, true);
    SaveDirtyBlobs();
    UpdateBlobBlocks(buffer, false, true);
    FreeAllBlobs(false);
  } else {
    RemoveTextIndexWords(*this, buffer);
  }
  FreeRecord(Record);
}

}  // namespace vdb::cursor
