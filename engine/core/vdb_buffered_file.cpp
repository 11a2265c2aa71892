#include "engine/core/vdb_buffered_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/vdb_os_system.h"

namespace vdb::core {

namespace {

// Largest physical transfer of the cache. A read-ahead or a run of writes
// that would be larger is cut into transfers of at most this many bytes (at
// least one block each), so that no count taken from a header or grown in a
// long transaction can overflow a size or demand an unbounded allocation.
constexpr Integer MaxTransferSize = 16 * 1024 * 1024;

// A transfer buffer up to this size is kept for the next transfer (a scan
// reads again and again); a larger one is released when its transfer ends.
constexpr Integer MaxKeptTransferSize = 65536;

// Runs a clean-up when the scope ends, also by an exception.
template <typename F>
class TScopeExit {
public:
  explicit TScopeExit(F Action) : FAction(std::move(Action)) {}
  ~TScopeExit() { FAction(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

private:
  F FAction;
};

// Blocks of BlockSize bytes that fit into one transfer.
Integer BlocksPerTransfer(Integer BlockSize) {
  return std::max(MaxTransferSize / std::max(BlockSize, 1), 1);
}

}  // namespace

// --- TVDBBufferList -------------------------------------------------------------

TVDBBufferList::TChunk* TVDBBufferList::FindChunkInDirectory(Integer Key) const {
  if (FCount == 0) return nullptr;
  for (Cardinal i = Slot(Key);; i = (i + 1) & FMask) {
    const TSlot& slot = FDirectory[i];
    if (slot.Chunk == nullptr) return nullptr;
    if (slot.Key == Key) {
      MakeHot(slot.Chunk, HotChunks);
      return slot.Chunk;
    }
  }
}

void TVDBBufferList::GrowDirectory() {
  const std::size_t chunks = FChunkBlocks.size() * ChunksPerBlock - FFreeChunks.size();
  if ((chunks + 1) * 2 <= FDirectory.size()) return;
  const std::size_t capacity = std::max<std::size_t>(FDirectory.size() * 2, 16);
  std::vector<TSlot> slots(capacity);
  std::swap(FDirectory, slots);
  FMask = static_cast<Cardinal>(capacity - 1);
  FShift = 32 - (__builtin_ctzll(capacity) - DirectoryGroupBits);
  for (const TSlot& slot : slots) {
    if (slot.Chunk == nullptr) continue;
    Cardinal i = Slot(slot.Key);
    while (FDirectory[i].Chunk != nullptr) i = (i + 1) & FMask;
    FDirectory[i] = slot;
  }
}

void TVDBBufferList::EraseFromDirectory(Integer Key) {
  Cardinal i = Slot(Key);
  while (FDirectory[i].Chunk == nullptr || FDirectory[i].Key != Key) i = (i + 1) & FMask;
  // Linear probing without tombstones: the entries after the hole that may
  // not stay behind it move into it.
  Cardinal hole = i;
  for (Cardinal j = (hole + 1) & FMask; FDirectory[j].Chunk != nullptr; j = (j + 1) & FMask) {
    const Cardinal home = Slot(FDirectory[j].Key);
    // The entry at j may stay when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!stays) {
      FDirectory[hole] = FDirectory[j];
      hole = j;
    }
  }
  FDirectory[hole] = TSlot{};
}

TVDBBufferList::TGroups::iterator TVDBBufferList::FindGroup(Integer Group) const {
  if (FHotGroupValid && FHotGroup->first == Group) return FHotGroup;
  const auto found = FGroups.find(Group);
  if (found != FGroups.end()) {
    FHotGroup = found;
    FHotGroupValid = true;
  }
  return found;
}

TVDBBufferList::TChunk* TVDBBufferList::AddChunk(Integer Key) {
  // Everything that may fail comes first.
  GrowDirectory();
  if (FFreeChunks.empty()) {
    const std::size_t total = (FChunkBlocks.size() + 1) * ChunksPerBlock;
    FFreeChunks.reserve(total);
    FChunkBlocks.reserve(FChunkBlocks.size() + 1);
    auto block = std::make_unique<TChunk[]>(ChunksPerBlock);
    for (std::size_t c = ChunksPerBlock; c > 0; --c) FFreeChunks.push_back(&block[c - 1]);
    FChunkBlocks.push_back(std::move(block));
  }
  const Integer group = GroupKey(Key);
  auto position = FindGroup(group);
  if (position == FGroups.end()) {
    position = FGroups.emplace(group, 0).first;
    FHotGroup = position;
    FHotGroupValid = true;
  }
  position->second |= std::uint64_t{1} << GroupOffset(Key);

  TChunk* chunk = FFreeChunks.back();
  FFreeChunks.pop_back();
  *chunk = TChunk{};
  chunk->Key = Key;
  Cardinal i = Slot(Key);
  while (FDirectory[i].Chunk != nullptr) i = (i + 1) & FMask;
  FDirectory[i] = TSlot{Key, chunk};
  MakeHot(chunk, HotChunks);
  return chunk;
}

void TVDBBufferList::RemoveChunk(TChunk* Chunk) {
  const Integer key = Chunk->Key;
  EraseFromDirectory(key);
  // The others close up: FHot holds no gaps.
  auto* const end = std::remove(std::begin(FHot), std::end(FHot), Chunk);
  std::fill(end, std::end(FHot), nullptr);
  const auto position = FindGroup(GroupKey(key));
  position->second &= ~(std::uint64_t{1} << GroupOffset(key));
  if (position->second == 0) {
    FHotGroupValid = false;
    FGroups.erase(position);
  }
  // Room for every chunk of the blocks was made when the block came.
  FFreeChunks.push_back(Chunk);
}

bool TVDBBufferList::NextChunkKey(Integer Key, Integer& Next) const {
  const Integer group = GroupKey(Key);
  const int offset = GroupOffset(Key);
  const auto position = FindGroup(group);
  if (position != FGroups.end() && offset < GroupSize - 1) {
    const std::uint64_t above = position->second & (~std::uint64_t{0} << (offset + 1));
    if (above != 0) {
      Next = GroupChunkKey(group, __builtin_ctzll(above));
      return true;
    }
  }
  const auto later = FGroups.upper_bound(group);
  if (later == FGroups.end()) return false;
  Next = GroupChunkKey(later->first, __builtin_ctzll(later->second));
  return true;
}

bool TVDBBufferList::PriorChunkKey(Integer Key, Integer& Prior) const {
  const Integer group = GroupKey(Key);
  const int offset = GroupOffset(Key);
  const auto position = FindGroup(group);
  if (position != FGroups.end() && offset > 0) {
    const std::uint64_t below = position->second & ((std::uint64_t{1} << offset) - 1);
    if (below != 0) {
      Prior = GroupChunkKey(group, 63 - __builtin_clzll(below));
      return true;
    }
  }
  auto earlier = FGroups.lower_bound(group);
  if (earlier == FGroups.begin()) return false;
  --earlier;
  Prior = GroupChunkKey(earlier->first, 63 - __builtin_clzll(earlier->second));
  return true;
}

void TVDBBufferList::NumbersBetween(Integer First, Integer Last, std::vector<Integer>& Numbers) const {
  if (First > Last) return;
  if (First == Last) {
    if (FindBuffer(First) != nullptr) Numbers.push_back(First);
    return;
  }
  const Integer firstKey = ChunkKey(First);
  const Integer lastKey = ChunkKey(Last);
  for (auto group = FGroups.lower_bound(GroupKey(firstKey)); group != FGroups.end() && group->first <= GroupKey(lastKey);
       ++group) {
    for (std::uint64_t m = group->second; m != 0; m &= m - 1) {
      const Integer key = GroupChunkKey(group->first, __builtin_ctzll(m));
      if (key < firstKey) continue;
      if (key > lastKey) return;
      const TChunk* chunk = FindChunk(key);
      for (Cardinal mask = chunk->Mask; mask != 0; mask &= mask - 1) {
        const Integer number = ChunkNumber(key, __builtin_ctz(mask));
        if (number >= First && number <= Last) Numbers.push_back(number);
      }
    }
  }
}

bool TVDBBufferList::NextNumber(Integer Number, Integer& Next) const {
  if (Number == INT32_MAX) return false;
  const Integer above = Number + 1;
  Integer key = ChunkKey(above);
  if (const TChunk* chunk = FindChunk(key)) {
    const Cardinal mask = chunk->Mask & ~((Cardinal{1} << ChunkOffset(above)) - 1);
    if (mask != 0) {
      Next = ChunkNumber(key, __builtin_ctz(mask));
      return true;
    }
  }
  if (!NextChunkKey(key, key)) return false;
  Next = ChunkNumber(key, __builtin_ctz(FindChunk(key)->Mask));
  return true;
}

bool TVDBBufferList::PriorNumber(Integer Number, Integer& Prior) const {
  if (Number == INT32_MIN) return false;
  const Integer below = Number - 1;
  Integer key = ChunkKey(below);
  if (const TChunk* chunk = FindChunk(key)) {
    const Cardinal mask = chunk->Mask & ((Cardinal{2} << ChunkOffset(below)) - 1);
    if (mask != 0) {
      Prior = ChunkNumber(key, 31 - __builtin_clz(mask));
      return true;
    }
  }
  if (!PriorChunkKey(key, key)) return false;
  Prior = ChunkNumber(key, 31 - __builtin_clz(FindChunk(key)->Mask));
  return true;
}

bool TVDBBufferList::FirstNumber(Integer& First) const {
  if (FGroups.empty()) return false;
  const auto& [group, mask] = *FGroups.begin();
  const Integer key = GroupChunkKey(group, __builtin_ctzll(mask));
  First = ChunkNumber(key, __builtin_ctz(FindChunk(key)->Mask));
  return true;
}

bool TVDBBufferList::LastNumber(Integer& Last) const {
  if (FGroups.empty()) return false;
  const auto& [group, mask] = *FGroups.rbegin();
  const Integer key = GroupChunkKey(group, 63 - __builtin_clzll(mask));
  Last = ChunkNumber(key, 31 - __builtin_clz(FindChunk(key)->Mask));
  return true;
}

void TVDBBufferList::Add(std::unique_ptr<TVDBBuffer>&& Buffer) {
  const Integer number = Buffer->Number();
  const Integer key = ChunkKey(number);
  TChunk* chunk = FindChunk(key);
  if (chunk == nullptr) chunk = AddChunk(key);
  const Integer offset = ChunkOffset(number);
  chunk->Slots[offset] = Buffer.release();
  chunk->Mask |= Cardinal{1} << offset;
  ++FCount;
  FCursorValid = false;
}

std::unique_ptr<TVDBBuffer> TVDBBufferList::Remove(Integer Number) {
  TChunk* chunk = FindChunk(ChunkKey(Number));
  if (chunk == nullptr) return nullptr;
  const Integer offset = ChunkOffset(Number);
  TVDBBuffer* buffer = chunk->Slots[offset];
  if (buffer == nullptr) return nullptr;
  chunk->Slots[offset] = nullptr;
  chunk->Mask &= ~(Cardinal{1} << offset);
  --FCount;
  FCursorValid = false;
  if (chunk->Mask == 0) RemoveChunk(chunk);
  return std::unique_ptr<TVDBBuffer>(buffer);
}

std::unique_ptr<TVDBBuffer> TVDBBufferList::Replace(std::unique_ptr<TVDBBuffer>&& Buffer) {
  const Integer number = Buffer->Number();
  TChunk* chunk = FindChunk(ChunkKey(number));
  TVDBBuffer*& slot = chunk->Slots[ChunkOffset(number)];
  std::unique_ptr<TVDBBuffer> replaced(slot);
  slot = Buffer.release();
  return replaced;
}

Integer TVDBBufferList::Number(Integer Index) const {
  if (Index < 0 || Index >= FCount) return 0;
  if (FCursorValid && Index == FCursorIndex) return FCursorNumber;
  Integer number = 0;
  if (FCursorValid && Index == FCursorIndex + 1 && NextNumber(FCursorNumber, number)) {
    // A step of a walk.
  } else {
    Integer before = 0;
    ForEachChunk([&](const TChunk& Chunk) {
      const Integer length = __builtin_popcount(Chunk.Mask);
      if (Index >= before + length) {
        before += length;
        return true;
      }
      Cardinal mask = Chunk.Mask;
      for (Integer skip = Index - before; skip > 0; --skip) mask &= mask - 1;
      number = ChunkNumber(Chunk.Key, __builtin_ctz(mask));
      return false;
    });
  }
  FCursorValid = true;
  FCursorIndex = Index;
  FCursorNumber = number;
  return number;
}

bool TVDBBufferList::Find(Integer Number, Integer& Index) const {
  const Integer key = ChunkKey(Number);
  Integer before = 0;
  bool found = false;
  ForEachChunk([&](const TChunk& Chunk) {
    if (Chunk.Key > key) return false;
    if (Chunk.Key == key) {
      const Cardinal bit = Cardinal{1} << ChunkOffset(Number);
      before += __builtin_popcount(Chunk.Mask & (bit - 1));
      found = (Chunk.Mask & bit) != 0;
      return false;
    }
    before += __builtin_popcount(Chunk.Mask);
    return true;
  });
  Index = before;
  return found;
}

void TVDBBufferList::Insert(Integer /*Index*/, std::unique_ptr<TVDBBuffer>&& Buffer) {
  Add(std::move(Buffer));
}

void TVDBBufferList::Clear() {
  ClearExcept([](TVDBBuffer*) { return false; });
}

// --- TVDBRecencyList ----------------------------------------------------------

namespace {

// How many buffers ahead of the one recycled the contents are fetched (the
// objects are fetched FetchDistance ahead), and at most how much of each.
constexpr int FetchContentsAhead = 8;
constexpr Integer FetchContentBytes = 512;

}  // namespace

const TVDBBuffer* TVDBRecencyList::FetchAhead(const TVDBBuffer* Buffer) {
  const Cardinal slot = Buffer->RecencySlot();
  if (slot == NoSlot) return nullptr;
  if (FAheadCount > 0 && FAhead[FAheadStart] == slot) {
    // The walk goes on as expected: one step further. The link of the
    // farthest slot was fetched by the last call.
    FAheadStart = (FAheadStart + 1) % FetchDistance;
    --FAheadCount;
    if (FAheadCount > 0) {
      const Cardinal farthest = FAhead[(FAheadStart + FAheadCount - 1) % FetchDistance];
      const TLink& link = FLinks[farthest];
      if (link.Buffer != nullptr) __builtin_prefetch(link.Buffer, 1);
      if (link.Prior != NoSlot) {
        FAhead[(FAheadStart + FAheadCount) % FetchDistance] = link.Prior;
        ++FAheadCount;
        __builtin_prefetch(&FLinks[link.Prior]);
      }
    }
  } else {
    // A new walk (or the list changed under the old one): the steps ahead
    // are found anew.
    FAheadStart = 0;
    FAheadCount = 0;
    for (Cardinal s = FLinks[slot].Prior; s != NoSlot && FAheadCount < FetchDistance; s = FLinks[s].Prior) {
      FAhead[FAheadCount++] = s;
      __builtin_prefetch(FLinks[s].Buffer, 1);
    }
  }
  // The content of a buffer whose object was fetched some calls ago.
  if (FAheadCount < FetchContentsAhead) return nullptr;
  const TVDBBuffer* ahead = FLinks[FAhead[(FAheadStart + FetchContentsAhead - 1) % FetchDistance]].Buffer;
  if (ahead == nullptr) return nullptr;
  const Byte* content = ahead->Buffer();
  const Integer bytes = std::min(ahead->BufferSize(), FetchContentBytes);
  for (Integer at = 0; at < bytes; at += 64) __builtin_prefetch(content + at, 1);
  return ahead;
}

void TVDBRecencyList::Compact() {
  std::size_t listed = 0;
  for (const TLink& link : FLinks) listed += link.Buffer != nullptr ? 1 : 0;
  if (listed * 2 > FLinks.size()) return;
  std::vector<Cardinal> renumbered;
  std::vector<TLink> links;
  try {
    renumbered.resize(FLinks.size(), NoSlot);
    links.resize(listed);
  } catch (const std::bad_alloc&) {
    return;
  }
  Cardinal next = 0;
  for (std::size_t slot = 0; slot < FLinks.size(); ++slot) {
    if (FLinks[slot].Buffer != nullptr) renumbered[slot] = next++;
  }
  const auto renumber = [&](Cardinal Slot) { return Slot == NoSlot ? NoSlot : renumbered[Slot]; };
  for (std::size_t slot = 0; slot < FLinks.size(); ++slot) {
    const TLink& link = FLinks[slot];
    if (link.Buffer == nullptr) continue;
    const Cardinal to = renumbered[slot];
    links[to] = TLink{renumber(link.Prior), renumber(link.Next), link.Buffer};
    link.Buffer->SetRecencySlot(to);
  }
  FLinks.swap(links);
  FFirst = renumber(FFirst);
  FLast = renumber(FLast);
  FFree = NoSlot;
  FAheadCount = 0;
}

bool TVDBRecencyList::ColdEndInSlotOrder(int Count, Cardinal Near) const {
  // Steps between neighbours in the slots, or between runs of them, and
  // steps elsewhere.
  int near = 0;
  int far = 0;
  Cardinal slot = FLast;
  for (int i = 1; i < Count && slot != NoSlot; ++i) {
    const Cardinal prior = FLinks[slot].Prior;
    if (prior == NoSlot) break;
    const Cardinal apart = prior > slot ? prior - slot : slot - prior;
    if (std::min<std::size_t>(apart, FLinks.size() - apart) <= Near) {
      ++near;
    } else {
      ++far;
    }
    slot = prior;
  }
  return far * 3 <= near;
}

// --- TVDBBufferedFile ------------------------------------------------------------

TVDBBufferedFile::TVDBBufferedFile(TVDBBufferedFileOwner* Owner)
    : TVDBEngineFile(nullptr), FTableManager(Owner) {}

TVDBBufferedFile::~TVDBBufferedFile() {
  try {
    TVDBBufferedFile::CloseFile();
  } catch (...) {
    // A destructor reports nothing.
  }
  FreeBufferAndNil(FReadBuffer);
  FReadBufferSize = 0;
  FreeBufferAndNil(FWriteBuffer);
  FWriteBufferSize = 0;
}

Int64 TVDBBufferedFile::FileSize() const {
  return HeaderSize() + static_cast<Int64>(IOBlocksUsed()) * IOBlockSize();
}

Integer TVDBBufferedFile::CalcReadAhead(TVDBBufferedFileClient* /*Cursor*/, Byte /*Direction*/, Integer /*Limit*/) {
  return 1;
}

Integer TVDBBufferedFile::GetReadAheadRunCount() {
  return FReadAheadBuffers;
}

Integer TVDBBufferedFile::GetWalkGroupCount() {
  return 0;
}

void TVDBBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FBuffersCapacity = std::max(GetMaxBufferCount(), 1);
  FWriteBuffersCapacity = FBuffersCapacity;
  FReadAheadBuffers = std::max(GetReadAheadBufferCount(), 1);
  FReadAheadRun = std::max(GetReadAheadRunCount(), FReadAheadBuffers);
  DropAheadRun();
  // The group's buffers may have the sizes of the file before.
  DropWalkBlocksFrom(INT32_MIN);
  FWalkBuffers.clear();
  UpdateTransferSize();
}

void TVDBBufferedFile::UpdateTransferSize() {
  FTransferSize = std::max(std::min(GetBufferSize(), GetIOBlockSize()), 0);
}

void TVDBBufferedFile::ClearHeader() {
  DropAheadRun();
  DropWalkBlocksFrom(INT32_MIN);
  {
    TVDBEngineFileGuard guard(*this);
    const Int64 position = HeaderSize();
    if (Seek(position, soFromBeginning) != position) RaiseFileError(9218);
    Write(nullptr, 0);
  }
  if (FTableManager->ForceBufferFlush()) Flush();
  FTableManager->SetWrittenTo(true);
}

// --- Engine file -------------------------------------------------------------

void TVDBBufferedFile::OpenFile() {
  if (!FIsOpen) TVDBEngineFile::OpenFile();
}

void TVDBBufferedFile::CreateFile() {
  TVDBEngineFile::CreateFile();
  FreeBuffers();
}

void TVDBBufferedFile::CloseFile() {
  if (FIsOpen) {
    FreeBuffers();
    TVDBEngineFile::CloseFile();
  }
  FWalkBuffers.clear();
  SetReadBufferSize(0);
  SetWriteBufferSize(0);
}

// --- Transfer buffers ----------------------------------------------------------

void TVDBBufferedFile::SetReadBufferSize(Integer NewSize) {
  DropAheadRun();
  GrowZeroedBuffer(NewSize, FReadBuffer, FReadBufferSize, false);
}

void TVDBBufferedFile::SetWriteBufferSize(Integer NewSize) {
  GrowZeroedBuffer(NewSize, FWriteBuffer, FWriteBufferSize, false);
}

// --- MRU list ------------------------------------------------------------------

TVDBBuffer* TVDBBufferedFile::FindReplaceableBuffer() const {
  // A queued buffer waits for its write, and a buffer flagged by a flush
  // during the read in progress must keep its content until the read has
  // placed it: neither may be recycled.
  for (TVDBBuffer* b = FRecency.Last(); b != nullptr; b = FRecency.Prior(b)) {
    if (!b->IsDirty() && b->UseCount() == 0 && !b->WriteFlag() && !b->ReadFlag()) return b;
  }
  return nullptr;
}

void TVDBBufferedFile::LocateBuffer(TVDBBuffer* Buffer) {
  if (!IsCached(Buffer)) RaiseBuffersCorrupt();
}

// --- Obtaining buffers -----------------------------------------------------------

bool TVDBBufferedFile::MayFlushToMakeRoom() const {
  // Inside a transaction nothing may reach the file before the commit.
  return FExclusive && !FTableManager->InTransaction();
}

std::unique_ptr<TVDBBuffer> TVDBBufferedFile::AddNewBuffer(Byte DefinitionPos, Integer BufferNum) {
  std::unique_ptr<TVDBBuffer> buffer = CreateBuffer();
  buffer->Initialize(DefinitionPos);
  buffer->SetNumber(BufferNum);
  AddToFront(buffer.get());
  return buffer;
}

TVDBBuffer* TVDBBufferedFile::TakeSlotOrderDonor(const TVDBBuffer* Victim) {
  // A few free slots are passed over.
  TVDBBuffer* donor = nullptr;
  for (int free = 0; donor == nullptr && free < 8; ++free) {
    donor = FRecency.InSlot(FDonorSlot);
    FDonorSlot = FRecency.SlotAfter(FDonorSlot);
  }
  if (donor == nullptr || donor == Victim) return nullptr;
  // A buffer whose block may move: clean, unused, not queued, not awaiting
  // a read's bytes, cached, of the victim's sizes and filled by its block.
  if (donor->IsDirty() || donor->UseCount() > 0 || donor->WriteFlag() || donor->ReadFlag() || donor->Detached())
    return nullptr;
  if (donor->BufferSize() != Victim->BufferSize() || donor->Size() != Victim->Size() ||
      donor->Size() != donor->BufferSize() || !IsCached(donor))
    return nullptr;
  return donor;
}

std::unique_ptr<TVDBBuffer> TVDBBufferedFile::ReuseBuffer(Byte DefinitionPos, Integer BufferNum, bool InSlotOrder) {
  TVDBBuffer* candidate = nullptr;
  if (FExclusive) {
    if (!FBufferAll) {
      candidate = FindReplaceableBuffer();
      if (candidate == nullptr && MayFlushToMakeRoom() && FlushBuffers()) {
        candidate = FindReplaceableBuffer();
      }
    }
  } else if (static_cast<Int64>(FWriteBuffers.size()) + FReadAheadBuffers < static_cast<Int64>(CachedCount())) {
    candidate = FindReplaceableBuffer();
  }

  if (candidate == nullptr) {
    FBuffersCapacity += std::max(GetBufferExpand(), 1);
    return AddNewBuffer(DefinitionPos, BufferNum);
  }

  std::unique_ptr<TVDBBuffer> owned;
  const bool cached = IsCached(candidate);
  if (cached) {
    owned = FBuffers.Remove(candidate->Number());
  } else {
    // A cache smaller than a read recycles buffers the read placed itself.
    const auto pending = std::find_if(FPendingBuffers.begin(), FPendingBuffers.end(),
                                      [&](const auto& b) { return b.get() == candidate; });
    if (pending == FPendingBuffers.end()) RaiseBuffersCorrupt();
    owned = std::move(*pending);
    FPendingBuffers.erase(pending);
  }
  ForgetHeldQueued(candidate);
  // A walk recycles the buffers in the order they were last used: the next
  // ones are fetched from memory while this one is refilled (a large cache
  // holds them far outside the processor's caches), with the places of
  // their numbers, which recycling looks up.
  if (const TVDBBuffer* ahead = FRecency.FetchAhead(candidate)) FBuffers.FetchAhead(ahead->Number());
  // A read in slot order: the block the next slot's buffer holds moves into
  // the victim, in the victim's place in the order of use, and the next
  // slot's buffer takes the new block. What is cached, and the order of
  // use, stay as they are.
  if (InSlotOrder && cached) {
    if (TVDBBuffer* donor = TakeSlotOrderDonor(candidate)) {
      // Equal sizes: the copy allocates nothing.
      candidate->Copy(*donor);
      owned = FBuffers.Replace(std::move(owned));
      FRecency.TakePlace(candidate, donor);
      candidate = donor;
    }
  }
  MoveToFront(candidate);
  candidate->Initialize(DefinitionPos);
  candidate->SetNumber(BufferNum);
  return owned;
}

std::unique_ptr<TVDBBuffer> TVDBBufferedFile::ObtainBuffer(Byte DefinitionPos, Integer BufferNum, bool InSlotOrder) {
  if (CachedCount() < FBuffersCapacity) return AddNewBuffer(DefinitionPos, BufferNum);
  return ReuseBuffer(DefinitionPos, BufferNum, InSlotOrder);
}

// --- Getting and giving back blocks ------------------------------------------------

bool TVDBBufferedFile::GetOtherBuffer(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer BufferNum,
                                      bool ReadAhead, Byte Direction, TVDBBuffer*& BufferToGet) {
  BufferToGet = nullptr;
  if (BufferNum <= 0) RaiseBuffersCorrupt();
  const Integer used = IOBlocksUsed();
  TVDBBuffer* buffer = nullptr;
  if (Int64{BufferNum} == Int64{used} + 1) {
    buffer = AppendBuffer(DefinitionPos, BufferNum);
  } else {
    buffer = FBuffers.FindBuffer(BufferNum);
    if (buffer != nullptr) {
      MoveToFront(buffer);
      ++FCacheHits;
    } else if ((buffer = WalkBuffer(BufferNum)) != nullptr) {
      ++FCacheHits;
    } else if (!ReadMissingBuffer(Cursor, DefinitionPos, BufferNum, ReadAhead, Direction, used, buffer)) {
      return false;
    }
  }
  if (buffer == nullptr || buffer->Number() != BufferNum) RaiseBuffersCorrupt();
  buffer->IncUseCount();
  BufferToGet = buffer;
  return true;
}

TVDBBuffer* TVDBBufferedFile::AppendBuffer(Byte DefinitionPos, Integer BufferNum) {
  CheckFileFull();
  // Blocks the file no longer counts are no block of a walk.
  DropWalkBlocksFrom(BufferNum);
  // The new block must be the highest one cached.
  Integer last = 0;
  if (FBuffers.LastNumber(last) && last >= BufferNum) RaiseBuffersCorrupt();
  std::unique_ptr<TVDBBuffer> owned = ObtainBuffer(DefinitionPos, BufferNum);
  TVDBBuffer* buffer = owned.get();
  try {
    FBuffers.Add(std::move(owned));
  } catch (...) {
    Unlink(buffer);
    throw;
  }
  ++FCacheHits;
  AddIOBlock();
  return buffer;
}

bool TVDBBufferedFile::ReadMissingBuffer(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer BufferNum,
                                         bool ReadAhead, Byte Direction, Integer Used, TVDBBuffer*& Buffer) {
  Buffer = nullptr;
  const bool walk = ReadAhead && Cursor != nullptr && (Direction == rdForward || Direction == rdBackward) &&
                    BufferNum <= Used;
  // A block of the run the last read of the walk kept: its bytes were read
  // with that read's change detection, as the blocks it placed in the
  // cache, and are dropped with the cache.
  // A walk through a full cache reads into its group.
  const bool group = walk && UseWalkGroup();
  if (walk && InAheadRun(BufferNum)) {
    Buffer = PlaceFromAheadRun(DefinitionPos, BufferNum, Direction, group);
    if (Buffer != nullptr) return true;
  }
  // Another writer's change would make the cache stale.
  if (Cursor != nullptr && !FTableManager->StrictChangeDetection() && Cursor->ReadLockTableNoRefresh()) {
    return false;
  }
  Int64 readAhead = 1;
  if (walk) {
    // The nearest cached blocks bound the read only when there are cached
    // blocks on both sides of the requested one. The cursor counts no
    // further than the read can take.
    // A group leaves the cached blocks of its run to the cache.
    Integer below = 0;
    Integer above = 0;
    const bool between =
        !group && FBuffers.PriorNumber(BufferNum, below) && FBuffers.NextNumber(BufferNum, above);
    Int64 limit = 0;
    if (Direction == rdForward) {
      limit = between ? Int64{above} - BufferNum : Int64{Used} + 1 - BufferNum;
    } else {
      limit = between ? Int64{BufferNum} - below : Int64{BufferNum};
    }
    limit = std::clamp<Int64>(limit, 1, BlocksPerTransfer(IOBlockSize()));
    readAhead = std::clamp<Int64>(CalcReadAhead(Cursor, Direction, static_cast<Integer>(limit)), 1, limit);
  }
  // A walk that reads runs longer than the allowance caches the allowance
  // of each run at a time.
  if (group) {
    Buffer = ReadBuffers(DefinitionPos, BufferNum, Direction, static_cast<Integer>(readAhead), nullptr,
                         std::max(GetWalkGroupCount(), 1), true);
    return true;
  }
  Buffer = ReadBuffers(DefinitionPos, BufferNum, Direction, static_cast<Integer>(readAhead), nullptr,
                       walk && FReadAheadRun > FReadAheadBuffers ? std::max(FReadAheadBuffers, 1) : 0);
  return true;
}

bool TVDBBufferedFile::ReadAheadBuffers(Byte DefinitionPos, Integer First, Integer Count) {
  if (!Exclusive()) return false;
  const Integer used = IOBlocksUsed();
  if (First < 1 || First > used) return false;
  Int64 count = std::min<Int64>({Int64{Count}, Int64{used} - First + 1, Int64{FBuffersCapacity} / 2,
                                 Int64{BlocksPerTransfer(IOBlockSize())}});
  if (FBuffers.FindBuffer(First) != nullptr) return false;
  Integer above = 0;
  if (FBuffers.NextNumber(First, above)) count = std::min<Int64>(count, Int64{above} - First);
  if (count < 2) return false;
  return ReadBuffers(DefinitionPos, First, rdForward, static_cast<Integer>(count)) != nullptr;
}

bool TVDBBufferedFile::ReadListedBuffers(TVDBBufferedFileClient* Cursor, Byte DefinitionPos,
                                         const std::vector<Integer>& Numbers) {
  const Integer used = IOBlocksUsed();
  const Integer blockSize = IOBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  // The listed blocks still to read, within one transfer from the first.
  std::vector<Integer> missing;
  missing.reserve(Numbers.size());
  for (std::size_t i = 0; i < Numbers.size(); ++i) {
    const Integer number = Numbers[i];
    if (i > 0 && number <= Numbers[i - 1]) RaiseBuffersCorrupt();
    if (number < 1) continue;
    if (number > used || (!missing.empty() && Int64{number} - missing.front() >= BlocksPerTransfer(blockSize)))
      break;
    if (FBuffers.FindBuffer(number) == nullptr && WalkBuffer(number) == nullptr) missing.push_back(number);
  }
  if (missing.empty()) return true;
  if (Cursor != nullptr && !FTableManager->StrictChangeDetection() && Cursor->ReadLockTableNoRefresh()) {
    return false;
  }
  return ReadBuffers(DefinitionPos, missing.front(), rdForward, missing.back() - missing.front() + 1,
                     &missing) != nullptr;
}

TVDBBuffer* TVDBBufferedFile::ReadBuffers(Byte DefinitionPos, Integer BufferNum, Byte Direction,
                                          Integer Count, const std::vector<Integer>* Listed, Integer PlaceLimit,
                                          bool WalkGroup) {
  ++FCacheMisses;
  const Integer blockSize = IOBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  UpdateTransferSize();
  Count = std::clamp(Count, 1, BlocksPerTransfer(blockSize));
  // The read ends with the requested block when going backward, else starts
  // with it.
  const Integer first = Direction == rdBackward ? BufferNum - Count + 1 : BufferNum;
  // The transfer buffer is taken for this read: a run kept from the last
  // one is gone.
  DropAheadRun();

  const TScopeExit cleanUp([&] {
    // A buffer flagged by a flush during this read and not placed by it
    // loses the flag: it holds the newest bytes anyway.
    if (FReadFlagsSet) {
      FReadFlagsSet = false;
      for (Int64 n = first; n < Int64{first} + Count; ++n) {
        if (TVDBBuffer* buffer = FBuffers.FindBuffer(static_cast<Integer>(n))) buffer->SetReadFlag(false);
      }
    }
    FReadSize = 0;
    FReadFilePos = 0;
    if (FReadBufferSize > MaxKeptTransferSize && FAheadCount == 0) SetReadBufferSize(0);
  });

  FReadSize = Count * blockSize;
  FReadFilePos = HeaderSize() + static_cast<Int64>(first - 1) * blockSize;
  SetReadBufferSize(FReadSize);

  Integer n = 0;
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(FReadFilePos, soFromBeginning) != FReadFilePos) RaiseFileError(9217);
    // Blocks appended in the cache may not have reached the disk yet.
    const bool acceptShort =
        (FExclusive || FTableManager->InTransaction()) && FTableManager->WrittenTo();
    n = Read(FReadBuffer, FReadSize, acceptShort);
  }
  ++FReads;
  FTotalReads += n;

  const Integer k = n / blockSize;
  // A run longer than the blocks the cache may take at once places those
  // nearest the requested block; the run's bytes stay as they are on disk
  // for the next misses of the walk (which place the blocks that follow
  // from them, PlaceFromAheadRun).
  const bool keepRun = Listed == nullptr && PlaceLimit > 0 && k > PlaceLimit && BufferNum - first < k;
  Integer placeFirst = first;
  Integer placeCount = k;
  if (keepRun) {
    placeCount = PlaceLimit;
    placeFirst = Direction == rdBackward ? BufferNum - PlaceLimit + 1 : BufferNum;
  }
  const bool copySlots = keepRun && FTableManager->Encrypted();
  TVDBBuffer* requested =
      WalkGroup && Listed == nullptr
          ? FillWalkGroup(DefinitionPos, BufferNum, first, placeFirst, placeCount, copySlots)
          : PlaceBlocks(DefinitionPos, BufferNum, Direction, first, placeFirst, placeCount, Listed, copySlots);
  if (keepRun) {
    FAheadFirst = first;
    FAheadCount = k;
  }
  return requested;
}

