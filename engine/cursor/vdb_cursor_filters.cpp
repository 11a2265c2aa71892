// The cursor's filters: the filter list, the view they make with the range,
// the record loops that build a filter's record set, and the bookkeeping
// record writing calls.
#include <stdexcept>

#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using expressions::TVDBExprOperator;
using expressions::TVDBExprToken;

namespace {
[[noreturn]] void NotYet() { throw std::logic_error("filter record loop not available"); }
}  // namespace

void TVDBCursor::EvaluateBitmapRecords(core::TVDBSparseBitmap&, TVDBExprToken*, const expressions::TVDBFilterEvent*,
                                       TVDBExprOperator) {
  NotYet();
}
void TVDBCursor::ClearDeletedRecordBits(core::TVDBSparseBitmap&) { NotYet(); }
bool TVDBCursor::TestBitmapRecord(const Byte*, Integer, const expressions::TVDBFilterEvent*, TVDBExprToken*,
                                  core::TVDBSparseBitmap&) {
  NotYet();
}

}  // namespace vdb::cursor
