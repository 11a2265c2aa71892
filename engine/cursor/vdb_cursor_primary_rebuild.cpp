// Rebuilding the primary index from the records: used when a table is opened
// whose index file was missing and has been created anew, and when a primary
// index gives way to the automatic one.
//
// The records are read in physical order; free records are skipped, the
// others counted and their primary keys added one by one. The caller's
// index slot is restored on every path.
#include <array>

#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_record_hold.h"
#include "engine/cursor/vdb_cursor_slot_restore.h"

namespace vdb::cursor {

void TVDBCursor::RebuildPrimaryIndex() {
  WriteLockTable();
  struct Unlock {
    TVDBCursor& Cursor;
    bool Flushed = false;
    ~Unlock() {
      try {
        if (!Flushed) Cursor.FlushBuffers(false, false, false, true, false);
      } catch (...) {
      }
      try {
        Cursor.WriteUnlockTable();
      } catch (...) {
      }
    }
  } unlock{*this};
  RebuildPrimaryIndexKeys();
  unlock.Flushed = true;
  FlushBuffers(false, false, false, true, false);
  // The definitions are written again with the next flush.
  const core::TVDBIndexDefinition* definition = Table().GetIndexDefinition(core::PrimaryIndexPos);
  if (definition != nullptr) Table().IndexFile()->UpdateIndexDefinition(core::PrimaryIndexPos, *definition);
}

void TVDBCursor::RebuildPrimaryIndexKeys() {
  TSlotRestore restore(*this);
  SetTotalRecordCount(0);
  std::array<Byte, MaxKeyBufferSize> key{};
  const Integer used = PhysicalRecordsUsed();
  for (Integer number = 1; number <= used; ++number) {
    InternalSetIndexPos(core::NoIndexPos);
    TRecordHold hold(*this, number);
    core::TVDBRecord* record = hold.Get();
    // A damaged status keeps its key, as the table's other indexes hold it:
    // the rebuild runs inside an open or a drop, which cannot stop half-way
    // without leaving the index short of records.
    const core::TVDBRecordState state = core::RecordStateOf(GetRecordStatus(record->Buffer()), FCachedUpdates);
    if (state == core::TVDBRecordState::Free) continue;
    IncRecordCount();
    InternalSetIndexPos(core::PrimaryIndexPos);
    key.fill(0);
    GetKeyValues(record->Buffer(), key.data());
    AddKey(key.data(), number);
  }
}

}  // namespace vdb::cursor
