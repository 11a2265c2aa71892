#include "engine/core/vdb_bitmap.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace vdb::core {

namespace {

constexpr Cardinal AllBits = 0xFFFFFFFFu;

// Bits from Bit upward (Bit 0 to 31).
constexpr Cardinal BitsFrom(Integer Bit) {
  return AllBits << Bit;
}
// Bits from 0 up to and including Bit (Bit 0 to 31).
constexpr Cardinal BitsUpTo(Integer Bit) {
  return Bit >= 31 ? AllBits : (Cardinal{1} << (Bit + 1)) - 1;
}

}  // namespace

void TVDBBitmap::SetBitCount(Integer Value) {
  if (Value < 0) throw std::out_of_range("TVDBBitmap: negative bit count");
  if (Value == FBitCount) return;
  const Integer OldWordCount = FWordCount;
  FBitCount = Value;
  FEdgeBitCount = Value % 32;
  FAllocatedBitCount = static_cast<Integer>((static_cast<Int64>(Value) + 31) / 32 * 32);
  FWordCount = static_cast<Integer>((static_cast<Int64>(Value) + 31) / 32);
  const Integer NewCapacity = (FWordCount + 7) / 8 * 8;
  if (NewCapacity != FCapacity) {
    FBitmap.resize(static_cast<std::size_t>(NewCapacity), 0);
    FCapacity = NewCapacity;
  }
  // Words that come into use again may still hold numbers dropped earlier.
  for (Integer I = OldWordCount; I < FWordCount; ++I) FBitmap[static_cast<std::size_t>(I)] = 0;
  if (FEdgeBitCount != 0) FBitmap[static_cast<std::size_t>(FWordCount - 1)] &= ~BitsFrom(FEdgeBitCount);
}

Cardinal TVDBBitmap::ValidMask(Integer Index) const {
  if (Index == FWordCount - 1 && FEdgeBitCount != 0) return ~BitsFrom(FEdgeBitCount);
  return AllBits;
}

Integer TVDBBitmap::TotalBitsSet() const {
  Integer Result = 0;
  for (Integer I = 0; I < FWordCount; ++I) {
    const Cardinal W = FBitmap[static_cast<std::size_t>(I)];
    if (W == 0) continue;
    Result += W == AllBits ? 32 : std::popcount(W);
  }
  return Result;
}

Integer TVDBBitmap::BitsSetBetween(Integer First, Integer Last) const {
  First = std::max(First, 1);
  Last = std::min(Last, FBitCount);
  if (First > Last) return 0;
  const Integer FirstWord = (First - 1) >> 5;
  const Integer LastWord = (Last - 1) >> 5;
  Integer Result = 0;
  for (Integer I = FirstWord; I <= LastWord; ++I) {
    Cardinal W = FBitmap[static_cast<std::size_t>(I)];
    if (I == FirstWord) W &= BitsFrom((First - 1) & 31);
    if (I == LastWord) W &= BitsUpTo((Last - 1) & 31);
    Result += std::popcount(W);
  }
  return Result;
}

bool TVDBBitmap::NextBitSet(Integer& Value) const {
  const Int64 Candidate = std::max<Int64>(Value, 0) + 1;
  if (Candidate > FBitCount) return false;
  Integer I = static_cast<Integer>((Candidate - 1) >> 5);
  Cardinal W = FBitmap[static_cast<std::size_t>(I)] & BitsFrom(static_cast<Integer>((Candidate - 1) & 31));
  while (W == 0) {
    if (++I >= FWordCount) return false;
    W = FBitmap[static_cast<std::size_t>(I)];
  }
  Value = I * 32 + std::countr_zero(W) + 1;
  return true;
}

bool TVDBBitmap::NextBitClear(Integer& Value) const {
  const Int64 Candidate = std::max<Int64>(Value, 0) + 1;
  if (Candidate > FBitCount) return false;
  Integer I = static_cast<Integer>((Candidate - 1) >> 5);
  Cardinal W = ~FBitmap[static_cast<std::size_t>(I)] & BitsFrom(static_cast<Integer>((Candidate - 1) & 31));
  while (W == 0) {
    if (++I >= FWordCount) return false;
    W = ~FBitmap[static_cast<std::size_t>(I)];
  }
  const Integer Found = I * 32 + std::countr_zero(W) + 1;
  // The clear bits above the bit count in the last word are not numbers.
  if (Found > FBitCount) return false;
  Value = Found;
  return true;
}