TVDBBuffer* TVDBBufferedFile::PlaceBlocks(Byte DefinitionPos, Integer BufferNum, Byte Direction, Integer BytesFirst,
                                          Integer First, Integer Count, const std::vector<Integer>* Listed,
                                          bool CopySlots) {
  const Integer blockSize = IOBlockSize();
  const TScopeExit cleanUp([&] {
    // New buffers that a failure kept from joining the cache are dropped
    // (they are clean).
    for (const auto& buffer : FPendingBuffers) {
      if (buffer != nullptr) Unlink(buffer.get());
    }
    FPendingBuffers.clear();
  });
  TVDBBuffer* requested = nullptr;
  FPendingBuffers.reserve(static_cast<std::size_t>(std::max(Count, 0)));
  // The blocks of the range cached before the read (a block recycled while
  // the read places others is looked up in vain, and placed anew): the
  // others need no lookup, which in a large cache is a trip to memory each.
  // (Their list keeps its memory from read to read.)
  std::vector<Integer> cachedBefore = std::move(FCachedBefore);
  const TScopeExit keepList([&] { FCachedBefore = std::move(cachedBefore); });
  cachedBefore.clear();
  FBuffers.NumbersBetween(First, First + Count - 1, cachedBefore);
  std::vector<Byte> copy;
  if (CopySlots) copy.resize(static_cast<std::size_t>(blockSize));
  // Recycling takes the least recently used buffers, so that a walk through
  // a file larger than the cache takes its buffers in the order the last
  // walk left them, which lie side by side in memory: a read places its
  // blocks in the reverse of the order the walk uses them, and the next
  // walk's victims come in runs of neighbouring slots. Lookups in a large
  // cache leave an order that has the walks visit their buffers all over
  // memory, every walk anew: a read whose victims do not lie side by side
  // takes the buffers in the order of their slots instead, which is the
  // order they lie in memory when the cache grew at once, so that after one
  // walk they do.
  const bool inSlotOrder = Count > 1 && CachedCount() >= FBuffersCapacity && !FRecency.ColdEndInSlotOrder(9, static_cast<Cardinal>(2 * std::max(FReadAheadBuffers, 1) + 2));
  auto place = [&](Integer BlockNum) {
    // A block the walk group holds stays there.
    if (TVDBBuffer* walked = WalkBuffer(BlockNum)) {
      if (BlockNum == BufferNum) requested = walked;
      return;
    }
    TVDBBuffer* buffer = std::binary_search(cachedBefore.begin(), cachedBefore.end(), BlockNum)
                             ? FBuffers.FindBuffer(BlockNum)
                             : nullptr;
    const bool cached = buffer != nullptr;
    if (!cached) {
      FPendingBuffers.push_back(ObtainBuffer(DefinitionPos, BlockNum, inSlotOrder));
      buffer = FPendingBuffers.back().get();
    }
    Byte* slot = FReadBuffer + static_cast<std::size_t>(BlockNum - BytesFirst) * static_cast<std::size_t>(blockSize);
    // A kind may decipher the slot in place: the bytes of a kept run stay
    // as they are on disk.
    if (CopySlots) {
      std::memcpy(copy.data(), slot, copy.size());
      slot = copy.data();
    }
    try {
      buffer->Read(slot);
    } catch (...) {
      // A block whose bytes do not decode must not stay cached as an empty,
      // clean buffer: the next request reads it again. (A new buffer leaves
      // with the other pending ones.)
      if (cached) DropUnreadBuffer(buffer);
      throw;
    }
    if (BlockNum == BufferNum) requested = buffer;
  };
  // Only whole blocks that were read are placed, in an order that ends with
  // the requested block.
  if (Listed != nullptr) {
    auto end = std::lower_bound(Listed->begin(), Listed->end(), First + Count);
    for (auto b = end; b != Listed->begin();) place(*--b);
  } else if (Direction == rdBackward) {
    for (Integer b = First; b < First + Count; ++b) place(b);
  } else {
    for (Integer b = First + Count - 1; b >= First; --b) place(b);
  }

  // The new buffers join the cache once every block is placed.
  for (auto& buffer : FPendingBuffers) FBuffers.Add(std::move(buffer));
  FPendingBuffers.clear();
  return requested;
}

