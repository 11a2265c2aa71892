// Altering a table of VDB_ALTER_RECORDS records (20,000 by default;
// 1,000,000 for the full figure) by adding a field, which copies every
// record into the new structure, against an optimise of the same table
// measured in the same run. Both keep no backups; each alteration starts
// from the table's files as they were before the first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_ALTER_RECORDS", 20000); }

// A table "Parts" (ID, Name, Qty) with a name index, written through the
// record cache and the index trees.
void FillTable(TVDBDatabaseManager& Database, Integer Count) {
  vdbtest::CreateTestTable(Database, "Parts",
                           {{.Name = "ID", .DataType = dtInteger},
                            {.Name = "Name", .DataType = dtString, .Length = 20},
                            {.Name = "Qty", .DataType = dtInteger}},
                           {{"ByName", {2}}});
  auto* cursor = new TVDBCursor(&Database);
  cursor->SetTableName("Parts");
  cursor->SetExclusive(true);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  TVDBTableManager& table = *cursor->TableManager();
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  char name[16];
  for (Integer value = 1; value <= Count; ++value) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &value);
    std::snprintf(name, sizeof name, "N%08d", static_cast<int>((value * 7919) % Count));
    cursor->PutField(2, record.data(), name);
    cursor->PutField(3, record.data(), &value);
    const Integer number = vdbtest::AppendTestRecord(table, record.data());
    TVDBCursor::PutRecordID(table.GetLastRecordID(), record.data());
    for (Byte slot = 0; slot <= table.IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      cursor->GetKeyValues(record.data(), key.data());
      cursor->AddKey(key.data(), number);
    }
  }
  cursor->FlushBuffers(true, false, true, true, false);
  cursor->CloseCursor(false);
  delete cursor;
}

// The table's definitions with a field "Extra" added.
struct TWider {
  std::vector<TVDBFieldDefinition> Fields;
  std::vector<TVDBIndexDefinition> Indexes = std::vector<TVDBIndexDefinition>(IndexDefinitionSlots);
  Byte IndexCount = 0;
  Integer PageSize = 0;
  Integer BlockSize = 0;
};

TWider WiderDefinitions(TVDBDatabaseManager& Database) {
  TWider wider;
  auto* cursor = new TVDBCursor(&Database);
  cursor->SetTableName("Parts");
  cursor->OpenCursor();
  for (Word position = 1; position <= cursor->PhysicalFieldCount(); ++position)
    wider.Fields.push_back(*cursor->TableManager()->GetFieldDefinitionByPos(position));
  wider.IndexCount = cursor->IndexCount();
  for (Byte slot = 0; slot <= wider.IndexCount; ++slot)
    wider.Indexes[slot] = *cursor->GetIndexDefinition(slot);
  wider.Indexes[TextIndexPos] = *cursor->GetIndexDefinition(TextIndexPos);
  wider.PageSize = cursor->IndexPageSize();
  wider.BlockSize = cursor->BlobBlockSize();
  cursor->CloseCursor(false);
  delete cursor;
  TVDBFieldDefinition extra =
      vdbtest::MakeFieldDefinitions({{.Name = "Extra", .DataType = dtInteger, .Default = "1"}}).front();
  extra.FieldNum = static_cast<Word>(wider.Fields.size() + 1);
  wider.Fields.push_back(extra);
  return wider;
}

void BM_AddAFieldAgainstOptimise(benchmark::State& State) {
  vdbbench::ProcessEngine();
  vdbbench::TBenchFolder folder("vdb_alter");
  if (!folder.Created()) {
    State.SkipWithError("no folder");
    return;
  }
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", folder.Path(), false, false, false);
  const Integer count = RecordCount();
  FillTable(*database, count);
  const TWider wider = WiderDefinitions(*database);
  const auto keep = [&](bool Restore) {
    for (const char* extension : {".dat", ".idx"}) {
      const fs::path table = folder / ("Parts" + std::string(extension));
      const fs::path saved = folder / ("saved" + std::string(extension));
      fs::copy_file(Restore ? saved : table, Restore ? table : saved, fs::copy_options::overwrite_existing);
    }
  };
  keep(false);

  // The baseline: the same table optimised in its primary order.
  constexpr int OptimiseRounds = 2;
  double optimiseNs = 0;
  for (int round = 0; round < OptimiseRounds; ++round) {
    auto* cursor = new TVDBCursor(database);
    cursor->SetTableName("Parts");
    cursor->SetExclusive(true);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cursor->OptimizeTable("", true, false));
    optimiseNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    delete cursor;
  }
  optimiseNs /= OptimiseRounds;

  for (auto _ : State) {
    State.PauseTiming();
    keep(true);
    TWider definitions = wider;
    auto* cursor = new TVDBCursor(database);
    cursor->SetTableName("Parts");
    cursor->SetExclusive(true);
    State.ResumeTiming();
    cursor->AlterTable(0, 0, 0, false, "", "Parts", definitions.PageSize, definitions.BlockSize, -1, nullptr,
                       TVDBCharSet{}, TVDBCharSet{}, true, false, false,
                       static_cast<Word>(definitions.Fields.size()), definitions.Fields,
                       definitions.IndexCount, definitions.Indexes);
    State.PauseTiming();
    delete cursor;
    State.ResumeTiming();
  }
  vdbbench::Ratio(State, optimiseNs);
  State.counters["records"] = count;
  GetEngineManager().CloseSession(session);
}
BENCHMARK(BM_AddAFieldAgainstOptimise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
