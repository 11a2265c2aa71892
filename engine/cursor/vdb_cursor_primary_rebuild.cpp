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

namespace vdb::cursor {

namespace {

// Requests of one record before a refusal counts as a failure.
constexpr Integer RecordRequests = 4;

}  // namespace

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
  const Byte slot = FIndexPos;
  const bool filtersInEffect = FFiltersInEffect;
  struct Restore {
    TVDBCursor& Cursor;
    Byte Slot;
    bool FiltersInEffect;
    ~Restore() {
      Cursor.InternalSetIndexPos(Slot);
      Cursor.FFiltersInEffect = FiltersInEffect;
    }
  } restore{*this, slot, filtersInEffect};
  SetTotalRecordCount(0);
  std::array<Byte, MaxKeyBufferSize> key{};
  const Integer used = PhysicalRecordsUsed();
  for (Integer number = 1; number <= used; ++number) {
    InternalSetIndexPos(core::NoIndexPos);
    core::TVDBRecord* record = nullptr;
    bool got = false;
    for (Integer i = 0; i < RecordRequests && !got; ++i)
      got = FetchRecord(number, true, DirectionForward, record, false);
    if (!got || record == nullptr) RaiseTableError(8965);
    struct Give {
      TVDBCursor& Cursor;
      core::TVDBRecord* Record;
      ~Give() { Cursor.ReleaseRecord(Record); }
    } give{*this, record};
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
