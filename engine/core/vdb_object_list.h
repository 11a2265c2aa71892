// Array-backed list of object references that can own its objects.
//
// An owning list frees an object when it leaves the list through Delete,
// Remove, Clear, a shrinking count or the destruction of the list; Extract,
// Exchange and writes through SetObject never free anything.
#pragma once

#include <vector>

#include "engine/core/vdb_types.h"

namespace vdb::core {

using TVDBObjectsArray = std::vector<TVDBBaseObject*>;

// Returns exactly -1 (First sorts before Second), 0 or 1; any other value is
// taken as "equal".
using TVDBObjectSortCompare = Integer (*)(TVDBBaseObject* First, TVDBBaseObject* Second);

class TVDBObjectList : public TVDBBaseObject {
 public:
  explicit TVDBObjectList(bool OwnsObjects);
  ~TVDBObjectList() override;

  // Growth step of the capacity.
  virtual Integer GetAllocationSize() const;

  bool OwnsObjects() const { return FOwnsObjects; }
  Integer Count() const { return FCount; }
  Integer Capacity() const { return FCapacity; }
  // Growing sets the new entries to nil; shrinking frees the dropped entries
  // (from the last down) when the list owns its objects.
  void SetCount(Integer Value);

  // No bounds check: the caller keeps 0 <= Index < Count. Writing replaces
  // the reference and frees nothing.
  TVDBBaseObject* GetObject(Integer Index) const { return FObjects[static_cast<std::size_t>(Index)]; }
  void SetObject(Integer Index, TVDBBaseObject* Value) { FObjects[static_cast<std::size_t>(Index)] = Value; }
  // The entry at Index as the class the caller stored there.
  template <class T>
  T* Get(Integer Index) const {
    return static_cast<T*>(GetObject(Index));
  }

  void Add(TVDBBaseObject* Value);
  // Index from 0 to Count; the entries from Index move up by one.
  void Insert(Integer Index, TVDBBaseObject* Value);
  // Removes and returns the entry without freeing it.
  TVDBBaseObject* Extract(Integer Index);
  // Removes the entry, freeing it when the list owns its objects.
  void Delete(Integer Index);
  // Deletes the first entry that is Value; whether it was there.
  bool Remove(TVDBBaseObject* Value);
  // Moves the entry at Index to NewIndex; the entries between shift by one.
  void Exchange(Integer Index, Integer NewIndex);
  // Frees every entry when owning (last to first); the capacity stays.
  void Clear();
  // Makes this list refer to the same objects as Value, in order. Two lists
  // that both own their objects cannot share them (std::logic_error).
  void Assign(const TVDBObjectList& Value);
  // Position of the first entry that is Value, or -1.
  Integer Find(const TVDBBaseObject* Value) const;
  TVDBBaseObject* First() const;
  TVDBBaseObject* Last() const;
  void Sort(TVDBObjectSortCompare CompareFunc);

 private:
  void CheckIndex(Integer Index, Integer Limit) const;
  void Grow(Integer Needed);
  void QuickSort(Integer Lo, Integer Hi, TVDBObjectSortCompare CompareFunc);

  bool FOwnsObjects;
  Integer FCount = 0;
  Integer FCapacity = 0;
  TVDBObjectsArray FObjects;
};

}  // namespace vdb::core
