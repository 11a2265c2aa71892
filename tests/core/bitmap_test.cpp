#include "engine/core/vdb_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/bits_set_walks.h"

namespace vdb::core {
namespace {

TEST(BitmapTest, SizesAndWholeBitmapOperations) {
  TVDBBitmap B;
  EXPECT_EQ(B.BitCount(), 0);
  EXPECT_EQ(B.Capacity(), 0);
  B.SetBitCount(40);
  EXPECT_EQ(B.WordCount(), 2);
  EXPECT_EQ(B.Capacity(), 8);
  B.SetBits();
  EXPECT_EQ(B.TotalBitsSet(), 40);
  B.NotBits();
  EXPECT_EQ(B.TotalBitsSet(), 0);
  B.SetBitCount(257);
  EXPECT_EQ(B.WordCount(), 9);
  EXPECT_EQ(B.Capacity(), 16);
  B.SetBits();
  EXPECT_EQ(B.TotalBitsSet(), 257);
  B.ClearBits();
  EXPECT_EQ(B.TotalBitsSet(), 0);
  EXPECT_THROW(B.SetBitCount(-1), std::out_of_range);
}

TEST(BitmapTest, ShrinkingThenGrowingLeavesDroppedNumbersClear) {
  for (Integer Small : {40, 32, 1, 0}) {
    TVDBBitmap B;
    B.SetBitCount(64);
    B.SetBits();
    B.SetBitCount(Small);
    B.SetBitCount(64);
    EXPECT_EQ(B.TotalBitsSet(), Small) << Small;
    Integer V = Small;
    EXPECT_FALSE(B.NextBitSet(V)) << Small;
  }
  // Also when the shrink gives up allocated words.
  TVDBBitmap B;
  B.SetBitCount(1000);
  B.SetBits();
  B.SetBitCount(100);
  B.SetBitCount(1000);
  EXPECT_EQ(B.TotalBitsSet(), 100);
}

TEST(BitmapTest, SearchEdges) {
  TVDBBitmap B;
  Integer V = 0;
  EXPECT_FALSE(B.NextBitSet(V));
  EXPECT_FALSE(B.NextBitClear(V));
  B.SetBitCount(70);
  V = 0;
  EXPECT_FALSE(B.NextBitSet(V));
  B.SetBit(1);
  V = 0;
  EXPECT_TRUE(B.NextBitSet(V));
  EXPECT_EQ(V, 1);
  V = 1;
  EXPECT_FALSE(B.PriorBitSet(V));
  V = 0;
  EXPECT_FALSE(B.PriorBitSet(V));
  // Clear searches stay inside the bit count.
  B.SetBits();
  V = 0;
  EXPECT_FALSE(B.NextBitClear(V));
  V = 71;
  EXPECT_FALSE(B.PriorBitClear(V));
  B.ClearBit(70);
  V = 69;
  EXPECT_TRUE(B.NextBitClear(V));
  EXPECT_EQ(V, 70);
  V = 1000;
  EXPECT_TRUE(B.PriorBitClear(V));
  EXPECT_EQ(V, 70);
  V = 1000;
  EXPECT_TRUE(B.PriorBitSet(V));
  EXPECT_EQ(V, 69);
}

TEST(BitmapTest, CountingWalks) {
  TVDBBitmap B;
  B.SetBitCount(100);
  for (Integer N : {5, 33, 64, 99}) B.SetBit(N);
  const vdbtest::BitsSetWalk Walks[] = {
      {true, 0, 2, true, 33, 2},    {true, 0, 4, true, 99, 4},  {true, 0, 9, true, 99, 4},
      {true, 99, 1, false, 99, 0},  {true, 5, 1, true, 33, 1},  {false, 0, 1, false, 0, 0},
      {false, 101, 3, true, 33, 3}, {false, 64, 5, true, 5, 2}, {false, 5, 1, false, 5, 0},
  };
  vdbtest::ExpectBitsSetWalks(B, Walks);
}

TEST(BitmapTest, CountsBetweenTwoNumbers) {
  TVDBBitmap B;
  B.SetBitCount(100);
  for (Integer N : {1, 5, 32, 33, 64, 65, 99, 100}) B.SetBit(N);
  const struct {
    Integer First, Last, Expected;
  } Cases[] = {
      {1, 100, 8}, {0, 200, 8}, {1, 1, 1}, {2, 31, 1}, {32, 33, 2}, {33, 32, 0},
      {34, 63, 0}, {64, 64, 1}, {64, 65, 2}, {66, 99, 1}, {100, 100, 1}, {101, 120, 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(B.BitsSetBetween(C.First, C.Last), C.Expected) << C.First << "-" << C.Last;
}

TEST(BitmapTest, SetOperationsKeepBitsAboveTheCountClear) {
  TVDBBitmap A, Source;
  A.SetBitCount(40);
  Source.SetBitCount(64);
  Source.SetBits();
  A.OrBits(Source);
  EXPECT_EQ(A.TotalBitsSet(), 40);
  A.XorBits(Source);
  EXPECT_EQ(A.TotalBitsSet(), 0);
  A.XorBits(Source);
  EXPECT_EQ(A.TotalBitsSet(), 40);
  A.SetBitCount(64);
  EXPECT_EQ(A.TotalBitsSet(), 40);
  // A shorter source counts as clear beyond its end.
  TVDBBitmap Short;
  Short.SetBitCount(10);
  Short.SetBits();
  A.AndBits(Short);
  EXPECT_EQ(A.TotalBitsSet(), 10);
  TVDBBitmap Copy;
  Copy.Assign(A);
  EXPECT_EQ(Copy.BitCount(), 64);
  EXPECT_EQ(Copy.TotalBitsSet(), 10);
}

// Random operations against a std::vector<bool>.
TEST(BitmapTest, RandomOperationsAgreeWithReference) {
  std::mt19937 Rng(12345);
  TVDBBitmap B, Other;
  std::vector<bool> Ref, OtherRef;
  auto Resize = [](TVDBBitmap& Bm, std::vector<bool>& R, Integer N) {
    Bm.SetBitCount(N);
    R.resize(static_cast<std::size_t>(N), false);
  };
  auto Check = [&](Integer Step) {
    ASSERT_EQ(B.BitCount(), static_cast<Integer>(Ref.size())) << Step;
    Integer Count = 0;
    for (bool Bit : Ref) Count += Bit;
    ASSERT_EQ(B.TotalBitsSet(), Count) << Step;
  };
  Resize(B, Ref, 300);
  Resize(Other, OtherRef, 400);
  for (Integer Step = 0; Step < 20000; ++Step) {
    const Integer N = static_cast<Integer>(Ref.size());
    const Integer Pick = N > 0 ? static_cast<Integer>(Rng() % static_cast<unsigned>(N)) + 1 : 0;
    const Integer From = static_cast<Integer>(Rng() % static_cast<unsigned>(N + 2));
    switch (Rng() % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        if (Pick) {
          B.SetBit(Pick);
          Ref[static_cast<std::size_t>(Pick - 1)] = true;
        }
        break;
      case 4:
      case 5:
        if (Pick) {
          B.ClearBit(Pick);
          Ref[static_cast<std::size_t>(Pick - 1)] = false;
        }
        break;
      case 6: {
        const Integer P = static_cast<Integer>(Rng() % 400) + 1;
        Other.SetBit(P);
        OtherRef[static_cast<std::size_t>(P - 1)] = true;
        break;
      }
      case 7: {
        Resize(B, Ref, static_cast<Integer>(Rng() % 400));
        break;
      }
      case 8: {
        const auto Op = Rng() % 4;
        if (Op == 0) B.AndBits(Other);
        if (Op == 1) B.OrBits(Other);
        if (Op == 2) B.XorBits(Other);
        if (Op == 3) B.NotBits();
        for (std::size_t I = 0; I < Ref.size(); ++I) {
          const bool S = OtherRef[I];
          if (Op == 0) Ref[I] = Ref[I] && S;
          if (Op == 1) Ref[I] = Ref[I] || S;
          if (Op == 2) Ref[I] = Ref[I] != S;
          if (Op == 3) Ref[I] = !Ref[I];
        }
        break;
      }
      case 9: {
        // Next/prior set and clear from any start, including 0 and N + 1.
        for (bool WantSet : {true, false}) {
          Integer V = From;
          Integer Expected = 0;
          for (Integer I = From + 1; I <= N; ++I)
            if (Ref[static_cast<std::size_t>(I - 1)] == WantSet) {
              Expected = I;
              break;
            }
          const bool Found = WantSet ? B.NextBitSet(V) : B.NextBitClear(V);
          ASSERT_EQ(Found, Expected != 0) << Step;
          if (Found) {
            ASSERT_EQ(V, Expected) << Step;
          }
          V = From;
          Expected = 0;
          for (Integer I = std::min(From - 1, N); I >= 1; --I)
            if (Ref[static_cast<std::size_t>(I - 1)] == WantSet) {
              Expected = I;
              break;
            }
          const bool FoundPrior = WantSet ? B.PriorBitSet(V) : B.PriorBitClear(V);
          ASSERT_EQ(FoundPrior, Expected != 0) << Step;
          if (FoundPrior) {
            ASSERT_EQ(V, Expected) << Step;
          }
        }
        break;
      }
      case 10: {
        const Integer Max = static_cast<Integer>(Rng() % 20) + 1;
        Integer V = From, R = 0, ExpV = From, ExpR = 0;
        for (Integer I = From + 1; I <= N && ExpR < Max; ++I)
          if (Ref[static_cast<std::size_t>(I - 1)]) {
            ExpV = I;
            ++ExpR;
          }
        ASSERT_EQ(B.NextBitsSet(V, R, Max), ExpR > 0) << Step;
        ASSERT_EQ(V, ExpV) << Step;
        ASSERT_EQ(R, ExpR) << Step;
        V = From;
        R = 0;
        ExpV = From;
        ExpR = 0;
        for (Integer I = std::min(From - 1, N); I >= 1 && ExpR < Max; --I)
          if (Ref[static_cast<std::size_t>(I - 1)]) {
            ExpV = I;
            ++ExpR;
          }
        ASSERT_EQ(B.PriorBitsSet(V, R, Max), ExpR > 0) << Step;
        ASSERT_EQ(V, ExpV) << Step;
        ASSERT_EQ(R, ExpR) << Step;
        break;
      }
      case 11:
        if (Pick) {
          ASSERT_EQ(B.BitSet(Pick), Ref[static_cast<std::size_t>(Pick - 1)]) << Step;
        }
        break;
      case 12:
        if (Rng() % 8 == 0) {
          B.SetBits();
          Ref.assign(Ref.size(), true);
        }
        break;
      case 13:
        if (Rng() % 8 == 0) {
          B.ClearBits();
          Ref.assign(Ref.size(), false);
        }
        break;
      default: {
        // Copy round trip through Assign.
        TVDBBitmap Copy;
        Copy.Assign(B);
        B.Assign(Copy);
        break;
      }
    }
    Check(Step);
  }
}

}  // namespace
}  // namespace vdb::core
