// Changing and counting an index: 100 k random key inserts then deletes in
// a cached index, and on a cached 1 M-key index a range with its record
// count and positioning by record number. The updates report their ratio to
// the same inserts and erases in a std::map measured in the same run; the
// range and positioning report the index pages they request per operation
// against the tree's depth (a fixed number of descents: at most
// 4 x depth + 2, whatever the range's size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

void CacheEverything() {
  GetEngineManager().FMaxIndexBufferSize = 256 * 1024 * 1024;
  GetEngineManager().FMaxIndexBufferCount = 1 << 20;
}

// --- Inserts and deletes --------------------------------------------------------------

void NoRecords(TVDBCursor&, Integer, Byte*) {}

// Keys of one size, in byte order.
struct KeyLess {
  bool operator()(const std::vector<Byte>& A, const std::vector<Byte>& B) const {
    return std::memcmp(A.data(), B.data(), A.size()) < 0;
  }
};

void BM_RandomInsertsAndDeletes100k(benchmark::State& State) {
  vdbbench::ProcessEngine();
  CacheEverything();
  IndexedTestTable table{{{"Qty", dtInteger}}, {{"ByQty", {1}}}, 0, NoRecords, 0, 1};
  TVDBCursor& cursor = table.Cursor();
  TVDBTableManager& manager = *cursor.TableManager();
  cursor.ReadUnlockTable();
  manager.WriteLockTable();
  std::mt19937 rng(11);
  std::vector<std::vector<Byte>> keys;
  std::set<Integer> values;
  std::vector<Byte> record(cursor.RecordSize());
  while (keys.size() < 100000) {
    const auto value = static_cast<Integer>(rng() % 100000000);
    if (!values.insert(value).second) continue;
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), &value);
    TVDBCursor::PutRecordID(static_cast<Integer>(keys.size()) + 1, record.data());
    std::vector<Byte> key(cursor.KeySize());
    cursor.GetKeyValues(record.data(), key.data());
    keys.push_back(std::move(key));
  }
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (auto _ : State) {
    for (std::size_t i = 0; i < keys.size(); ++i) cursor.AddKey(keys[i].data(), static_cast<Integer>(i) + 1);
    for (const std::size_t i : order) cursor.DeleteKey(keys[i].data());
  }
  const auto start = std::chrono::steady_clock::now();
  constexpr int rounds = 3;
  for (int r = 0; r < rounds; ++r) {
    std::map<std::vector<Byte>, Integer, KeyLess> model;
    for (std::size_t i = 0; i < keys.size(); ++i) model.emplace(keys[i], static_cast<Integer>(i) + 1);
    for (const std::size_t i : order) model.erase(keys[i]);
    benchmark::DoNotOptimize(model);
  }
  const auto end = std::chrono::steady_clock::now();
  vdbbench::Ratio(State, std::chrono::duration<double, std::nano>(end - start).count() / rounds);
  State.SetItemsProcessed(State.iterations() * 2 * static_cast<Int64>(keys.size()));
  manager.WriteUnlockTable();
}
BENCHMARK(BM_RandomInsertsAndDeletes100k)->Unit(benchmark::kMillisecond);

// --- A cached 1 M-key index --------------------------------------------------------------

constexpr Integer MillionKeys = 1000000;

void FillMillion(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = static_cast<Integer>((Int64{Number} * 2654435761LL) % 1000003);
  Cursor.PutField(1, Buffer, &qty);
}

IndexedTestTable& MillionTable() {
  vdbbench::ProcessEngine();
  CacheEverything();
  static IndexedTestTable table{{{"Qty", dtInteger}}, {{"ByQty", {1}}}, MillionKeys, FillMillion, 0, 1};
  return table;
}

Int64 PageRequests(TVDBCursor& Cursor) {
  const TVDBIndexFile& file = *Cursor.TableManager()->IndexFile();
  return file.CacheHits() + file.CacheMisses();
}

// The tree's levels, from the root down the first entries.
Integer Depth(TVDBCursor& Cursor) {
  Integer levels = 0;
  Integer number = Cursor.GetRootPageNumber();
  while (number != 0) {
    TVDBPage* page = nullptr;
    Cursor.GetPage(number, page);
    ++levels;
    number = page->IsBranchPage() ? page->GetRecordNumber(1) : 0;
    Cursor.PutPage(page);
  }
  return levels;
}

void PageCounters(benchmark::State& State, TVDBCursor& Cursor, Int64 Requests) {
  const Integer depth = Depth(Cursor);
  State.counters["depth"] = depth;
  State.counters["pages_per_op"] = static_cast<double>(Requests) / static_cast<double>(State.iterations());
  State.counters["page_bound"] = 4.0 * depth + 2;
}

// SetRange and RecordCount over ranges of State.range(0) qty values.
void BM_SetRangeRecordCount1M(benchmark::State& State) {
  IndexedTestTable& table = MillionTable();
  TVDBCursor& cursor = table.Cursor();
  cursor.SetIndexPos(1);
  std::vector<Byte> low(cursor.RecordSize());
  std::vector<Byte> high(cursor.RecordSize());
  std::mt19937 rng(5);
  const auto width = static_cast<Integer>(State.range(0));
  Int64 requests = 0;
  for (auto _ : State) {
    const auto from = static_cast<Integer>(rng() % static_cast<unsigned>(1000003 - width));
    const Integer to = from + width;
    cursor.InitRecord(low.data());
    cursor.InitRecord(high.data());
    cursor.PutField(1, low.data(), &from);
    cursor.PutField(1, high.data(), &to);
    const Int64 before = PageRequests(cursor);
    cursor.SetRange(false, low.data(), 1, high.data(), 1);
    benchmark::DoNotOptimize(cursor.RecordCount());
    requests += PageRequests(cursor) - before;
  }
  PageCounters(State, cursor, requests);
  cursor.ResetRange();
}
BENCHMARK(BM_SetRangeRecordCount1M)->Arg(10)->Arg(10000)->Arg(900000);

void BM_SetToRecordNumber1M(benchmark::State& State) {
  IndexedTestTable& table = MillionTable();
  TVDBCursor& cursor = table.Cursor();
  cursor.SetIndexPos(1);
  cursor.ResetRange();
  std::mt19937 rng(9);
  Int64 requests = 0;
  for (auto _ : State) {
    const auto n = static_cast<Integer>(rng() % MillionKeys) + 1;
    const Int64 before = PageRequests(cursor);
    benchmark::DoNotOptimize(cursor.SetToRecordNumber(n));
    requests += PageRequests(cursor) - before;
  }
  PageCounters(State, cursor, requests);
}
BENCHMARK(BM_SetToRecordNumber1M);

}  // namespace
