// Building one secondary index over a table's records, as a ratio to a plain
// copy of the table's files measured in the same run. The table holds
// 100,000 records by default; VDB_BENCH_INDEX_RECORDS sets another count
// (1000000 for the full-size run). Each iteration adds a non-unique index on
// an integer field in random order, then drops it again outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_INDEX_RECORDS", 100000); }

const std::vector<vdbtest::TestField> kFields{
    {.Name = "Name", .DataType = dtString, .Length = 40},
    {.Name = "Number", .DataType = dtInteger},
};

// Copies every file of the table in Folder to a name of its own beside it.
void CopyTableFiles(const std::string& Folder, const std::string& Table) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(Table + ".", 0) == 0 && name.find(".lck") == std::string::npos) files.push_back(entry.path());
  }
  for (const auto& file : files) {
    std::filesystem::path target = file;
    target += ".copy";
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(target);
  }
}

void BM_AddSecondaryIndex(benchmark::State& State) {
  vdbbench::ProcessEngine();
  vdbtest::CursorDatabase db;
  const std::string table = "Build";
  vdbtest::CreateTestTable(db.Database(), table, kFields);
  TVDBCursor* cursor = db.NewCursor(table);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  const Integer records = RecordCount();
  std::mt19937 rng(19);
  std::vector<Byte> row(cursor->RecordSize());
  for (Integer n = 1; n <= records; ++n) {
    cursor->InitRecord(row.data());
    const Integer number = static_cast<Integer>(rng() % 1000000000);
    const std::string name = "Item " + std::to_string(n);
    cursor->PutField(1, row.data(), name.c_str());
    cursor->PutField(2, row.data(), &number);
    vdbtest::AppendTestRecord(*cursor->TableManager(), row.data());
  }
  cursor->RebuildPrimaryIndex();
  cursor->FlushBuffers(true, false, true, true, true);
  const TVDBIndexDefinition model =
      vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(kFields), {"ByNumber", {2}, false});

  for (auto _ : State) {
    TVDBIndexDefinition definition = model;
    cursor->AddSecondaryIndex(definition, false, false, false);
    State.PauseTiming();
    cursor->DeleteIndex("ByNumber");
    State.ResumeTiming();
  }

  cursor->FlushBuffers(true, false, true, true, true);
  constexpr int rounds = 3;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) CopyTableFiles(db.Folder(), table);
  const double baseline =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
  vdbbench::Ratio(State, baseline);
  State.counters["records"] = records;
}
BENCHMARK(BM_AddSecondaryIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
