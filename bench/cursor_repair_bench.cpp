// Verifying and repairing a table of records of about 100 bytes with three
// secondary indexes (locale 0): a verification, and a repair with a forced
// rebuild of every index, each reported as a ratio to the floor of any
// check: reading the table's files once and computing MD5 over their bytes,
// measured in the same run. The goal for the verification is 2. Both sides
// are measured in CPU time of the thread (the kernel's copying included),
// which a machine loaded by other work disturbs less than the clock;
// "ratio" compares the mean run, "ratio_best" the best run with the best
// floor round.
//
// 200,000 records by default; VDB_BENCH_REPAIR_RECORDS sets another count
// (the goal is stated for 1,000,000). The verification under a small key
// budget has 1,000,000 records (VDB_BENCH_REPAIR_BUDGET_RECORDS) and 16 MB
// for key hashes that would need 32 MB: each record's keys are looked up
// in the indexes instead.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_md5.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_REPAIR_RECORDS", 200000); }
Integer BudgetRecordCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_REPAIR_BUDGET_RECORDS", 1000000); }

// 25 header bytes and four fields: 104 bytes a record.
void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = static_cast<Integer>((Int64{Number} * 2654435761LL) % 1000003);
  const Integer code = Number;
  const std::string name = "Item " + std::to_string((Int64{Number} * 40503) % 999983);
  const std::string note = "n" + std::to_string(Number % 1000);
  Cursor.PutField(1, Buffer, &qty);
  Cursor.PutField(2, Buffer, name.c_str());
  Cursor.PutField(3, Buffer, &code);
  Cursor.PutField(4, Buffer, note.c_str());
  TVDBCursor::PutRecordHash(Cursor.CalcRecordHash(Buffer), Buffer);
}

// The table in its own database folder, built anew for each benchmark and
// gone with it (nothing of the engine is left for the program's exit).
struct TRepairTable {
  explicit TRepairTable(Integer Records)
      : Table{{{"Qty", dtInteger},
               {"Name", dtString, sdtNone, 40},
               {"Code", dtInteger},
               {"Note", dtString, sdtNone, 24}},
              {{"ByQty", {1}}, {"ByName", {2}}, {"ByCode", {3}, true}},
              Records,
              Fill} {
    Table.Cursor().CloseCursor(false);
  }
  IndexedTestTable Table;
};

std::vector<std::string> TableFiles(const IndexedTestTable& T) {
  const TVDBEngineManager& engine = GetEngineManager();
  const std::string base = T.Folder() + "/Indexed";
  return {base + engine.FDataExtension, base + engine.FIndexExtension};
}

double ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// CPU nanoseconds of reading every file of the table once with MD5 over
// its bytes (the best of a few rounds, as the page cache holds them).
double FloorNs(const IndexedTestTable& T) {
  double best = 0;
  std::vector<char> chunk(1 << 20);
  for (int round = 0; round < 5; ++round) {
    const double start = ThreadCpuNs();
    for (const std::string& path : TableFiles(T)) {
      std::ifstream in(path, std::ios::binary);
      TMD5Context context;
      MD5Init(context);
      while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        MD5Update(context, chunk.data(), static_cast<std::size_t>(in.gcount()));
      }
      TMD5Digest digest{};
      MD5Final(context, digest);
      benchmark::DoNotOptimize(digest);
    }
    const double ns = ThreadCpuNs() - start;
    if (round == 0 || ns < best) best = ns;
  }
  return best;
}

void RunRepair(benchmark::State& State, bool VerifyOnly, bool ForceIndexRebuild, Integer Records = RecordCount(),
               Int64 KeyBudget = TVDBCursor::RepairKeyMemory) {
  vdbbench::ProcessEngine();
  TRepairTable built(Records);
  const Int64 savedBudget = TVDBCursor::RepairKeyMemory;
  TVDBCursor::RepairKeyMemory = KeyBudget;
  IndexedTestTable& table = built.Table;
  Integer lines = 0;
  bool sound = true;
  double best = 0;
  for (auto _ : State) {
    const double start = ThreadCpuNs();
    auto* cursor = new TVDBCursor(&table.Database());
    cursor->SetTableName("Indexed");
    cursor->SetExclusive(true);
    cursor->SetOnLog([&](const AnsiString&) { ++lines; });
    sound = cursor->RepairTable(VerifyOnly, false, true, true, ForceIndexRebuild, false) && sound;
    delete cursor;
    const double ns = ThreadCpuNs() - start;
    if (best == 0 || ns < best) best = ns;
  }
  TVDBCursor::RepairKeyMemory = savedBudget;
  if (!sound) State.SkipWithError("the table did not check sound");
  const double floor = FloorNs(table);
  vdbbench::Ratio(State, floor);
  // The best run against the best floor round: the reading a loaded
  // machine disturbs least.
  State.counters["ratio_best"] = best / floor;
  State.counters["log_lines"] = static_cast<double>(lines) / static_cast<double>(State.iterations());
  State.SetItemsProcessed(State.iterations() * Records);
}

void BM_VerifyTable(benchmark::State& State) { RunRepair(State, true, false); }
BENCHMARK(BM_VerifyTable)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RepairTableForcedRebuild(benchmark::State& State) { RunRepair(State, false, true); }
BENCHMARK(BM_RepairTableForcedRebuild)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_VerifyTableSmallKeyBudget(benchmark::State& State) {
  // Below one key sum an index: every record's keys are looked up.
  RunRepair(State, true, false, BudgetRecordCount(), Int64{8});
}
BENCHMARK(BM_VerifyTableSmallKeyBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
