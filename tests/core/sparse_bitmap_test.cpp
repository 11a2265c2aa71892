#include "engine/core/vdb_sparse_bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

#include "support/bits_set_walks.h"

namespace vdb::core {
namespace {

std::unique_ptr<TVDBSparseBitmap> MakeBitmap(std::initializer_list<Integer> Bits, Integer BitCount = INT_MAX,
                                             bool Minimal = true) {
  auto B = std::make_unique<TVDBSparseBitmap>(Minimal, false, 0);
  B->SetBitCount(BitCount);
  for (Integer N : Bits) B->SetBit(N);
  return B;
}

std::vector<Integer> Members(const TVDBSparseBitmap& B) {
  std::vector<Integer> Result;
  Integer V = 0;
  while (B.NextBitSet(V)) Result.push_back(V);
  return Result;
}

TEST(SparseBitmapTest, RangeOfTheBitCount) {
  TVDBSparseBitmap B(true, false, 0);
  B.SetBit(1);  // bit count 0: ignored
  EXPECT_EQ(B.TotalBitsSet(), 0);
  B.SetBitCount(8192);
  B.SetBit(8193);
  B.SetBit(8192);
  B.SetBit(0);
  B.SetBit(-5);
  EXPECT_FALSE(B.BitSet(0));
  EXPECT_FALSE(B.BitSet(8193));
  EXPECT_TRUE(B.BitSet(8192));
  EXPECT_EQ(Members(B), std::vector<Integer>{8192});
  B.ClearBit(8193);
  B.ClearBit(0);
  EXPECT_EQ(B.TotalBitsSet(), 1);
  Integer V = 8192;
  EXPECT_FALSE(B.NextBitSet(V));
  V = 0;
  EXPECT_FALSE(B.PriorBitSet(V));
  // The whole number range.
  B.SetBitCount(INT_MAX);
  for (Integer N : {1, 256, 257, 65536, 65537, 16777216, 16777217, INT_MAX}) B.SetBit(N);
  EXPECT_EQ(Members(B), (std::vector<Integer>{1, 256, 257, 8192, 65536, 65537, 16777216, 16777217, INT_MAX}));
  V = INT_MAX;
  EXPECT_TRUE(B.PriorBitSet(V));
  EXPECT_EQ(V, 16777217);
}

TEST(SparseBitmapTest, CountingWalksOverThreeRegions) {
  const auto Holder = MakeBitmap({5, 300, 70000});
  const TVDBSparseBitmap& B = *Holder;
  const vdbtest::BitsSetWalk Walks[] = {
      {true, 0, 3, true, 70000, 3}, {true, 0, 4, false, 70000, 3},     {true, 0, 1, true, 5, 1},
      {true, 5, 1, true, 300, 1},   {true, 70000, 1, false, 70000, 0}, {false, 70001, 2, true, 300, 2},
      {false, 0, 2, false, 0, 0},   {false, INT_MAX, 5, false, 5, 3},  {false, 300, 1, true, 5, 1},
      {false, 5, 1, false, 5, 0},
  };
  vdbtest::ExpectBitsSetWalks(B, Walks);
}

TEST(SparseBitmapTest, MinimalBitmapFreesEmptiedNodes) {
  TVDBSparseBitmap Minimal(true, false, 0);
  TVDBSparseBitmap Keeping(false, false, 0);
  for (TVDBSparseBitmap* B : {&Minimal, &Keeping}) {
    B->SetBitCount(INT_MAX);
    B->SetBit(70000);
    B->SetBit(70001);
    B->ClearBit(70000);
    B->ClearBit(70001);
    EXPECT_EQ(B->TotalBitsSet(), 0);
  }
  EXPECT_EQ(Minimal.RootNode().NumNodes(), 0);
  // The other mode keeps the cleared nodes.
  const TVDBSparseBitmapNode* Level1 = Keeping.RootNode().Child(1);
  ASSERT_NE(Level1, nullptr);
  ASSERT_NE(Level1->Child(2), nullptr);
  ASSERT_NE(Level1->Child(2)->Child(18), nullptr);
  Integer V = 0;
  EXPECT_FALSE(Keeping.RootNode().Bitmap().NextBitSet(V));
  EXPECT_FALSE(Level1->Bitmap().NextBitSet(V));

  // Whole-bitmap clearing and emptying set operations free nodes as well.
  Minimal.SetBit(5);
  Minimal.SetBit(20000000);
  Minimal.ClearBits();
  EXPECT_EQ(Minimal.RootNode().NumNodes(), 0);
  Minimal.SetBit(5);
  Minimal.AndBits(*MakeBitmap({6}));
  EXPECT_EQ(Minimal.RootNode().NumNodes(), 0);
}

// A filter's walk: each number the walk reaches is tested and cleared or
// kept, and numbers ahead of the walk are set or cleared meanwhile. Whole
// leaves empty on the way, which a minimal tree frees under the walk.
TEST(SparseBitmapTest, WalksThatChangeTheBitsOnTheWayAgreeWithAReference) {
  for (const bool Minimal : {true, false}) {
    for (const bool Forward : {true, false}) {
      SCOPED_TRACE(testing::Message() << (Minimal ? "minimal" : "keeping") << (Forward ? " forward" : " backward"));
      constexpr Integer Count = 70000;
      TVDBSparseBitmap B(Minimal, false, 0);
      B.SetBitCount(Count);
      std::set<Integer> Ref;
      for (Integer N = 1; N <= Count; N += N % 700 < 300 ? 1 : 3) {
        B.SetBit(N);
        Ref.insert(N);
      }
      std::mt19937 Rng(99);
      Integer V = Forward ? 0 : Count + 1;
      for (;;) {
        const auto It = Forward ? Ref.upper_bound(V) : Ref.lower_bound(V);
        const bool Found = Forward ? B.NextBitSet(V) : B.PriorBitSet(V);
        if (Forward ? It == Ref.end() : It == Ref.begin()) {
          ASSERT_FALSE(Found) << V;
          break;
        }
        const Integer Expected = Forward ? *It : *std::prev(It);
        ASSERT_TRUE(Found);
        ASSERT_EQ(V, Expected);
        // Most numbers go; every 256-number leaf of the second fifth goes whole.
        if (Rng() % 10 != 0 || (V > Count / 5 && V <= 2 * Count / 5)) {
          B.ClearBit(V);
          Ref.erase(V);
        }
        ASSERT_EQ(B.BitSet(V), Ref.contains(V)) << V;
        const Integer Ahead = Forward ? V + 1 + static_cast<Integer>(Rng() % 300) : V - 1 - static_cast<Integer>(Rng() % 300);
        if (Ahead >= 1 && Ahead <= Count) {
          if (Rng() % 3 == 0) {
            B.SetBit(Ahead);
            Ref.insert(Ahead);
          } else {
            B.ClearBit(Ahead);
            Ref.erase(Ahead);
          }
          ASSERT_EQ(B.BitSet(Ahead), Ref.contains(Ahead)) << Ahead;
        }
      }
      ASSERT_EQ(Members(B), std::vector<Integer>(Ref.begin(), Ref.end()));
      ASSERT_EQ(B.TotalBitsSet(), static_cast<Integer>(Ref.size()));
      // Behind the walk, a set bit in a leaf that emptied comes back.
      B.SetBit(Count / 4);
      V = Count / 4 - 1;
      ASSERT_TRUE(B.NextBitSet(V));
      EXPECT_EQ(V, Count / 4);
    }
  }
}

// Counting between two numbers gives what stepping from set number to set
// number gives, across leaves and inner nodes, in trees of every depth.
TEST(SparseBitmapTest, CountsBetweenTwoNumbersAgreeWithAWalk) {
  for (const Integer Level : {0, 1, 2, 3}) {
    for (const bool Minimal : {true, false}) {
      TVDBSparseBitmap B(Minimal, false, Level);
      B.SetBitCount(INT_MAX);
      std::mt19937 Rng(7 + Level);
      const Int64 Span = B.RootNode().Span();
      const Integer Top = static_cast<Integer>(std::min<Int64>(Span, INT_MAX));
      const Int64 Centres[] = {1, 256, 65536, 16777216, INT_MAX};
      auto Near = [&](Int64 Centre) {
        return std::clamp<Int64>(Centre % (Span + 1) + static_cast<Int64>(Rng() % 1400) - 700, 1, Top);
      };
      for (const Int64 Centre : Centres) {
        for (int I = 0; I < 400; ++I) {
          const Int64 N = Near(Centre);
          if (Rng() % 5 != 0) B.SetBit(static_cast<Integer>(N));
        }
      }
      for (int I = 0; I < 3000; ++I) {
        const Integer First = static_cast<Integer>(Near(Centres[Rng() % std::size(Centres)])) - 3;
        const Integer Last =
            static_cast<Integer>(std::min<Int64>(Int64{First} + static_cast<Int64>(Rng() % 70000), INT_MAX));
        Integer Expected = 0;
        Integer V = std::max(First, 1) - 1;
        while (B.NextBitSet(V) && V <= Last) ++Expected;
        ASSERT_EQ(B.BitsSetBetween(First, Last), Expected) << Level << " " << First << "-" << Last;
      }
      EXPECT_EQ(B.BitsSetBetween(1, INT_MAX), B.TotalBitsSet());
    }
  }
}

TEST(SparseBitmapTest, SetOperations) {
  TVDBSparseBitmap Empty(true, false, 0);
  Empty.SetBitCount(INT_MAX);
  auto AHolder = MakeBitmap({5, 300, 70000, 20000000});
  TVDBSparseBitmap& A = *AHolder;
  A.OrBits(Empty);
  EXPECT_EQ(Members(A), (std::vector<Integer>{5, 300, 70000, 20000000}));
  A.OrBits(*MakeBitmap({6, 300, 2000000000}));
  EXPECT_EQ(Members(A), (std::vector<Integer>{5, 6, 300, 70000, 20000000, 2000000000}));
  A.AndBits(*MakeBitmap({6, 7, 70000, 2000000000}));
  EXPECT_EQ(Members(A), (std::vector<Integer>{6, 70000, 2000000000}));
  A.AndBits(Empty);
  EXPECT_TRUE(Members(A).empty());

  // Not and Set over a bit count that ends inside a leaf.
  auto BHolder = MakeBitmap({1, 700}, 1000);
  TVDBSparseBitmap& B = *BHolder;
  B.NotBits();
  EXPECT_EQ(B.TotalBitsSet(), 998);
  EXPECT_FALSE(B.BitSet(1));
  EXPECT_FALSE(B.BitSet(700));
  Integer V = 999;
  EXPECT_TRUE(B.NextBitSet(V));
  EXPECT_EQ(V, 1000);
  EXPECT_FALSE(B.NextBitSet(V));
  B.SetBits();
  EXPECT_EQ(B.TotalBitsSet(), 1000);
  V = 0;
  EXPECT_FALSE(B.NextBitClear(V));
  V = 1001;
  EXPECT_FALSE(B.PriorBitClear(V));
  B.NotBits();
  EXPECT_EQ(B.TotalBitsSet(), 0);

  // Or limited to this bitmap's bit count.
  auto Small = MakeBitmap({}, 100);
  Small->OrBits(*MakeBitmap({50, 150, 70000}));
  EXPECT_EQ(Members(*Small), std::vector<Integer>{50});

  TVDBSparseBitmap Copy(false, false, 0);
  Copy.SetBit(9);
  Copy.Assign(*MakeBitmap({3, 70000, 20000000}, 30000000));
  EXPECT_EQ(Copy.BitCount(), 30000000);
  EXPECT_EQ(Members(Copy), (std::vector<Integer>{3, 70000, 20000000}));
}

TEST(SparseBitmapTest, ShallowTreesCoverOnlyTheirSpan) {
  TVDBSparseBitmap Leaf(true, false, 3);
  Leaf.SetBitCount(1000);
  Leaf.SetBit(256);
  Leaf.SetBit(257);  // beyond the span of a single leaf
  EXPECT_EQ(Leaf.TotalBitsSet(), 1);
  EXPECT_FALSE(Leaf.BitSet(257));
  Integer V = 900;
  EXPECT_TRUE(Leaf.PriorBitSet(V));
  EXPECT_EQ(V, 256);
  V = 256;
  EXPECT_FALSE(Leaf.NextBitClear(V));

  TVDBSparseBitmap Two(true, false, 2);
  Two.SetBitCount(INT_MAX);
  for (Integer N : {1, 300, 65536, 65537}) Two.SetBit(N);
  EXPECT_EQ(Members(Two), (std::vector<Integer>{1, 300, 65536}));
  // Trees of different depth combine number by number.
  auto Full = MakeBitmap({300, 65536, 70000});
  Full->AndBits(Two);
  EXPECT_EQ(Members(*Full), (std::vector<Integer>{300, 65536}));
  Two.OrBits(*MakeBitmap({2, 70000}));
  EXPECT_EQ(Members(Two), (std::vector<Integer>{1, 2, 300, 65536}));
}

class TTracked : public TVDBBaseObject {
 public:
  explicit TTracked(Integer& Freed) : FFreed(Freed) {}
  ~TTracked() override { ++FFreed; }

