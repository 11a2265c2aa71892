// Synchronisation objects: a re-entrant critical section, a counting
// semaphore and a readers/writer lock built from two semaphores.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/core/vdb_types.h"

namespace vdb::core {

// Mutual exclusion between threads, re-entrant for the owning thread.
class TVDBCriticalSection : public TVDBBaseObject {
 public:
  TVDBCriticalSection();
  ~TVDBCriticalSection() override;

  void Enter();
  void Leave();

 private:
  std::unique_ptr<std::recursive_mutex> FHandle;
};

// Holds a critical section for a scope (left on every exit path).
class TVDBCriticalSectionGuard {
 public:
  explicit TVDBCriticalSectionGuard(TVDBCriticalSection& Section) : FSection(Section) { FSection.Enter(); }
  ~TVDBCriticalSectionGuard() { FSection.Leave(); }
  TVDBCriticalSectionGuard(const TVDBCriticalSectionGuard&) = delete;
  TVDBCriticalSectionGuard& operator=(const TVDBCriticalSectionGuard&) = delete;

 private:
  TVDBCriticalSection& FSection;
};

// Results of TVDBSemaphore::WaitFor.
inline constexpr Integer wrAbandoned = 0;
inline constexpr Integer wrSignaled = 1;
inline constexpr Integer wrTimeout = 2;
inline constexpr Integer wrError = 3;

// Infinite wait.
inline constexpr Integer VDBInfiniteWait = -1;

class TVDBSemaphore : public TVDBBaseObject {
 public:
  TVDBSemaphore(Integer AInitialCount, Integer AMaxCount);
  ~TVDBSemaphore() override;

  // Adds one to the count; false when the count is already at its maximum.
  bool Release();
  // Takes one from the count, waiting up to Timeout milliseconds (-1 or any
  // negative value: no limit). wrSignaled when acquired, wrTimeout when the
  // time ran out.
  Integer WaitFor(Integer Timeout);

 private:
  struct THandle {
    std::mutex Mutex;
    std::condition_variable Available;
    Integer Count = 0;
    Integer MaxCount = 0;
  };
  std::unique_ptr<THandle> FHandle;
};

// Readers share the lock, a writer excludes readers and other writers;
// waiting writers do not hold back new readers while any reader is inside.
// Not re-entrant. A read or write wait that runs out fails.
class TVDBReadWriteLock : public TVDBBaseObject {
 public:
  TVDBReadWriteLock();
  ~TVDBReadWriteLock() override;

  bool EnterRead(Integer WaitTimeout);
  bool LeaveRead();
  bool EnterWrite(Integer WaitTimeout);
  bool LeaveWrite();

 private:
  TVDBSemaphore FReadSemaphore;
  TVDBSemaphore FWriteSemaphore;
  Integer FReaderCount = 0;
};

}  // namespace vdb::core
