// Evaluating the filter condition Amount > 100 AND Name LIKE 'A%' over
// 1,000,000 record buffers on one thread, as records per second and as a
// ratio to the same test written directly in C++ over the same buffers in
// the same run. A counting allocator reports the allocations made per
// record once the tree's buffers are in use (the goal is none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"

// The replaced global allocation functions pair malloc with free, which
// GCC cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t Size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace {

using namespace vdb::core;
using namespace vdb::expressions;
using Clock = std::chrono::steady_clock;

constexpr std::size_t RecordCount = 1000000;
// Amount: a flag byte and a double at 0; Name: a flag byte and 21 bytes at 9.
constexpr std::size_t AmountOffset = 0;
constexpr std::size_t NameOffset = 9;
constexpr std::size_t NameSize = 21;
constexpr std::size_t RecordSize = NameOffset + 1 + NameSize;

vdbbench::TBenchEngine& Engine() {
  static vdbbench::TBenchEngine engine;
  return engine;
}

const std::vector<Byte>& Records() {
  static const std::vector<Byte> records = [] {
    std::vector<Byte> r(RecordCount * RecordSize, 0);
    std::mt19937 random(7);
    static const char* kNames[] = {"Alice", "Bob", "Anna", "Carl", "Axel", "Dora"};
    for (std::size_t i = 0; i < RecordCount; ++i) {
      Byte* rec = r.data() + i * RecordSize;
      const double amount = static_cast<double>(random() % 20000) / 100;
      rec[AmountOffset] = 1;
      std::memcpy(rec + AmountOffset + 1, &amount, 8);
      rec[NameOffset] = 1;
      std::strcpy(reinterpret_cast<char*>(rec + NameOffset + 1), kNames[random() % 6]);
    }
    return r;
  }();
  return records;
}

void LoadField(const Byte* Record, TVDBExprToken& T) {
  const std::size_t offset = T.FFieldNumber == 1 ? AmountOffset : NameOffset;
  T.FIsNull = Record[offset] != 1;
  if (T.FFieldNumber == 1) {
    std::memcpy(T.Value(), Record + offset + 1, 8);
  } else {
    const auto* text = reinterpret_cast<const char*>(Record + offset + 1);
    const std::size_t length = strnlen(text, NameSize - 1);
    std::memcpy(T.Value(), text, length);
    T.ValueAsChars()[length] = '\0';
    T.SetDataSize(static_cast<Integer>(length + 1));
  }
}

TVDBExprTree Condition() {
  TVDBExprParser parser(nullptr);
  parser.SetErrorCode(10051);
  parser.SetExpression("Amount > 100 AND Name LIKE 'A%'", 1, 1);
  parser.NextToken();
  TVDBExprTree tree = parser.ParseExpression1(FilterParseOptions);
  TVDBExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField([](TVDBExprToken& T) {
    const bool amount = T.FFieldName == "Amount";
    T.FDataType = amount ? dtFloat : dtString;
    T.SetDataSize(amount ? 8 : static_cast<Integer>(NameSize));
    T.FFieldNumber = amount ? 1 : 2;
    return true;
  });
  verifier.VerifyExpression(*tree, true, true, false);
  return tree;
}

// Seconds of the condition written in C++ (the smallest of a few passes).
double BaselineSeconds(std::size_t& Matches) {
  double best = 1e9;
  for (int pass = 0; pass < 3; ++pass) {
    const auto start = Clock::now();
    std::size_t n = 0;
    const Byte* base = Records().data();
    for (std::size_t i = 0; i < RecordCount; ++i) {
      const Byte* rec = base + i * RecordSize;
      double amount;
      std::memcpy(&amount, rec + AmountOffset + 1, 8);
      if (rec[AmountOffset] == 1 && amount > 100 && rec[NameOffset] == 1 &&
          LikeMatch(0, reinterpret_cast<const char*>(rec + NameOffset + 1), "A%", '\0'))
        ++n;
    }
    Matches = n;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void BM_EvaluateFilterCondition(benchmark::State& State) {
  Engine();
  std::size_t expected = 0;
  const double baseline = BaselineSeconds(expected);
  TVDBExprTree tree = Condition();
  const TVDBEvaluateFieldEvent loader = LoadField;
  const Byte* base = Records().data();
  EvaluateExpression(*tree, base, 0, loader);  // every buffer taken once
  double total = 0;
  long allocations = 0;
  std::size_t matches = 0;
  for (auto _ : State) {
    const long before = gAllocations.load();
    const auto start = Clock::now();
    matches = 0;
    for (std::size_t i = 0; i < RecordCount; ++i) {
      EvaluateExpression(*tree, base + i * RecordSize, 0, loader);
      matches += tree->ValueAs<Word>();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    allocations += gAllocations.load() - before;
    State.SetIterationTime(seconds);
    total += seconds;
  }
  if (matches != expected) State.SkipWithError("the evaluator and the baseline disagree");
  const double perIteration = total / static_cast<double>(State.iterations());
  State.counters["records_per_second"] = static_cast<double>(RecordCount) / perIteration;
  State.counters["ratio_to_direct_code"] = perIteration / baseline;
  State.counters["allocations_per_record"] =
      static_cast<double>(allocations) / static_cast<double>(State.iterations() * RecordCount);
}
BENCHMARK(BM_EvaluateFilterCondition)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
