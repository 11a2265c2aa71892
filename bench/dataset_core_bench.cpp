// The dataset over a table cursor, on one table of one million records of
// about 100 bytes with three secondary indexes (locale 0):
// - BM_DataSetScan: First to Eof on the primary index, reading an integer,
//   a string and a float field of each row through field objects found
//   once, against the cursor's own GetNextRecord and GetField loop over the
//   same table in the same run (goal: a ratio within 1.3); BM_DataSetWalk
//   is that walk without a field read against the cursor's bare loop;
// - BM_DataSetRangeCycles: 10,000 cycles of a range, First and Eof over 100
//   ranges of the group index (the logical checks' pattern, one range per
//   parent record), against the same cycles through the cursor's SetRange,
//   SetToBegin and GetNextRecord (goal: a ratio within 1.5).
// VDB_BENCH_DATASET_RECORDS sets another number of records.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_dataset.h"

namespace {

using namespace vdb;
using core::Byte;
using core::Integer;
using Clock = std::chrono::steady_clock;

constexpr Integer kGroups = 100;
constexpr int kCycles = 10000;

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_DATASET_RECORDS", 1000000); }

// The dataset layer with the engine on, and a folder with the table "Rows":
// ID (integer), Name (a string of 40), Price (float), GroupNo (integer, ID
// mod 100 + 1), Total (largeint) and Day (date); the indexes ByGroup,
// ByName and ByPrice. Each benchmark connects its own database component
// "Bench" to the folder and destroys it again: the engine's per-thread
// collators are gone before objects of static storage, so nothing may
// close a table file at the program's exit.
struct BenchTables {
  BenchTables() : Layer(std::make_unique<dataset::TVDBDataSetLayer>()), Folder("vdb_dataset_bench") {
    dataset::GetEngineInstance()->SetActive(true);
    const auto database = Connect();
    vdbtest::CreateTestTable(*database->Handle(), "Rows",
                             {{.Name = "ID", .DataType = core::dtInteger},
                              {.Name = "Name", .DataType = core::dtString, .Length = 40},
                              {.Name = "Price", .DataType = core::dtFloat},
                              {.Name = "GroupNo", .DataType = core::dtInteger},
                              {.Name = "Total", .DataType = core::dtLargeInt},
                              {.Name = "Day", .DataType = core::dtDate}},
                             {{.Name = "ByGroup", .KeyFields = {4}},
                              {.Name = "ByName", .KeyFields = {2}},
                              {.Name = "ByPrice", .KeyFields = {3}}});
    std::unique_ptr<cursor::TVDBCursor> cursor(NewCursor(*database, true));
    std::vector<Byte> record(cursor->RecordSize());
    const Integer count = RecordCount();
    for (Integer id = 1; id <= count; ++id) {
      cursor->InitRecord(record.data());
      const Integer group = id % kGroups + 1;
      const double price = (id * 7919 % 100000) / 100.0;
      const core::Int64 total = core::Int64{id} * 1000;
      const Integer day = 738000 + id % 3650;
      char name[41] = {};
      std::snprintf(name, sizeof name, "Customer %07d", (id * 104729) % count);
      cursor->PutField(1, record.data(), &id);
      cursor->PutField(2, record.data(), name);
      cursor->PutField(3, record.data(), &price);
      cursor->PutField(4, record.data(), &group);
      cursor->PutField(5, record.data(), &total);
      cursor->PutField(6, record.data(), &day);
      cursor->AppendRecord(record.data(), true);
    }
    cursor->FlushBuffers(true, false, true, true, true);
    cursor->CloseCursor(false);
  }
  std::unique_ptr<dataset::TVDBDatabase> Connect() const {
    auto database = std::make_unique<dataset::TVDBDatabase>(nullptr);
    database->SetDatabaseName(u"Bench");
    database->SetDirectory(platform::PathToHost(Folder.Path()));
    database->Open();
    return database;
  }
  // An open cursor on Rows (the database owns it until it is freed).
  static cursor::TVDBCursor* NewCursor(dataset::TVDBDatabase& Database, bool Exclusive = false) {
    auto* cursor = new cursor::TVDBCursor(Database.Handle());
    cursor->SetTableName("Rows");
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    return cursor;
  }
  static std::unique_ptr<vdbtest::TestTableDataSet> NewDataSet() {
    auto rows = std::make_unique<vdbtest::TestTableDataSet>();
    rows->SetDatabaseName(u"Bench");
    rows->TableName = "Rows";
    rows->Open();
    return rows;
  }

