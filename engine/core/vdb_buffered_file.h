// A table file (data, index or BLOB file) read and written through a cache of
// block buffers.
//
// Each table file is a header followed by equal-sized blocks numbered from 1.
// The table manager gets a block by number (GetBuffer), uses it, gives it back
// (PutBuffer) and at the end of an operation flushes the cache
// (FlushBuffers). The cache
// - finds hits by block number in constant time, whatever its size, and
//   knows the cached neighbours of a block in a walk without a search;
// - reads a missing block together with its read-ahead neighbours in one
//   physical read;
// - writes each run of consecutive dirty blocks with one physical write;
// - recycles the least recently used clean buffers, and grows when nothing
//   can be recycled;
// - lets a walk through a file larger than the cache (a scan, a filter's
//   test of every record, a copy) read its runs of blocks into a group of
//   buffers of its own outside the cache, recycled together at the next
//   run: no recency move, hash placement or eviction per block, and the
//   cache keeps what earlier work left in it. A block is held by the cache
//   or by the group, never by both; a group buffer that is dirtied, or in
//   use when the group moves on, joins the cache. A shared file never writes to make room; an exclusive
//   file does, except inside a transaction, where nothing reaches the file
//   before the commit and the cache grows instead. AdjustBuffers brings a
//   grown cache back towards its limit.
//
// The cache has no lock of its own: the table manager's callers serialise the
// use of one table manager. Every physical transfer runs under the base
// file's file section, because all handles of a disk file share one
// position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/vdb_buffer.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_table_context.h"
#include "engine/core/vdb_types.h"

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::core {

// The update stamp that follows Stamp in the header of any table file. The
// stamps are 32-bit and wrap (0x7FFFFFFF is followed by 0x80000000) rather
// than overflow.
inline Integer NextUpdateStamp(Integer Stamp) {
  return static_cast<Integer>(static_cast<Cardinal>(Stamp) + 1u);
}

// Directions of a block request.
inline constexpr Byte rdNone = 0;
inline constexpr Byte rdForward = 1;
inline constexpr Byte rdBackward = 2;

// The cached buffers of a file, owned, found by block number in constant
// time for any number of buffers. The numbers are kept in chunks of
// ChunkSize consecutive numbers (a chunk holds a slot per number and a mask
// of the slots in use); a hash table from chunk key to chunk finds a chunk.
// The chunks lie in blocks of many, reused through a free list. Groups of
// GroupSize consecutive chunk keys carry a mask of the chunks they hold, and
// the groups in key order answer the questions about neighbours (the next
// cached number above or below): a walk in block order stays within a chunk
// for ChunkSize numbers and within a group for GroupSize chunks, and the two
// chunks it used last are tried before the hash table, so that the memory a
// walk touches is as ordered as the walk itself whatever the size of the
// cache. Adding and removing cost O(1) (O(log groups) when a group comes or
// goes), the neighbours O(1) within a group and O(log groups) otherwise. The
// positions in number order (Count, operator[], Find, Insert, Extract)
// serve walks through the whole cache from the first position on, step by
// step; a position reached otherwise costs a walk through the chunks.
class TVDBBufferList {
public:
  TVDBBufferList() = default;
  ~TVDBBufferList() { Clear(); }
  TVDBBufferList(const TVDBBufferList&) = delete;
  TVDBBufferList& operator=(const TVDBBufferList&) = delete;

  Integer Count() const { return FCount; }
  bool Empty() const { return FCount == 0; }

  // --- By number ---

  // Fetches from memory the place of Number in its chunk, so that a lookup
  // soon after finds it close (only a hint: nothing changes).
  void FetchAhead(Integer Number) const {
    if (FCount == 0) return;
    const Integer key = ChunkKey(Number);
    for (Cardinal i = Slot(key);; i = (i + 1) & FMask) {
      const TSlot& slot = FDirectory[i];
      if (slot.Chunk == nullptr) return;
      if (slot.Key == key) {
        __builtin_prefetch(&slot.Chunk->Slots[ChunkOffset(Number)]);
        return;
      }
    }
  }
  // The buffer added under Number, nil when none.
  TVDBBuffer* FindBuffer(Integer Number) const {
    const TChunk* chunk = FindChunk(ChunkKey(Number));
    return chunk == nullptr ? nullptr : chunk->Slots[ChunkOffset(Number)];
  }
  // The lowest number cached above Number and the highest below it: false
  // when there is none.
  bool NextNumber(Integer Number, Integer& Next) const;
  bool PriorNumber(Integer Number, Integer& Prior) const;
  // The lowest and the highest number cached: false when the list is empty.
  bool FirstNumber(Integer& First) const;
  bool LastNumber(Integer& Last) const;
  // Adds the buffer under its current number, which no entry holds; the
  // list takes the buffer over only when the addition succeeds.
  void Add(std::unique_ptr<TVDBBuffer>&& Buffer);
  // Takes the entry of Number out (nil when none).
  std::unique_ptr<TVDBBuffer> Remove(Integer Number);
  // Puts the buffer in place of the entry of its number, which one must
  // hold, and gives that entry back.
  std::unique_ptr<TVDBBuffer> Replace(std::unique_ptr<TVDBBuffer>&& Buffer);
  // Appends to Numbers, ascending, the numbers cached from First to Last:
  // O(log chunks) and the chunks in the range.
  void NumbersBetween(Integer First, Integer Last, std::vector<Integer>& Numbers) const;
  // Calls Action for every buffer in ascending number order.
  template <class F>
  void ForEachInOrder(F Action) const {
    ForEachChunk([&](const TChunk& Chunk) {
      for (Cardinal mask = Chunk.Mask; mask != 0; mask &= mask - 1) Action(Chunk.Slots[__builtin_ctz(mask)]);
      return true;
    });
  }

  // --- By position in number order ---

  TVDBBuffer* operator[](Integer Index) const { return FindBuffer(Number(Index)); }
  // The number of the entry at Index, 0 when Index is out of range.
  Integer Number(Integer Index) const;
  // Search by number: true with Index the entry, else false with Index the
  // insertion position.
  bool Find(Integer Number, Integer& Index) const;
  // Adds at Index, the position the buffer's number has in the order.
  void Insert(Integer Index, std::unique_ptr<TVDBBuffer>&& Buffer);
  std::unique_ptr<TVDBBuffer> Extract(Integer Index) { return Remove(Number(Index)); }
  void Delete(Integer Index) { Extract(Index).reset(); }

  // Frees every buffer.
  void Clear();
  // Empties the list; each buffer that Keep takes over (Keep returns true
  // and owns it from then on) is not freed.
  template <class F>
  void ClearExcept(F Keep) {
    ForEachInOrder([&](TVDBBuffer* Buffer) {
      if (!Keep(Buffer)) delete Buffer;
    });
    FGroups.clear();
    FChunkBlocks.clear();
    FFreeChunks.clear();
    std::fill(FDirectory.begin(), FDirectory.end(), TSlot{});
    std::fill(std::begin(FHot), std::end(FHot), nullptr);
    FHotGroupValid = false;
    FCount = 0;
    FCursorValid = false;
  }

  // Numbers per chunk, chunk keys per group.
  static constexpr int ChunkBits = 4;
  static constexpr Integer ChunkSize = Integer{1} << ChunkBits;
  static constexpr int GroupBits = 6;
  static constexpr Integer GroupSize = Integer{1} << GroupBits;

private:
  struct TChunk {
    Integer Key = 0;
    // Bit i: Slots[i] holds the buffer of number Key x ChunkSize + i.
    Cardinal Mask = 0;
    TVDBBuffer* Slots[ChunkSize] = {};
  };
  // Group key -> bit i: the group holds the chunk of key Group x GroupSize + i.
  using TGroups = std::map<Integer, std::uint64_t>;
  struct TSlot {
    Integer Key = 0;
    TChunk* Chunk = nullptr;
  };
  // The chunk of a number and its place there (floor division, so that
  // every Integer has one).
  static Integer ChunkKey(Integer Number) { return Number >> ChunkBits; }
  static Integer ChunkOffset(Integer Number) { return Number & (ChunkSize - 1); }
  static Integer ChunkNumber(Integer Key, int Offset) {
    return static_cast<Integer>(static_cast<Cardinal>(Key) << ChunkBits) + Offset;
  }
  // The chunk of Key, nil when none.
  TChunk* FindChunk(Integer Key) const {
    if (FHot[0] != nullptr && FHot[0]->Key == Key) return FHot[0];
    for (int i = 1; i < HotChunks && FHot[i] != nullptr; ++i) {
      if (FHot[i]->Key == Key) {
        TChunk* chunk = FHot[i];
        MakeHot(chunk, i);
        return chunk;
      }
    }
    return FindChunkInDirectory(Key);
  }
  TChunk* FindChunkInDirectory(Integer Key) const;
  // The group of a chunk key and the key of a chunk of a group.
  static Integer GroupKey(Integer Key) { return Key >> GroupBits; }
  static int GroupOffset(Integer Key) { return static_cast<int>(Key & (GroupSize - 1)); }
  static Integer GroupChunkKey(Integer Group, int Offset) {
    return static_cast<Integer>(static_cast<Cardinal>(Group) << GroupBits) + Offset;
  }
  // The group of Group, FGroups.end() when none.
  TGroups::iterator FindGroup(Integer Group) const;
  // The lowest chunk key above Key and the highest below it: false when
  // there is none.
  bool NextChunkKey(Integer Key, Integer& Next) const;
  bool PriorChunkKey(Integer Key, Integer& Prior) const;
  // Calls Action for every chunk in key order while it returns true.
  template <class F>
  void ForEachChunk(F Action) const {
    for (const auto& [group, mask] : FGroups) {
      for (std::uint64_t m = mask; m != 0; m &= m - 1) {
        if (!Action(*FindChunk(GroupChunkKey(group, __builtin_ctzll(m))))) return;
      }
    }
  }
  // Where the search for Key starts in the hash table: groups of
  // DirectoryGroup consecutive keys take consecutive slots (a walk through
  // the blocks finds the next chunk beside the last), and the groups are
  // spread by Fibonacci hashing, so that no long chains of slots form.
  static constexpr int DirectoryGroupBits = 3;
  Cardinal Slot(Integer Key) const {
    const auto key = static_cast<Cardinal>(Key);
    const Cardinal group = ((key >> DirectoryGroupBits) * 0x9E3779B9u) >> FShift;
    return ((group << DirectoryGroupBits) | (key & ((Cardinal{1} << DirectoryGroupBits) - 1))) & FMask;
  }
  // Room in the hash table for one more chunk at most half full; may fail,
  // changing nothing.
  void GrowDirectory();
  void EraseFromDirectory(Integer Key);
  // A chunk of Key made and entered; may fail, changing nothing.
  TChunk* AddChunk(Integer Key);
  void RemoveChunk(TChunk* Chunk);

  // The hash table (a power of two of slots; empty slots hold nil).
  std::vector<TSlot> FDirectory;
  Cardinal FMask = 0;
  int FShift = 31;
  // The groups in key order.
  mutable TGroups FGroups;
  // The group last found.
  mutable TGroups::iterator FHotGroup;
  mutable bool FHotGroupValid = false;
  // The chunks (they own their buffers) lie in blocks of ChunksPerBlock;
  // the chunks not in use are listed in FFreeChunks, which has room for
  // every chunk of the blocks.
  static constexpr std::size_t ChunksPerBlock = 256;
  std::vector<std::unique_ptr<TChunk[]>> FChunkBlocks;
  std::vector<TChunk*> FFreeChunks;
  // The chunks last found, the most recent first. A walk through a full cache looks up the chunks of three
  // places at a time: the blocks it reads, the buffers it recycles and those whose blocks move (PlaceBlocks).
  static constexpr int HotChunks = 4;
  mutable TChunk* FHot[HotChunks] = {};
  // Chunk becomes the first of FHot; At: its place there, or HotChunks when
  // it is not among them (the last one leaves).
  void MakeHot(TChunk* Chunk, int At) const {
    for (int i = std::min(At, HotChunks - 1); i > 0; --i) FHot[i] = FHot[i - 1];
    FHot[0] = Chunk;
  }
  Integer FCount = 0;
  // The position and number last reached by position.
  mutable bool FCursorValid = false;
  mutable Integer FCursorIndex = 0;
  mutable Integer FCursorNumber = 0;
};

// The cached buffers in the order of their last use, from the most recent
// (First) to the least recent (Last). The links live in one array indexed by
// the slot each buffer carries, not in the buffers: recycling, which starts
// from the cold end for every block a scan brings into a full cache, walks
// sixteen bytes per buffer in an array that stays close to the processor,
// instead of reaching a buffer object far out in memory at every step,
// whatever the size of the cache and wherever the buffers lie. Adding may
// fail (the array grows), changing nothing; moving and unlinking cannot.
class TVDBRecencyList {
public:
  static constexpr Cardinal NoSlot = TVDBBuffer::NoRecencySlot;

  TVDBRecencyList() = default;
  TVDBRecencyList(const TVDBRecencyList&) = delete;
  TVDBRecencyList& operator=(const TVDBRecencyList&) = delete;

  TVDBBuffer* First() const { return At(FFirst); }
  TVDBBuffer* Last() const { return At(FLast); }
  // The neighbours of a listed buffer towards the most and the least
  // recently used end; nil at the ends and for a buffer not listed.
  TVDBBuffer* Next(const TVDBBuffer* Buffer) const {
    return Buffer->RecencySlot() == NoSlot ? nullptr : At(FLinks[Buffer->RecencySlot()].Next);
  }
  TVDBBuffer* Prior(const TVDBBuffer* Buffer) const {
    return Buffer->RecencySlot() == NoSlot ? nullptr : At(FLinks[Buffer->RecencySlot()].Prior);
  }
  // A walk by slots, which reads no buffer: the slot of the next buffer
  // towards the most recently used end, and the buffer of a slot (nil for
  // NoSlot).
  Cardinal PriorSlot(Cardinal Slot) const { return FLinks[Slot].Prior; }
  TVDBBuffer* At(Cardinal Slot) const { return Slot == NoSlot ? nullptr : FLinks[Slot].Buffer; }

  // The buffer of a slot; nil when the slot is free or beyond the last.
  TVDBBuffer* InSlot(Cardinal Slot) const { return Slot < FLinks.size() ? FLinks[Slot].Buffer : nullptr; }
  // The slot after Slot, the last followed by the first.
  Cardinal SlotAfter(Cardinal Slot) const { return Slot + 1 < FLinks.size() ? Slot + 1 : 0; }
  // Whether the Count buffers at the least recently used end lie mostly
  // near each other in the slots: at least three in four steps from one to
  // the next at most Near slots long (true when fewer are listed).
  bool ColdEndInSlotOrder(int Count, Cardinal Near) const;

  // Links a buffer that is in no list at the front.
  void AddToFront(TVDBBuffer* Buffer) {
    Cardinal slot = FFree;
    if (slot == NoSlot) {
      slot = static_cast<Cardinal>(FLinks.size());
      FLinks.push_back(TLink{});
    } else {
      FFree = FLinks[slot].Next;
    }
    FLinks[slot].Buffer = Buffer;
    Buffer->SetRecencySlot(slot);
    LinkAtFront(slot);
  }
  // A listed buffer becomes the most recently used.
  void MoveToFront(TVDBBuffer* Buffer) {
    const Cardinal slot = Buffer->RecencySlot();
    if (slot == FFirst || slot == NoSlot) return;
    Detach(slot);
    LinkAtFront(slot);
  }
  // The listed buffer Mover takes the place of the listed Buffer in the
  // order, and Buffer becomes the most recently used.
  void TakePlace(TVDBBuffer* Mover, TVDBBuffer* Buffer) {
    const Cardinal mover = Mover->RecencySlot();
    const Cardinal slot = Buffer->RecencySlot();
    if (mover == NoSlot || slot == NoSlot || slot == mover) return;
    Detach(mover);
    // Mover's link goes in before Buffer's, then Buffer's to the front.
    TLink& link = FLinks[mover];
    TLink& place = FLinks[slot];
    link.Prior = place.Prior;
    link.Next = slot;
    if (place.Prior != NoSlot) {
      FLinks[place.Prior].Next = mover;
    } else {
      FFirst = mover;
    }
    place.Prior = mover;
    Detach(slot);
    LinkAtFront(slot);
  }
  // Takes a buffer out of the list; nothing when it is in none.
  void Unlink(TVDBBuffer* Buffer) {
    const Cardinal slot = Buffer->RecencySlot();
    if (slot == NoSlot) return;
    Detach(slot);
    FLinks[slot] = TLink{NoSlot, FFree, nullptr};
    FFree = slot;
    Buffer->SetRecencySlot(NoSlot);
  }
  // When at most half the slots are in use (a cache that grew in a
  // transaction and shrank again), the listed buffers take the slots from 0
  // on, in the order of their old slots, and the free slots go; the order of
  // use stays. Nothing when the room for it cannot be had.
  void Compact();
  // Empties the list; every buffer listed is in none afterwards.
  void Clear() {
    for (Cardinal slot = FFirst; slot != NoSlot; slot = FLinks[slot].Next) FLinks[slot].Buffer->SetRecencySlot(NoSlot);
    FLinks.clear();
    FFirst = FLast = FFree = NoSlot;
    FAheadCount = 0;
  }
  // Recycling is about to take the listed buffer Buffer: the buffers it
  // takes next when nothing else changes (those used after Buffer, in
  // order) are fetched from memory while this one is refilled, the buffer
  // objects further ahead than their contents, each a single step further
  // per call. Only a hint: nothing in the list or in a buffer changes.
  // Result: the buffer whose content was fetched (its object was fetched
  // some calls ago), nil when none.
  const TVDBBuffer* FetchAhead(const TVDBBuffer* Buffer);

private:
  struct TLink {
    Cardinal Prior = NoSlot;
    Cardinal Next = NoSlot;
    TVDBBuffer* Buffer = nullptr;
  };
  void LinkAtFront(Cardinal Slot) {
    TLink& link = FLinks[Slot];
    link.Prior = NoSlot;
    link.Next = FFirst;
    if (FFirst != NoSlot) FLinks[FFirst].Prior = Slot;
    FFirst = Slot;
    if (FLast == NoSlot) FLast = Slot;
  }
  void Detach(Cardinal Slot) {
    TLink& link = FLinks[Slot];
    if (link.Prior != NoSlot) {
      FLinks[link.Prior].Next = link.Next;
    } else {
      FFirst = link.Next;
    }
    if (link.Next != NoSlot) {
      FLinks[link.Next].Prior = link.Prior;
    } else {
      FLast = link.Prior;
    }
    link.Prior = link.Next = NoSlot;
  }

  // Slot i links the buffer that carries i; free slots are chained through
  // Next from FFree.
  std::vector<TLink> FLinks;
  Cardinal FFirst = NoSlot;
  Cardinal FLast = NoSlot;
  Cardinal FFree = NoSlot;
  // FetchAhead: the slots of the buffers used after the last one it was
  // given, nearest first (FAheadCount of them from FAheadStart, a ring).
  // They are what a walk of the list found then; any may have changed
  // since.
  static constexpr int FetchDistance = 16;
  Cardinal FAhead[FetchDistance] = {};
  int FAheadStart = 0;
  int FAheadCount = 0;
};

class TVDBBufferedFile : public TVDBEngineFile {
public:
  explicit TVDBBufferedFile(TVDBBufferedFileOwner* Owner);
  // Closes the file (dropping its buffers) and releases the transfer
  // buffers.
  ~TVDBBufferedFile() override;

  // --- Operations of the file kinds ---------------------------------------

  // A new buffer object of the file's kind.
  virtual std::unique_ptr<TVDBBuffer> CreateBuffer() = 0;
  // Raises the file's buffer-corruption error.
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  // Raises the file-full error when the file may not grow by a block.
  virtual void CheckFileFull() = 0;
  // After a block was appended: counts it in the header.
  virtual void AddIOBlock() = 0;
  // The cache limit from the engine manager's buffer settings.
  virtual Integer GetMaxBufferCount() = 0;
  // The read-ahead allowance of the file.
  virtual Integer GetReadAheadBufferCount() = 0;
  // Bytes of one block on disk, bytes of one buffer's content, position of
  // block 1, blocks in the file, the header's update stamp.
  virtual Integer GetIOBlockSize() const = 0;
  virtual Integer GetBufferSize() const = 0;
  virtual Int64 GetHeaderSize() const = 0;
  virtual Integer GetIOBlocksUsed() const = 0;
  virtual Integer GetLastUpdateStamp() const = 0;
  // How many of the most recent buffers are searched first (a setting of
  // the file kinds; the lookup by number needs no such search).
  virtual Integer GetMRUBuffers() const = 0;
  // How much the cache limit grows when nothing can be recycled.
  virtual Integer GetBufferExpand() const = 0;
  // Blocks to read on a miss of a walk, of which the read takes at most
  // Limit (at least 1: up to the next cached block or the end, and what one
  // transfer holds); 1 here.
  virtual Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer Limit);
  // Blocks a walk reads with one physical read (at least the read-ahead
  // allowance): the allowance here. When a run is longer than the
  // allowance, the cache takes the allowance nearest the requested block and
  // keeps the run's bytes for the walk's next misses.
  virtual Integer GetReadAheadRunCount();
  // Blocks of a walk's group (see FillWalkGroup) once the cache is full; 0
  // here: a walk places its blocks in the cache. A kind with a group
  // initialises its buffers by zeros alone (a group buffer that a block's
  // bytes fill whole is not initialised again).
  virtual Integer GetWalkGroupCount();
  // Resets the statistics and sets the cache limit and the read-ahead
  // allowance; called after every open or create of a table file.
  virtual void InitializeBuffers();
  // Header transfer.
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool ForceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Cuts the file after the header (extended by each kind to reset its
  // header).
  virtual void ClearHeader();
  // Header checks on open; verification and repair; change detection.
  virtual void CheckHeader() = 0;
  // Each finding goes to OnLog in the verification or the repair wording.
  virtual bool RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) = 0;
  virtual bool CheckForChanges() = 0;

  // --- Engine file --------------------------------------------------------

  // Opens the file unless it is open.
  void OpenFile() override;
  void CreateFile() override;
  // Drops every buffer (without writing) and closes the file.
  void CloseFile() override;

  // --- The cache ----------------------------------------------------------

  // GetBuffer's hit of a block that a walk's group holds: the buffer, its use
  // count raised; nil when the group does not hold the block (GetBuffer
  // finds it then).
  TVDBBuffer* GetWalkedBuffer(Integer BufferNum) {
    TVDBBuffer* walked = WalkBuffer(BufferNum);
    if (walked == nullptr || BufferNum > IOBlocksUsed()) return nullptr;
    ++FCacheHits;
    walked->IncUseCount();
    return walked;
  }
  // Gets block BufferNum with its use count raised. BufferNum =
  // IOBlocksUsed + 1 appends a zero-filled, clean block (the caller fills it
  // and marks it dirty). On a miss the cursor's change detection runs first
  // (unless the session detects changes on every read anyway); when it
  // reports a change, the result is false and BufferToGet nil: the table's
  // buffers have been dropped and the caller starts its request again.
  // DefinitionPos goes to Initialize; with ReadAhead and a Direction
  // (rdForward, rdBackward) a miss reads neighbouring blocks too. Cursor may
  // be nil: no change detection then, and no read-ahead. Hits are found by
  // number in constant time.
  bool GetBuffer(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer BufferNum,
                 bool ReadAhead, Byte Direction, TVDBBuffer*& BufferToGet) {
    // A hit is taken here, everything else below.
    if (BufferNum > 0) {
      if (TVDBBuffer* walked = GetWalkedBuffer(BufferNum); walked != nullptr) {
        BufferToGet = walked;
        return true;
      }
      TVDBBuffer* buffer = FBuffers.FindBuffer(BufferNum);
      if (buffer != nullptr && buffer->Number() == BufferNum && Int64{BufferNum} != Int64{IOBlocksUsed()} + 1) {
        MoveToFront(buffer);
        ++FCacheHits;
        buffer->IncUseCount();
        BufferToGet = buffer;
        return true;
      }
    }
    return GetOtherBuffer(Cursor, DefinitionPos, BufferNum, ReadAhead, Direction, BufferToGet);
  }
  // Reads blocks First to First + Count - 1 into the cache with one physical
  // read (a walk that knows the blocks it needs next), stopping before the
  // first cached one and at half the cache; nothing when First is cached,
  // fewer than two blocks are left, or the file is shared (change
  // detection belongs to the request of each block then). False when
  // nothing was read.
  bool ReadAheadBuffers(Byte DefinitionPos, Integer First, Integer Count);
  // Reads the blocks Numbers lists (ascending, none of them appended in the
  // cache) with one physical read of the range from the first to the last,
  // and caches only them: a walk through a selection of the file's blocks
  // that lie close together but not side by side. The listed blocks beyond
  // one transfer, or beyond the blocks the file holds, are left out. The
  // cursor's change detection runs first, as for a miss of GetBuffer: false
  // when it found a change (the cache is dropped then) or the first block
  // missing could not be read; true also when none was missing.
  bool ReadListedBuffers(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, const std::vector<Integer>& Numbers);
  // Gives a buffer back; a dirty buffer not yet queued joins the write queue.
  // Nothing for nil. A buffer that the cache dropped while it was held is
  // freed when its last user gives it back (its content is not written).
  void PutBuffer(TVDBBuffer* BufferToRelease) {
    if (BufferToRelease == nullptr) return;
    if (BufferToRelease->Detached()) {
      ReleaseDetachedBuffer(BufferToRelease);
      return;
    }
    BufferToRelease->DecUseCount();
    if (!BufferToRelease->IsDirty()) return;
    if (BufferToRelease->InWalkGroup()) AdoptWalkBuffer(BufferToRelease);
    if (!BufferToRelease->WriteFlag()) QueueBuffer(BufferToRelease);
  }
  // Writes the queued buffers, each run of consecutive block numbers with one
  // physical write. Result: something was written. On a failure the buffers
  // not written stay dirty and queued. An exclusive file writes in block
  // order; a shared file in the order the buffers were queued, or with
  // InBlockOrder (a commit, which writes a whole transaction) in block
  // order too, so that every run of neighbours takes one write.
  bool FlushBuffers(bool InBlockOrder = false);
  // Drops every cached buffer, dirty or not, and empties the queue. A buffer
  // in use leaves the cache too but lives on, detached, until PutBuffer
  // gives it back, so that no caller is left holding a freed block.
  // ChangeDetected: the buffers are dropped because another writer changed
  // the table; a dirty buffer among them cannot arise under the locking
  // rules, so after dropping them all the buffer-corruption error is raised.
  void FreeBuffers(bool ChangeDetected = false);
  // Buffers dropped from the cache while in use and not yet given back.
  Integer DetachedBufferCount() const { return static_cast<Integer>(FDetachedBuffers.size()); }
  // Frees clean, unused buffers down to the cache limit (an exclusive file
  // outside a transaction flushes when it finds none), then sets the limit to
  // the larger of the cached buffers and GetMaxBufferCount.
  void AdjustBuffers();

  // Undoing a failed update (TVDBBufferJournal). RestoreBuffer puts Image,
  // a copy of the cached Buffer taken before the update, back into it with
  // the dirty flag it had then, or dirty when Written (the file was written
  // since the copy, so the old content must reach it again); a buffer that
  // ends clean leaves the write queue. CutAppendedBlocks drops, unwritten,
  // every cached buffer beyond IOBlocksUsed (the caller has put back the
  // header that counts the blocks) and ends the file there when it is
  // longer on disk. RestoreDirtyFlag gives Buffer, whose content an undo
  // has put back itself, the dirty flag Dirty as RestoreBuffer does.
  void RestoreBuffer(TVDBBuffer& Buffer, const TVDBBuffer& Image, bool Written);
  void RestoreDirtyFlag(TVDBBuffer& Buffer, bool Dirty, bool Written);
  void CutAppendedBlocks();
  // Buffers of the file's kind outside the cache, for copies of blocks (a
  // journal's images): a spare one given back earlier when there is one,
  // else a new one; its content is whatever it held. Up to a few spares
  // are kept.
  std::unique_ptr<TVDBBuffer> TakeSpareBuffer();
  void GiveSpareBuffer(std::unique_ptr<TVDBBuffer> Buffer);

  // Grow the transfer buffers (zeroed); 0 releases them.
  void SetReadBufferSize(Integer NewSize);
  void SetWriteBufferSize(Integer NewSize);

  // --- Properties ---------------------------------------------------------

  TVDBBufferedFileOwner* TableManager() const { return FTableManager; }
  const AnsiString& TableName() const { return FTableManager->TableName(); }
  AnsiString ProperDatabaseName() const { return FTableManager->ProperDatabaseName(); }
  Integer IOBlockSize() const { return GetIOBlockSize(); }
  Integer BufferSize() const { return GetBufferSize(); }
  Integer IOBlocksUsed() const { return GetIOBlocksUsed(); }
  Int64 HeaderSize() const { return GetHeaderSize(); }
  Integer LastUpdateStamp() const { return GetLastUpdateStamp(); }
  Integer MRUBuffers() const { return GetMRUBuffers(); }
  Integer BufferExpand() const { return GetBufferExpand(); }
  // HeaderSize + IOBlocksUsed x IOBlockSize.
  Int64 FileSize() const;
  Int64 CacheHits() const { return FCacheHits; }
  Int64 CacheMisses() const { return FCacheMisses; }
  Int64 Reads() const { return FReads; }
  Int64 TotalReads() const { return FTotalReads; }
  Int64 Writes() const { return FWrites; }
  Integer ReadAheadBuffers() const { return FReadAheadBuffers; }
  Integer ReadAheadRun() const { return FReadAheadRun; }
  // Blocks of the run the last read kept (0 when none).
  Integer AheadRunCount() const { return FAheadCount; }
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool Value) { FBufferAll = Value; }
  // Buffers cached, the cache limit, buffers queued for writing.
  Integer BufferCount() const { return FBuffers.Count(); }
  // Blocks the walk group holds.
  Integer WalkBufferCount() const;
  Integer BufferCapacity() const { return FBuffersCapacity; }
  Integer WriteBufferCount() const { return static_cast<Integer>(FWriteBuffers.size()); }
  // Bytes a buffer's content and its block's slot of a transfer have in
  // common: BufferSize, at most IOBlockSize (kept current by every transfer
  // and by InitializeBuffers).
  Integer TransferSize() const { return FTransferSize; }
  // The most and least recently used buffers, and the neighbours of one in
  // the MRU list (which runs through NextBuffer from the first to the last).
  TVDBBuffer* FirstBuffer() const { return FRecency.First(); }
  TVDBBuffer* LastBuffer() const { return FRecency.Last(); }
  TVDBBuffer* NextBuffer(const TVDBBuffer* Buffer) const { return FRecency.Next(Buffer); }
  TVDBBuffer* PrevBuffer(const TVDBBuffer* Buffer) const { return FRecency.Prior(Buffer); }

