#include "engine/core/vdb_buffer_memory.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

// Under the address sanitizer the slots not handed out are poisoned, and
// the blocks are searched for pointers to heap memory by the leak check.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define VDB_POISON_SLOT(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#define VDB_UNPOISON_SLOT(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#define VDB_WATCH_BLOCK(Address, Size) __lsan_register_root_region(Address, Size)
#define VDB_UNWATCH_BLOCK(Address, Size) __lsan_unregister_root_region(Address, Size)
#else
#define VDB_POISON_SLOT(Address, Size) ((void)(Address), (void)(Size))
#define VDB_UNPOISON_SLOT(Address, Size) ((void)(Address), (void)(Size))
#define VDB_WATCH_BLOCK(Address, Size) ((void)(Address), (void)(Size))
#define VDB_UNWATCH_BLOCK(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace vdb::core {

namespace {

// Sizes up to 256 bytes in steps of 16, above in steps of 64 (a content
// then starts on a cache line).
constexpr std::size_t SmallStep = 16;
constexpr std::size_t SmallLimit = 256;
constexpr std::size_t LargeStep = 64;
constexpr std::size_t SmallClasses = SmallLimit / SmallStep;
constexpr std::size_t ClassCount = SmallClasses + (MaxPooledSize - SmallLimit) / LargeStep;

std::size_t SlotSize(std::size_t Size) {
  return Size <= SmallLimit ? (Size + SmallStep - 1) / SmallStep * SmallStep
                            : (Size + LargeStep - 1) / LargeStep * LargeStep;
}

std::size_t ClassOf(std::size_t Slot) {
  return Slot <= SmallLimit ? Slot / SmallStep - 1 : SmallClasses + (Slot - SmallLimit) / LargeStep - 1;
}

struct TClass;

// The head of a block; the slots follow from FirstSlotOffset on.
struct TBlock {
  TClass* Class = nullptr;
  std::size_t Slot = 0;
  std::size_t Live = 0;
  // Freed slots, chained through their first bytes.
  void* Free = nullptr;
  // Slots never handed out: from Unused to End.
  std::byte* Unused = nullptr;
  std::byte* End = nullptr;
  // The class's blocks with room.
  TBlock* PriorWithRoom = nullptr;
  TBlock* NextWithRoom = nullptr;
  bool HasRoom = false;
};

constexpr std::size_t FirstSlotOffset = (sizeof(TBlock) + LargeStep - 1) / LargeStep * LargeStep;

struct TClass {
  TBlock* WithRoom = nullptr;
  std::size_t Blocks = 0;
  // Bytes of this size in use from the heap.
  std::size_t HeapBytes = 0;
};

struct TPool {
  std::mutex Lock;
  TClass Classes[ClassCount];
  // The addresses of the blocks.
  std::unordered_set<std::uintptr_t> Blocks;
};

// Never destroyed: buffers may be given back while static objects go. A
// fork holds the lock, so that the child does not inherit it taken by a
// thread it does not have.
TPool& Pool() {
  static TPool* pool = [] {
    auto* made = new TPool;
    pthread_atfork([] { Pool().Lock.lock(); }, [] { Pool().Lock.unlock(); }, [] { Pool().Lock.unlock(); });
    return made;
  }();
  return *pool;
}

void AddWithRoom(TClass& Class, TBlock* Block) {
  Block->PriorWithRoom = nullptr;
  Block->NextWithRoom = Class.WithRoom;
  if (Class.WithRoom != nullptr) Class.WithRoom->PriorWithRoom = Block;
  Class.WithRoom = Block;
  Block->HasRoom = true;
}

void RemoveWithRoom(TClass& Class, TBlock* Block) {
  if (Block->PriorWithRoom != nullptr) {
    Block->PriorWithRoom->NextWithRoom = Block->NextWithRoom;
  } else {
    Class.WithRoom = Block->NextWithRoom;
  }
  if (Block->NextWithRoom != nullptr) Block->NextWithRoom->PriorWithRoom = Block->PriorWithRoom;
  Block->PriorWithRoom = Block->NextWithRoom = nullptr;
  Block->HasRoom = false;
}

// A block aligned to its size from the system, nil when none is left.
void* MapBlock() {
  // Twice the size, so that an aligned block lies inside; the rest goes
  // back.
  const std::size_t span = 2 * BufferMemoryBlockSize;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + BufferMemoryBlockSize - 1) & ~(std::uintptr_t{BufferMemoryBlockSize} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + BufferMemoryBlockSize;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  auto* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a wish: without large pages the block works as well.
  madvise(block, BufferMemoryBlockSize, MADV_HUGEPAGE);
#endif
  return block;
}

// A slot of the class; may fail (a new block), changing nothing.
void* TakeSlot(TPool& Pool, TClass& Class, std::size_t Slot) {
  TBlock* block = Class.WithRoom;
  if (block == nullptr) {
    void* memory = MapBlock();
    if (memory == nullptr) throw std::bad_alloc();
    try {
      Pool.Blocks.insert(reinterpret_cast<std::uintptr_t>(memory));
    } catch (...) {
      munmap(memory, BufferMemoryBlockSize);
      throw;
    }
    VDB_WATCH_BLOCK(memory, BufferMemoryBlockSize);
    block = new (memory) TBlock;
    block->Class = &Class;
    block->Slot = Slot;
    block->Unused = static_cast<std::byte*>(memory) + FirstSlotOffset;
    block->End = static_cast<std::byte*>(memory) + BufferMemoryBlockSize;
    VDB_POISON_SLOT(block->Unused, static_cast<std::size_t>(block->End - block->Unused));
    ++Class.Blocks;
    AddWithRoom(Class, block);
  }
  void* slot = nullptr;
  if (block->Free != nullptr) {
    slot = block->Free;
    VDB_UNPOISON_SLOT(slot, sizeof(void*));
    block->Free = *static_cast<void**>(slot);
  } else {
    slot = block->Unused;
    block->Unused += Slot;
  }
  ++block->Live;
  if (block->Free == nullptr && block->Unused + Slot > block->End) RemoveWithRoom(Class, block);
  VDB_UNPOISON_SLOT(slot, Slot);
  return slot;
}

// Gives a slot back to its block; a block left empty goes back to the
// system unless it is its class's last. The result: the block to unmap
// (outside the lock), nil when none.
TBlock* GiveSlot(TPool& Pool, TBlock* Block, void* Memory) {
  TClass& c = *Block->Class;
  *static_cast<void**>(Memory) = Block->Free;
  Block->Free = Memory;
  VDB_POISON_SLOT(Memory, Block->Slot);
  --Block->Live;
  if (!Block->HasRoom) AddWithRoom(c, Block);
  if (Block->Live > 0 || c.Blocks <= 1) return nullptr;
  RemoveWithRoom(c, Block);
  --c.Blocks;
  Pool.Blocks.erase(reinterpret_cast<std::uintptr_t>(Block));
  return Block;
}

}  // namespace

