#include "engine/core/vdb_handle_objects.h"

#include <stdexcept>
#include <string>

#include "engine/core/vdb_os_system.h"

namespace vdb::core {

TVDBHandleObjects::TVDBHandleObjects(Integer MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable) {
  FHandles.SetBitCount(MaximumSize < 0 ? 0 : MaximumSize);
  // Grow in steps of a sixteenth of the maximum (at least one entry, so a
  // small table still grows).
  FObjectExpandCount = MaximumSize / 16;
  if (FObjectExpandCount < 1) FObjectExpandCount = 1;
}

TVDBHandleObjects::~TVDBHandleObjects() {
  FreeObjects();
  if (FLockableObjects) {
    TVDBCriticalSectionGuard guard(FLockSection);
    for (TVDBReadWriteLock*& lock : FObjectLocks) {
      delete lock;
      lock = nullptr;
    }
  }
}

void TVDBHandleObjects::StoreAt(Integer Index, TVDBHandleObject* Value) {
  if (Index >= FNumObjects) {
    FNumObjects = Index + 1;
    if (FNumObjects > FObjectCapacity) {
      Integer capacity = RoundUpToMultiple(FNumObjects, FObjectExpandCount);
      FObjects.resize(static_cast<std::size_t>(capacity), nullptr);
      if (FLockableObjects) {
        // LockObject reads the lock array from other threads.
        TVDBCriticalSectionGuard guard(FLockSection);
        FObjectLocks.resize(static_cast<std::size_t>(capacity), nullptr);
      }
      FObjectCapacity = capacity;
    }
  }
  FObjects[static_cast<std::size_t>(Index)] = Value;
}

Integer TVDBHandleObjects::AddObject(TVDBHandleObject* Value, bool AcquireLock) {
  Integer handle = 0;
  if (!FHandles.NextBitClear(handle))
    throw std::runtime_error("Handle objects container capacity (" + std::to_string(FHandles.BitCount()) +
                             ") exceeded");
  FHandles.SetBit(handle);
  if (handle < FNumObjects) {
    TVDBHandleObject* old = FObjects[static_cast<std::size_t>(handle)];
    FObjects[static_cast<std::size_t>(handle)] = nullptr;
    if (old != nullptr && old != Value) delete old;
  }
  StoreAt(handle, Value);
  Value->FHandle = handle;
  if (AcquireLock && FLockableObjects && !LockObject(Value, 1))
    throw std::runtime_error("Cannot lock new handle object (" + std::to_string(handle) + ")");
  return handle;
}

bool TVDBHandleObjects::RemoveObject(TVDBHandleObject* Value, bool ReleaseLock) {
  if (Value == nullptr || Value->FHandle == 0) return false;
  const Integer handle = Value->FHandle;
  bool wasSet = InRange(handle) && FHandles.BitSet(handle);
  if (wasSet) {
    FHandles.ClearBit(handle);
    if (handle < FNumObjects) FObjects[static_cast<std::size_t>(handle)] = nullptr;
    if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
  }
  Value->FHandle = 0;
  return wasSet;
}

void TVDBHandleObjects::SetObject(TVDBHandleObject* Value) {
  if (Value == nullptr || !InRange(Value->FHandle)) return;
  FHandles.SetBit(Value->FHandle);
  StoreAt(Value->FHandle, Value);
}

void TVDBHandleObjects::ClearObject(TVDBHandleObject* Value) {
  if (Value == nullptr || !InRange(Value->FHandle)) return;
  FHandles.ClearBit(Value->FHandle);
  if (Value->FHandle < FNumObjects) FObjects[static_cast<std::size_t>(Value->FHandle)] = nullptr;
}

bool TVDBHandleObjects::ObjectExists(Integer Handle) const {
  return InRange(Handle) && FHandles.BitSet(Handle);
}

TVDBHandleObject* TVDBHandleObjects::FindObject(Integer Handle) const {
  if (!ObjectExists(Handle) || Handle >= FNumObjects) return nullptr;
  return FObjects[static_cast<std::size_t>(Handle)];
}

bool TVDBHandleObjects::NextObject(Integer& Handle, TVDBHandleObject*& HandleObject) const {
  Integer h = Handle < 0 ? 0 : Handle;
  if (h < FHandles.BitCount() && FHandles.NextBitSet(h)) {
    Handle = h;
    HandleObject = h < FNumObjects ? FObjects[static_cast<std::size_t>(h)] : nullptr;
    return true;
  }
  HandleObject = nullptr;
  return false;
}

bool TVDBHandleObjects::LockObject(TVDBHandleObject* Value, Integer WaitTimeout) {
  if (!FLockableObjects || Value == nullptr || !InRange(Value->FHandle)) return false;
  const auto index = static_cast<std::size_t>(Value->FHandle);
  TVDBReadWriteLock* lock = nullptr;
  {
    TVDBCriticalSectionGuard guard(FLockSection);
    if (index >= FObjectLocks.size()) return false;
    lock = FObjectLocks[index];
    if (lock == nullptr) {
      lock = new TVDBReadWriteLock();
      FObjectLocks[index] = lock;
    }
  }
  // Locks are freed only by the destructor, so the lock outlives this wait.
  return lock->EnterWrite(WaitTimeout);
}

bool TVDBHandleObjects::UnlockObject(TVDBHandleObject* Value) {
  if (!FLockableObjects || Value == nullptr || !InRange(Value->FHandle) || Value->FHandle >= FNumObjects)
    return false;
  TVDBReadWriteLock* lock = nullptr;
  {
    TVDBCriticalSectionGuard guard(FLockSection);
    const auto index = static_cast<std::size_t>(Value->FHandle);
    if (index < FObjectLocks.size()) lock = FObjectLocks[index];
  }
  if (lock == nullptr) return false;
  return lock->LeaveWrite();
}

void TVDBHandleObjects::FreeObjects() {
  struct TFreeingFlag {
    bool& Flag;
    explicit TFreeingFlag(bool& f) : Flag(f) { Flag = true; }
    ~TFreeingFlag() { Flag = false; }
  } freeing(FFreeing);
  Integer handle = 0;
  while (handle < FHandles.BitCount() && FHandles.NextBitSet(handle)) {
    TVDBHandleObject* object = handle < FNumObjects ? FObjects[static_cast<std::size_t>(handle)] : nullptr;
    FHandles.ClearBit(handle);
    if (handle < FNumObjects) FObjects[static_cast<std::size_t>(handle)] = nullptr;
    // The object's destructor may unregister itself: its bit is clear by now.
    delete object;
  }
}

}  // namespace vdb::core
