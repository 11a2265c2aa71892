// Windows-1252 to host strings and back, 1 MB of ASCII and 1 MB of text with
// accents, each as a ratio to a plain loop that widens the same bytes in the
// same run. Goals: 1.5 for ASCII, 3 with accents.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/support/bench_ratio.h"
#include "platform/host_string.h"

namespace {

using vdb::platform::AnsiToHost;
using vdb::platform::HostToAnsi;
using vdb::platform::String;

constexpr std::size_t TextSize = 1 << 20;

std::string Text(bool Accents) {
  // Words of an item list; with accents about one letter in six is one.
  const char* Plain = "Concrete footing 25 MPa, reinforcement bar 12 mm, labour hours; ";
  const char* Accented = "B\xE9ton de fondation \xE0 25 MPa, arma\xE7\xE3o \xD8 12 mm, m\xE3o-de-obra \x80 ; ";
  std::string Out;
  while (Out.size() < TextSize) Out += Accents ? Accented : Plain;
  Out.resize(TextSize);
  return Out;
}

// Nanoseconds per widening of Bytes by the plain loop: the mean wall time of
// a series of runs after two to warm up, as the conversions are measured
// (mean wall time per iteration), so that neither side is its best case.
double WideningNs(const std::string& Bytes) {
  const auto Widen = [&] {
    String Out(Bytes.size(), u'\0');
    for (std::size_t I = 0; I < Bytes.size(); ++I) Out[I] = static_cast<unsigned char>(Bytes[I]);
    benchmark::DoNotOptimize(Out.data());
    benchmark::ClobberMemory();
  };
  Widen();
  Widen();
  constexpr int Rounds = 200;
  const auto Start = std::chrono::steady_clock::now();
  for (int Round = 0; Round < Rounds; ++Round) Widen();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count() / Rounds;
}

void BM_ToHost(benchmark::State& State) {
  const std::string Bytes = Text(State.range(0) != 0);
  const double Baseline = WideningNs(Bytes);
  for (auto _ : State) {
    String Out = AnsiToHost(Bytes);
    benchmark::DoNotOptimize(Out.data());
  }
  vdbbench::Ratio(State, Baseline);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes.size()));
}
BENCHMARK(BM_ToHost)->ArgName("accents")->Arg(0)->Arg(1)->UseRealTime();

void BM_FromHost(benchmark::State& State) {
  const std::string Bytes = Text(State.range(0) != 0);
  const String Host = AnsiToHost(Bytes);
  const double Baseline = WideningNs(Bytes);
  for (auto _ : State) {
    std::string Out = HostToAnsi(Host);
    benchmark::DoNotOptimize(Out.data());
  }
  vdbbench::Ratio(State, Baseline);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes.size()));
}
BENCHMARK(BM_FromHost)->ArgName("accents")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