// --- The walk group ------------------------------------------------------------------

Integer TVDBBufferedFile::WalkBufferCount() const {
  return static_cast<Integer>(std::count_if(FWalkSlots.begin(), FWalkSlots.end(), [](const TVDBBuffer* B) {
    return B != nullptr;
  }));
}

bool TVDBBufferedFile::UseWalkGroup() {
  return !FBufferAll && CachedCount() >= FBuffersCapacity && GetWalkGroupCount() > 0;
}

TVDBBuffer* TVDBBufferedFile::FillWalkGroup(Byte DefinitionPos, Integer BufferNum, Integer BytesFirst, Integer First,
                                            Integer Count, bool CopySlots) {
  const Integer blockSize = IOBlockSize();
  RecycleWalkGroup();
  if (Count <= 0) return nullptr;
  const auto count = static_cast<std::size_t>(Count);
  // The blocks of the run that the cache holds stay its own.
  std::vector<Integer> cachedBefore = std::move(FCachedBefore);
  const TScopeExit keepList([&] { FCachedBefore = std::move(cachedBefore); });
  cachedBefore.clear();
  FBuffers.NumbersBetween(First, First + Count - 1, cachedBefore);
  if (FWalkBuffers.size() < count) FWalkBuffers.resize(count);
  std::vector<Byte> copy;
  if (CopySlots) copy.resize(static_cast<std::size_t>(blockSize));
  FWalkSlots.assign(count, nullptr);
  FWalkFirst = First;
  const Integer bufferSize = GetBufferSize();
  try {
    auto cached = cachedBefore.begin();
    for (std::size_t i = 0; i < count; ++i) {
      const Integer number = First + static_cast<Integer>(i);
      while (cached != cachedBefore.end() && *cached < number) ++cached;
      if (cached != cachedBefore.end() && *cached == number) continue;
      std::unique_ptr<TVDBBuffer>& owned = FWalkBuffers[i];
      bool fresh = false;
      if (owned == nullptr || owned->Size() != bufferSize) {
        owned = CreateBuffer();
        owned->SetInWalkGroup(true);
        fresh = true;
      }
      TVDBBuffer* buffer = owned.get();
      // A buffer of the group is clean and unflagged (RecycleWalkGroup): one
      // that its block's bytes fill whole needs no zeros first.
      if (fresh || buffer->BufferSize() > FTransferSize) buffer->Initialize(DefinitionPos);
      buffer->SetNumber(number);
      Byte* slot = FReadBuffer + static_cast<std::size_t>(number - BytesFirst) * static_cast<std::size_t>(blockSize);
      if (CopySlots) {
        std::memcpy(copy.data(), slot, copy.size());
        slot = copy.data();
      }
      buffer->Read(slot);
      FWalkSlots[i] = buffer;
    }
  } catch (...) {
    // Nothing of a group that could not be filled stays.
    FWalkSlots.clear();
    throw;
  }
  return WalkBuffer(BufferNum);
}

