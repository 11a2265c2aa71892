// Counting walks over a bitmap (TVDBBitmap or TVDBSparseBitmap), checked
// against a table of cases: NextBitsSet or PriorBitsSet from a start bit.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "engine/core/vdb_types.h"

namespace vdbtest {

// One walk: its direction, start bit and largest count, and what it must
// give (the result, the bit it stops at and the bits it counted).
struct BitsSetWalk {
  bool Forward;
  vdb::core::Integer From, MaxBits;
  bool Result;
  vdb::core::Integer Value, Count;
};

template <class TBitmap>
void ExpectBitsSetWalks(TBitmap& B, std::span<const BitsSetWalk> Walks) {
  for (const BitsSetWalk& C : Walks) {
    vdb::core::Integer V = C.From, R = 0;
    const bool Result = C.Forward ? B.NextBitsSet(V, R, C.MaxBits) : B.PriorBitsSet(V, R, C.MaxBits);
    EXPECT_EQ(Result, C.Result) << C.Forward << " " << C.From << " " << C.MaxBits;
    EXPECT_EQ(V, C.Value) << C.Forward << " " << C.From << " " << C.MaxBits;
    EXPECT_EQ(R, C.Count) << C.Forward << " " << C.From << " " << C.MaxBits;
  }
}

}  // namespace vdbtest
