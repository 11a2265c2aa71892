#include "engine/core/vdb_object_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace vdb::core {

TVDBObjectList::TVDBObjectList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TVDBObjectList::~TVDBObjectList() {
  Clear();
}

Integer TVDBObjectList::GetAllocationSize() const {
  return 256;
}

void TVDBObjectList::CheckIndex(Integer Index, Integer Limit) const {
  if (Index < 0 || Index > Limit)
    throw std::out_of_range("Object list index out of bounds (" + std::to_string(Index) + ")");
}

void TVDBObjectList::Grow(Integer Needed) {
  if (Needed <= FCapacity) return;
  const Int64 Step = GetAllocationSize();
  const Int64 NewCapacity = (static_cast<Int64>(Needed) + Step - 1) / Step * Step;
  FObjects.resize(static_cast<std::size_t>(NewCapacity), nullptr);
  FCapacity = static_cast<Integer>(NewCapacity);
}

void TVDBObjectList::SetCount(Integer Value) {
  if (Value < 0) throw std::out_of_range("Object list count out of bounds (" + std::to_string(Value) + ")");
  if (Value > FCount) {
    Grow(Value);
    for (Integer I = FCount; I < Value; ++I) FObjects[static_cast<std::size_t>(I)] = nullptr;
    FCount = Value;
    return;
  }
  // Drop the entries from the last down; Count follows each one so that an
  // object's destructor never sees a freed entry in the list.
  while (FCount > Value) {
    TVDBBaseObject*& Slot = FObjects[static_cast<std::size_t>(FCount - 1)];
    TVDBBaseObject* Dropped = Slot;
    Slot = nullptr;
    --FCount;
    if (FOwnsObjects) delete Dropped;
  }
}

void TVDBObjectList::Add(TVDBBaseObject* Value) {
  Insert(FCount, Value);
}

void TVDBObjectList::Insert(Integer Index, TVDBBaseObject* Value) {
  CheckIndex(Index, FCount);
  Grow(FCount + 1);
  auto Begin = FObjects.begin();
  std::move_backward(Begin + Index, Begin + FCount, Begin + FCount + 1);
  FObjects[static_cast<std::size_t>(Index)] = Value;
  ++FCount;
}

TVDBBaseObject* TVDBObjectList::Extract(Integer Index) {
  CheckIndex(Index, FCount - 1);
  TVDBBaseObject* Result = FObjects[static_cast<std::size_t>(Index)];
  auto Begin = FObjects.begin();
  std::move(Begin + Index + 1, Begin + FCount, Begin + Index);
  --FCount;
  FObjects[static_cast<std::size_t>(FCount)] = nullptr;
  return Result;
}

void TVDBObjectList::Delete(Integer Index) {
  TVDBBaseObject* Dropped = Extract(Index);
  if (FOwnsObjects) delete Dropped;
}

bool TVDBObjectList::Remove(TVDBBaseObject* Value) {
  const Integer Index = Find(Value);
  if (Index < 0) return false;
  Delete(Index);
  return true;
}

void TVDBObjectList::Exchange(Integer Index, Integer NewIndex) {
  CheckIndex(Index, FCount - 1);
  CheckIndex(NewIndex, FCount - 1);
  TVDBBaseObject* Moved = FObjects[static_cast<std::size_t>(Index)];
  auto Begin = FObjects.begin();
  if (Index < NewIndex)
    std::move(Begin + Index + 1, Begin + NewIndex + 1, Begin + Index);
  else if (Index > NewIndex)
    std::move_backward(Begin + NewIndex, Begin + Index, Begin + Index + 1);
  FObjects[static_cast<std::size_t>(NewIndex)] = Moved;
}

void TVDBObjectList::Clear() {
  SetCount(0);
}

void TVDBObjectList::Assign(const TVDBObjectList& Value) {
  if (&Value == this) return;
  // Both lists would free the same objects.
  if (FOwnsObjects && Value.FOwnsObjects && Value.FCount > 0)
    throw std::logic_error(
        "An object list that owns its objects cannot take the objects of another owning list");
  if (FOwnsObjects) {
    // Objects that stay in the list are not freed by the clearing.
    std::unordered_set<const TVDBBaseObject*> Kept(Value.FObjects.begin(),
                                                   Value.FObjects.begin() + Value.FCount);
    for (Integer I = FCount - 1; I >= 0; --I) {
      TVDBBaseObject*& Slot = FObjects[static_cast<std::size_t>(I)];
      if (Kept.contains(Slot)) Slot = nullptr;
    }
  }
  Clear();
  Grow(Value.FCount);
  for (Integer I = 0; I < Value.FCount; ++I) Add(Value.FObjects[static_cast<std::size_t>(I)]);
}

Integer TVDBObjectList::Find(const TVDBBaseObject* Value) const {
  for (Integer I = 0; I < FCount; ++I)
    if (FObjects[static_cast<std::size_t>(I)] == Value) return I;
  return -1;
}

TVDBBaseObject* TVDBObjectList::First() const {
  return FCount > 0 ? FObjects[0] : nullptr;
}

TVDBBaseObject* TVDBObjectList::Last() const {
  return FCount > 0 ? FObjects[static_cast<std::size_t>(FCount - 1)] : nullptr;
}

void TVDBObjectList::Sort(TVDBObjectSortCompare CompareFunc) {
  if (FCount >= 2) QuickSort(0, FCount - 1, CompareFunc);
}

// Middle-pivot quick sort. The scans also stop at the ends of the part, so a
// compare function that is not a consistent order cannot run them out of
// the array.
void TVDBObjectList::QuickSort(Integer Lo, Integer Hi, TVDBObjectSortCompare CompareFunc) {
  auto At = [this](Integer I) -> TVDBBaseObject*& { return FObjects[static_cast<std::size_t>(I)]; };
  Integer I;
  do {
    I = Lo;
    Integer J = Hi;
    TVDBBaseObject* Pivot = At((Lo + Hi) >> 1);
    do {
      while (I < Hi && CompareFunc(At(I), Pivot) == -1) ++I;
      while (J > Lo && CompareFunc(At(J), Pivot) == 1) --J;
      if (I <= J) {
        if (I != J) std::swap(At(I), At(J));
        ++I;
        --J;
      }
    } while (I <= J);
    if (Lo < J) QuickSort(Lo, J, CompareFunc);
    Lo = I;
  } while (I < Hi);
}

}  // namespace vdb::core