void TVDBBufferedFile::RecycleWalkGroup() {
  for (std::size_t i = 0; i < FWalkSlots.size(); ++i) {
    const TVDBBuffer* buffer = FWalkSlots[i];
    if (buffer != nullptr && (buffer->UseCount() > 0 || buffer->IsDirty() || buffer->WriteFlag())) AdoptWalkSlot(i);
  }
  FWalkSlots.clear();
}

void TVDBBufferedFile::AdoptWalkSlot(std::size_t Offset) {
  std::unique_ptr<TVDBBuffer> owned = std::move(FWalkBuffers[Offset]);
  TVDBBuffer* buffer = owned.get();
  // A block is held by the group or by the cache, never by both.
  if (buffer == nullptr || FBuffers.FindBuffer(buffer->Number()) != nullptr) RaiseBuffersCorrupt();
  buffer->SetInWalkGroup(false);
  AddToFront(buffer);
  try {
    FBuffers.Add(std::move(owned));
  } catch (...) {
    Unlink(buffer);
    buffer->SetInWalkGroup(true);
    FWalkBuffers[Offset] = std::move(owned);
    throw;
  }
  FWalkSlots[Offset] = nullptr;
}

void TVDBBufferedFile::AdoptWalkBuffer(TVDBBuffer* Buffer) {
  const Int64 offset = Int64{Buffer->Number()} - FWalkFirst;
  if (offset < 0 || offset >= static_cast<Int64>(FWalkSlots.size()) ||
      FWalkSlots[static_cast<std::size_t>(offset)] != Buffer)
    RaiseBuffersCorrupt();
  AdoptWalkSlot(static_cast<std::size_t>(offset));
}

