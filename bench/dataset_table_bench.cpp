// The table component's share of two calls, each against the cursor's own
// call in the same run:
//   - BM_VerifyTableThroughComponent: VerifyTable with a counting log
//     handler on a table of about 100-byte records with three secondary
//     indexes, against the cursor's RepairTable (VerifyOnly) with a counting
//     log callback, run alternately; "ratio" is the component's mean over
//     the cursor's, goal 1.05 (stated for 1,000,000 records; 200,000 by
//     default, VDB_BENCH_TABLE_RECORDS sets another count).
//   - BM_VersionNumClosed: VersionNum of a closed component on a table of
//     30 fields, against GetDataHeader of a closed cursor made once; goal
//     1.5.
//   - BM_LocateThroughComponent and BM_LookupThroughComponent: 100,000
//     searches by the unique indexed Code on the table of the first, with
//     Locate (the row found shown) and Lookup of Qty through the open
//     component, against the cursor's Locate (and the read of Qty) through
//     one search buffer, run alternately; goal 1.3 for each (stated for
//     1,000,000 records, 200,000 by default as above).
//   - BM_RangeThroughComponent: 10,000 pairs of SetRange([j], [j]) and
//     CancelRange on an Items table of 100 items a job ("JobID;ItemID"
//     index), each reading the first item of its range through the
//     component, against the cursor's SetRange, first read and ResetRange
//     of the same keys, run alternately; goal 1.5 (stated for 1,000,000
//     records over 10,000 jobs; 200,000 by default as above).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb;
using core::Byte;
using core::Integer;
using Clock = std::chrono::steady_clock;

void StartDataSetLayer() {
  static std::unique_ptr<dataset::TVDBDataSetLayer> layer = [] {
    auto made = std::make_unique<dataset::TVDBDataSetLayer>();
    dataset::GetEngineInstance()->SetActive(true);
    return made;
  }();
}

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_TABLE_RECORDS", 200000); }

// A session, a database component on a new folder and a closed table
// component on "Items" in it, a table created with Fields and Secondary
// and Records records filled by Fill; gone before the folder.
struct TComponents {
  TComponents(const std::vector<vdbtest::TestField>& Fields, const std::vector<vdbtest::TestIndex>& Secondary,
              Integer Records, const std::function<void(cursor::TVDBCursor&, Integer, Byte*)>& Fill)
      : Folder("vdb_table_bench") {
    StartDataSetLayer();
    Session = std::make_unique<dataset::TVDBSession>(nullptr);
    Session->SetSessionName(u"Bench");
    Database = std::make_unique<dataset::TVDBDatabase>(Session.get());
    Database->SetDatabaseName(u"BenchDatabase");
    Database->SetDirectory(platform::PathToHost(Folder.Path()));
    Database->Open();
    vdbtest::CreateTestTable(*Database->Handle(), "Items", Fields, Secondary);
    {
      cursor::TVDBCursor cursor(Database->Handle());
      cursor.SetTableName("Items");
      cursor.SetExclusive(true);
      cursor.OpenCursor();
      std::vector<Byte> record(cursor.RecordSize());
      for (Integer n = 1; n <= Records; ++n) {
        cursor.InitRecord(record.data());
        Fill(cursor, n, record.data());
        cursor.AppendRecord(record.data(), true);
      }
      cursor.FlushBuffers(true, false, true, true, true);
      cursor.CloseCursor(false);
    }
    Table = std::make_unique<dataset::TVDBTable>(nullptr);
    Table->SetSessionName(u"Bench");
    Table->SetDatabaseName(u"BenchDatabase");
    Table->SetTableName(u"Items");
  }
  ~TComponents() {
    Table.reset();
    Database.reset();
    Session.reset();
  }
  vdbbench::TBenchFolder Folder;
  std::unique_ptr<dataset::TVDBSession> Session;
  std::unique_ptr<dataset::TVDBDatabase> Database;
  std::unique_ptr<dataset::TVDBTable> Table;
};

// About 100 bytes a record.
void Fill(cursor::TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = static_cast<Integer>((core::Int64{Number} * 2654435761LL) % 1000003);
  const std::string name = "Item " + std::to_string((core::Int64{Number} * 40503) % 999983);
  const std::string note = "n" + std::to_string(Number % 1000);
  Cursor.PutField(1, Buffer, &qty);
  Cursor.PutField(2, Buffer, name.c_str());
  Cursor.PutField(3, Buffer, &Number);
  Cursor.PutField(4, Buffer, note.c_str());
}

