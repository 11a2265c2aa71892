#include "engine/core/vdb_sparse_bitmap.h"

#include <algorithm>

namespace vdb::core {

namespace {

constexpr Int64 NodeSpans[4] = {Int64{1} << 31, Int64{1} << 24, Int64{1} << 16, 256};
constexpr int ChildSpanShifts[4] = {24, 16, 8, 0};
constexpr Integer LeafBits = 256;
constexpr Integer EntryStep = 32;

Integer RoundUpToStep(Integer Value) {
  return (Value + EntryStep - 1) / EntryStep * EntryStep;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVDBSparseBitmapNode

TVDBSparseBitmapNode::TVDBSparseBitmapNode(Integer Level, TVDBSparseBitmapNode* UpperNode, bool Minimal,
                                           bool OwnsObjects)
    : FLevel(std::clamp(Level, 0, 3)), FUpperNode(UpperNode), FMinimal(Minimal), FOwnsObjects(OwnsObjects) {
  FBitmap.SetBitCount(LeafBits);
}

TVDBSparseBitmapNode::~TVDBSparseBitmapNode() {
  if (FOwnsObjects)
    for (Integer I = 0; I < FNumObjects; ++I) delete FObjects[static_cast<std::size_t>(I)];
}

Int64 TVDBSparseBitmapNode::Span() const {
  return NodeSpans[FLevel];
}

Int64 TVDBSparseBitmapNode::ChildSpan() const {
  return Int64{1} << ChildSpanShifts[FLevel];
}

Integer TVDBSparseBitmapNode::ChildLimit() const {
  return FLevel == 0 ? 128 : 256;
}

TVDBSparseBitmapNode* TVDBSparseBitmapNode::Child(Integer ChildNo) const {
  if (ChildNo < 1 || ChildNo > FNumNodes) return nullptr;
  return FNodes[static_cast<std::size_t>(ChildNo - 1)].get();
}

void TVDBSparseBitmapNode::Locate(Int64 Position, Integer& ChildNo, Int64& ChildPosition) const {
  // Child spans are powers of two: 2^24, 2^16 and 256 below levels 0 to 2.
  const int Shift = ChildSpanShifts[FLevel];
  ChildNo = static_cast<Integer>(((Position - 1) >> Shift) + 1);
  ChildPosition = Position - (static_cast<Int64>(ChildNo - 1) << Shift);
}

Int64 TVDBSparseBitmapNode::ChildValidBits(Integer ChildNo, Int64 ValidBits) const {
  const Int64 CS = ChildSpan();
  return std::min(CS, ValidBits - (ChildNo - 1) * CS);
}

Integer TVDBSparseBitmapNode::LastValidChild(Int64 ValidBits) const {
  if (ValidBits <= 0) return 0;
  const Int64 CS = ChildSpan();
  return static_cast<Integer>(std::min<Int64>((ValidBits + CS - 1) / CS, ChildLimit()));
}

TVDBSparseBitmapNode* TVDBSparseBitmapNode::NeedChild(Integer ChildNo) {
  if (ChildNo > FNodeCapacity) {
    FNodeCapacity = RoundUpToStep(ChildNo);
    FNodes.resize(static_cast<std::size_t>(FNodeCapacity));
  }
  FNumNodes = std::max(FNumNodes, ChildNo);
  auto& Slot = FNodes[static_cast<std::size_t>(ChildNo - 1)];
  if (!Slot) Slot = std::make_unique<TVDBSparseBitmapNode>(FLevel + 1, this, FMinimal, FOwnsObjects);
  return Slot.get();
}

void TVDBSparseBitmapNode::FreeChild(Integer ChildNo) {
  if (ChildNo > FNumNodes) return;
  FNodes[static_cast<std::size_t>(ChildNo - 1)].reset();
  while (FNumNodes > 0 && !FNodes[static_cast<std::size_t>(FNumNodes - 1)]) --FNumNodes;
}

void TVDBSparseBitmapNode::RemoveChild(Integer ChildNo) {
  if (FMinimal)
    FreeChild(ChildNo);
  else if (TVDBSparseBitmapNode* C = Child(ChildNo))
    C->ClearBits();
  FBitmap.ClearBit(ChildNo);
}

bool TVDBSparseBitmapNode::IsEmpty() const {
  Integer V = 0;
  return !FBitmap.NextBitSet(V);
}

TVDBBaseObject* TVDBSparseBitmapNode::GetStoredObject(Integer Bit) const {
  return Bit <= FNumObjects ? FObjects[static_cast<std::size_t>(Bit - 1)] : nullptr;
}

void TVDBSparseBitmapNode::StoreObject(Integer Bit, TVDBBaseObject* Value, bool FreeStoredObject) {
  if (Bit > FNumObjects) {
    if (!Value) return;
    if (Bit > FObjectCapacity) {
      FObjectCapacity = RoundUpToStep(Bit);
      FObjects.resize(static_cast<std::size_t>(FObjectCapacity), nullptr);
    }
    FNumObjects = Bit;
  }
  TVDBBaseObject*& Slot = FObjects[static_cast<std::size_t>(Bit - 1)];
  TVDBBaseObject* Old = Slot;
  Slot = Value;
  if (Old && Old != Value && FOwnsObjects && FreeStoredObject) delete Old;
}

void TVDBSparseBitmapNode::DropObject(Integer Bit, bool FreeStoredObject) {
  if (Bit > FNumObjects) return;
  TVDBBaseObject*& Slot = FObjects[static_cast<std::size_t>(Bit - 1)];
  TVDBBaseObject* Old = Slot;
  Slot = nullptr;
  if (Old && FOwnsObjects && FreeStoredObject) delete Old;
}

// A bit cleared by a set operation takes its stored object with it, so that
// no object stays behind a clear bit.
void TVDBSparseBitmapNode::DropObjectsOfClearBits() {
  for (Integer Bit = 1; Bit <= FNumObjects; ++Bit)
    if (FObjects[static_cast<std::size_t>(Bit - 1)] && !FBitmap.BitSet(Bit)) DropObject(Bit, true);
}

template <class Op>
void TVDBSparseBitmapNode::LimitedLeafOperation(Int64 ValidBits, Op Operation) {
  FBitmap.SetBitCount(static_cast<Integer>(std::clamp<Int64>(ValidBits, 0, LeafBits)));
  Operation();
  FBitmap.SetBitCount(LeafBits);
}

bool TVDBSparseBitmapNode::BitSet(Int64 Position, TVDBBaseObject** StoredObject) const {
  if (IsLeaf()) {
    const Integer Bit = static_cast<Integer>(Position);
    const bool Result = FBitmap.BitSet(Bit);
    if (StoredObject) *StoredObject = Result ? GetStoredObject(Bit) : nullptr;
    return Result;
  }
  Integer C;
  Int64 CP;
  Locate(Position, C, CP);
  if (!FBitmap.BitSet(C)) {
    if (StoredObject) *StoredObject = nullptr;
    return false;
  }
  return Child(C)->BitSet(CP, StoredObject);
}

void TVDBSparseBitmapNode::SetBit(Int64 Position, TVDBBaseObject* StoredObject, bool StoreObjectToo,
                                  bool FreeStoredObject) {
  if (IsLeaf()) {
    const Integer Bit = static_cast<Integer>(Position);
    FBitmap.SetBit(Bit);
    if (StoreObjectToo) StoreObject(Bit, StoredObject, FreeStoredObject);
    return;
  }
  Integer C;
  Int64 CP;
  Locate(Position, C, CP);
  NeedChild(C)->SetBit(CP, StoredObject, StoreObjectToo, FreeStoredObject);
  FBitmap.SetBit(C);
}

bool TVDBSparseBitmapNode::ClearBit(Int64 Position, bool FreeStoredObject) {
  if (IsLeaf()) {
    const Integer Bit = static_cast<Integer>(Position);
    DropObject(Bit, FreeStoredObject);
    FBitmap.ClearBit(Bit);
    // Only a word left clear can leave the leaf empty.
    return FBitmap.WordClear(Bit) && IsEmpty();
  }
  Integer C;
  Int64 CP;
  Locate(Position, C, CP);
  if (FBitmap.BitSet(C) && Child(C)->ClearBit(CP, FreeStoredObject)) RemoveChild(C);
  return IsEmpty();
}

Int64 TVDBSparseBitmapNode::TotalBitsSet() const {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  Int64 Result = 0;
  Integer C = 0;
  while (FBitmap.NextBitSet(C)) Result += Child(C)->TotalBitsSet();
  return Result;
}

Int64 TVDBSparseBitmapNode::BitsSetBetween(Int64 First, Int64 Last) const {
  if (IsLeaf()) return FBitmap.BitsSetBetween(static_cast<Integer>(First), static_cast<Integer>(Last));
  Integer FirstChild;
  Int64 FirstPosition;
  Integer LastChild;
  Int64 LastPosition;
  Locate(First, FirstChild, FirstPosition);
  Locate(Last, LastChild, LastPosition);
  Int64 Result = 0;
  Integer C = FirstChild - 1;
  while (FBitmap.NextBitSet(C) && C <= LastChild)
    Result += Child(C)->BitsSetBetween(C == FirstChild ? FirstPosition : 1, C == LastChild ? LastPosition : ChildSpan());
  return Result;
}

bool TVDBSparseBitmapNode::NextBitSet(Int64& Position, TVDBBaseObject** StoredObject) const {
  if (IsLeaf()) {
    Integer V = static_cast<Integer>(Position);
    if (!FBitmap.NextBitSet(V)) return false;
    Position = V;
    if (StoredObject) *StoredObject = GetStoredObject(V);
    return true;
  }
  Integer C = 1;
  Int64 CP = 0;
  if (Position > 0) Locate(Position, C, CP);
  const Int64 CS = ChildSpan();
  if (FBitmap.BitSet(C) && Child(C)->NextBitSet(CP, StoredObject)) {
    Position = (C - 1) * CS + CP;
    return true;
  }
  while (FBitmap.NextBitSet(C)) {
    CP = 0;
    if (Child(C)->NextBitSet(CP, StoredObject)) {
      Position = (C - 1) * CS + CP;
      return true;
    }
  }
  return false;
}

bool TVDBSparseBitmapNode::PriorBitSet(Int64& Position, TVDBBaseObject** StoredObject) const {
  if (IsLeaf()) {
    // Position 0 starts after the leaf's last bit.
    Integer V = Position == 0 ? LeafBits + 1 : static_cast<Integer>(Position);
    if (!FBitmap.PriorBitSet(V)) return false;
    Position = V;
    if (StoredObject) *StoredObject = GetStoredObject(V);
    return true;
  }
  Integer C = LeafBits;
  Int64 CP = 0;
  if (Position > 0) Locate(Position, C, CP);
  const Int64 CS = ChildSpan();
  if (FBitmap.BitSet(C) && Child(C)->PriorBitSet(CP, StoredObject)) {
    Position = (C - 1) * CS + CP;
    return true;
  }
  while (FBitmap.PriorBitSet(C)) {
    CP = 0;
    if (Child(C)->PriorBitSet(CP, StoredObject)) {
      Position = (C - 1) * CS + CP;
      return true;
    }
  }
  return false;
}

bool TVDBSparseBitmapNode::NextBitClear(Int64& Position) const {
  if (IsLeaf()) {
    Integer V = static_cast<Integer>(Position);
    if (!FBitmap.NextBitClear(V)) return false;
    Position = V;
    return true;
  }
  Integer C = 1;
  Int64 CP = 0;
  if (Position > 0) Locate(Position, C, CP);
  const Int64 CS = ChildSpan();
  for (; C <= ChildLimit(); ++C, CP = 0) {
    if (!FBitmap.BitSet(C)) {
      // An empty child: the number right after the position is clear.
      if (CP < CS) {
        Position = (C - 1) * CS + CP + 1;
        return true;
      }
    } else if (Child(C)->NextBitClear(CP)) {
      Position = (C - 1) * CS + CP;
      return true;
    }
  }
  return false;
}

bool TVDBSparseBitmapNode::PriorBitClear(Int64& Position) const {
  if (IsLeaf()) {
    Integer V = Position == 0 ? LeafBits + 1 : static_cast<Integer>(Position);
    if (!FBitmap.PriorBitClear(V)) return false;
    Position = V;
    return true;
  }
  Integer C = ChildLimit();
  Int64 CP = 0;
  if (Position > 0) Locate(Position, C, CP);
  const Int64 CS = ChildSpan();
  for (; C >= 1; --C, CP = 0) {
    if (!FBitmap.BitSet(C)) {
      const Int64 Candidate = CP == 0 ? CS : CP - 1;
      if (Candidate >= 1) {
        Position = (C - 1) * CS + Candidate;
        return true;
      }
    } else if (Child(C)->PriorBitClear(CP)) {
      Position = (C - 1) * CS + CP;
      return true;
    }
  }
  return false;
}

bool TVDBSparseBitmapNode::NextBitsSet(Int64& Position, Integer& ResultValue, Integer MaxBits) const {
  if (IsLeaf()) {
    Integer V = static_cast<Integer>(Position);
    const bool Result = FBitmap.NextBitsSet(V, ResultValue, MaxBits);
    Position = V;
    return Result;
  }
  Integer C = 1;
  Int64 CP = 0;
  if (Position > 0) Locate(Position, C, CP);
  const Int64 CS = ChildSpan();
  // Walks one child; true when the walk reached MaxBits there.
  auto Walk = [&](Integer ChildNo, Int64 From) {
    const Integer Before = ResultValue;
    const bool Result = Child(ChildNo)->NextBitsSet(From, ResultValue, MaxBits);
    if (ResultValue != Before) Position = (ChildNo - 1) * CS + From;
    return Result && ResultValue >= MaxBits;
  };
  if (FBitmap.BitSet(C) && Walk(C, CP)) return true;
  while (FBitmap.NextBitSet(C))
    if (Walk(C, 0)) return true;
  return false;
}

bool TVDBSparseBitmapNode::PriorBitsSet(Int64& Position, Integer& ResultValue, Integer MaxBits) const {
  if (IsLeaf()) {
    Integer V = Position == 0 ? LeafBits + 1 : static_cast<Integer>(Position);
    const Integer Before = ResultValue;
    const bool Result = FBitmap.PriorBitsSet(V, ResultValue, MaxBits);
    if (ResultValue != Before) Position = V;
    return Result;
  }
  Integer C = LeafBits;
  Int64 CP = 0;
  if (Position > 0) Locate(Position, C, CP);
  const Int64 CS = ChildSpan();
  auto Walk = [&](Integer ChildNo, Int64 From) {
    const Integer Before = ResultValue;
    const bool Result = Child(ChildNo)->PriorBitsSet(From, ResultValue, MaxBits);
    if (ResultValue != Before) Position = (ChildNo - 1) * CS + From;
    return Result && ResultValue >= MaxBits;
  };
  if (FBitmap.BitSet(C) && Walk(C, CP)) return true;
  while (FBitmap.PriorBitSet(C))
    if (Walk(C, 0)) return true;
  return false;
}

TVDBSparseBitmapNode* TVDBSparseBitmapNode::ReachableLeaf(Int64 Position, Int64& Base) {
  TVDBSparseBitmapNode* Node = this;
  Base = 0;
  while (!Node->IsLeaf()) {
    Integer C;
    Int64 CP;
    Node->Locate(Position, C, CP);
    if (C < 1 || C > Node->ChildLimit() || !Node->FBitmap.BitSet(C)) return nullptr;
    Base += (C - 1) * Node->ChildSpan();
    Position = CP;
    Node = Node->Child(C);
  }
  return Node;
}

bool TVDBSparseBitmapNode::AndBits(const TVDBSparseBitmapNode& Source, Int64 ValidBits) {
  if (IsLeaf()) {
    LimitedLeafOperation(ValidBits, [&] { FBitmap.AndBits(Source.FBitmap); });
    DropObjectsOfClearBits();
    return !IsEmpty();
  }
  const Integer Last = LastValidChild(ValidBits);
  Integer C = 0;
  while (FBitmap.NextBitSet(C) && C <= Last) {
    const TVDBSparseBitmapNode* Counterpart = Source.FBitmap.BitSet(C) ? Source.Child(C) : nullptr;
    if (!Counterpart || !Child(C)->AndBits(*Counterpart, ChildValidBits(C, ValidBits))) RemoveChild(C);
  }
  return !IsEmpty();
}

bool TVDBSparseBitmapNode::OrBits(const TVDBSparseBitmapNode& Source, Int64 ValidBits) {
  if (IsLeaf()) {
    LimitedLeafOperation(ValidBits, [&] { FBitmap.OrBits(Source.FBitmap); });
    DropObjectsOfClearBits();
    return !IsEmpty();
  }
  const Integer Last = LastValidChild(ValidBits);
  Integer C = 0;
  while (Source.FBitmap.NextBitSet(C) && C <= Last) {
    if (NeedChild(C)->OrBits(*Source.Child(C), ChildValidBits(C, ValidBits)))
      FBitmap.SetBit(C);
    else
      RemoveChild(C);
  }
  return !IsEmpty();
}

bool TVDBSparseBitmapNode::NotBits(Int64 ValidBits) {
  if (IsLeaf()) {
    LimitedLeafOperation(ValidBits, [&] { FBitmap.NotBits(); });
    DropObjectsOfClearBits();
    return !IsEmpty();
  }
  const Integer Last = LastValidChild(ValidBits);
  for (Integer C = 1; C <= Last; ++C) {
    // A missing child is all clear, so its inverse is all set.
    if (NeedChild(C)->NotBits(ChildValidBits(C, ValidBits)))
      FBitmap.SetBit(C);
    else
      RemoveChild(C);
  }
  return !IsEmpty();
}

void TVDBSparseBitmapNode::SetBits(Int64 ValidBits) {
  if (IsLeaf()) {
    LimitedLeafOperation(ValidBits, [&] { FBitmap.SetBits(); });
    DropObjectsOfClearBits();
    return;
  }
  const Integer Last = LastValidChild(ValidBits);
  for (Integer C = 1; C <= Last; ++C) {
    NeedChild(C)->SetBits(ChildValidBits(C, ValidBits));
    FBitmap.SetBit(C);
  }
}

void TVDBSparseBitmapNode::ClearBits() {
  if (IsLeaf()) {
    for (Integer Bit = 1; Bit <= FNumObjects; ++Bit) DropObject(Bit, true);
  } else {
    Integer C = 0;
    while (FBitmap.NextBitSet(C)) RemoveChild(C);
  }
  FBitmap.ClearBits();
}

void TVDBSparseBitmapNode::Assign(const TVDBSparseBitmapNode& Source) {
  if (&Source == this) return;
  // Stored objects are not copied: two bitmaps must not share owned objects.
  for (Integer Bit = 1; Bit <= FNumObjects; ++Bit) DropObject(Bit, true);
  FLevel = Source.FLevel;
  FBitmap.Assign(Source.FBitmap);
  for (Integer C = FNumNodes; C > Source.FNumNodes; --C) FreeChild(C);
  for (Integer C = 1; C <= Source.FNumNodes; ++C) {
    if (const TVDBSparseBitmapNode* SourceChild = Source.Child(C))
      NeedChild(C)->Assign(*SourceChild);
    else
      FreeChild(C);
  }
}

// ---------------------------------------------------------------------------
// TVDBSparseBitmap

TVDBSparseBitmap::TVDBSparseBitmap(bool Minimal, bool OwnsObjects, Integer InitialLevel)
    : FRootNode(std::make_unique<TVDBSparseBitmapNode>(InitialLevel, nullptr, Minimal, OwnsObjects)) {}

TVDBSparseBitmap::~TVDBSparseBitmap() = default;

Int64 TVDBSparseBitmap::Limit() const {
  return std::clamp<Int64>(FBitCount, 0, FRootNode->Span());
}

TVDBSparseBitmapNode* TVDBSparseBitmap::LastLeafFor(Int64 Value) const {
  if (FLastLeaf == nullptr || Value <= FLastLeafBase || Value > FLastLeafBase + LeafBits) return nullptr;
  return FLastLeaf;
}

void TVDBSparseBitmap::RememberLeaf(Int64 Value) const {
  FLastLeaf = FRootNode->ReachableLeaf(Value, FLastLeafBase);
}

bool TVDBSparseBitmap::BitSet(Integer Value) const {
  if (Value < 1 || Value > Limit()) return false;
  if (const TVDBSparseBitmapNode* Leaf = LastLeafFor(Value)) return Leaf->BitSet(Value - FLastLeafBase, nullptr);
  return FRootNode->BitSet(Value, nullptr);
}

bool TVDBSparseBitmap::BitSet(Integer Value, TVDBBaseObject*& StoredObject) const {
  StoredObject = nullptr;
  if (Value < 1 || Value > Limit()) return false;
  if (const TVDBSparseBitmapNode* Leaf = LastLeafFor(Value))
    return Leaf->BitSet(Value - FLastLeafBase, &StoredObject);
  return FRootNode->BitSet(Value, &StoredObject);
}

void TVDBSparseBitmap::SetBit(Integer Value) {
  if (Value < 1 || Value > Limit()) return;
  if (TVDBSparseBitmapNode* Leaf = LastLeafFor(Value)) {
    Leaf->SetBit(Value - FLastLeafBase, nullptr, false, false);
    return;
  }
  FRootNode->SetBit(Value, nullptr, false, false);
  // Bits set in ascending order mostly fall in the same leaf.
  RememberLeaf(Value);
}

void TVDBSparseBitmap::SetBit(Integer Value, TVDBBaseObject* StoredObject, bool FreeStoredObject) {
  if (Value < 1 || Value > Limit()) return;
  FRootNode->SetBit(Value, StoredObject, true, FreeStoredObject);
}

void TVDBSparseBitmap::ClearBit(Integer Value, bool FreeStoredObject) {
  if (Value < 1 || Value > Limit()) return;
  if (TVDBSparseBitmapNode* Leaf = LastLeafFor(Value)) {
    if (!Leaf->ClearBit(Value - FLastLeafBase, FreeStoredObject)) return;
    // The leaf's last bit went: the nodes above it learn that below (and a
    // minimal tree frees it).
    ForgetLeaf();
  }
  FRootNode->ClearBit(Value, FreeStoredObject);
}

Integer TVDBSparseBitmap::TotalBitsSet() const {
  return static_cast<Integer>(FRootNode->TotalBitsSet());
}

Integer TVDBSparseBitmap::BitsSetBetween(Integer First, Integer Last) const {
  const Int64 From = std::max<Int64>(First, 1);
  const Int64 To = std::min<Int64>(Last, FRootNode->Span());
  if (From > To) return 0;
  return static_cast<Integer>(FRootNode->BitsSetBetween(From, To));
}

bool TVDBSparseBitmap::NextBitSet(Integer& Value) const {
  TVDBBaseObject* Ignored;
  return NextBitSet(Value, Ignored);
}

bool TVDBSparseBitmap::NextBitSet(Integer& Value, TVDBBaseObject*& StoredObject) const {
  StoredObject = nullptr;
  if (Value >= Limit()) return false;
  Int64 P = std::max(Value, 0);
  if (const TVDBSparseBitmapNode* Leaf = LastLeafFor(P + 1)) {
    Int64 Bit = P - FLastLeafBase;
    if (Leaf->NextBitSet(Bit, &StoredObject)) {
      Value = static_cast<Integer>(FLastLeafBase + Bit);
      return true;
    }
  }
  if (!FRootNode->NextBitSet(P, &StoredObject)) return false;
  Value = static_cast<Integer>(P);
  RememberLeaf(P);
  return true;
}

bool TVDBSparseBitmap::NextBitClear(Integer& Value) const {
  if (Value >= Limit()) return false;
  Int64 P = std::max(Value, 0);
  // Clear numbers beyond the bit count are not numbers of the bitmap.
  if (!FRootNode->NextBitClear(P) || P > Limit()) return false;
  Value = static_cast<Integer>(P);
  return true;
}

bool TVDBSparseBitmap::NextBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const {
  if (Value >= Limit()) return false;
  Int64 P = std::max(Value, 0);
  const Int64 Start = P;
  const bool Result = FRootNode->NextBitsSet(P, ResultValue, MaxBits);
  if (P != Start) Value = static_cast<Integer>(P);
  return Result;
}

bool TVDBSparseBitmap::PriorBitSet(Integer& Value) const {
  TVDBBaseObject* Ignored;
  return PriorBitSet(Value, Ignored);
}

bool TVDBSparseBitmap::PriorBitSet(Integer& Value, TVDBBaseObject*& StoredObject) const {
  StoredObject = nullptr;
  if (Value <= 0) return false;
  // A start beyond the root's span searches from the end.
  Int64 P = Value > FRootNode->Span() ? 0 : Value;
  if (const TVDBSparseBitmapNode* Leaf = P > 1 ? LastLeafFor(P - 1) : nullptr) {
    Int64 Bit = P - FLastLeafBase;
    if (Bit <= LeafBits && Leaf->PriorBitSet(Bit, &StoredObject)) {
      Value = static_cast<Integer>(FLastLeafBase + Bit);
      return true;
    }
  }
  if (!FRootNode->PriorBitSet(P, &StoredObject)) return false;
  Value = static_cast<Integer>(P);
  RememberLeaf(P);
  return true;
}

bool TVDBSparseBitmap::PriorBitClear(Integer& Value) const {
  if (Value <= 0) return false;
  Int64 P = std::min<Int64>(Value, Limit() + 1);
  if (P > FRootNode->Span()) P = 0;
  if (!FRootNode->PriorBitClear(P)) return false;
  Value = static_cast<Integer>(P);
  return true;
}

bool TVDBSparseBitmap::PriorBitsSet(Integer& Value, Integer& ResultValue, Integer MaxBits) const {
  if (Value <= 0) return false;
  Int64 P = Value > FRootNode->Span() ? 0 : Value;
  const Int64 Start = P;
  const bool Result = FRootNode->PriorBitsSet(P, ResultValue, MaxBits);
  if (P != Start) Value = static_cast<Integer>(P);
  return Result;
}

void TVDBSparseBitmap::AndBits(const TVDBSparseBitmap& Source) {
  if (&Source == this) return;
  ForgetLeaf();
  if (FRootNode->Level() == Source.FRootNode->Level()) {
    FRootNode->AndBits(*Source.FRootNode, Limit());
    return;
  }
  // Trees of different depth: number by number.
  const Int64 SourceSpan = Source.FRootNode->Span();
  Int64 P = 0;
  while (FRootNode->NextBitSet(P, nullptr) && P <= Limit())
    if (P > SourceSpan || !Source.FRootNode->BitSet(P, nullptr)) FRootNode->ClearBit(P, true);
}

void TVDBSparseBitmap::OrBits(const TVDBSparseBitmap& Source) {
  if (&Source == this) return;
  ForgetLeaf();
  if (FRootNode->Level() == Source.FRootNode->Level()) {
    FRootNode->OrBits(*Source.FRootNode, Limit());
    return;
  }
  Int64 P = 0;
  while (Source.FRootNode->NextBitSet(P, nullptr) && P <= Limit())
    FRootNode->SetBit(P, nullptr, false, false);
}

void TVDBSparseBitmap::NotBits() {
  ForgetLeaf();
  FRootNode->NotBits(Limit());
}

void TVDBSparseBitmap::SetBits() {
  ForgetLeaf();
  FRootNode->SetBits(Limit());
}

void TVDBSparseBitmap::ClearBits() {
  ForgetLeaf();
  FRootNode->ClearBits();
}

void TVDBSparseBitmap::Assign(const TVDBSparseBitmap& Source) {
  if (&Source == this) return;
  ForgetLeaf();
  FBitCount = Source.FBitCount;
  FRootNode->Assign(*Source.FRootNode);
}

}  // namespace vdb::core