void TVDBBufferedFile::DropWalkBlocksFrom(Integer First) {
  if (FWalkSlots.empty()) return;
  const auto from =
      static_cast<std::size_t>(std::clamp<Int64>(Int64{First} - FWalkFirst, 0, static_cast<Int64>(FWalkSlots.size())));
  std::size_t held = 0;
  for (std::size_t i = from; i < FWalkSlots.size(); ++i) {
    if (FWalkSlots[i] != nullptr && FWalkSlots[i]->UseCount() > 0) ++held;
  }
  // Room first, so that detaching cannot fail half-way.
  FDetachedBuffers.reserve(FDetachedBuffers.size() + held);
  for (std::size_t i = from; i < FWalkSlots.size(); ++i) {
    TVDBBuffer* buffer = FWalkSlots[i];
    if (buffer == nullptr || buffer->UseCount() == 0) continue;
    buffer->SetInWalkGroup(false);
    buffer->SetWriteFlag(false);
    buffer->SetDetached(true);
    FDetachedBuffers.push_back(std::move(FWalkBuffers[i]));
  }
  FWalkSlots.resize(from);
}

bool TVDBBufferedFile::InAheadRun(Integer BufferNum) const {
  return FAheadCount > 0 && BufferNum >= FAheadFirst && Int64{BufferNum} < Int64{FAheadFirst} + FAheadCount &&
         BufferNum <= IOBlocksUsed();
}

