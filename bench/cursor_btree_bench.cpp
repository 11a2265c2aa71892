// Index keys and B+-tree navigation of the cursor: comparing two keys (an
// integer, a 30-character string under locale 1033), a point lookup in a
// cached 1 M-key index and a walk of the whole cached index. Each reports
// its ratio to a baseline measured in the same run: a plain byte
// comparison, the locale comparison of the two texts alone, a binary
// search of the same sorted keys in memory and a pass over them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

// Nanoseconds per call of Work, run Count times.
template <class F>
double TimePerCall(Integer Count, F Work) {
  const auto start = std::chrono::steady_clock::now();
  for (Integer i = 0; i < Count; ++i) Work(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / Count;
}

// --- Comparing keys -----------------------------------------------------------------

void FillCompare(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = Number * 7919;
  Cursor.PutField(1, Buffer, &qty);
  char text[31] = {};
  std::snprintf(text, sizeof(text), "Concrete slab reinforcement %02u", static_cast<unsigned>(Number) % 100u);
  Cursor.PutField(2, Buffer, text);
}

struct CompareTable {
  IndexedTestTable Table{{{"Qty", dtInteger}, {"Text", dtString, sdtNone, 30}},
                         {{"ByQty", {1}}, {"ByText", {2}}},
                         2,
                         FillCompare,
                         0,
                         1,
                         1033};
};

// CompareKeys of the two records' keys under index Slot, against Baseline
// (given the two keys, timed per call).
template <class F>
void CompareKeysBench(benchmark::State& State, Byte Slot, Integer BaselineCalls, F Baseline) {
  vdbbench::ProcessEngine();
  CompareTable t;
  TVDBCursor& cursor = t.Table.Cursor();
  cursor.InternalSetIndexPos(Slot);
  const auto a = t.Table.KeyOf(1);
  const auto b = t.Table.KeyOf(2);
  const Word size = cursor.KeySize();
  for (auto _ : State) {
    benchmark::DoNotOptimize(cursor.CompareKeys(a.data(), b.data(), size));
  }
  vdbbench::Ratio(State, TimePerCall(BaselineCalls, [&](Integer) { Baseline(a.data(), b.data(), size); }));
}

void BM_CompareKeysInteger(benchmark::State& State) {
  CompareKeysBench(State, 1, 10000000, [](const Byte* A, const Byte* B, Word Size) {
    benchmark::DoNotOptimize(CompareByteBuffers(A, B, Size, false));
  });
}
BENCHMARK(BM_CompareKeysInteger);

void BM_CompareKeysLocaleString30(benchmark::State& State) {
  CompareKeysBench(State, 2, 1000000, [](const Byte* A, const Byte* B, Word) {
    benchmark::DoNotOptimize(LocaleCompareStr(1033, reinterpret_cast<const char*>(A + 1),
                                              reinterpret_cast<const char*>(B + 1), false, 31));
  });
}
BENCHMARK(BM_CompareKeysLocaleString30);

// --- A cached 1 M-key index ----------------------------------------------------------

constexpr Integer MillionKeys = 1000000;

void FillMillion(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = static_cast<Integer>((Int64{Number} * 2654435761LL) % 1000003);
  Cursor.PutField(1, Buffer, &qty);
}

IndexedTestTable& MillionTable() {
  vdbbench::ProcessEngine();
  // Room for every page of the index in the cache.
  GetEngineManager().FMaxIndexBufferSize = 256 * 1024 * 1024;
  GetEngineManager().FMaxIndexBufferCount = 1 << 20;
  static IndexedTestTable table{{{"Qty", dtInteger}}, {{"ByQty", {1}}}, MillionKeys, FillMillion, 0, 1};
  return table;
}

void BM_CachedPointLookup1M(benchmark::State& State) {
  IndexedTestTable& table = MillionTable();
  TVDBCursor& cursor = table.Cursor();
  cursor.InternalSetIndexPos(1);
  const auto& entries = table.Entries(1);
  std::mt19937 rng(3);
  std::vector<const Byte*> probes;
  for (int i = 0; i < 4096; ++i) probes.push_back(entries[rng() % entries.size()].Key.data());
  for (const Byte* key : probes) cursor.FindKey(key, false, false);  // everything cached
  std::size_t next = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(cursor.FindKey(probes[next], false, false));
    next = (next + 1) & 4095;
  }
  const Word size = cursor.KeySize();
  const double baseline = TimePerCall(1000000, [&](Integer I) {
    const Byte* key = probes[static_cast<std::size_t>(I) & 4095];
    benchmark::DoNotOptimize(std::lower_bound(entries.begin(), entries.end(), key, [&](const auto& E, const Byte* K) {
      return std::memcmp(E.Key.data(), K, size) < 0;
    }));
  });
  vdbbench::Ratio(State, baseline);
  State.counters["misses"] = static_cast<double>(cursor.TableManager()->IndexFile()->CacheMisses());
}
BENCHMARK(BM_CachedPointLookup1M);

void BM_CachedWalk1M(benchmark::State& State) {
  IndexedTestTable& table = MillionTable();
  TVDBCursor& cursor = table.Cursor();
  cursor.InternalSetIndexPos(1);
  Integer keys = 0;
  for (auto _ : State) {
    keys = 0;
    for (cursor.SetToFirstKey(); !cursor.IsEOF(); cursor.MoveBy(1)) ++keys;
  }
  if (keys != MillionKeys) State.SkipWithError("the walk missed keys");
  State.SetItemsProcessed(State.iterations() * keys);
  const auto& entries = table.Entries(1);
  // One pass over the keys in memory, per walk.
  const double baseline = TimePerCall(10, [&](Integer) {
    Int64 sum = 0;
    for (const auto& e : entries) sum += e.RecordNumber + e.Key[1];
    benchmark::DoNotOptimize(sum);
  });
  vdbbench::Ratio(State, baseline);
}
BENCHMARK(BM_CachedWalk1M)->Unit(benchmark::kMillisecond);

}  // namespace