bool TVDBBitmap::PriorBitSet(Integer& Value) const {
  // Numbers above the bit count are all clear; start at the bit count.
  const Int64 Candidate = std::min<Int64>(static_cast<Int64>(Value) - 1, FBitCount);
  if (Candidate <= 0) return false;
  Integer I = static_cast<Integer>((Candidate - 1) >> 5);
  Cardinal W = FBitmap[static_cast<std::size_t>(I)] & BitsUpTo(static_cast<Integer>((Candidate - 1) & 31));
  while (W == 0) {
    if (--I < 0) return false;
    W = FBitmap[static_cast<std::size_t>(I)];
  }
  Value = I * 32 + (31 - std::countl_zero(W)) + 1;
  return true;
}

bool TVDBBitmap::PriorBitClear(Integer& Value) const {
  const Int64 Candidate = std::min<Int64>(static_cast<Int64>(Value) - 1, FBitCount);
  if (Candidate <= 0) return false;
  Integer I = static_cast<Integer>((Candidate - 1) >> 5);
  Cardinal W = ~FBitmap[static_cast<std::size_t>(I)] & BitsUpTo(static_cast<Integer>((Candidate - 1) & 31));
  while (W == 0) {
    if (--I < 0) return false;
    W = ~FBitmap[static_cast<std::size_t>(I)];
  }
  Value = I * 32 + (31 - std::countl_zero(W)) + 1;
  return true;
}

bool TVDBBitmap::NextBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const {
  bool Passed = false;
  Integer Position = Value;
  while (NextBitSet(Position)) {
    Value = Position;
    Passed = true;
    if (++ResultValue >= MaxBits) return true;
  }
  return Passed;
}

bool TVDBBitmap::PriorBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const {
  bool Passed = false;
  Integer Position = Value;
  while (PriorBitSet(Position)) {
    Value = Position;
    Passed = true;
    if (++ResultValue >= MaxBits) return true;
  }
  return Passed;
}

void TVDBBitmap::AndBits(const TVDBBitmap& Source) {
  for (Integer I = 0; I < FWordCount; ++I) {
    const Cardinal S = I < Source.FWordCount ? Source.FBitmap[static_cast<std::size_t>(I)] : 0;
    FBitmap[static_cast<std::size_t>(I)] &= S;
  }
}

void TVDBBitmap::OrBits(const TVDBBitmap& Source) {
  const Integer N = std::min(FWordCount, Source.FWordCount);
  for (Integer I = 0; I < N; ++I)
    FBitmap[static_cast<std::size_t>(I)] |= Source.FBitmap[static_cast<std::size_t>(I)] & ValidMask(I);
}

void TVDBBitmap::XorBits(const TVDBBitmap& Source) {
  const Integer N = std::min(FWordCount, Source.FWordCount);
  for (Integer I = 0; I < N; ++I)
    FBitmap[static_cast<std::size_t>(I)] ^= Source.FBitmap[static_cast<std::size_t>(I)] & ValidMask(I);
}

void TVDBBitmap::NotBits() {
  for (Integer I = 0; I < FWordCount; ++I) FBitmap[static_cast<std::size_t>(I)] ^= ValidMask(I);
}

void TVDBBitmap::ClearBits() {
  std::fill(FBitmap.begin(), FBitmap.end(), 0);
}

void TVDBBitmap::SetBits() {
  for (Integer I = 0; I < FWordCount; ++I) FBitmap[static_cast<std::size_t>(I)] = ValidMask(I);
}

void TVDBBitmap::Assign(const TVDBBitmap& Source) {
  if (&Source == this) return;
  SetBitCount(Source.FBitCount);
  std::copy_n(Source.FBitmap.begin(), FWordCount, FBitmap.begin());
}

}  // namespace vdb::core