TVDBBuffer* TVDBBufferedFile::PlaceFromAheadRun(Byte DefinitionPos, Integer BufferNum, Byte Direction,
                                                bool WalkGroup) {
  ++FCacheMisses;
  UpdateTransferSize();
  const Int64 allowance = std::max(WalkGroup ? GetWalkGroupCount() : FReadAheadBuffers, 1);
  Int64 low = BufferNum;
  Int64 high = BufferNum;
  // The allowance in the direction of the walk, within the run and short of
  // the nearest cached block.
  if (Direction == rdBackward) {
    low = std::max<Int64>(Int64{BufferNum} - allowance + 1, FAheadFirst);
    Integer below = 0;
    if (!WalkGroup && FBuffers.PriorNumber(BufferNum, below)) low = std::max<Int64>(low, Int64{below} + 1);
  } else {
    high = std::min<Int64>({Int64{BufferNum} + allowance - 1, Int64{FAheadFirst} + FAheadCount - 1,
                            Int64{IOBlocksUsed()}});
    Integer above = 0;
    if (!WalkGroup && FBuffers.NextNumber(BufferNum, above)) high = std::min<Int64>(high, Int64{above} - 1);
  }
  const bool copySlots = FTableManager->Encrypted();
  try {
    if (WalkGroup) {
      return FillWalkGroup(DefinitionPos, BufferNum, FAheadFirst, static_cast<Integer>(low),
                           static_cast<Integer>(high - low + 1), copySlots);
    }
    return PlaceBlocks(DefinitionPos, BufferNum, Direction, FAheadFirst, static_cast<Integer>(low),
                       static_cast<Integer>(high - low + 1), nullptr, copySlots);
  } catch (...) {
    // A block that does not decode is read from the file again next time.
    DropAheadRun();
    throw;
  }
}

