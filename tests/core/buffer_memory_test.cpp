#include "engine/core/vdb_buffer_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace vdb::core;

bool AllZero(const void* Memory, std::size_t Size) {
  const auto* bytes = static_cast<const unsigned char*>(Memory);
  return std::all_of(bytes, bytes + Size, [](unsigned char B) { return B == 0; });
}

// For each size: enough pieces to pass the threshold of the heap (so that
// the later ones come from blocks), each zeroed, aligned, apart from the
// others and writable to its last byte; pieces freed and taken again come
// zeroed again; when all are freed, the size keeps at most one block.
TEST(BufferMemoryTest, EverySizeComesZeroedApartAndGoesBackWhole) {
  for (const std::size_t size : {std::size_t{40}, std::size_t{72}, std::size_t{256}, std::size_t{279},
                                 std::size_t{4096}, MaxPooledSize, MaxPooledSize + 1}) {
    SCOPED_TRACE(size);
    const std::size_t blocksBefore = BufferMemoryBlocks();
    const std::size_t count = 2 * (PooledSizeThreshold / size) + 300;
    std::vector<unsigned char*> pieces;
    for (std::size_t i = 0; i < count; ++i) {
      auto* piece = static_cast<unsigned char*>(AllocateBufferMemory(size));
      ASSERT_NE(piece, nullptr);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 16, 0u);
      ASSERT_TRUE(AllZero(piece, size));
      std::memset(piece, static_cast<int>(i % 251) + 1, size);
      pieces.push_back(piece);
    }
    if (size <= MaxPooledSize) {
      EXPECT_GT(BufferMemoryBlocks(), blocksBefore);
    }
    // Every piece still holds its own bytes: none overlaps another.
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(pieces[i][0], static_cast<unsigned char>(i % 251 + 1));
      ASSERT_EQ(pieces[i][size - 1], static_cast<unsigned char>(i % 251 + 1));
    }
    // Every other piece freed and taken again.
    for (std::size_t i = 0; i < count; i += 2) FreeBufferMemory(pieces[i], size);
    for (std::size_t i = 0; i < count; i += 2) {
      pieces[i] = static_cast<unsigned char*>(AllocateBufferMemory(size));
      ASSERT_TRUE(AllZero(pieces[i], size));
    }
    for (unsigned char* piece : pieces) FreeBufferMemory(piece, size);
    EXPECT_LE(BufferMemoryBlocks(), blocksBefore + 1);
    FreeBufferMemory(nullptr, size);
  }
}

// Threads taking and giving back pieces of the same sizes at once: every
// piece keeps what its thread wrote.
TEST(BufferMemoryTest, ThreadsShareTheBlocks) {
  constexpr int threads = 4;
  std::vector<std::thread> workers;
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &failures] {
      std::vector<unsigned char*> pieces;
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 2000; ++i) {
          auto* piece = static_cast<unsigned char*>(AllocateBufferMemory(320));
          std::memset(piece, t + 1, 320);
          pieces.push_back(piece);
        }
        for (std::size_t i = 0; i < pieces.size(); i += 3) {
          if (pieces[i][0] != t + 1 || pieces[i][319] != t + 1) ++failures[t];
          FreeBufferMemory(pieces[i], 320);
          pieces[i] = nullptr;
        }
        pieces.erase(std::remove(pieces.begin(), pieces.end(), nullptr), pieces.end());
      }
      for (unsigned char* piece : pieces) {
        if (piece[0] != t + 1) ++failures[t];
        FreeBufferMemory(piece, 320);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures, std::vector<int>(threads, 0));
}

}  // namespace
