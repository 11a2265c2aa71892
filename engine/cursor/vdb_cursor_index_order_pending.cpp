// Stand-ins for the moves in index order until the B+-tree search and
// navigation land (vdb_cursor_btree.cpp replaces this file): an index order
// shows no record yet, so a cursor there stands reset.
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

void TVDBCursor::IndexSetToFirstKey() { ResetPosition(); }
void TVDBCursor::IndexSetToLastKey() { ResetPosition(); }
void TVDBCursor::IndexMoveBy(Integer /*Count*/) { ResetPosition(); }
void TVDBCursor::RepositionOnCurrentKey() { ResetPosition(); }
Integer TVDBCursor::CountConsecutiveRecords(const core::TVDBPage& /*Page*/, Integer /*Count*/,
                                            Integer /*EntryNumber*/, Byte /*Direction*/) const {
  return 1;
}

}  // namespace vdb::cursor
