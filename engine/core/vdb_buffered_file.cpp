#include "engine/core/vdb_buffered_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

bool TVDBBufferList::Search(Integer Number, Integer& Index) const {
  const TEntry* items = FItems.get();
  const Integer head = FHead;
  const Integer mask = FMask;
  Integer low = 0;
  Integer high = FCount - 1;
  while (low <= high) {
    const Integer mid = low + (high - low) / 2;
    const Integer number = items[(head + mid) & mask].Number;
    if (number == Number) {
      Index = FHint = mid;
      return true;
    }
    if (number < Number) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  Index = low;
  return false;
}

void TVDBBufferList::Reserve(Integer Extra) {
  if (FCount + Extra <= FCapacity) return;
  Integer capacity = std::max(FCapacity, 16);
  while (capacity < FCount + Extra) capacity *= 2;
  auto items = std::make_unique<TEntry[]>(static_cast<std::size_t>(capacity));
  for (Integer i = 0; i < FCount; ++i) items[static_cast<std::size_t>(i)] = At(i);
  FItems = std::move(items);
  FCapacity = capacity;
  FMask = capacity - 1;
  FHead = 0;
}

void TVDBBufferList::OpenGap(Integer Index, Integer Size) {
  TEntry* items = FItems.get();
  const Integer mask = FMask;
  if (Index < FCount - Index) {
    // Move the entries before Index towards the front.
    const Integer head = (FHead - Size) & mask;
    for (Integer i = 0; i < Index; ++i) items[(head + i) & mask] = items[(head + i + Size) & mask];
    FHead = head;
  } else {
    const Integer head = FHead;
    for (Integer i = FCount - 1; i >= Index; --i) items[(head + i + Size) & mask] = items[(head + i) & mask];
  }
  FCount += Size;
}

void TVDBBufferList::Insert(Integer Index, std::unique_ptr<TVDBBuffer>&& Buffer) {
  Reserve(1);
  OpenGap(Index, 1);
  At(Index) = TEntry{Buffer->Number(), Buffer.release()};
}

void TVDBBufferList::InsertRange(Integer Index, std::vector<std::unique_ptr<TVDBBuffer>>& Buffers,
                                 std::size_t First, std::size_t Last) {
  const auto size = static_cast<Integer>(Last - First);
  Reserve(size);
  OpenGap(Index, size);
  TEntry* items = FItems.get();
  const Integer start = FHead + Index;
  for (Integer i = 0; i < size; ++i) {
    auto& buffer = Buffers[First + static_cast<std::size_t>(i)];
    items[(start + i) & FMask] = TEntry{buffer->Number(), buffer.release()};
  }
}

std::unique_ptr<TVDBBuffer> TVDBBufferList::Extract(Integer Index) {
  TEntry* items = FItems.get();
  const Integer mask = FMask;
  const Integer head = FHead;
  std::unique_ptr<TVDBBuffer> buffer(items[(head + Index) & mask].Buffer);
  if (Index == 0) {
    FHead = (head + 1) & mask;
  } else if (Index < FCount - 1 - Index) {
    for (Integer i = Index; i > 0; --i) items[(head + i) & mask] = items[(head + i - 1) & mask];
    FHead = (head + 1) & mask;
  } else {
    for (Integer i = Index; i < FCount - 1; ++i) items[(head + i) & mask] = items[(head + i + 1) & mask];
  }
  --FCount;
  return buffer;
}

void TVDBBufferList::Clear() {
  for (Integer i = 0; i < FCount; ++i) delete At(i).Buffer;
  FCount = 0;
  FHead = 0;
  FHint = 0;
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

Integer TVDBBufferedFile::CalcReadAhead(TVDBBufferedFileClient* /*Cursor*/, Byte /*Direction*/) {
  return 1;
}

void TVDBBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FBuffersCapacity = std::max(GetMaxBufferCount(), 1);
  FWriteBuffersCapacity = FBuffersCapacity;
  FReadAheadBuffers = std::max(GetReadAheadBufferCount(), 1);
  UpdateTransferSize();
}

void TVDBBufferedFile::UpdateTransferSize() {
  FTransferSize = std::max(std::min(GetBufferSize(), GetIOBlockSize()), 0);
}

void TVDBBufferedFile::ClearHeader() {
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
  SetReadBufferSize(0);
  SetWriteBufferSize(0);
}

// --- Transfer buffers ----------------------------------------------------------

void TVDBBufferedFile::SetReadBufferSize(Integer NewSize) {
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
  for (TVDBBuffer* b = FLastBuffer; b != nullptr; b = b->PrevBuffer()) {
    if (!b->IsDirty() && b->UseCount() == 0 && !b->WriteFlag() && !b->ReadFlag()) return b;
  }
  return nullptr;
}

Integer TVDBBufferedFile::LocateBuffer(TVDBBuffer* Buffer) {
  Integer position = 0;
  if (!FindCachedBuffer(Buffer, position)) RaiseBuffersCorrupt();
  return position;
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

std::unique_ptr<TVDBBuffer> TVDBBufferedFile::ReuseBuffer(Byte DefinitionPos, Integer BufferNum,
                                                          Integer& Index) {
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
  Integer position = 0;
  if (FindCachedBuffer(candidate, position)) {
    owned = FBuffers.Extract(position);
    if (position < Index) --Index;
  } else {
    // A cache smaller than a read recycles buffers the read placed itself.
    const auto pending = std::find_if(FPendingBuffers.begin(), FPendingBuffers.end(),
                                      [&](const auto& b) { return b.get() == candidate; });
    if (pending == FPendingBuffers.end()) RaiseBuffersCorrupt();
    owned = std::move(*pending);
    FPendingBuffers.erase(pending);
  }
  Unlink(candidate);
  candidate->Initialize(DefinitionPos);
  candidate->SetNumber(BufferNum);
  AddToFront(candidate);
  return owned;
}

bool TVDBBufferedFile::PlaceRecycledRun(Byte DefinitionPos, Integer BufferNum, Byte Direction, Integer First,
                                        Integer Count, Integer Index, TVDBBuffer*& Requested) {
  const Integer cached = FBuffers.Count();
  if (Count <= 0 || Count > cached || !FPendingBuffers.empty() || cached < FBuffersCapacity) return false;
  // Above every cached block the lowest ones are recycled, below them all the
  // highest ones.
  const bool fromFront = Index == cached;
  if (!fromFront && Index != 0) return false;
  // ObtainBuffer recycles for a full cache, and the number of cached buffers
  // stays the same while it does.
  if (FExclusive ? FBufferAll
                 : static_cast<Int64>(FWriteBuffers.size()) + FReadAheadBuffers >= static_cast<Int64>(cached)) {
    return false;
  }
  // Block by block ReuseBuffer would take the least recently used buffer each
  // time, found where the sorted list ends: the buffers from that end, in
  // that order, must be the end of the MRU list and free to recycle. They are
  // taken from the sorted list and their links only compared, with the
  // verdict after the loop, so that buffers last used long ago are fetched
  // together rather than one after the other.
  auto taken = [&](Integer I) { return FBuffers[fromFront ? I : cached - 1 - I]; };
  bool unfit = taken(0) != FLastBuffer;
  for (Integer i = 0; i < Count; ++i) {
    TVDBBuffer* buffer = taken(i);
    unfit |= buffer->IsDirty() | (buffer->UseCount() > 0) | buffer->WriteFlag() | buffer->ReadFlag();
    if (i + 1 < Count) unfit |= buffer->PrevBuffer() != taken(i + 1);
  }
  if (unfit) return false;

  const Integer blockSize = IOBlockSize();
  Integer placed = 0;
  try {
    for (; placed < Count; ++placed) {
      const Integer blockNum = Direction == rdBackward ? First + placed : First + Count - 1 - placed;
      TVDBBuffer* buffer = FLastBuffer;
      Unlink(buffer);
      buffer->Initialize(DefinitionPos);
      buffer->SetNumber(blockNum);
      AddToFront(buffer);
      buffer->Read(FReadBuffer + static_cast<std::size_t>(blockNum - First) * static_cast<std::size_t>(blockSize));
      if (blockNum == BufferNum) Requested = buffer;
    }
  } catch (...) {
    // As block by block: the buffers taken so far, the failing one included,
    // leave the cache.
    Requested = nullptr;
    for (Integer i = 0; i <= placed; ++i) Unlink(taken(i));
    FBuffers.DeleteAtEnd(fromFront, placed + 1);
    throw;
  }
  // The buffers taken, the most recent ones now, take their new numbers at
  // the other end of the sorted list, in ascending order: from the front of
  // the MRU list on when going forward, towards it when going backward.
  TVDBBuffer* buffer = FFirstBuffer;
  if (Direction == rdBackward) {
    for (Integer i = 1; i < Count; ++i) buffer = buffer->NextBuffer();
    FBuffers.MoveToOtherEnd(fromFront, Count, [&] {
      TVDBBuffer* next = buffer;
      buffer = buffer->PrevBuffer();
      return next;
    });
  } else {
    FBuffers.MoveToOtherEnd(fromFront, Count, [&] {
      TVDBBuffer* next = buffer;
      buffer = buffer->NextBuffer();
      return next;
    });
  }
  return true;
}

std::unique_ptr<TVDBBuffer> TVDBBufferedFile::ObtainBuffer(Byte DefinitionPos, Integer BufferNum,
                                                           Integer& Index) {
  if (CachedCount() < FBuffersCapacity) return AddNewBuffer(DefinitionPos, BufferNum);
  return ReuseBuffer(DefinitionPos, BufferNum, Index);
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
    // The place of the last search first (a walk in block order), then the
    // most recent buffers, then a binary search.
    Integer index = 0;
    if (FBuffers.FindNear(BufferNum, index)) {
      buffer = FBuffers[index];
    } else {
      buffer = FindRecentBuffer(BufferNum);
      if (buffer == nullptr && FBuffers.Search(BufferNum, index)) buffer = FBuffers[index];
    }
    if (buffer != nullptr) {
      MoveToFront(buffer);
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
  // The new block must be the highest one cached.
  if (!FBuffers.Empty() && FBuffers.Number(FBuffers.Count() - 1) >= BufferNum) RaiseBuffersCorrupt();
  Integer index = FBuffers.Count();
  std::unique_ptr<TVDBBuffer> owned = ObtainBuffer(DefinitionPos, BufferNum, index);
  TVDBBuffer* buffer = owned.get();
  try {
    FBuffers.Insert(index, std::move(owned));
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
  // Another writer's change would make the cache stale.
  if (Cursor != nullptr && !FTableManager->StrictChangeDetection() && Cursor->ReadLockTableNoRefresh()) {
    return false;
  }
  Integer index = 0;
  FindBuffer(BufferNum, index);
  const Integer count = FBuffers.Count();
  Int64 readAhead = 1;
  if (ReadAhead && Cursor != nullptr && (Direction == rdForward || Direction == rdBackward) && BufferNum <= Used) {
    readAhead = CalcReadAhead(Cursor, Direction);
    if (Direction == rdForward) {
      if (index > 0 && index < count) {
        readAhead = std::min<Int64>(readAhead, Int64{FBuffers.Number(index)} - BufferNum);
      } else {
        readAhead = std::min<Int64>(readAhead, Int64{Used} + 1 - BufferNum);
      }
    } else {
      if (index > 0 && index < count) {
        readAhead = std::min<Int64>(readAhead, Int64{BufferNum} - FBuffers.Number(index - 1));
      } else {
        readAhead = std::min<Int64>(readAhead, BufferNum);
      }
    }
    readAhead = std::clamp<Int64>(readAhead, 1, BlocksPerTransfer(IOBlockSize()));
  }
  Buffer = ReadBuffers(DefinitionPos, BufferNum, Direction, static_cast<Integer>(readAhead));
  return true;
}

bool TVDBBufferedFile::ReadAheadBuffers(Byte DefinitionPos, Integer First, Integer Count) {
  if (!Exclusive()) return false;
  const Integer used = IOBlocksUsed();
  if (First < 1 || First > used) return false;
  Int64 count = std::min<Int64>({Int64{Count}, Int64{used} - First + 1, Int64{FBuffersCapacity} / 2,
                                 Int64{BlocksPerTransfer(IOBlockSize())}});
  Integer index = 0;
  if (FindBuffer(First, index)) return false;
  if (index < FBuffers.Count()) count = std::min<Int64>(count, Int64{FBuffers.Number(index)} - First);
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
    Integer index = 0;
    if (!FindBuffer(number, index)) missing.push_back(number);
  }
  if (missing.empty()) return true;
  if (Cursor != nullptr && !FTableManager->StrictChangeDetection() && Cursor->ReadLockTableNoRefresh()) {
    return false;
  }
  return ReadBuffers(DefinitionPos, missing.front(), rdForward, missing.back() - missing.front() + 1,
                     &missing) != nullptr;
}

TVDBBuffer* TVDBBufferedFile::ReadBuffers(Byte DefinitionPos, Integer BufferNum, Byte Direction,
                                          Integer Count, const std::vector<Integer>* Listed) {
  ++FCacheMisses;
  const Integer blockSize = IOBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  UpdateTransferSize();
  Count = std::clamp(Count, 1, BlocksPerTransfer(blockSize));
  // The read ends with the requested block when going backward, else starts
  // with it.
  const Integer first = Direction == rdBackward ? BufferNum - Count + 1 : BufferNum;

  const TScopeExit cleanUp([&] {
    // New buffers that a failure kept from joining the cache are dropped
    // (they are clean).
    for (const auto& buffer : FPendingBuffers) {
      if (buffer != nullptr) Unlink(buffer.get());
    }
    FPendingBuffers.clear();
    // A buffer flagged by a flush during this read and not placed by it
    // loses the flag: it holds the newest bytes anyway.
    if (FReadFlagsSet) {
      FReadFlagsSet = false;
      Integer i = 0;
      FindBuffer(first, i);
      for (const Integer n = FBuffers.Count(); i < n && Int64{FBuffers.Number(i)} - first < Count; ++i) {
        FBuffers[i]->SetReadFlag(false);
      }
    }
    FReadSize = 0;
    FReadFilePos = 0;
    if (FReadBufferSize > MaxKeptTransferSize) SetReadBufferSize(0);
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
  TVDBBuffer* requested = nullptr;
  FPendingBuffers.reserve(static_cast<std::size_t>(k));
  Integer index = 0;
  FindBuffer(first, index);
  // None of the blocks read cached, and the buffers to recycle for them at
  // one end of the cache: the usual case of a walk.
  if (Listed == nullptr && (index >= FBuffers.Count() || Int64{FBuffers.Number(index)} - first >= k) &&
      PlaceRecycledRun(DefinitionPos, BufferNum, Direction, first, k, index, requested)) {
    // The walk goes on from the requested block.
    if (requested != nullptr) FindBuffer(BufferNum, index);
    return requested;
  }
  // Block by block otherwise. The insertion index of the block being placed
  // is kept current from block to block while buffers are recycled.
  FindBuffer(Direction == rdBackward ? first : first + k - 1, index);
  auto place = [&](Integer BlockNum) {
    const Integer count = FBuffers.Count();
    while (index < count && FBuffers.Number(index) < BlockNum) ++index;
    while (index > 0 && FBuffers.Number(index - 1) >= BlockNum) --index;
    TVDBBuffer* buffer = nullptr;
    const bool cached = index < count && FBuffers.Number(index) == BlockNum;
    if (cached) {
      buffer = FBuffers[index];
    } else {
      FPendingBuffers.push_back(ObtainBuffer(DefinitionPos, BlockNum, index));
      buffer = FPendingBuffers.back().get();
    }
    try {
      buffer->Read(FReadBuffer + static_cast<std::size_t>(BlockNum - first) * static_cast<std::size_t>(blockSize));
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
    auto end = std::lower_bound(Listed->begin(), Listed->end(), first + k);
    for (auto b = end; b != Listed->begin();) place(*--b);
    std::reverse(FPendingBuffers.begin(), FPendingBuffers.end());
  } else if (Direction == rdBackward) {
    for (Integer b = first; b < first + k; ++b) place(b);
  } else {
    for (Integer b = first + k - 1; b >= first; --b) place(b);
    std::reverse(FPendingBuffers.begin(), FPendingBuffers.end());
  }

  // The new buffers join the sorted list, each group of them that falls
  // between two cached blocks with one insertion.
  std::size_t next = 0;
  while (next < FPendingBuffers.size()) {
    Integer position = 0;
    FindBuffer(FPendingBuffers[next]->Number(), position);
    std::size_t last = next + 1;
    while (last < FPendingBuffers.size() &&
           (position >= FBuffers.Count() || FPendingBuffers[last]->Number() < FBuffers.Number(position))) {
      ++last;
    }
    FBuffers.InsertRange(position, FPendingBuffers, next, last);
    next = last;
  }
  FPendingBuffers.clear();
  if (requested != nullptr) FindBuffer(BufferNum, index);
  return requested;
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

bool TVDBBufferedFile::FlushBuffers() {
  if (FExclusive) {
    // The queue in block order: every queued buffer not in use.
    FWriteBuffers.clear();
    for (Integer i = 0; i < FBuffers.Count(); ++i) {
      TVDBBuffer* buffer = FBuffers[i];
      if (buffer->WriteFlag() && buffer->UseCount() == 0) FWriteBuffers.push_back(buffer);
    }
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

// --- Dropping and adjusting --------------------------------------------------------

void TVDBBufferedFile::FreeBuffers(bool ChangeDetected) {
  bool dirty = false;
  std::size_t held = 0;
  for (Integer i = 0; i < FBuffers.Count(); ++i) {
    dirty = dirty || FBuffers[i]->IsDirty();
    if (FBuffers[i]->UseCount() > 0) ++held;
  }
  // Room first, so that detaching cannot fail half-way.
  FDetachedBuffers.reserve(FDetachedBuffers.size() + held);
  FWriteBuffers.clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FBuffers.ClearExcept([&](TVDBBuffer* Buffer) {
    if (Buffer->UseCount() == 0) return false;
    Buffer->SetPrevBuffer(nullptr);
    Buffer->SetNextBuffer(nullptr);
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
  Integer position = 0;
  if (!FindCachedBuffer(Buffer, position)) return;
  Unlink(Buffer);
  FBuffers.Delete(position);
}

bool TVDBBufferedFile::ReleaseOneBuffer() {
  TVDBBuffer* buffer = FindReplaceableBuffer();
  if (buffer == nullptr && MayFlushToMakeRoom() && FlushBuffers()) buffer = FindReplaceableBuffer();
  if (buffer == nullptr) return false;
  const Integer position = LocateBuffer(buffer);
  Unlink(buffer);
  FBuffers.Delete(position);
  return true;
}

void TVDBBufferedFile::AdjustBuffers() {
  const Integer target = std::max(GetMaxBufferCount(), 1);
  while (FBuffers.Count() > target) {
    if (!ReleaseOneBuffer()) break;
  }
  FBuffersCapacity = std::max(FBuffers.Count(), target);
  FWriteBuffersCapacity = FBuffersCapacity;
}

// --- Undoing a failed update ------------------------------------------------------

void TVDBBufferedFile::RestoreBuffer(TVDBBuffer& Buffer, const TVDBBuffer& Image, bool Written) {
  Buffer.Copy(Image);
  if (Written) Buffer.SetIsDirty(true);
  if (Buffer.IsDirty() || !Buffer.WriteFlag()) return;
  // Clean again: a flush must not write it (and count the file as written).
  Buffer.SetWriteFlag(false);
  const auto queued = std::find(FWriteBuffers.begin(), FWriteBuffers.end(), &Buffer);
  if (queued != FWriteBuffers.end()) FWriteBuffers.erase(queued);
}

void TVDBBufferedFile::CutAppendedBlocks() {
  const Integer used = std::max(IOBlocksUsed(), 0);
  FWriteBuffers.erase(std::remove_if(FWriteBuffers.begin(), FWriteBuffers.end(),
                                     [&](const TVDBBuffer* B) { return B->Number() > used; }),
                      FWriteBuffers.end());
  Integer index = 0;
  FindBuffer(used + 1, index);
  while (index < FBuffers.Count()) {
    std::unique_ptr<TVDBBuffer> buffer = FBuffers.Extract(index);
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
