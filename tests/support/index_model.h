// A model of one index for randomised tests: its keys in a std::multimap
// ordered by the cursor's own key comparison, and a driver that runs the
// cursor's searches and moves and compares each outcome with the model.
// Only the whole index is modelled (no range, no filters).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "support/index_tree_builder.h"

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdbtest {

class IndexModel {
 public:
  // The cursor stands in the modelled index, whose keys are Entries.
  IndexModel(vdb::cursor::TVDBCursor& Cursor, const std::vector<IndexTreeEntry>& Entries);

  // Steps random operations from Seed (exact, soft and field-value searches
  // and moves by random counts, both ways); the first mismatch, or "" when
  // every outcome agreed.
  std::string Run(unsigned Seed, int Steps);
  // Walks the whole index forward and backward one record at a time; the
  // first mismatch or "".
  std::string CheckWalks();

 private:
  struct KeyLess {
    vdb::cursor::TVDBCursor* Cursor;
    bool operator()(const std::vector<vdb::core::Byte>& A, const std::vector<vdb::core::Byte>& B) const;
  };
  // The position the cursor should hold: entry Rank (0-based) of the model
  // and the flags.
  std::string Expect(vdb::core::Integer Rank, bool AtBOF, bool AtEOF, const std::string& What) const;
  void Snapshot();

  vdb::cursor::TVDBCursor& FCursor;
  std::multimap<std::vector<vdb::core::Byte>, vdb::core::Integer, KeyLess> FModel;
  // The model in order, for ranks.
  std::vector<std::pair<std::vector<vdb::core::Byte>, vdb::core::Integer>> FOrder;
};

}  // namespace vdbtest
