// Throughput of the digest and the table cipher.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_blowfish.h"
#include "engine/core/vdb_md5.h"

using namespace vdb::core;

namespace {

std::vector<Byte> Data(std::size_t N) {
  std::vector<Byte> v(N);
  for (std::size_t i = 0; i < N; ++i) v[i] = Byte(i * 131 + 17);
  return v;
}

void BM_MD5(benchmark::State& State) {
  const auto data = Data(std::size_t(State.range(0)));
  TMD5Digest digest;
  for (auto _ : State) {
    MD5OfBuffer(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  State.SetBytesProcessed(Int64(State.iterations()) * State.range(0));
}
BENCHMARK(BM_MD5)->Arg(25)->Arg(4096)->Arg(65536);

std::unique_ptr<TBlowfishContext> Keyed() {
  auto c = std::make_unique<TBlowfishContext>();
  const auto key = Data(16);
  BlowfishInit(*c, key.data(), 16, nullptr);
  return c;
}

// A buffer enciphered as the engine does it: CBC over its whole blocks, then
// the chain back to the IV.
void BM_BlowfishEncryptCBC(benchmark::State& State) {
  auto ctx = Keyed();
  auto data = Data(std::size_t(State.range(0)));
  for (auto _ : State) {
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) BlowfishEncryptCBC(*ctx, &data[i]);
    BlowfishResetIV(*ctx);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(Int64(State.iterations()) * State.range(0));
}
BENCHMARK(BM_BlowfishEncryptCBC)->Arg(4096)->Arg(32768);

void BM_BlowfishDecryptCBC(benchmark::State& State) {
  auto ctx = Keyed();
  auto data = Data(std::size_t(State.range(0)));
  for (auto _ : State) {
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) BlowfishDecryptCBC(*ctx, &data[i]);
    BlowfishResetIV(*ctx);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(Int64(State.iterations()) * State.range(0));
}
BENCHMARK(BM_BlowfishDecryptCBC)->Arg(4096)->Arg(32768);

// A run deciphered as the engine deciphers a record or a block run: several
// blocks at once. The ratio is against the block-by-block loop above on the
// same bytes, timed in the same run (goal: at most 1/3).
void BM_BlowfishDecryptCBCRun(benchmark::State& State) {
  auto ctx = Keyed();
  auto data = Data(std::size_t(State.range(0)));
  const auto blockByBlock = [&] {
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) BlowfishDecryptCBC(*ctx, &data[i]);
    BlowfishResetIV(*ctx);
    benchmark::ClobberMemory();
  };
  constexpr int BaselineRuns = 2000;
  for (int i = 0; i < BaselineRuns / 10; ++i) blockByBlock();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < BaselineRuns; ++i) blockByBlock();
  const double baselineNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / BaselineRuns;
  for (auto _ : State) {
    BlowfishDecryptCBCRun(*ctx, data.data(), data.size());
    BlowfishResetIV(*ctx);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(Int64(State.iterations()) * State.range(0));
  vdbbench::Ratio(State, baselineNs);
}
BENCHMARK(BM_BlowfishDecryptCBCRun)->Arg(104)->Arg(4096)->Arg(32768);

// Key setup, paid once per password.
void BM_BlowfishInit(benchmark::State& State) {
  auto ctx = std::make_unique<TBlowfishContext>();
  const auto key = Data(16);
  for (auto _ : State) {
    BlowfishInit(*ctx, key.data(), 16, nullptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishInit);

}  // namespace
