// OS layer: a byte-range lock and unlock pair, and locale comparisons of
// 20-character texts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"

namespace {

using namespace vdb::core;

void BM_LockUnlockPair(benchmark::State& state) {
  char tmpl[] = "/tmp/vdb_os_bench_XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  Integer h = OSOpenFile(tmpl, false, false, false, false);
  if (h < 0) {
    unlink(tmpl);
    state.SkipWithError("open failed");
    return;
  }
  Int64 offset = 1000000;
  for (auto _ : state) {
    bool locked = OSLockFile(h, offset, 1);
    bool unlocked = OSUnlockFile(h, offset, 1);
    benchmark::DoNotOptimize(locked && unlocked);
  }
  OSCloseFile(h);
  unlink(tmpl);
}
BENCHMARK(BM_LockUnlockPair);

void BM_LocaleCompare20(benchmark::State& state) {
  const Integer locale = static_cast<Integer>(state.range(0));
  const bool caseInsensitive = state.range(1) != 0;
  const std::string a =
      "Bergstra\xDF"
      "e 12 M\xFCnchen";  // 20 characters
  const std::string b = "Bergstrasse 12 Munich";
  for (auto _ : state)
    benchmark::DoNotOptimize(LocaleCompareStr(locale, a.c_str(), b.c_str(), caseInsensitive, 0));
}
BENCHMARK(BM_LocaleCompare20)->Args({0, 0})->Args({0, 1})->Args({1033, 0})->Args({1033, 1})->Args({1031, 0});

}  // namespace
