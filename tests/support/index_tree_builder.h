// Test assets for B+-trees of an index file: a bulk loader that writes sorted
// keys into a fresh tree of one index slot, and an invariant checker that
// walks a tree and lists every inconsistency it finds.
//
// Both work on the index file through its buffer cache (no cursor), so that
// tests can build a tree, damage it byte by byte and check it. The pages of
// a loaded tree follow the file's last page; they are written when the
// caller flushes the file (FlushBuffers and WriteHeader).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_types.h"

namespace vdbtest {

// One leaf entry: a key of the slot's KeySize bytes and its record number.
struct IndexTreeEntry {
  std::vector<vdb::core::Byte> Key;
  vdb::core::Integer RecordNumber = 0;
};

// Orders two keys of the slot: below 0, 0, above 0. The default compares
// KeySize bytes as unsigned bytes.
using IndexKeyOrder = std::function<int(const vdb::core::Byte* First, const vdb::core::Byte* Second)>;

// Writes Entries (sorted by key) as the tree of slot IndexPos: leaves left
// to right, then each level above, every page linked to its neighbours and
// every inner entry carrying its child's first key and key count; the slot's
// root page becomes the new root (0 for no entries). KeysPerPage bounds the
// entries of every page (0: as many as a page holds). Result: the number of
// levels.
vdb::core::Integer BulkLoadIndex(vdb::core::TVDBIndexFile& File, vdb::core::Byte IndexPos,
                                 const std::vector<IndexTreeEntry>& Entries,
                                 vdb::core::Integer KeysPerPage = 0);

// Everything of a page the engine keeps: its header and every entry.
std::vector<vdb::core::Byte> PageImage(const vdb::core::TVDBPage& Page);

// What CheckIndexTree found.
struct IndexTreeReport {
  // One line per inconsistency; empty for a sound tree.
  std::vector<std::string> Findings;
  vdb::core::Integer Levels = 0;
  vdb::core::Integer Pages = 0;
  // Leaf entries met, left to right.
  std::vector<IndexTreeEntry> Leaves;
  // Every page met, from the root level down, and each branch page met
  // with the child pages its entries name, in entry order.
  std::vector<vdb::core::Integer> PageNumbers;
  struct Branch {
    vdb::core::Integer Page = 0;
    std::vector<vdb::core::Integer> Children;
  };
  std::vector<Branch> Branches;
  bool Sound() const { return Findings.empty(); }
};

// Walks the tree of slot IndexPos from its root: page numbers within the
// pages in use and no page met twice (no cycles), at most 64 levels, page
// types by level, no empty page, keys ascending under Order within each page
// and along each level, each inner key equal to its child's first key, each
// lower-key count equal to the keys below it (unless the index keeps no key
// statistics), and the left and right links of every level leading through
// exactly the pages of that level in key order.
IndexTreeReport CheckIndexTree(vdb::core::TVDBIndexFile& File, vdb::core::Byte IndexPos,
                               const IndexKeyOrder& Order = {});

}  // namespace vdbtest