double Since(Clock::time_point Start) { return std::chrono::duration<double, std::nano>(Clock::now() - Start).count(); }

void BM_VerifyTableThroughComponent(benchmark::State& State) {
  TComponents components({{"Qty", core::dtInteger},
                           {"Name", core::dtString, core::sdtNone, 40},
                           {"Code", core::dtInteger},
                           {"Note", core::dtString, core::sdtNone, 24}},
                          {{"ByQty", {1}}, {"ByName", {2}}, {"ByCode", {3}, true}}, RecordCount(), Fill);
  Integer lines = 0;
  components.Table->OnVerifyLog = [&](platform::TObject*, const platform::String&) { ++lines; };
  bool sound = true;
  double cursorNs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const auto start = Clock::now();
    {
      cursor::TVDBCursor cursor(components.Database->Handle());
      cursor.SetTableName("Items");
      cursor.SetExclusive(true);
      cursor.SetOnLog([&](const core::AnsiString&) { ++lines; });
      sound = cursor.RepairTable(true, false, false, true, false, false) && sound;
    }
    cursorNs += Since(start);
    State.ResumeTiming();
    sound = components.Table->VerifyTable() && sound;
  }
  if (!sound) State.SkipWithError("the table did not verify sound");
  vdbbench::Ratio(State, cursorNs / static_cast<double>(State.iterations()));
  State.SetItemsProcessed(State.iterations() * RecordCount());
}
BENCHMARK(BM_VerifyTableThroughComponent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_VersionNumClosed(benchmark::State& State) {
  std::vector<vdbtest::TestField> fields;
  for (int i = 1; i <= 30; ++i) fields.push_back({"Field" + std::to_string(i), core::dtInteger});
  TComponents components(fields, {}, 0, [](cursor::TVDBCursor&, Integer, Byte*) {});
  // The header read of a closed cursor, made once.
  cursor::TVDBCursor closed(components.Database->Handle());
  closed.SetTableName("Items");
  const benchmark::IterationCount rounds = 20000;
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < rounds; ++i) {
    core::TVDBDataHeader header;
    core::AnsiString password;
    closed.GetDataHeader(header, password);
    benchmark::DoNotOptimize(header);
  }
  const double headerNs = Since(start) / static_cast<double>(rounds);
  for (auto _ : State) benchmark::DoNotOptimize(components.Table->VersionNum());
  vdbbench::Ratio(State, headerNs);
}
BENCHMARK(BM_VersionNumClosed);

// The codes of a run of searches: spread over the whole table, the same
// in every run.
std::vector<Integer> SearchCodes(Integer Records) {
  constexpr Integer Searches = 100000;
  std::vector<Integer> codes(Searches);
  for (Integer i = 0; i < Searches; ++i) codes[i] = static_cast<Integer>((core::Int64{i} * 7919 % Records) + 1);
  return codes;
}

// The cursor's share of one run: each code through a search buffer into
// the cursor's Locate on the unique Code index, Qty read from the row when
// ReadQty; false when a code was not found.
bool CursorSearches(cursor::TVDBCursor& Cursor, const std::vector<Integer>& Codes, bool ReadQty) {
  std::vector<Byte> search(Cursor.RecordSize());
  core::TVDBKeyFields fields{};
  fields[0] = 3;
  bool all = true;
  for (Integer code : Codes) {
    Cursor.ClearRecord(search.data());
    Cursor.PutField(3, search.data(), &code);
    all = Cursor.Locate(1, fields, search.data(), false, 0, search.data()) && all;
    if (ReadQty) {
      Integer qty = 0;
      bool blank = true;
      Cursor.GetField(1, search.data(), &qty, blank);
      benchmark::DoNotOptimize(qty);
    }
  }
  return all;
}

void SearchThroughComponent(benchmark::State& State, bool Lookup) {
  TComponents components({{"Qty", core::dtInteger},
                           {"Name", core::dtString, core::sdtNone, 40},
                           {"Code", core::dtInteger},
                           {"Note", core::dtString, core::sdtNone, 24}},
                          {{"ByQty", {1}}, {"ByName", {2}}, {"ByCode", {3}, true}}, RecordCount(), Fill);
  components.Table->Open();
  const std::vector<Integer> codes = SearchCodes(RecordCount());
  bool all = true;
  double cursorNs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const auto start = Clock::now();
    all = CursorSearches(*components.Table->Handle(), codes, Lookup) && all;
    cursorNs += Since(start);
    State.ResumeTiming();
    for (Integer code : codes) {
      if (Lookup) {
        const platform::TVariant qty = components.Table->Lookup(u"Code", platform::TVariant(code), u"Qty");
        all = !qty.IsNull() && all;
      } else {
        all = components.Table->Locate(u"Code", platform::TVariant(code), {}) && all;
      }
    }
  }
  if (!all) State.SkipWithError("a code was not found");
  vdbbench::Ratio(State, cursorNs / static_cast<double>(State.iterations()));
  State.SetItemsProcessed(State.iterations() * static_cast<benchmark::IterationCount>(codes.size()));
}

