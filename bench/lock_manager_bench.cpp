// The lock file: an uncontended table read lock and unlock, as every read of
// a shared table outside a transaction takes and releases it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/dataset/vdb_engine_instance.h"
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
  vdb::dataset::TVDBEngineInstance engine;
  engine.FHandle->Initialize("vdb.lck");
  char folder[] = "/tmp/vdb_lock_bench_XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    TBenchDatabase database(folder);
    TVDBDatabaseLockManager locks(&database);
    locks.Open();
    TVDBTableLockManager* table = locks.AddTable("Items");
    for (auto _ : state) {
      benchmark::DoNotOptimize(table->ReadLock());
      table->ReadUnlock();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_TableReadLockUnlock);

}  // namespace