 private:
  Integer& FFreed;
};

TEST(SparseBitmapTest, StoredObjects) {
  Integer Freed = 0;
  {
    TVDBSparseBitmap B(true, true, 0);
    B.SetBitCount(INT_MAX);
    auto* First = new TTracked(Freed);
    auto* Second = new TTracked(Freed);
    B.SetBit(70000, First, true);
    B.SetBit(5, Second, true);
    TVDBBaseObject* Found = nullptr;
    EXPECT_TRUE(B.BitSet(70000, Found));
    EXPECT_EQ(Found, First);
    Integer V = 0;
    EXPECT_TRUE(B.NextBitSet(V, Found));
    EXPECT_EQ(V, 5);
    EXPECT_EQ(Found, Second);
    V = INT_MAX;
    EXPECT_TRUE(B.PriorBitSet(V, Found));
    EXPECT_EQ(V, 70000);
    EXPECT_EQ(Found, First);
    // Replacing an object frees the old one; clearing without freeing does not.
    B.SetBit(5, new TTracked(Freed), true);
    EXPECT_EQ(Freed, 1);
    std::unique_ptr<TVDBBaseObject> Kept(First);
    B.ClearBit(70000, false);
    EXPECT_EQ(Freed, 1);
    B.SetBit(6, new TTracked(Freed), true);
    B.SetBit(7, new TTracked(Freed), true);
    B.ClearBit(6, true);
    EXPECT_EQ(Freed, 2);
    B.SetBit(7);  // a plain set keeps the stored object
    EXPECT_TRUE(B.BitSet(7, Found));
    EXPECT_NE(Found, nullptr);
    B.AndBits(*MakeBitmap({5}));  // bit 7 goes, with its object
    EXPECT_EQ(Freed, 3);
  }
  EXPECT_EQ(Freed, 5);  // bit 5's object with the bitmap, then First
}

// Random operations against a std::set. Numbers come from clusters at the
// borders of leaves and inner nodes, so that every level is crossed.
struct RandomCase {
  bool Minimal;
  Integer InitialLevel;
  Integer BitCount;
  bool WholeOperations;  // Not and Set (only over a modest bit count)
};

class SparseBitmapRandomTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(SparseBitmapRandomTest, AgreesWithReference) {
  const RandomCase Param = GetParam();
  std::mt19937 Rng(4711 + Param.InitialLevel + (Param.Minimal ? 100 : 0));
  const Integer N = Param.BitCount;
  TVDBSparseBitmap B(Param.Minimal, false, Param.InitialLevel);
  B.SetBitCount(N);
  std::set<Integer> Ref;

