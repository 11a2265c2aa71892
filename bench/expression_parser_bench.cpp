// Lexing and parsing 1 MB of expression text, as ratios to a plain pass
// over the same bytes measured in the same run. Each text is a filter-sized
// expression from the test generator's grammar that parses cleanly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "tests/support/expr_text_generator.h"

namespace {

using namespace vdb::expressions;
using Clock = std::chrono::steady_clock;

constexpr std::size_t TextBytes = 1 << 20;
constexpr TVDBParseOptions Options{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};

vdbbench::TBenchEngine& Engine() {
  static vdbbench::TBenchEngine engine;
  return engine;
}

// Texts of about 1 MB in all that each parse into a tree.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    Engine();
    vdbtest::TExprTextGenerator generator(1);
    TVDBExprParser parser(nullptr);
    std::vector<std::string> result;
    std::size_t total = 0;
    while (total < TextBytes) {
      std::string text = generator.Expression(5);
      try {
        parser.SetExpression(text, 1, 1);
        parser.NextToken();
        parser.ParseExpression1(Options);
        if (parser.Token() != tkEnd) continue;
      } catch (const vdb::dataset::EVDBEngineError&) {
        continue;
      }
      total += text.size();
      result.push_back(std::move(text));
    }
    return result;
  }();
  return texts;
}

// Seconds of one plain pass over every text (the smallest of a few).
double BaselineSeconds() {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    unsigned sum = 0;
    for (const std::string& t : Texts())
      for (char c : t) sum += static_cast<unsigned char>(c) > 32;
    benchmark::DoNotOptimize(sum);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

template <class Pass>
void Run(benchmark::State& State, Pass&& Body) {
  const double baseline = BaselineSeconds();
  TVDBExprParser parser(nullptr);
  double total = 0;
  for (auto _ : State) {
    const auto start = Clock::now();
    for (const std::string& t : Texts()) Body(parser, t);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    State.SetIterationTime(seconds);
    total += seconds;
  }
  std::size_t bytes = 0;
  for (const std::string& t : Texts()) bytes += t.size();
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * bytes));
  State.counters["ratio_to_scan"] = total / static_cast<double>(State.iterations()) / baseline;
}

void BM_LexExpressions(benchmark::State& State) {
  Run(State, [](TVDBExprParser& Parser, const std::string& Text) {
    Parser.SetExpression(Text, 1, 1);
    while (Parser.NextToken() != tkEnd) {
    }
  });
}
BENCHMARK(BM_LexExpressions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ParseExpressions(benchmark::State& State) {
  Run(State, [](TVDBExprParser& Parser, const std::string& Text) {
    Parser.SetExpression(Text, 1, 1);
    Parser.NextToken();
    benchmark::DoNotOptimize(Parser.ParseExpression1(Options));
  });
}
BENCHMARK(BM_ParseExpressions)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
