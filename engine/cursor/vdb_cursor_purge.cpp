// Purging a record: taking back a record in use that an index build or a
// table alteration could not give every key it needs.
//
// The caller holds the record from the cache and the table (exclusively or
// under its write lock). The record's keys are looked for in every index slot
// of the table, the primary index too, and removed from each slot that holds
// them for this record, its text words with them: all of them, or none (one
// page journal spans the slots). Its BLOB values are emptied (their chains
// stay linked to the freed record for the next one that takes its place),
// the record count drops and the record joins the free-record chain. The
// record's bytes change only once all that is done; the cursor's index slot
// is put back on every path.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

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

  const Integer number = Record->Number();
  if (!IsLiveRecord(Record->Buffer())) return;
  // The record's bytes change in a copy until everything else is done.
  std::vector<Byte> gone(Record->Buffer(), Record->Buffer() + PhysicalRecordSize());
  const bool blobs = BlobFieldCount() > 0;
  struct TBlobBuffers {
    TVDBCursor& Cursor;
    bool Open;
    ~TBlobBuffers() {
      if (Open) Cursor.FreeAllBlobs(false);
    }
  } blobBuffers{*this, blobs};

  std::array<Byte, MaxKeyBufferSize> key{};
  const Byte last = std::min(Table().IndexCount(), MaxSecondaryIndexCount);
  BeginPageJournal();
  try {
    for (Byte index = 0; index <= last; ++index) {
      FIndexPos = index;
      LoadKeyLayout();
      if (GetRootPageNumber() == 0) continue;
      key.fill(0);
      GetKeyValues(gone.data(), key.data());
      if (KeyExistsForRecord(key.data(), number)) DeleteKey(key.data());
    }
    // The memo words are those of the values just emptied: their buffers'
    // old contents.
    if (blobs) DeleteAllBlobs(gone.data());
    DeleteRecordTextWords(gone.data());
    if (blobs) {
      UpdateBlobSignatures(gone.data(), true);
      SaveDirtyBlobs();
      UpdateBlobBlocks(gone.data(), false, true);
    }
  } catch (...) {
    EndPageJournal(false);
    throw;
  }
  EndPageJournal(true);

  std::memcpy(Record->Buffer(), gone.data(), gone.size());
  Record->SetIsDirty(true);
  DecRecordCount();
  FreeRecord(Record);
}

}  // namespace vdb::cursor
