// Handle tables: objects registered under small handle numbers (from 1),
// optionally each with its own readers/writer lock.
//
// A table owns the objects it holds: FreeObjects and the destructor free
// them. It is not itself thread-safe; its users serialise AddObject and
// RemoveObject. Only the per-object locks may be taken from several threads.
#pragma once

#include <vector>

#include "engine/core/vdb_bitmap.h"
#include "engine/core/vdb_sync.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBHandleObjects;

// An object that can be registered in one handle table. FHandle is 0 while
// it is not registered, else its number in that table.
class TVDBHandleObject : public TVDBBaseObject {
 public:
  TVDBHandleObject() = default;

  Integer Handle() const { return FHandle; }

 protected:
  Integer FHandle = 0;

  friend class TVDBHandleObjects;
};

class TVDBHandleObjects : public TVDBBaseObject {
 public:
  TVDBHandleObjects(Integer MaximumSize, bool ObjectsAreLockable);
  ~TVDBHandleObjects() override;

  // Registers Value (the table takes ownership) under the lowest free handle
  // and returns that handle. Throws std::runtime_error
  // "Handle objects container capacity (N) exceeded" when every handle is in
  // use, and "Cannot lock new handle object (H)" when AcquireLock asks for the
  // object's write lock and it cannot be had within 1 ms.
  Integer AddObject(TVDBHandleObject* Value, bool AcquireLock);
  // Unregisters Value without freeing it (ownership goes back to the
  // caller); releases its write lock when ReleaseLock. False when Value was
  // not registered.
  bool RemoveObject(TVDBHandleObject* Value, bool ReleaseLock);
  // Marks Value's handle used and stores Value there (nothing freed).
  void SetObject(TVDBHandleObject* Value);
  // Clears Value's handle and slot (nothing freed, FHandle unchanged).
  void ClearObject(TVDBHandleObject* Value);

  bool ObjectExists(Integer Handle) const;
  TVDBHandleObject* FindObject(Integer Handle) const;
  // Moves Handle to the next used handle above it (start with 0) and returns
  // its object; false and nullptr at the end.
  bool NextObject(Integer& Handle, TVDBHandleObject*& HandleObject) const;

  // Write-locks (unlocks) the object's own lock; false when the table is not
  // lockable or the handle is out of range.
  bool LockObject(TVDBHandleObject* Value, Integer WaitTimeout);
  bool UnlockObject(TVDBHandleObject* Value);

  // Frees every registered object, in increasing handle order.
  void FreeObjects();

  Integer MaximumSize() const { return FHandles.BitCount(); }
  bool LockableObjects() const { return FLockableObjects; }

 private:
  bool InRange(Integer Handle) const { return Handle >= 1 && Handle <= FHandles.BitCount(); }
  // Stores Value at Index, growing the arrays as needed.
  void StoreAt(Integer Index, TVDBHandleObject* Value);

  TVDBBitmap FHandles;
  bool FLockableObjects = false;
  bool FFreeing = false;
  std::vector<TVDBHandleObject*> FObjects;
  TVDBCriticalSection FLockSection;
  std::vector<TVDBReadWriteLock*> FObjectLocks;
  Integer FNumObjects = 0;
  Integer FObjectExpandCount = 0;
  Integer FObjectCapacity = 0;
};

}  // namespace vdb::core
