// The counters by which a benchmark reports itself against a baseline taken
// in the same run: the baseline's time per iteration and the ratio of the
// benchmark's time to it (computed from the iteration rate: time / baseline).
#pragma once

#include <benchmark/benchmark.h>

namespace vdbbench {

inline void Ratio(benchmark::State& State, double BaselineNsPerIteration) {
  State.counters["baseline_ns"] = BaselineNsPerIteration;
  State.counters["ratio"] = benchmark::Counter(BaselineNsPerIteration * 1e-9,
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

}  // namespace vdbbench