void* AllocateBufferMemory(std::size_t Size) {
  if (Size == 0) Size = 1;
  TClass* heapClass = nullptr;
  if (Size <= MaxPooledSize) {
    const std::size_t slot = SlotSize(Size);
    TPool& pool = Pool();
    std::unique_lock guard(pool.Lock);
    TClass& c = pool.Classes[ClassOf(slot)];
    if (c.Blocks > 0 || c.HeapBytes + Size > PooledSizeThreshold) {
      void* memory = TakeSlot(pool, c, slot);
      guard.unlock();
      std::memset(memory, 0, slot);
      return memory;
    }
    c.HeapBytes += Size;
    heapClass = &c;
  }
  void* memory = std::calloc(Size, 1);
  if (memory == nullptr) {
    if (heapClass != nullptr) {
      const std::lock_guard guard(Pool().Lock);
      heapClass->HeapBytes -= Size;
    }
    throw std::bad_alloc();
  }
  return memory;
}

void FreeBufferMemory(void* Memory, std::size_t Size) noexcept {
  if (Memory == nullptr) return;
  if (Size == 0) Size = 1;
  TPool& pool = Pool();
  {
    std::unique_lock guard(pool.Lock);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(Memory) & ~(std::uintptr_t{BufferMemoryBlockSize} - 1);
    if (pool.Blocks.count(base) != 0) {
      TBlock* empty = GiveSlot(pool, reinterpret_cast<TBlock*>(base), Memory);
      guard.unlock();
      if (empty != nullptr) {
        VDB_UNPOISON_SLOT(empty, BufferMemoryBlockSize);
        VDB_UNWATCH_BLOCK(empty, BufferMemoryBlockSize);
        munmap(empty, BufferMemoryBlockSize);
      }
      return;
    }
    if (Size <= MaxPooledSize) {
      TClass& c = pool.Classes[ClassOf(SlotSize(Size))];
      c.HeapBytes -= std::min(c.HeapBytes, Size);
    }
  }
  std::free(Memory);
}

std::size_t BufferMemoryBlocks() {
  TPool& pool = Pool();
  const std::lock_guard guard(pool.Lock);
  return pool.Blocks.size();
}

}  // namespace vdb::core
