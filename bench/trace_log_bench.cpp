// The cost of a trace line: 1,000,000 lines added to the ring against
// formatting the time of each alone, as a line does (goal: within 1.5x).
// Both sides run in the same benchmark, which reports the ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/units/trace_log.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"

namespace {

using namespace vdb::app;
using Clock = std::chrono::steady_clock;

constexpr int Lines = 1000000;

double Seconds(Clock::duration Time) { return std::chrono::duration<double>(Time).count(); }

void BM_AddTraceLineOverFormattingTheTime(benchmark::State& State) {
  const vdb::platform::TFormatSettings Settings;
  const String Text = u">> tblItemsCalcFields";
  double Adding = 0, Formatting = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    for (int I = 0; I < Lines; ++I) {
      vdb::platform::AnsiString Time = vdb::platform::FormatDateTime(Settings.LongTimeFormat, vdb::platform::Now(), Settings);
      benchmark::DoNotOptimize(Time);
    }
    Formatting += Seconds(Clock::now() - Start);

    Start = Clock::now();
    for (int I = 0; I < Lines; ++I) AddTraceLine(Text);
    Adding += Seconds(Clock::now() - Start);
  }
  ResetTraceLog();
  State.counters["adding_ms"] = Adding * 1000 / static_cast<double>(State.iterations());
  State.counters["formatting_ms"] = Formatting * 1000 / static_cast<double>(State.iterations());
  State.counters["ratio"] = Adding / Formatting;
}
BENCHMARK(BM_AddTraceLineOverFormattingTheTime)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
