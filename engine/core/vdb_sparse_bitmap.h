// Sparse record bitmap over the numbers 1 to 2^31 - 1.
//
// A tree of nodes, each with a 256-bit dense bitmap, allocates memory only for
// the regions that hold set bits. Level 0 (the root of a full tree) covers
// 2^31 numbers in 128 children of 2^24, level 1 covers 2^24 in 256 children of
// 2^16, level 2 covers 2^16 in 256 leaves, and a leaf (level 3) covers 256
// numbers. In an inner node bit c is set when child c holds a set bit.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/vdb_bitmap.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBSparseBitmapNode;

using TVDBSparseBitmapNodes = std::vector<std::unique_ptr<TVDBSparseBitmapNode>>;
using TVDBSparseBitmapObjects = std::vector<TVDBBaseObject*>;

class TVDBSparseBitmapNode : public TVDBBaseObject {
 public:
  TVDBSparseBitmapNode(Integer Level, TVDBSparseBitmapNode* UpperNode, bool Minimal, bool OwnsObjects);
  ~TVDBSparseBitmapNode() override;

  Integer Level() const { return FLevel; }
  bool IsLeaf() const { return FLevel >= 3; }
  // Numbers covered by the node and by each of its children.
  Int64 Span() const;
  Int64 ChildSpan() const;
  // Children a node of this level can have (128 at level 0, else 256).
  Integer ChildLimit() const;
  const TVDBBitmap& Bitmap() const { return FBitmap; }
  TVDBSparseBitmapNode* UpperNode() const { return FUpperNode; }
  // Child entries in use; Child(c) for c from 1 to NumNodes, nil when absent.
  Integer NumNodes() const { return FNumNodes; }
  TVDBSparseBitmapNode* Child(Integer ChildNo) const;

  // Positions are 1-based within the node's span. A position of 0 means
  // "before the first" for forward and "after the last" for backward walks.
  bool BitSet(Int64 Position, TVDBBaseObject** StoredObject) const;
  void SetBit(Int64 Position, TVDBBaseObject* StoredObject, bool StoreObjectToo, bool FreeStoredObject);
  // Result: whether the node is empty afterwards.
  bool ClearBit(Int64 Position, bool FreeStoredObject);
  Int64 TotalBitsSet() const;
  // The set positions from First to Last (1 <= First <= Last <= Span).
  Int64 BitsSetBetween(Int64 First, Int64 Last) const;
  bool IsEmpty() const;
  bool NextBitSet(Int64& Position, TVDBBaseObject** StoredObject) const;
  bool PriorBitSet(Int64& Position, TVDBBaseObject** StoredObject) const;
  bool NextBitClear(Int64& Position) const;
  bool PriorBitClear(Int64& Position) const;
  bool NextBitsSet(Int64& Position, Integer& ResultValue, Integer MaxBits) const;
  bool PriorBitsSet(Int64& Position, Integer& ResultValue, Integer MaxBits) const;

  // The leaf that holds Position when every node on the way to it has its
  // bit set (nil otherwise), and the number before the leaf's first.
  TVDBSparseBitmapNode* ReachableLeaf(Int64 Position, Int64& Base);

  // Set operations over the first ValidBits numbers of the node; the results
  // tell whether anything is left set.
  bool AndBits(const TVDBSparseBitmapNode& Source, Int64 ValidBits);
  bool OrBits(const TVDBSparseBitmapNode& Source, Int64 ValidBits);
  bool NotBits(Int64 ValidBits);
  void SetBits(Int64 ValidBits);
  void ClearBits();
  void Assign(const TVDBSparseBitmapNode& Source);

 private:
  // Child number (1-based) and position within the child of a position.
  void Locate(Int64 Position, Integer& ChildNo, Int64& ChildPosition) const;
  Int64 ChildValidBits(Integer ChildNo, Int64 ValidBits) const;
  Integer LastValidChild(Int64 ValidBits) const;
  TVDBSparseBitmapNode* NeedChild(Integer ChildNo);
  // Frees the child when minimal, else clears it and keeps it; clears its bit.
  void RemoveChild(Integer ChildNo);
  void FreeChild(Integer ChildNo);
  // Leaf objects.
  TVDBBaseObject* GetStoredObject(Integer Bit) const;
  void StoreObject(Integer Bit, TVDBBaseObject* Value, bool FreeStoredObject);
  void DropObject(Integer Bit, bool FreeStoredObject);
  void DropObjectsOfClearBits();
  // A leaf's dense bitmap limited to ValidBits for an operation, then
  // restored to 256 bits (which leaves the bits beyond the limit clear).
  template <class Op>
  void LimitedLeafOperation(Int64 ValidBits, Op Operation);