void TVDBBufferedFile::DropAheadRun() {
  FAheadFirst = 0;
  FAheadCount = 0;
}

void TVDBBufferedFile::ForgetHeldQueued(TVDBBuffer* Buffer) {
  if (FHeldQueuedBuffers.empty()) return;
  FHeldQueuedBuffers.erase(std::remove(FHeldQueuedBuffers.begin(), FHeldQueuedBuffers.end(), Buffer),
                           FHeldQueuedBuffers.end());
}

void TVDBBufferedFile::QueueBuffer(TVDBBuffer* Buffer) {
  FWriteBuffers.push_back(Buffer);
  Buffer->SetWriteFlag(true);
}

// --- Writing -------------------------------------------------------------------

void TVDBBufferedFile::WriteRun(std::size_t First, std::size_t Count) {
  const Integer blockSize = IOBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  UpdateTransferSize();
  for (std::size_t i = First; i < First + Count; ++i) {
    if (FWriteBuffers[i]->UseCount() > 0) RaiseBuffersCorrupt();
  }
  const Integer size = static_cast<Integer>(Count) * blockSize;
  SetWriteBufferSize(size);
  // Bytes of a slot that the buffer does not fill go to disk as zeros.
  std::memset(FWriteBuffer, 0, static_cast<std::size_t>(size));

  const Int64 headerSize = HeaderSize();
  const Int64 position = headerSize + static_cast<Int64>(FWriteBuffers[First]->Number() - 1) * blockSize;
  try {
    for (std::size_t i = 0; i < Count; ++i) {
      TVDBBuffer* buffer = FWriteBuffers[First + i];
      buffer->Write(FWriteBuffer + i * static_cast<std::size_t>(blockSize));
      KeepAheadRunCurrent(buffer->Number(), FWriteBuffer + i * static_cast<std::size_t>(blockSize));
      const Int64 blockPos = headerSize + static_cast<Int64>(buffer->Number() - 1) * blockSize;
      // The physical read in progress holds older bytes of this block.
      if (FReadSize > 0 && blockPos >= FReadFilePos && blockPos < FReadFilePos + FReadSize) {
        buffer->SetReadFlag(true);
        FReadFlagsSet = true;
      }
    }
    TVDBEngineFileGuard guard(*this);
    if (Seek(position, soFromBeginning) != position) RaiseFileError(9218);
    Write(FWriteBuffer, size);
  } catch (...) {
    // The run did not reach the file: its buffers stay dirty and queued.
    for (std::size_t i = First; i < First + Count; ++i) {
      FWriteBuffers[i]->SetIsDirty(true);
      FWriteBuffers[i]->SetWriteFlag(true);
    }
    throw;
  }
  FTableManager->SetWrittenTo(true);
  ++FWrites;
}

bool TVDBBufferedFile::FlushBuffers(bool InBlockOrder) {
  if (!FExclusive && InBlockOrder && FWriteBuffers.size() > 1) {
    std::sort(FWriteBuffers.begin(), FWriteBuffers.end(),
              [](const TVDBBuffer* A, const TVDBBuffer* B) { return A->Number() < B->Number(); });
  }
  if (FExclusive) {
    // The queue in block order: every queued buffer not in use. The queued
    // buffers are those PutBuffer queued and those in use at the last flush.
    std::vector<TVDBBuffer*> queued;
    queued.reserve(FWriteBuffers.size() + FHeldQueuedBuffers.size());
    for (TVDBBuffer* buffer : FWriteBuffers) {
      if (buffer->WriteFlag() && IsCached(buffer)) queued.push_back(buffer);
    }
    for (TVDBBuffer* buffer : FHeldQueuedBuffers) {
      if (buffer->WriteFlag() && IsCached(buffer)) queued.push_back(buffer);
    }
    std::sort(queued.begin(), queued.end(), [](const TVDBBuffer* A, const TVDBBuffer* B) {
      return A->Number() < B->Number();
    });
    queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
    std::vector<TVDBBuffer*> held;
    for (TVDBBuffer* buffer : queued) {
      if (buffer->UseCount() > 0) held.push_back(buffer);
    }
    queued.erase(std::remove_if(queued.begin(), queued.end(), [](const TVDBBuffer* B) { return B->UseCount() > 0; }),
                 queued.end());
    FWriteBuffers.swap(queued);
    FHeldQueuedBuffers.swap(held);
  }
  if (FWriteBuffers.empty()) return false;

  const Integer blockSize = std::max(IOBlockSize(), 1);
  const auto maxRun = static_cast<std::size_t>(BlocksPerTransfer(blockSize));
  std::size_t i = 0;
  try {
    while (i < FWriteBuffers.size()) {
      std::size_t j = i + 1;
      while (j < FWriteBuffers.size() && j - i < maxRun &&
             Int64{FWriteBuffers[j]->Number()} == Int64{FWriteBuffers[j - 1]->Number()} + 1) {
        ++j;
      }
      WriteRun(i, j - i);
      i = j;
    }
  } catch (...) {
    // What was not written stays queued for the next flush.
    FWriteBuffers.erase(FWriteBuffers.begin(), FWriteBuffers.begin() + static_cast<std::ptrdiff_t>(i));
    if (FWriteBufferSize > MaxKeptTransferSize) SetWriteBufferSize(0);
    throw;
  }
  FWriteBuffers.clear();
  if (FWriteBufferSize > MaxKeptTransferSize) SetWriteBufferSize(0);
  return true;
}

