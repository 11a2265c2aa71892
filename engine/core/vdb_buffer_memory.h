// Memory for the cache's buffers: the buffer objects and their contents.
//
// A large cache recycles buffers spread over tens of megabytes, one for every
// block a scan brings in; with the heap's small pages nearly every buffer
// touched is an address-translation miss besides a cache miss. Each size
// (rounded up to 16 bytes, 64 above 256) whose use from the heap passes
// PooledSizeThreshold bytes is served from then on from blocks of
// BufferMemoryBlockSize bytes, aligned to their size and backed by large
// pages where the system allows; a smaller use stays on the heap, so that a
// table with a small cache holds no block. Each size keeps one empty block
// for the next use; the others go back to the system when their last slot
// is freed. Thread-safe.
#pragma once

#include <cstddef>

namespace vdb::core {

inline constexpr std::size_t BufferMemoryBlockSize = std::size_t{2} * 1024 * 1024;
inline constexpr std::size_t PooledSizeThreshold = BufferMemoryBlockSize;
// Larger sizes always come from the heap.
inline constexpr std::size_t MaxPooledSize = 16384;

// Size zeroed bytes (at least one), aligned to 16; throws std::bad_alloc
// when memory runs out.
void* AllocateBufferMemory(std::size_t Size);
// Gives back memory of AllocateBufferMemory (Size as it was allocated);
// nothing for nil.
void FreeBufferMemory(void* Memory, std::size_t Size) noexcept;
// Blocks held (for the tests).
std::size_t BufferMemoryBlocks();

}  // namespace vdb::core
