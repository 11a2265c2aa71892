#include "engine/core/vdb_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vdb::core {
namespace {

TEST(SyncTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  TVDBCriticalSection section;
  section.Enter();
  section.Enter();  // the owner may enter again
  section.Leave();
  section.Leave();

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        TVDBCriticalSectionGuard outer(section);
        TVDBCriticalSectionGuard inner(section);
        ++counter;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SyncTest, SemaphoreCountsUpToItsMaximum) {
  TVDBSemaphore sem(0, 2);
  EXPECT_EQ(sem.WaitFor(0), wrTimeout);
  EXPECT_EQ(sem.WaitFor(5), wrTimeout);
  EXPECT_TRUE(sem.Release());
  EXPECT_TRUE(sem.Release());
  EXPECT_FALSE(sem.Release());  // at its maximum
  EXPECT_EQ(sem.WaitFor(0), wrSignaled);
  EXPECT_EQ(sem.WaitFor(VDBInfiniteWait), wrSignaled);
  EXPECT_EQ(sem.WaitFor(0), wrTimeout);

  // An unlimited wait ends when another thread releases.
  std::atomic<bool> acquired{false};
  std::thread waiter([&] { acquired = sem.WaitFor(VDBInfiniteWait) == wrSignaled; });
  EXPECT_TRUE(sem.Release());
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST(SyncTest, ReadersShareAndAWriterWaitsForAllOfThem) {
  TVDBReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(VDBInfiniteWait));
  ASSERT_TRUE(lock.EnterRead(VDBInfiniteWait));
  EXPECT_FALSE(lock.EnterWrite(10));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.EnterWrite(10));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.LeaveRead());  // no reader left
  ASSERT_TRUE(lock.EnterWrite(10));
  // A finite read wait that runs out fails.
  EXPECT_FALSE(lock.EnterRead(10));
  EXPECT_FALSE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_TRUE(lock.EnterRead(10));
  EXPECT_TRUE(lock.LeaveRead());
}

TEST(SyncTest, NewReadersEnterWhileAWriterWaits) {
  TVDBReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(VDBInfiniteWait));
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    lock.EnterWrite(VDBInfiniteWait);
    writing = true;
    lock.LeaveWrite();
  });
  // The writer waits; a second reader still gets in, from another thread,
  // and the read lock may be left by a thread other than the one that took
  // it first.
  std::thread reader([&] { EXPECT_TRUE(lock.EnterRead(0)); });
  reader.join();
  EXPECT_FALSE(writing);
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(writing);
  std::thread leaver([&] { EXPECT_TRUE(lock.LeaveRead()); });
  leaver.join();
  writer.join();
  EXPECT_TRUE(writing);
}

}  // namespace
}  // namespace vdb::core
