#include "engine/core/vdb_os_system.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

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

// A process started with unlimited core files that switches them off, then
// reports its dumpable flag and its core limits and, told "abort", aborts
// in the folder args[0].
bool gCoreChild = vdbtest::RegisterChild("os_core_dumps", [](const std::vector<std::string>& args) {
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_CORE, &unlimited);
  const bool off = OSDisableCoreDumps();
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  vdbtest::ChildWriteLine(std::string(off ? "off" : "failed") + " dumpable " +
                          std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) + " core " +
                          std::to_string(core.rlim_cur) + " " + std::to_string(core.rlim_max));
  if (vdbtest::ChildReadLine() == "abort" && ::chdir(args.at(0).c_str()) == 0) std::abort();
  return 0;
});

TEST(OSSystemTest, CoreDumpsSwitchedOffWhateverTheLimitsAtStart) {
  vdbtest::TempDir Dir;
  vdbtest::Child Process("os_core_dumps", {Dir.Path()});
  EXPECT_EQ(Process.ReadLine(), "off dumpable 0 core 0 0");
  Process.Send("abort");
  EXPECT_EQ(Process.Wait(), -SIGABRT);
  // The system's core handler is not asked: the folder the process died in
  // holds nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 0);
}

}  // namespace
}  // namespace vdb::core
