// Find and locate on a cached table of 100,000 records: a Find of a whole
// unique key against the same search run by hand (the key search, the
// refresh and the check of the record reached), and a Locate that goes
// through another index than the cursor's (and so repositions in the
// cursor's own order) against a Locate the current index answers. Each
// reports its ratio to the baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <random>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

constexpr Integer Records = 100000;
constexpr Word FKey = 1;
constexpr Word FGroup = 2;
constexpr Byte ByKey = 1;
constexpr Byte ByGroup = 2;

Integer KeyOf(Integer Number) { return static_cast<Integer>((Int64{Number} * 7919) % 1000003); }

void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer key = KeyOf(Number);
  const Integer group = Number % 100;
  Cursor.PutField(FKey, Buffer, &key);
  Cursor.PutField(FGroup, Buffer, &group);
}

struct FindTable {
  IndexedTestTable Table{{{"Key", dtInteger}, {"Group", dtInteger}, {"Name", dtString, sdtNone, 20}},
                         {{"ByKey", {FKey}, true}, {"ByGroup", {FGroup}}},
                         Records,
                         Fill};
  TVDBCursor& Cursor = Table.Cursor();
  std::vector<Byte> Search = std::vector<Byte>(Cursor.RecordSize());
  std::vector<Byte> Reached = std::vector<Byte>(Cursor.RecordSize());
  std::mt19937 Random{7};

  // A search buffer for a random record's key.
  Byte* NextSearch() {
    const Integer key = KeyOf(static_cast<Integer>(Random() % Records) + 1);
    Cursor.InitRecord(Search.data());
    Cursor.PutField(FKey, Search.data(), &key);
    return Search.data();
  }
};

template <class F>
double TimePerCall(Integer Count, F Work) {
  const auto start = std::chrono::steady_clock::now();
  for (Integer i = 0; i < Count; ++i) Work();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / Count;
}

void BM_FindWholeUniqueKey(benchmark::State& State) {
  vdbbench::ProcessEngine();
  FindTable t;
  TVDBCursor& cursor = t.Cursor;
  cursor.SetIndexPos(ByKey);
  for (auto _ : State) benchmark::DoNotOptimize(cursor.Find(false, t.NextSearch(), 0, false, 0, t.Reached.data()));
  std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
  vdbbench::Ratio(State, TimePerCall(20000, [&] {
                    cursor.GetKeyValues(t.NextSearch(), key.data());
                    TVDBCursor::ReadCheckScope check(cursor);
                    const bool found = cursor.FindKey(key.data(), false, false);
                    cursor.RefreshCurrentRecord(vdb::cursor::DirectionForward);
                    cursor.VerifyCurrentRecord(vdb::cursor::DirectionForward);
                    benchmark::DoNotOptimize(found && cursor.CompareCurrentRecordToKey(key.data(), cursor.KeySize()));
                  }));
}
BENCHMARK(BM_FindWholeUniqueKey);

void BM_LocateThroughAnotherIndex(benchmark::State& State) {
  vdbbench::ProcessEngine();
  FindTable t;
  TVDBCursor& cursor = t.Cursor;
  TVDBKeyFields fields{};
  fields[0] = FKey;
  cursor.SetIndexPos(ByGroup);
  for (auto _ : State) benchmark::DoNotOptimize(cursor.Locate(1, fields, t.NextSearch(), false, 0, t.Reached.data()));
  cursor.SetIndexPos(ByKey);
  vdbbench::Ratio(State, TimePerCall(20000, [&] {
                    benchmark::DoNotOptimize(cursor.Locate(1, fields, t.NextSearch(), false, 0, t.Reached.data()));
                  }));
}
BENCHMARK(BM_LocateThroughAnotherIndex);

}  // namespace
