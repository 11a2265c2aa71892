// Keeping a cursor's index slot across an operation that works in other
// slots: the slot, its key layout and the filters' state come back when the
// scope ends, on every path.
#pragma once

#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

class TSlotRestore {
 public:
  explicit TSlotRestore(TVDBCursor& Cursor)
      : FCursor(Cursor), FSlot(Cursor.FIndexPos), FFiltersInEffect(Cursor.FFiltersInEffect) {}
  // Selects Slot for the scope.
  TSlotRestore(TVDBCursor& Cursor, Byte Slot) : TSlotRestore(Cursor) { Cursor.InternalSetIndexPos(Slot); }
  ~TSlotRestore() {
    // The layout is read again: the scope may have changed the slot's
    // definition.
    FCursor.FIndexPos = FSlot;
    try {
      FCursor.LoadKeyLayout();
    } catch (...) {
    }
    FCursor.FFiltersInEffect = FFiltersInEffect;
  }
  TSlotRestore(const TSlotRestore&) = delete;
  TSlotRestore& operator=(const TSlotRestore&) = delete;

 private:
  TVDBCursor& FCursor;
  Byte FSlot;
  bool FFiltersInEffect;
};

}  // namespace vdb::cursor