  std::unique_ptr<dataset::TVDBDataSetLayer> Layer;
  vdbbench::TBenchFolder Folder;
};

BenchTables& Bench() {
  static BenchTables bench;
  return bench;
}

// Nanoseconds of the best of three full scans through the cursor reading
// the same three fields (none with ReadFields false).
double CursorScanNs(dataset::TVDBDatabase& Database, bool ReadFields = true) {
  std::unique_ptr<cursor::TVDBCursor> cursor(BenchTables::NewCursor(Database));
  std::vector<Byte> record(cursor->RecordSize());
  double best = 1e18;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    double sum = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == cursor::ReadOK) {
      if (!ReadFields) continue;
      Integer id = 0;
      double price = 0;
      char name[41];
      bool blank = false;
      cursor->GetField(1, record.data(), &id, blank);
      cursor->GetField(2, record.data(), name, blank);
      cursor->GetField(3, record.data(), &price, blank);
      sum += id + price + static_cast<double>(std::strlen(name));
    }
    benchmark::DoNotOptimize(sum);
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  cursor->CloseCursor(false);
  return best;
}

void BM_DataSetScan(benchmark::State& State) {
  const auto database = Bench().Connect();
  auto rows = BenchTables::NewDataSet();
  platform::TField* id = rows->FieldByName(u"ID");
  platform::TField* name = rows->FieldByName(u"Name");
  platform::TField* price = rows->FieldByName(u"Price");
  Integer read = 0;
  for (auto _ : State) {
    double sum = 0;
    read = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      sum += id->AsInteger() + price->AsFloat() + static_cast<double>(name->AsString().size());
      ++read;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (read != RecordCount()) State.SkipWithError("the scan missed rows");
  rows.reset();
  vdbbench::Ratio(State, CursorScanNs(*database));
  State.counters["rows"] = read;
}
BENCHMARK(BM_DataSetScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same walk without a field read, against the cursor's loop without
// one: what the dataset's navigation adds by itself.
void BM_DataSetWalk(benchmark::State& State) {
  const auto database = Bench().Connect();
  auto rows = BenchTables::NewDataSet();
  Integer read = 0;
  for (auto _ : State) {
    read = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) ++read;
  }
  if (read != RecordCount()) State.SkipWithError("the walk missed rows");
  rows.reset();
  vdbbench::Ratio(State, CursorScanNs(*database, false));
}
BENCHMARK(BM_DataSetWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// Nanoseconds of kCycles cycles through the cursor on ByGroup.
double CursorRangeCyclesNs(dataset::TVDBDatabase& Database, Integer& Found) {
  std::unique_ptr<cursor::TVDBCursor> cursor(BenchTables::NewCursor(Database));
  cursor->SetIndexName("ByGroup");
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<Byte> search(cursor->RecordSize());
  std::array<Byte, cursor::MaxKeyBufferSize> key{};
  Found = 0;
  const auto start = Clock::now();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const Integer group = cycle % kGroups + 1;
    cursor->ClearRecord(search.data());
    cursor->PutField(4, search.data(), &group);
    cursor->GetKeyValues(search.data(), key.data());
    cursor->SetRange(true, key.data(), 1, key.data(), 1);
    cursor->SetToBegin();
    if (cursor->GetNextRecord(record.data()) == cursor::ReadOK) ++Found;
  }
  const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  cursor->CloseCursor(false);
  return elapsed;
}

void BM_DataSetRangeCycles(benchmark::State& State) {
  const auto database = Bench().Connect();
  auto rows = BenchTables::NewDataSet();
  rows->SelectIndex("ByGroup");
  Integer shown = 0;
  for (auto _ : State) {
    shown = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      const platform::TVariant group(Integer{cycle % kGroups + 1});
      rows->SetKeyFields(dataset::kiRangeStart, {group});
      rows->SetKeyFields(dataset::kiRangeEnd, {group});
      rows->SetCursorRange();
      rows->First();
      if (!rows->Eof()) ++shown;
    }
  }
  rows.reset();
  Integer found = 0;
  vdbbench::Ratio(State, CursorRangeCyclesNs(*database, found));
  if (shown != kCycles || found != kCycles) State.SkipWithError("a range showed no row");
}
BENCHMARK(BM_DataSetRangeCycles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
