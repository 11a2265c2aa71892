// The lock file: an uncontended table read lock and unlock, as every read of
// a shared table outside a transaction takes and releases it; and the
// in-process list of held ranges when a transaction holds many record locks.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/bench_fixtures.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_lock_manager.h"
#include "platform/string_list.h"

namespace {

using namespace vdb::core;

// A database folder without tables.
class TBenchDatabase : public TVDBLockManagerOwner {
 public:
  explicit TBenchDatabase(std::string Folder) : FDirectory(std::move(Folder) + "/") {}
  const AnsiString& Directory() const override { return FDirectory; }
  bool InMemory() const override { return false; }
  AnsiString ProperDatabaseName() const override { return FDirectory; }
  void ListTableNames(vdb::platform::TStringList& TableNameList, bool) override { TableNameList.Clear(); }

 private:
  AnsiString FDirectory;
};

void BM_TableReadLockUnlock(benchmark::State& state) {
  const vdbbench::TBenchEngine engine;
  const vdbbench::TBenchFolder folder("vdb_lock_bench");
  if (!folder.Created()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  TBenchDatabase database(folder.Path());
  TVDBDatabaseLockManager locks(&database);
  locks.Open();
  TVDBTableLockManager* table = locks.AddTable("Items");
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->ReadLock());
    table->ReadUnlock();
  }
}
BENCHMARK(BM_TableReadLockUnlock);

// Holds state.range(0) one-byte locks of a memory file, then releases them in
// the order taken. Record locks sit at descending offsets (record 1 highest),
// so a transaction's locks are added at the front of the list; the ascending
// run is the baseline: both should cost the same per lock at every size.
void HeldLocks(benchmark::State& state, bool Descending) {
  const vdbbench::TBenchEngine engine;
  const Int64 count = state.range(0);
  const Int64 top = 0x7FFFFFFF;
  for (auto _ : state) {
    TVDBMemoryFile file(&GetEngineManager());
    file.CreateNew();
    for (Int64 i = 1; i <= count; ++i) benchmark::DoNotOptimize(file.Lock(Descending ? top - i : i, 1));
    for (Int64 i = 1; i <= count; ++i) benchmark::DoNotOptimize(file.Unlock(Descending ? top - i : i, 1));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_HeldLocksAscending(benchmark::State& state) { HeldLocks(state, false); }
void BM_HeldLocksDescending(benchmark::State& state) { HeldLocks(state, true); }
BENCHMARK(BM_HeldLocksAscending)->Arg(10000)->Arg(100000);
BENCHMARK(BM_HeldLocksDescending)->Arg(10000)->Arg(100000);

}  // namespace