protected:
  // Ends the file at NewSize (a header repair cutting a partial record or
  // block off the end), flushed when the session forces flushes.
  void CutFile(Int64 NewSize);
  // Sets the write flag and appends the buffer to the write queue.
  void QueueBuffer(TVDBBuffer* Buffer);
  // A buffer leaving the cache or recycled leaves FHeldQueuedBuffers.
  void ForgetHeldQueued(TVDBBuffer* Buffer);
  // MRU list.
  void AddToFront(TVDBBuffer* Buffer) { FRecency.AddToFront(Buffer); }
  void MoveToFront(TVDBBuffer* Buffer) { FRecency.MoveToFront(Buffer); }
  void Unlink(TVDBBuffer* Buffer) { FRecency.Unlink(Buffer); }
  // From the least recently used end: the first buffer that is neither
  // dirty, nor in use, nor queued; nil when none.
  TVDBBuffer* FindReplaceableBuffer() const;
  // Whether Buffer is the cached buffer of its number. LocateBuffer raises
  // the corruption error when it is not.
  bool IsCached(TVDBBuffer* Buffer) const { return FBuffers.FindBuffer(Buffer->Number()) == Buffer; }
  void LocateBuffer(TVDBBuffer* Buffer);
  // A buffer for block BufferNum, initialised and at the front of the MRU
  // list, not yet in FBuffers: the caller adds it.
  // InSlotOrder: the read in progress takes the buffers it recycles in the
  // order of their slots (see PlaceBlocks).
  std::unique_ptr<TVDBBuffer> ObtainBuffer(Byte DefinitionPos, Integer BufferNum, bool InSlotOrder = false);
  std::unique_ptr<TVDBBuffer> AddNewBuffer(Byte DefinitionPos, Integer BufferNum);
  std::unique_ptr<TVDBBuffer> ReuseBuffer(Byte DefinitionPos, Integer BufferNum, bool InSlotOrder);
  // The buffer of the next slot in FDonorSlot when it may hand its block
  // over to Victim, the buffer recycling takes, and differs from it; nil
  // otherwise. The next slot moves on either way.
  TVDBBuffer* TakeSlotOrderDonor(const TVDBBuffer* Victim);
  // Buffers cached, including those a read is placing.
  Integer CachedCount() const { return FBuffers.Count() + static_cast<Integer>(FPendingBuffers.size()); }
  // GetBuffer of a block not found by the inline lookup.
  bool GetOtherBuffer(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer BufferNum, bool ReadAhead,
                      Byte Direction, TVDBBuffer*& BufferToGet);
  // GetBuffer of a block to append, and of a block not cached (false when
  // change detection found a change).
  TVDBBuffer* AppendBuffer(Byte DefinitionPos, Integer BufferNum);
  bool ReadMissingBuffer(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer BufferNum, bool ReadAhead,
                         Byte Direction, Integer Used, TVDBBuffer*& Buffer);
  // Reads Count blocks ending (backward) or starting (otherwise) with
  // BufferNum into the cache; result the buffer of BufferNum, nil when its
  // bytes could not be read.
  // With Listed, the read is forward from BufferNum and caches only the
  // blocks Listed holds (ascending, BufferNum the first).
  // A PlaceLimit above 0 caches at most that many blocks of the run, those
  // nearest the requested one, and keeps the run's bytes (see
  // GetReadAheadRunCount).
  // WalkGroup: the blocks go into the walk group, at most PlaceLimit at once.
  TVDBBuffer* ReadBuffers(Byte DefinitionPos, Integer BufferNum, Byte Direction, Integer Count,
                          const std::vector<Integer>* Listed = nullptr, Integer PlaceLimit = 0,
                          bool WalkGroup = false);
  // Places blocks First to First + Count - 1 (or those of them Listed
  // holds) from the read buffer, which holds the bytes of the blocks from
  // BytesFirst on, in an order that ends with BufferNum; result the buffer
  // of BufferNum. CopySlots: each block's bytes are copied before the
  // buffer takes them, so that the read buffer keeps the bytes as they are
  // on disk.
  TVDBBuffer* PlaceBlocks(Byte DefinitionPos, Integer BufferNum, Byte Direction, Integer BytesFirst, Integer First,
                          Integer Count, const std::vector<Integer>* Listed, bool CopySlots);
  // The run the last read kept: whether it holds block BufferNum; placing
  // the allowance from it on a miss of the walk; forgetting it.
  bool InAheadRun(Integer BufferNum) const;
  TVDBBuffer* PlaceFromAheadRun(Byte DefinitionPos, Integer BufferNum, Byte Direction, bool WalkGroup);
  void DropAheadRun();
  // --- The walk group ---
  // The buffer of the group that holds block BufferNum, nil when none.
  TVDBBuffer* WalkBuffer(Integer BufferNum) const {
    if (FWalkSlots.empty()) return nullptr;
    const Int64 offset = Int64{BufferNum} - FWalkFirst;
    return offset >= 0 && offset < static_cast<Int64>(FWalkSlots.size()) ? FWalkSlots[static_cast<std::size_t>(offset)]
                                                                         : nullptr;
  }
  // Whether a walk's miss reads into the group: the kind has one and the
  // cache is full (nor told to keep every block).
  bool UseWalkGroup();
  // The group takes blocks First to First + Count - 1 from the read buffer,
  // which holds the bytes of the blocks from BytesFirst on: those the cache
  // holds are left to it, the others go into the group's buffers, whose
  // earlier blocks leave it (RecycleWalkGroup). Result the buffer of
  // BufferNum. CopySlots as for PlaceBlocks.
  TVDBBuffer* FillWalkGroup(Byte DefinitionPos, Integer BufferNum, Integer BytesFirst, Integer First, Integer Count,
                            bool CopySlots);
  // Empties the group: a buffer in use, dirty or queued joins the cache.
  void RecycleWalkGroup();
  // The group's buffer at Offset joins the cache (it leaves the group).
  void AdoptWalkSlot(std::size_t Offset);
  // A dirtied buffer of the group joins the cache.
  void AdoptWalkBuffer(TVDBBuffer* Buffer);
  // The group lets go of the blocks from First on (a cut file, a dropped
  // cache): one in use lives on detached, as a dropped cache's does.
  void DropWalkBlocksFrom(Integer First);
  // A block being written (Bytes as they go to disk) keeps the bytes of the
  // read in progress or of the kept run current.
  void KeepAheadRunCurrent(Integer Number, const Byte* Bytes);
  // Frees the least recently used clean, unused buffer (an exclusive file
  // outside a transaction flushes first when there is none). False when none
  // could be freed.
  bool ReleaseOneBuffer();
  // Whether the cache may write to make room: an exclusive file outside a
  // transaction.
  bool MayFlushToMakeRoom() const;
  // Writes the run FWriteBuffers[First .. First + Count - 1].
  void WriteRun(std::size_t First, std::size_t Count);
  // PutBuffer of a detached buffer: freed with its last user.
  void ReleaseDetachedBuffer(TVDBBuffer* Buffer);
  // A cached buffer whose bytes could not be taken from a read leaves the
  // cache, so that the next request reads the block again.
  void DropUnreadBuffer(TVDBBuffer* Buffer);

  TVDBBufferedFileOwner* FTableManager;
  Byte* FReadBuffer = nullptr;
  Integer FReadBufferSize = 0;
  Integer FReadSize = 0;
  Int64 FReadFilePos = 0;
  Byte* FWriteBuffer = nullptr;
  Integer FWriteBufferSize = 0;
  // Every cached buffer (and those a read is placing), most recently used
  // first.
  TVDBRecencyList FRecency;
  // The slot whose buffer the next read in slot order takes first.
  Cardinal FDonorSlot = 0;
  // Every cached buffer, by block number, owned.
  TVDBBufferList FBuffers;
  // The cache limit.
  Integer FBuffersCapacity = 1;
  // The new buffers of the read in progress, in the order it placed them;
  // they join FBuffers together when the read has placed every block.
  std::vector<std::unique_ptr<TVDBBuffer>> FPendingBuffers;
  // The numbers of the blocks a read finds cached in its range (PlaceBlocks).
  std::vector<Integer> FCachedBefore;
  // Buffers queued for writing (cached in FBuffers).
  std::vector<TVDBBuffer*> FWriteBuffers;
  // An exclusive file's queued buffers that were in use at its last flush
  // (they keep their write flag and join the queue of the next flush).
  std::vector<TVDBBuffer*> FHeldQueuedBuffers;
  // Buffers dropped from the cache while in use (not in FBuffers, not in the
  // MRU list), owned until their last user gives them back.
  std::vector<std::unique_ptr<TVDBBuffer>> FDetachedBuffers;
  Integer FWriteBuffersCapacity = 1;
  Int64 FCacheHits = 0;
  Int64 FCacheMisses = 0;
  Int64 FReads = 0;
  Int64 FTotalReads = 0;
  Int64 FWrites = 0;
  Integer FReadAheadBuffers = 1;
  Integer FReadAheadRun = 1;
  // The run the last read kept in the read buffer: blocks FAheadFirst to
  // FAheadFirst + FAheadCount - 1, as they are on disk (none when 0).
  Integer FAheadFirst = 0;
  Integer FAheadCount = 0;
  bool FBufferAll = false;
  Integer FTransferSize = 0;
  // A flush during the read in progress gave buffers their read flag.
  bool FReadFlagsSet = false;
  // Buffers outside the cache kept for TakeSpareBuffer.
  std::vector<std::unique_ptr<TVDBBuffer>> FSpareBuffers;
  // The walk group: FWalkSlots[i] holds block FWalkFirst + i (nil: the
  // cache holds it, or it left the group). The buffers are owned by
  // FWalkBuffers, whose entry i serves slot i and is reused run after run.
  std::vector<std::unique_ptr<TVDBBuffer>> FWalkBuffers;
  std::vector<TVDBBuffer*> FWalkSlots;
  Integer FWalkFirst = 0;

private:
  void UpdateTransferSize();
};

}  // namespace vdb::core
