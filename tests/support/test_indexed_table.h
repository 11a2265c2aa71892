// An open cursor on a test table whose indexes hold keys: records are
// appended through the table manager, and every index tree is written by
// the bulk loader from the keys the cursor builds, so that tests of
// searching and moving start from a sound tree of a chosen shape.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "support/index_tree_builder.h"
#include "support/test_cursor_tables.h"

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdbtest {

// Fills the record buffer of record Number (1-based) through the cursor's
// field access; the buffer comes initialised.
using RecordFiller = std::function<void(vdb::cursor::TVDBCursor& Cursor, vdb::core::Integer Number,
                                        vdb::core::Byte* RecordBuffer)>;

class IndexedTestTable {
 public:
  // Creates the table (locale LocaleID), opens a cursor on it and appends
  // Records records filled by Fill; every index (slots 0 to the index
  // count) then holds one key per record, at most KeysPerPage keys a page
  // (0: as many as fit). The cursor stands in slot IndexPos afterwards.
  IndexedTestTable(const std::vector<TestField>& Fields, const std::vector<TestIndex>& Secondary,
                   vdb::core::Integer Records, const RecordFiller& Fill, vdb::core::Integer KeysPerPage = 0,
                   vdb::core::Byte IndexPos = 1, vdb::core::Integer LocaleID = 0);

  vdb::cursor::TVDBCursor& Cursor() const { return *FCursor; }
  vdb::core::TVDBDatabaseManager& Database() const { return FDatabase.Database(); }
  // The database folder; the table is "Indexed".
  const std::string& Folder() const { return FDatabase.Folder(); }
  // The leaf entries of slot IndexPos in key order.
  const std::vector<IndexTreeEntry>& Entries(vdb::core::Byte IndexPos) const { return FEntries.at(IndexPos); }
  // The key the cursor builds for record Number under the current index.
  std::vector<vdb::core::Byte> KeyOf(vdb::core::Integer Number);
  // Rewrites the tree of slot IndexPos from Entries (KeysPerPage as above).
  void Reload(vdb::core::Byte IndexPos, const std::vector<IndexTreeEntry>& Entries,
              vdb::core::Integer KeysPerPage = 0);
  // Changes page PageNum of the current index in the cache, as damage read
  // from disk would show, and gives it back.
  void DamagePage(vdb::core::Integer PageNum, const std::function<void(vdb::core::TVDBPage& Page)>& Change);
  // Child Entry of branch page PageNum of the current index.
  vdb::core::Integer ChildOf(vdb::core::Integer PageNum, vdb::core::Integer Entry);

 private:
  CursorDatabase FDatabase;
  vdb::cursor::TVDBCursor* FCursor = nullptr;
  std::vector<std::vector<vdb::core::Byte>> FRecords;
  std::vector<std::vector<IndexTreeEntry>> FEntries;
};

}  // namespace vdbtest
