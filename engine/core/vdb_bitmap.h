// Dense record bitmap: one bit per number from 1 to the bit count.
//
// Number n is bit (n - 1) mod 32 (least significant first) of word
// (n - 1) div 32. Bits above the bit count in the last word are always 0, so
// forward searches never report a number beyond the bit count.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdb::core {

using TVDBLongWordArray = std::vector<Cardinal>;

class TVDBBitmap : public TVDBBaseObject {
 public:
  TVDBBitmap() = default;

  Integer BitCount() const { return FBitCount; }
  // Resizes the bitmap. Numbers dropped by shrinking read as clear when the
  // bitmap grows again. A negative count throws std::out_of_range.
  void SetBitCount(Integer Value);

  // Test, set or clear number Value. The caller keeps 1 <= Value <= BitCount.
  bool BitSet(Integer Value) const {
    assert(Value >= 1 && Value <= FBitCount);
    return (FBitmap[WordOf(Value)] & MaskOf(Value)) != 0;
  }
  void SetBit(Integer Value) {
    assert(Value >= 1 && Value <= FBitCount);
    FBitmap[WordOf(Value)] |= MaskOf(Value);
  }
  void ClearBit(Integer Value) {
    assert(Value >= 1 && Value <= FBitCount);
    FBitmap[WordOf(Value)] &= ~MaskOf(Value);
  }
  // Whether the 32 numbers that share Value's word are all clear.
  bool WordClear(Integer Value) const {
    assert(Value >= 1 && Value <= FBitCount);
    return FBitmap[WordOf(Value)] == 0;
  }

  Integer TotalBitsSet() const;
  // The set numbers from First to Last (both within 1 to the bit count).
  Integer BitsSetBetween(Integer First, Integer Last) const;

  // Move Value to the next set (clear) number after it; false when there is
  // none up to the bit count. A Value of 0 starts before the first number.
  bool NextBitSet(Integer& Value) const;
  bool NextBitClear(Integer& Value) const;
  // Move Value to the previous set (clear) number before it; false when
  // there is none.
  bool PriorBitSet(Integer& Value) const;
  bool PriorBitClear(Integer& Value) const;

  // Pass over the set numbers after (before) Value, storing each in Value and
  // counting it in ResultValue; true as soon as ResultValue reaches MaxBits.
  // When the set numbers run out first: true when at least one was passed.
  bool NextBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const;
  bool PriorBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const;

  // Combine with Source number by number over this bitmap's bit count.
  // Numbers the source does not hold count as clear.
  void AndBits(const TVDBBitmap& Source);
  void OrBits(const TVDBBitmap& Source);
  void XorBits(const TVDBBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();
  void Assign(const TVDBBitmap& Source);

  // Layout as allocated (words in use and words allocated).
  Integer WordCount() const { return FWordCount; }
  Integer Capacity() const { return FCapacity; }

 private:
  static std::size_t WordOf(Integer Value) { return static_cast<std::size_t>(Value - 1) >> 5; }
  static Cardinal MaskOf(Integer Value) { return Cardinal{1} << ((Value - 1) & 31); }
  // Mask of the valid bits of word Index (all ones except a partial last word).
  Cardinal ValidMask(Integer Index) const;

  TVDBLongWordArray FBitmap;
  Integer FWordCount = 0;
  Integer FCapacity = 0;
  Integer FBitCount = 0;
  Integer FAllocatedBitCount = 0;
  Integer FEdgeBitCount = 0;
};

}  // namespace vdb::core
