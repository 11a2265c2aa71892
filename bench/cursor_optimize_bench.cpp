// Optimising a table of VDB_OPTIMIZE_RECORDS records (100,000 by default;
// 1,000,000 for the full figure) on a name index, every fifth record
// deleted, against a plain copy of the table's files measured in the same
// run. The optimise keeps no backups, so that each iteration starts from a
// table of the same records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
namespace fs = std::filesystem;

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_OPTIMIZE_RECORDS", 100000); }

// A table "Parts" (ID, Name) with a name index, filled in random name order
// through the record cache and the index trees.
void FillTable(TVDBDatabaseManager& Database, Integer Count) {
  vdbtest::CreateTestTable(Database, "Parts",
                           {{.Name = "ID", .DataType = dtInteger}, {.Name = "Name", .DataType = dtString, .Length = 20}},
                           {{"ByName", {2}}});
  auto* cursor = new TVDBCursor(&Database);
  cursor->SetTableName("Parts");
  cursor->SetExclusive(true);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  TVDBTableManager& table = *cursor->TableManager();
  std::vector<Integer> order(static_cast<std::size_t>(Count));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  std::vector<Integer> deleted;
  char name[16];
  for (const Integer value : order) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &value);
    std::snprintf(name, sizeof name, "N%08d", static_cast<int>(value));
    cursor->PutField(2, record.data(), name);
    const Integer number = vdbtest::AppendTestRecord(table, record.data());
    if (value % 5 == 0) {
      deleted.push_back(number);
      continue;
    }
    TVDBCursor::PutRecordID(table.GetLastRecordID(), record.data());
    for (Byte slot = 0; slot <= table.IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      cursor->GetKeyValues(record.data(), key.data());
      cursor->AddKey(key.data(), number);
    }
  }
  for (const Integer number : deleted) vdbtest::FreeTestRecord(table, number);
  cursor->FlushBuffers(true, false, true, true, false);
  cursor->CloseCursor(false);
  delete cursor;
}

void BM_OptimiseAgainstFileCopy(benchmark::State& State) {
  vdbbench::ProcessEngine();
  vdbbench::TBenchFolder folder("vdb_optimize");
  if (!folder.Created()) {
    State.SkipWithError("no folder");
    return;
  }
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", folder.Path(), false, false, false);
  const Integer count = RecordCount();
  FillTable(*database, count);

  // The baseline: the table's files copied as they are.
  const auto copyStart = std::chrono::steady_clock::now();
  constexpr int CopyRounds = 3;
  for (int round = 0; round < CopyRounds; ++round) {
    for (const char* extension : {".dat", ".idx"}) {
      const fs::path target = folder / ("copy" + std::string(extension));
      fs::copy_file(folder / ("Parts" + std::string(extension)), target, fs::copy_options::overwrite_existing);
    }
  }
  const double copyNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - copyStart).count() / CopyRounds;

  for (auto _ : State) {
    auto* cursor = new TVDBCursor(database);
    cursor->SetTableName("Parts");
    cursor->SetExclusive(true);
    benchmark::DoNotOptimize(cursor->OptimizeTable("ByName", true, false));
    delete cursor;
  }
  vdbbench::Ratio(State, copyNs);
  State.counters["records"] = count;
  GetEngineManager().CloseSession(session);
}
BENCHMARK(BM_OptimiseAgainstFileCopy)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
