#include "engine/core/vdb_os_system.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <thread>

namespace vdb::core {
namespace {

TEST(OSSystemTest, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(33, 32), 64);
  EXPECT_EQ(RoundUpToMultiple(64, 32), 64);
  EXPECT_EQ(RoundUpToMultiple(0, 32), 0);
  EXPECT_EQ(RoundUpToMultiple(1, 1), 1);
  EXPECT_EQ(RoundUpToMultiple(Int64{5000000001}, Int64{1000}), Int64{5000001000});
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
}

TEST(OSSystemTest, GrowZeroedBuffer) {
  unsigned char* buffer = nullptr;
  Integer size = 0;
  GrowZeroedBuffer(16, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16);
  for (int i = 0; i < 16; ++i) buffer[i] = 0xAB;
  GrowZeroedBuffer(64, buffer, size, false);
  EXPECT_EQ(size, 64);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 0xAB);
  for (int i = 16; i < 64; ++i) EXPECT_EQ(buffer[i], 0);
  GrowZeroedBuffer(8, buffer, size, false);  // no shrinking asked
  EXPECT_EQ(size, 64);
  GrowZeroedBuffer(8, buffer, size, true);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(buffer[7], 0xAB);
  GrowZeroedBuffer(0, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
  GrowZeroedBuffer(-1, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);

  GrowZeroedBuffer(4, buffer, size, false);
  FreeBufferAndNil(buffer);
  EXPECT_EQ(buffer, nullptr);
  FreeBufferAndNil(buffer);
}

TEST(OSSystemTest, GUIDStrings) {
  std::set<AnsiString> seen;
  for (int i = 0; i < 100; ++i) {
    AnsiString g = CreateGUIDString();
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    for (std::size_t p = 1; p < 37; ++p) {
      if (p == 9 || p == 14 || p == 19 || p == 24)
        EXPECT_EQ(g[p], '-') << g;
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[p])) &&
                    !std::islower(static_cast<unsigned char>(g[p])))
            << g;
    }
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OSSystemTest, TicksThreadsAndNames) {
  Int64 start = TickCount();
  OSSleep(2);
  BackOffSleep(0);
  YieldThread();
  Int64 now = TickCount();
  EXPECT_GE(ElapsedTicks(start, now), 3);
  EXPECT_GT(start, 0);

  Cardinal mine = CurrentThreadID(), other = 0;
  std::thread([&] { other = CurrentThreadID(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine, CurrentThreadID());

  EXPECT_FALSE(GetOSUserName().empty());
  EXPECT_FALSE(GetOSComputerName().empty());
}

}  // namespace
}  // namespace vdb::core
