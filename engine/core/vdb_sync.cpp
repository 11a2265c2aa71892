#include "engine/core/vdb_sync.h"

#include <chrono>

namespace vdb::core {

// ---------------------------------------------------------------------------
// TVDBCriticalSection

TVDBCriticalSection::TVDBCriticalSection() : FHandle(std::make_unique<std::recursive_mutex>()) {}

TVDBCriticalSection::~TVDBCriticalSection() = default;

void TVDBCriticalSection::Enter() {
  FHandle->lock();
}

void TVDBCriticalSection::Leave() {
  FHandle->unlock();
}

// ---------------------------------------------------------------------------
// TVDBSemaphore

TVDBSemaphore::TVDBSemaphore(Integer AInitialCount, Integer AMaxCount)
    : FHandle(std::make_unique<THandle>()) {
  FHandle->MaxCount = AMaxCount < 1 ? 1 : AMaxCount;
  FHandle->Count =
      AInitialCount < 0 ? 0 : (AInitialCount > FHandle->MaxCount ? FHandle->MaxCount : AInitialCount);
}

TVDBSemaphore::~TVDBSemaphore() = default;

bool TVDBSemaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(FHandle->Mutex);
    if (FHandle->Count >= FHandle->MaxCount) return false;
    ++FHandle->Count;
  }
  FHandle->Available.notify_one();
  return true;
}

Integer TVDBSemaphore::WaitFor(Integer Timeout) {
  std::unique_lock<std::mutex> lock(FHandle->Mutex);
  auto available = [this] { return FHandle->Count > 0; };
  if (Timeout < 0) {
    FHandle->Available.wait(lock, available);
  } else if (!FHandle->Available.wait_for(lock, std::chrono::milliseconds(Timeout), available)) {
    return wrTimeout;
  }
  --FHandle->Count;
  return wrSignaled;
}

// ---------------------------------------------------------------------------
// TVDBReadWriteLock
//
// The read semaphore guards only FReaderCount. The write semaphore is held by
// a writer, or on behalf of all readers from the first reader's entry to the
// last reader's exit (which may be another thread, hence semaphores).

TVDBReadWriteLock::TVDBReadWriteLock() : FReadSemaphore(1, 1), FWriteSemaphore(1, 1) {}

TVDBReadWriteLock::~TVDBReadWriteLock() = default;

bool TVDBReadWriteLock::EnterRead(Integer WaitTimeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // A finite wait covers both steps together and fails when it runs out.
  if (FReadSemaphore.WaitFor(WaitTimeout) != wrSignaled) return false;
  bool ok = true;
  ++FReaderCount;
  if (FReaderCount == 1) {
    Integer rest = WaitTimeout;
    if (WaitTimeout >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      rest = spent >= WaitTimeout ? 0 : WaitTimeout - static_cast<Integer>(spent);
    }
    if (FWriteSemaphore.WaitFor(rest) != wrSignaled) {
      --FReaderCount;
      ok = false;
    }
  }
  FReadSemaphore.Release();
  return ok;
}

bool TVDBReadWriteLock::LeaveRead() {
  FReadSemaphore.WaitFor(VDBInfiniteWait);
  bool ok = FReaderCount > 0;
  if (ok) {
    --FReaderCount;
    if (FReaderCount == 0) FWriteSemaphore.Release();
  }
  FReadSemaphore.Release();
  return ok;
}

bool TVDBReadWriteLock::EnterWrite(Integer WaitTimeout) {
  return FWriteSemaphore.WaitFor(WaitTimeout) == wrSignaled;
}

bool TVDBReadWriteLock::LeaveWrite() {
  FWriteSemaphore.Release();
  return true;
}

}  // namespace vdb::core
