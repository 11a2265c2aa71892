// The first images of the cached blocks of one buffered file that an update
// changes, so that an update failing half-way can put the file's cache back
// as it was before it began.
//
// The updater keeps each block before its first change (Keep), and on
// failure first puts back the header it saved itself (the header counts the
// blocks, and holds the chain heads and counters of the file), then calls
// Rollback: every image goes back into its cached block with the dirty flag
// it had, and the blocks appended since the journal began leave the cache
// and, when they reached the disk, the file. A journal is used by the one
// thread that holds the table's write lock; it writes nothing itself.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/core/vdb_buffer.h"
#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// The header an update saved before it began, made ready to be put back
// after the update failed (Now is the header as the update left it). When
// the header was written or stamped meanwhile (its stamp moved on), the
// stamp stays where it is and the header is marked dirty: it reaches the
// file again with a stamp that no reader saw with other contents.
template <class THeader>
THeader HeaderToRestore(const THeader& Saved, const THeader& Now) {
  THeader header = Saved;
  if (Now.UpdateStamp != Saved.UpdateStamp) {
    header.UpdateStamp = Now.UpdateStamp;
    header.IsDirty = true;
  }
  return header;
}

class TVDBBufferJournal {
 public:
  // Notes the blocks the file has and how often it was written so far.
  explicit TVDBBufferJournal(TVDBBufferedFile& File);
  // Gives the images back to the file as spare buffers.
  ~TVDBBufferJournal();
  TVDBBufferJournal(const TVDBBufferJournal&) = delete;
  TVDBBufferJournal& operator=(const TVDBBufferJournal&) = delete;

  // Keeps a copy of Buffer, a cached block of the file, unless one is kept
  // already or the block was appended since the journal began (it has no
  // earlier content: Rollback cuts it). DefinitionPos is the block's
  // definition slot (the index slot of a page), used when the block must be
  // read again to be restored.
  void Keep(const TVDBBuffer& Buffer, Byte DefinitionPos = 0);
  // Whether the file was written since the journal began.
  bool Written() const { return FFile.Writes() != FWrites; }
  // Whether Keep has kept block Number.
  bool Kept(Integer Number) const;
  // The blocks the file had when the journal began.
  Integer BlocksUsed() const { return FBlocksUsed; }
  // Puts every kept image back into the cache (dirty when the file was
  // written since the journal began), then cuts the appended blocks. The
  // caller has put the file's header back first. A block the cache cannot
  // give back raises the cache's error after the others were restored.
  void Rollback();

 private:
  struct TImage {
    Byte DefinitionPos;
    std::unique_ptr<TVDBBuffer> Buffer;
  };
  TVDBBufferedFile& FFile;
  Integer FBlocksUsed;
  Int64 FWrites;
  std::vector<TImage> FImages;
  // The numbers of the kept blocks once there are more than a write of a
  // few keys keeps (a short journal is searched in FImages).
  std::unordered_set<Integer> FKept;
};

}  // namespace vdb::core
