// Record writes: inserts of records of about 100 bytes into a table with 3
// secondary indexes (a unique string, an integer, a second string), through
// an exclusive cursor, a shared cursor, and a shared cursor inside one
// transaction, each into a new table and closed (everything written) within
// the measured time. Each reports its ratio to a baseline measured in the
// same run: the same records appended to a plain file with one write each,
// and their three keys put into ordered in-memory maps.
//
// The count is 100,000 inserts; the environment variable VDB_BENCH_INSERTS
// sets another (1000000 for the full million).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_item_rows.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

Integer InsertCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_INSERTS", 100000); }

using TRow = vdbbench::TItemRow;
using vdbbench::MakeItemRow;
const auto& kFields = vdbbench::kItemFields;
const auto& kIndexes = vdbbench::kItemIndexes;

// The plain baseline: the records appended to a file one write each, their
// keys in three ordered maps.
double BaselineNs(Integer Count) {
  vdbbench::TBenchFolder folder("vdb_writes_base");
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open((folder / "plain.dat").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  std::map<std::string, Integer> codes;
  std::multimap<Integer, Integer> quantities;
  std::multimap<std::string, Integer> names;
  std::vector<char> record(100);
  for (Integer i = 1; i <= Count; ++i) {
    const TRow row = MakeItemRow(i);
    std::memset(record.data(), 0, record.size());
    std::memcpy(record.data(), row.Code.data(), row.Code.size());
    std::memcpy(record.data() + 30, &row.Qty, sizeof row.Qty);
    std::memcpy(record.data() + 40, row.Name.data(), row.Name.size());
    std::memcpy(record.data() + 90, &row.Price, sizeof row.Price);
    if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) break;
    codes.emplace(row.Code, i);
    quantities.emplace(row.Qty, i);
    names.emplace(row.Name, i);
  }
  ::fsync(fd);
  ::close(fd);
  benchmark::DoNotOptimize(codes);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

enum TMode : int { mExclusive = 0, mShared = 1, mTransaction = 2 };

void BM_Inserts(benchmark::State& State) {
  vdbbench::ProcessEngine();
  const auto mode = static_cast<TMode>(State.range(0));
  const Integer count = InsertCount();
  double total = 0;
  for (auto _ : State) {
    vdbtest::CursorDatabase db;
    vdbtest::CreateTestTable(db.Database(), "Items", kFields, kIndexes);
    TVDBCursor* cursor = db.NewCursor("Items");
    cursor->SetSourceTable(true);
    cursor->SetExclusive(mode == mExclusive);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    std::vector<Byte> record(cursor->RecordSize());

    const auto start = std::chrono::steady_clock::now();
    if (mode == mTransaction) db.Database().StartTransaction(false, nullptr);
    for (Integer i = 1; i <= count; ++i) {
      const TRow row = MakeItemRow(i);
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), row.Code.c_str());
      cursor->PutField(2, record.data(), &row.Qty);
      cursor->PutField(3, record.data(), row.Name.c_str());
      cursor->PutField(4, record.data(), &row.Price);
      cursor->AppendRecord(record.data());
    }
    if (mode == mTransaction) db.Database().CommitTransaction(false, true, false);
    cursor->CloseCursor(false);
    const auto end = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(end - start).count();
    State.SetIterationTime(ns * 1e-9);
    total += ns;
  }
  vdbbench::Ratio(State, BaselineNs(count));
  State.counters["inserts"] = count;
  State.SetItemsProcessed(State.iterations() * count);
}
BENCHMARK(BM_Inserts)
    ->ArgName("mode")
    ->Arg(mExclusive)
    ->Arg(mShared)
    ->Arg(mTransaction)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
