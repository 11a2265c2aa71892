// Holding a record of the table's data file while one cursor operation
// reads it: shared by the maintenance operations (repair, optimise, alter,
// the index builds and the primary-key rebuild).
//
// A held record goes back to the cache when its holder ends, on every path.
#pragma once

#include "engine/core/vdb_data_file.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

// Data record buffers corrupt: the cache keeps refusing a record of the
// data file.
inline constexpr Word RecordBuffersCorrupt = 8962;

// Requests of one record before the cache's refusal counts as a damage.
inline constexpr Integer RecordRequests = 4;

// A record held from the table manager, given back when the holder ends.
class TRecordHold {
 public:
  // ReadAhead: the following records come with it (a walk in physical
  // order). Required: a record that cannot be had raises 8962; otherwise
  // the hold is empty (Get() nil).
  TRecordHold(TVDBCursor& Cursor, Integer Number, bool ReadAhead = true, bool Required = true) : FCursor(Cursor) {
    for (Integer i = 0; i < RecordRequests && FRecord == nullptr; ++i) {
      if (!FCursor.FetchRecord(Number, ReadAhead, ReadAhead ? DirectionForward : DirectionNone, FRecord, false))
        FRecord = nullptr;
    }
    if (FRecord == nullptr && Required) FCursor.RaiseTableError(RecordBuffersCorrupt);
  }
  ~TRecordHold() { FCursor.ReleaseRecord(FRecord); }
  TRecordHold(const TRecordHold&) = delete;
  TRecordHold& operator=(const TRecordHold&) = delete;

  core::TVDBRecord& operator*() const { return *FRecord; }
  core::TVDBRecord* operator->() const { return FRecord; }
  core::TVDBRecord* Get() const { return FRecord; }

 private:
  TVDBCursor& FCursor;
  core::TVDBRecord* FRecord = nullptr;
};

}  // namespace vdb::cursor