void TVDBBufferedFile::KeepAheadRunCurrent(Integer Number, const Byte* Bytes) {
  // The read in progress (a run it keeps must not keep older bytes of a
  // block written while it places others), else the run kept.
  const Int64 blockSize = IOBlockSize();
  Int64 first = 0;
  Int64 blocks = 0;
  if (FReadSize > 0) {
    first = (FReadFilePos - HeaderSize()) / blockSize + 1;
    blocks = FReadSize / blockSize;
  } else if (FAheadCount > 0) {
    first = FAheadFirst;
    blocks = FAheadCount;
  }
  if (blocks == 0 || Number < first || Number >= first + blocks) return;
  std::memcpy(FReadBuffer + (Number - first) * blockSize, Bytes, static_cast<std::size_t>(blockSize));
}

// --- Dropping and adjusting --------------------------------------------------------

void TVDBBufferedFile::FreeBuffers(bool ChangeDetected) {
  DropAheadRun();
  bool dirty = false;
  for (const TVDBBuffer* buffer : FWalkSlots) dirty = dirty || (buffer != nullptr && buffer->IsDirty());
  DropWalkBlocksFrom(INT32_MIN);
  std::size_t held = 0;
  FBuffers.ForEachInOrder([&](TVDBBuffer* Buffer) {
    dirty = dirty || Buffer->IsDirty();
    if (Buffer->UseCount() > 0) ++held;
  });
  // Room first, so that detaching cannot fail half-way.
  FDetachedBuffers.reserve(FDetachedBuffers.size() + held);
  FWriteBuffers.clear();
  FHeldQueuedBuffers.clear();
  FRecency.Clear();
  FDonorSlot = 0;
  FBuffers.ClearExcept([&](TVDBBuffer* Buffer) {
    if (Buffer->UseCount() == 0) return false;
    Buffer->SetWriteFlag(false);
    Buffer->SetDetached(true);
    FDetachedBuffers.emplace_back(Buffer);
    return true;
  });
  // Under the locking rules no change by another writer can meet a change of
  // our own that was not yet written.
  if (ChangeDetected && dirty) RaiseBuffersCorrupt();
}

void TVDBBufferedFile::ReleaseDetachedBuffer(TVDBBuffer* Buffer) {
  Buffer->DecUseCount();
  if (Buffer->UseCount() > 0) return;
  const auto it = std::find_if(FDetachedBuffers.begin(), FDetachedBuffers.end(),
                               [&](const auto& b) { return b.get() == Buffer; });
  if (it != FDetachedBuffers.end()) FDetachedBuffers.erase(it);
}

void TVDBBufferedFile::DropUnreadBuffer(TVDBBuffer* Buffer) {
  if (!IsCached(Buffer)) return;
  ForgetHeldQueued(Buffer);
  Unlink(Buffer);
  FBuffers.Remove(Buffer->Number()).reset();
}

bool TVDBBufferedFile::ReleaseOneBuffer() {
  TVDBBuffer* buffer = FindReplaceableBuffer();
  if (buffer == nullptr && MayFlushToMakeRoom() && FlushBuffers()) buffer = FindReplaceableBuffer();
  if (buffer == nullptr) return false;
  LocateBuffer(buffer);
  ForgetHeldQueued(buffer);
  Unlink(buffer);
  FBuffers.Remove(buffer->Number()).reset();
  return true;
}

void TVDBBufferedFile::AdjustBuffers() {
  const Integer target = std::max(GetMaxBufferCount(), 1);
  while (FBuffers.Count() > target) {
    if (!ReleaseOneBuffer()) break;
  }
  FBuffersCapacity = std::max(FBuffers.Count(), target);
  FWriteBuffersCapacity = FBuffersCapacity;
  // The links of the buffers left lie close together again, in the order
  // of their slots.
  FRecency.Compact();
  FDonorSlot = 0;
}

// --- Undoing a failed update ------------------------------------------------------

void TVDBBufferedFile::RestoreBuffer(TVDBBuffer& Buffer, const TVDBBuffer& Image, bool Written) {
  Buffer.Copy(Image);
  RestoreDirtyFlag(Buffer, Image.IsDirty(), Written);
}

void TVDBBufferedFile::RestoreDirtyFlag(TVDBBuffer& Buffer, bool Dirty, bool Written) {
  Buffer.SetIsDirty(Dirty || Written);
  if (Buffer.IsDirty() || !Buffer.WriteFlag()) return;
  // Clean again: a flush must not write it (and count the file as written).
  Buffer.SetWriteFlag(false);
  const auto queued = std::find(FWriteBuffers.begin(), FWriteBuffers.end(), &Buffer);
  if (queued != FWriteBuffers.end()) FWriteBuffers.erase(queued);
}

void TVDBBufferedFile::CutAppendedBlocks() {
  DropAheadRun();
  const Integer used = std::max(IOBlocksUsed(), 0);
  DropWalkBlocksFrom(used + 1);
  FWriteBuffers.erase(std::remove_if(FWriteBuffers.begin(), FWriteBuffers.end(),
                                     [&](const TVDBBuffer* B) { return B->Number() > used; }),
                      FWriteBuffers.end());
  Integer last = 0;
  while (FBuffers.LastNumber(last) && last > used) {
    std::unique_ptr<TVDBBuffer> buffer = FBuffers.Remove(last);
    ForgetHeldQueued(buffer.get());
    Unlink(buffer.get());
    buffer->SetWriteFlag(false);
    if (buffer->UseCount() > 0) {
      buffer->SetDetached(true);
      FDetachedBuffers.push_back(std::move(buffer));
    }
  }
  if (!FIsOpen) return;
  const Int64 size = FileSize();
  if (GetSize() > size) CutFile(size);
}

namespace {

// Spare buffers a file keeps: the images one record write takes.
constexpr std::size_t MaxSpareBuffers = 64;

}  // namespace

std::unique_ptr<TVDBBuffer> TVDBBufferedFile::TakeSpareBuffer() {
  // A spare sized for another block size (the file was created anew) is
  // not taken.
  while (!FSpareBuffers.empty()) {
    std::unique_ptr<TVDBBuffer> buffer = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
    if (buffer->BufferSize() >= GetBufferSize()) return buffer;
  }
  return CreateBuffer();
}

void TVDBBufferedFile::GiveSpareBuffer(std::unique_ptr<TVDBBuffer> Buffer) {
  if (Buffer == nullptr || FSpareBuffers.size() >= MaxSpareBuffers) return;
  Buffer->ClearUseCount();
  FSpareBuffers.push_back(std::move(Buffer));
}

void TVDBBufferedFile::CutFile(Int64 NewSize) {
  DropAheadRun();
  // The blocks that end beyond the new end leave the walk group.
  const Int64 blockSize = IOBlockSize();
  DropWalkBlocksFrom(blockSize <= 0 ? INT32_MIN
                                    : static_cast<Integer>(std::clamp<Int64>(
                                          (NewSize - HeaderSize()) / blockSize + 1, INT32_MIN, INT32_MAX)));
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(NewSize, soFromBeginning) != NewSize) RaiseFileError(9218);
    // A write of no bytes ends the file at the current position.
    const Byte none = 0;
    Write(&none, 0);
  }
  if (FTableManager->ForceBufferFlush()) Flush();
}

}  // namespace vdb::core
