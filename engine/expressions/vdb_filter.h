// Filters: the set of records that pass one condition of a cursor's view.
//
// A filter is either an expression filter (a prepared expression tree) or a
// callback filter (a method that judges a record buffer).
#pragma once

#include <functional>

#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"

namespace vdb::expressions {

using core::Byte;
using core::Integer;

// A callback filter's judgement of one record: true keeps it. Cursor is the
// cursor the filter belongs to; RecordBuffer holds RecordSize bytes of the
// record numbered RecordNum.
using TVDBFilterEvent =
    std::function<bool(core::TVDBBaseObject* Cursor, Integer RecordSize, const Byte* RecordBuffer, Integer RecordNum)>;

}  // namespace vdb::expressions