  Integer FLevel;
  TVDBBitmap FBitmap;
  TVDBSparseBitmapNode* FUpperNode;
  bool FMinimal;
  bool FOwnsObjects;
  TVDBSparseBitmapNodes FNodes;
  Integer FNumNodes = 0;
  Integer FNodeCapacity = 0;
  TVDBSparseBitmapObjects FObjects;
  Integer FNumObjects = 0;
  Integer FObjectCapacity = 0;
};

class TVDBSparseBitmap : public TVDBBaseObject {
 public:
  // InitialLevel 0 gives a full tree over 2^31 numbers; a higher level covers
  // only that level's span (numbers beyond it are treated as out of range).
  TVDBSparseBitmap(bool Minimal, bool OwnsObjects, Integer InitialLevel = 0);
  ~TVDBSparseBitmap() override;

  Integer BitCount() const { return FBitCount; }
  void SetBitCount(Integer Value) { FBitCount = Value; }

  // False outside 1 to the bit count.
  bool BitSet(Integer Value) const;
  bool BitSet(Integer Value, TVDBBaseObject*& StoredObject) const;
  // Ignored outside 1 to the bit count. The second form also stores an
  // object with the bit, freeing a replaced one when the bitmap owns objects
  // and FreeStoredObject is set.
  void SetBit(Integer Value);
  void SetBit(Integer Value, TVDBBaseObject* StoredObject, bool FreeStoredObject);
  // Ignored outside the range; drops the object stored with the bit (freed
  // when the bitmap owns objects and FreeStoredObject is set).
  void ClearBit(Integer Value, bool FreeStoredObject = true);
  Integer TotalBitsSet() const;
  // The set numbers from First to Last.
  Integer BitsSetBetween(Integer First, Integer Last) const;

  // As the dense searches; false at once when Value is not below the bit
  // count (forward) or not above 0 (backward).
  bool NextBitSet(Integer& Value) const;
  bool NextBitSet(Integer& Value, TVDBBaseObject*& StoredObject) const;
  bool NextBitClear(Integer& Value) const;
  bool NextBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const;
  bool PriorBitSet(Integer& Value) const;
  bool PriorBitSet(Integer& Value, TVDBBaseObject*& StoredObject) const;
  bool PriorBitClear(Integer& Value) const;
  bool PriorBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const;

  // Intersection and union with Source over this bitmap's bit count.
  void AndBits(const TVDBSparseBitmap& Source);
  void OrBits(const TVDBSparseBitmap& Source);
  void NotBits();
  void SetBits();
  void ClearBits();
  // Copies the bit count and the bits (stored objects are not copied).
  void Assign(const TVDBSparseBitmap& Source);

  const TVDBSparseBitmapNode& RootNode() const { return *FRootNode; }

 private:
  // Numbers the tree can hold: the bit count limited to the root's span.
  Int64 Limit() const;
  // The leaf of the last search, when it covers Value (nil otherwise).
  TVDBSparseBitmapNode* LastLeafFor(Int64 Value) const;
  void RememberLeaf(Int64 Value) const;
  void ForgetLeaf() const { FLastLeaf = nullptr; }

  Integer FBitCount = 0;
  std::unique_ptr<TVDBSparseBitmapNode> FRootNode;
  // A walk asks for the numbers of one leaf after another: the leaf the last
  // search ended in answers the next questions about its numbers without a
  // walk down the tree. It is always a leaf of the tree whose bit is set at
  // every level above it, so it holds a set bit; whatever could free it or
  // clear its last bit forgets it.
  mutable TVDBSparseBitmapNode* FLastLeaf = nullptr;
  mutable Int64 FLastLeafBase = 0;
};

}  // namespace vdb::core