  std::vector<Int64> Centres = {1, 256, 65536, 16777216, 33554432, INT_MAX};
  auto Number = [&]() -> Integer {
    const Int64 Centre = Centres[Rng() % Centres.size()] % (Int64{N} + 1);
    const Int64 Value = Centre + static_cast<Int64>(Rng() % 1200) - 600;
    return static_cast<Integer>(std::clamp<Int64>(Value, -2, std::min<Int64>(N + Int64{2}, INT_MAX)));
  };
  auto Other = [&](std::set<Integer>& Members) {
    auto O = std::make_unique<TVDBSparseBitmap>(!Param.Minimal, false, Param.InitialLevel);
    O->SetBitCount(INT_MAX);
    for (int I = 0; I < 300; ++I) {
      const Integer X = Number();
      O->SetBit(X);
      if (O->BitSet(X)) Members.insert(X);
    }
    return O;
  };
  auto InRange = [&](Int64 X) { return X >= 1 && X <= N; };

  for (int Step = 0; Step < 6000; ++Step) {
    const Integer X = Number();
    switch (Rng() % 14) {
      case 0:
      case 1:
      case 2:
      case 3:
        B.SetBit(X);
        if (InRange(X)) Ref.insert(X);
        break;
      case 4:
      case 5:
        B.ClearBit(X);
        Ref.erase(X);
        break;
      case 6:
        ASSERT_EQ(B.BitSet(X), Ref.contains(X)) << Step;
        break;
      case 7: {  // next and prior set
        Integer V = X;
        auto It = Ref.upper_bound(X);
        const bool Expected = X < N && It != Ref.end();
        ASSERT_EQ(B.NextBitSet(V), Expected) << Step << " next " << X;
        if (Expected) {
          ASSERT_EQ(V, *It) << Step;
        }
        V = X;
        It = Ref.lower_bound(X);
        const bool ExpectedPrior = X > 0 && It != Ref.begin();
        ASSERT_EQ(B.PriorBitSet(V), ExpectedPrior) << Step << " prior " << X;
        if (ExpectedPrior) {
          ASSERT_EQ(V, *std::prev(It)) << Step;
        }
        break;
      }
      case 8: {  // next and prior clear
        Integer V = X;
        Int64 Expected = std::max(X, 0) + Int64{1};
        while (Ref.contains(static_cast<Integer>(Expected))) ++Expected;
        const bool Found = X < N && Expected <= N;
        ASSERT_EQ(B.NextBitClear(V), Found) << Step << " next clear " << X;
        if (Found) {
          ASSERT_EQ(V, Expected) << Step;
        }
        V = X;
        Expected = std::min<Int64>(X, Int64{N} + 1) - 1;
        while (Expected >= 1 && Ref.contains(static_cast<Integer>(Expected))) --Expected;
        const bool FoundPrior = X > 0 && Expected >= 1;
        ASSERT_EQ(B.PriorBitClear(V), FoundPrior) << Step << " prior clear " << X;
        if (FoundPrior) {
          ASSERT_EQ(V, Expected) << Step;
        }
        break;
      }
      case 9: {  // counting walks
        const Integer Max = static_cast<Integer>(Rng() % 40) + 1;
        Integer V = X, R = 0, ExpV = X, ExpR = 0;
        if (X < N)
          for (auto It = Ref.upper_bound(X); It != Ref.end() && ExpR < Max; ++It) {
            ExpV = *It;
            ++ExpR;
          }
        ASSERT_EQ(B.NextBitsSet(V, R, Max), ExpR >= Max) << Step;
        ASSERT_EQ(V, ExpV) << Step;
        ASSERT_EQ(R, ExpR) << Step;
        V = X;
        R = 0;
        ExpV = X;
        ExpR = 0;
        if (X > 0)
          for (auto It = std::make_reverse_iterator(Ref.lower_bound(X)); It != Ref.rend() && ExpR < Max;
               ++It) {
            ExpV = *It;
            ++ExpR;
          }
        ASSERT_EQ(B.PriorBitsSet(V, R, Max), ExpR >= Max) << Step;
        ASSERT_EQ(V, ExpV) << Step;
        ASSERT_EQ(R, ExpR) << Step;
        break;
      }
      case 10: {
        std::set<Integer> Members;
        auto O = Other(Members);
        if (Rng() % 2) {
          B.AndBits(*O);
          std::erase_if(Ref, [&](Integer M) { return !Members.contains(M); });
        } else {
          B.OrBits(*O);
          for (Integer M : Members)
            if (InRange(M)) Ref.insert(M);
        }
        break;
      }
      case 11:
        if (Param.WholeOperations && Rng() % 64 == 0) {
          B.NotBits();
          std::set<Integer> Inverse;
          for (Integer I = 1; I <= N; ++I)
            if (!Ref.contains(I)) Inverse.insert(Inverse.end(), I);
          Ref.swap(Inverse);
        }
        break;
      case 12:
        if (Rng() % 64 == 0) {
          if (Param.WholeOperations && Rng() % 2) {
            B.SetBits();
            for (Integer I = 1; I <= N; ++I) Ref.insert(Ref.end(), I);
          } else {
            B.ClearBits();
            Ref.clear();
          }
        }
        break;
      default: {
        TVDBSparseBitmap Copy(Param.Minimal, false, 0);
        Copy.Assign(B);
        B.ClearBits();
        B.Assign(Copy);
        break;
      }
    }
    ASSERT_EQ(B.TotalBitsSet(), static_cast<Integer>(Ref.size())) << Step;
  }
  ASSERT_EQ(Members(B), std::vector<Integer>(Ref.begin(), Ref.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SparseBitmapRandomTest,
    ::testing::Values(RandomCase{true, 0, INT_MAX, false}, RandomCase{false, 0, INT_MAX, false},
                      RandomCase{true, 0, 66000, true}, RandomCase{false, 0, 70001, true},
                      RandomCase{true, 1, 16777216, false}, RandomCase{false, 2, 65536, true}));

}  // namespace
}  // namespace vdb::core
