// Keys of one index sorted in memory, and the keys of the records a copy of
// a table appends collected for its indexes, for the builds that write an
// index as a whole tree from its sorted keys (TVDBCursor::LoadSortedKeys):
// adding an index, the repair's rebuild, and the copies that optimising,
// altering and copying a table write.
//
// Keys compare as the cursor's current index compares them. The keys of an
// index that compares byte by byte (ascending segments and no collation) are
// sorted on their bytes: an 8-byte big-endian prefix of each key settles
// most comparisons without reaching the key itself. Any other index sorts
// through the cursor's comparison. Both sorts keep equal keys in the order
// they were given, so that of equal keys the one given first stays first.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdb::cursor {

class TVDBCursor;

// The positions 0 .. Count - 1 of Count keys (KeySize bytes each, one after
// the other from Keys) in the order of Cursor's current index; equal keys in
// the order of their positions.
std::vector<std::uint32_t> SortedKeyOrder(const TVDBCursor& Cursor, const core::Byte* Keys, std::size_t Count,
                                          core::Word KeySize);

// The keys of the records appended to a copy while the copy's cursor points
// at the collection (TVDBCursor::FKeyCollector): for each index slot of the
// copy (the text index keeps its own words), every key with its record
// number, in the order of the appends. The index trees stay empty until
// LoadTrees writes them whole, each from its sorted keys. With UniqueChecks
// the collection answers for the unique indexes whether a record appended
// before holds a key (what the tree would answer).
//
// The copy is built from nothing and owned by one operation: an append
// that fails after its keys were collected ends that operation, and with it
// the use of the collection.
class TVDBCollectedKeys {
 public:
  // Room is made for the keys of Records records at once.
  TVDBCollectedKeys(TVDBCursor& Copy, bool UniqueChecks, core::Integer Records);
  ~TVDBCollectedKeys();
  TVDBCollectedKeys(const TVDBCollectedKeys&) = delete;
  TVDBCollectedKeys& operator=(const TVDBCollectedKeys&) = delete;

  // Whether the keys of Records records for every index of Copy, with the
  // unique checks' sets, fit the engine's IndexBuildMemory; a copy that
  // needs more adds each key to its tree.
  static bool Fits(TVDBCursor& Copy, core::Integer Records, bool UniqueChecks);

  // Whether a record collected before holds Key in the unique index Slot,
  // which is the copy's current index.
  bool KeyTaken(core::Byte Slot, const core::Byte* Key);
  // Keeps the key of record Number for Slot, the copy's current index.
  void Add(core::Byte Slot, const core::Byte* Key, core::Integer Number);
  // Writes the tree of every slot from its sorted keys (the copy's trees
  // empty) and lets the keys go; the copy's current index is as before.
  void LoadTrees();

 private:
  struct TSlot;
  TVDBCursor& FCopy;
  bool FUniqueChecks;
  std::vector<std::unique_ptr<TSlot>> FSlots;
};

}  // namespace vdb::cursor
