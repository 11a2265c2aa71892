// The lock file: an uncontended table read lock and unlock, as every read of
// a shared table outside a transaction takes and releases it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/bench_fixtures.h"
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

}  // namespace