void BM_LocateThroughComponent(benchmark::State& State) { SearchThroughComponent(State, false); }
BENCHMARK(BM_LocateThroughComponent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LookupThroughComponent(benchmark::State& State) { SearchThroughComponent(State, true); }
BENCHMARK(BM_LookupThroughComponent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

constexpr Integer ItemsPerJob = 100;

// Items of jobs 1, 2, ... with items 1 to ItemsPerJob each, in key order;
// about 60 bytes a record.
void FillItems(cursor::TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer job = (Number - 1) / ItemsPerJob + 1;
  const Integer item = (Number - 1) % ItemsPerJob + 1;
  const std::string description = "Item " + std::to_string(item) + " of job " + std::to_string(job);
  Cursor.PutField(1, Buffer, &job);
  Cursor.PutField(2, Buffer, &item);
  Cursor.PutField(3, Buffer, description.c_str());
}

// The jobs of a run of ranges: spread over the whole table, the same in
// every run.
std::vector<Integer> RangeJobs(Integer Jobs) {
  constexpr Integer Ranges = 10000;
  std::vector<Integer> jobs(Ranges);
  for (Integer i = 0; i < Ranges; ++i) jobs[i] = static_cast<Integer>((core::Int64{i} * 7919 % Jobs) + 1);
  return jobs;
}

// The cursor's share of one run: for each job the range of its key built
// from a record buffer, the first record of it read, the range removed;
// false when a range's first record was not of its job.
bool CursorRanges(cursor::TVDBCursor& Cursor, const std::vector<Integer>& Jobs) {
  std::vector<Byte> record(Cursor.RecordSize());
  std::array<Byte, cursor::MaxKeyBufferSize> start{};
  std::array<Byte, cursor::MaxKeyBufferSize> end{};
  bool all = true;
  for (Integer job : Jobs) {
    Cursor.ClearRecord(record.data());
    Cursor.PutField(1, record.data(), &job);
    Cursor.GetKeyValues(record.data(), start.data());
    Cursor.GetKeyValues(record.data(), end.data());
    Cursor.SetRange(true, start.data(), 1, end.data(), 1);
    Cursor.SetToBegin();
    Integer first = 0;
    bool blank = true;
    all = Cursor.GetNextRecord(record.data()) == cursor::ReadOK && all;
    Cursor.GetField(1, record.data(), &first, blank);
    all = first == job && all;
    Cursor.ResetRange();
  }
  return all;
}

void BM_RangeThroughComponent(benchmark::State& State) {
  TComponents components({{"JobID", core::dtInteger},
                           {"ItemID", core::dtInteger},
                           {"Description", core::dtString, core::sdtNone, 40}},
                          {{"ByJobItem", {1, 2}, true}}, RecordCount(), FillItems);
  dataset::TVDBTable& table = *components.Table;
  table.SetIndexName(u"ByJobItem");
  table.Open();
  platform::TField* jobField = table.FieldByName(u"JobID");
  const std::vector<Integer> jobs = RangeJobs(RecordCount() / ItemsPerJob);
  bool all = true;
  double cursorNs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const auto start = Clock::now();
    all = CursorRanges(*table.Handle(), jobs) && all;
    cursorNs += Since(start);
    table.Handle()->SetToBegin();
    table.Resync({});
    State.ResumeTiming();
    for (Integer job : jobs) {
      table.SetRange({platform::TVariant(job)}, {platform::TVariant(job)});
      all = jobField->AsInteger() == job && all;
      table.CancelRange();
    }
  }
  if (!all) State.SkipWithError("a range did not start with its job");
  vdbbench::Ratio(State, cursorNs / static_cast<double>(State.iterations()));
  State.SetItemsProcessed(State.iterations() * static_cast<benchmark::IterationCount>(jobs.size()));
}
BENCHMARK(BM_RangeThroughComponent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
