// The dataset's editing and its events:
// - BM_DataSetAppend: 100,000 rows of about 100 bytes appended to an empty
//   table through the dataset (Append, five field assignments, Post),
//   against the cursor's AppendRecord with PutField of the same values into
//   another empty table in the same run (goal: a ratio within 1.3);
// - BM_VerifyLogDispatch: one million log lines through the verify-log
//   dispatcher to a counting handler, against the 8-bit to host conversion
//   of the same lines alone (goal: a ratio within 1.2) -- what a badly
//   damaged table's verification, a line per record, costs in dispatching.
// VDB_BENCH_APPEND_ROWS sets another number of rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_events.h"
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

Integer AppendRows() { return vdbbench::SizeFromEnvironment("VDB_BENCH_APPEND_ROWS", 100000); }

// The values of row I: ID, Name (a string of 60), Price, Qty and Code.
struct RowValues {
  explicit RowValues(Integer I) : Id(I), Price((I * 7919 % 100000) / 100.0), Qty(I % 50), Code(I * 3) {
    std::snprintf(Name, sizeof Name, "Item number %07d of the append run", I);
  }
  Integer Id;
  char Name[61] = {};
  double Price;
  Integer Qty;
  Integer Code;
};

// The dataset layer with the engine on, and a folder in which each run
// appends to a table of its own: ID, Name (60), Price, Qty and Code, about
// 100 bytes a record.
struct BenchFolder {
  BenchFolder() : Layer(std::make_unique<dataset::TVDBDataSetLayer>()), Folder("vdb_dataset_edit_bench") {
    dataset::GetEngineInstance()->SetActive(true);
  }
  std::unique_ptr<dataset::TVDBDatabase> Connect() const {
    auto database = std::make_unique<dataset::TVDBDatabase>(nullptr);
    database->SetDatabaseName(u"Bench");
    database->SetDirectory(platform::PathToHost(Folder.Path()));
    database->Open();
    return database;
  }
  // A new empty table.
  std::string NewTable(dataset::TVDBDatabase& Database) {
    const std::string name = "Appends" + std::to_string(++Tables);
    vdbtest::CreateTestTable(*Database.Handle(), name,
                             {{.Name = "ID", .DataType = core::dtInteger},
                              {.Name = "Name", .DataType = core::dtString, .Length = 60},
                              {.Name = "Price", .DataType = core::dtFloat},
                              {.Name = "Qty", .DataType = core::dtInteger},
                              {.Name = "Code", .DataType = core::dtInteger}});
    return name;
  }

  std::unique_ptr<dataset::TVDBDataSetLayer> Layer;
  vdbbench::TBenchFolder Folder;
  int Tables = 0;
};

BenchFolder& Bench() {
  static BenchFolder bench;
  return bench;
}

// Nanoseconds of the best of three runs of the cursor's appends, each into
// a new table.
double CursorAppendNs(dataset::TVDBDatabase& Database) {
  double best = 1e18;
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<cursor::TVDBCursor> cursor(new cursor::TVDBCursor(Database.Handle()));
    cursor->SetTableName(Bench().NewTable(Database));
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    const auto start = Clock::now();
    for (Integer i = 1; i <= AppendRows(); ++i) {
      const RowValues row(i);
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), &row.Id);
      cursor->PutField(2, record.data(), row.Name);
      cursor->PutField(3, record.data(), &row.Price);
      cursor->PutField(4, record.data(), &row.Qty);
      cursor->PutField(5, record.data(), &row.Code);
      cursor->AppendRecord(record.data(), true);
    }
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    cursor->CloseCursor(false);
  }
  return best;
}

void BM_DataSetAppend(benchmark::State& State) {
  const auto database = Bench().Connect();
  Integer appended = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto rows = std::make_unique<vdbtest::TestTableDataSet>();
    rows->SetDatabaseName(u"Bench");
    rows->TableName = Bench().NewTable(*database);
    rows->Open();
    platform::TField* id = rows->FieldByName(u"ID");
    platform::TField* name = rows->FieldByName(u"Name");
    platform::TField* price = rows->FieldByName(u"Price");
    platform::TField* qty = rows->FieldByName(u"Qty");
    platform::TField* code = rows->FieldByName(u"Code");
    State.ResumeTiming();
    for (Integer i = 1; i <= AppendRows(); ++i) {
      const RowValues row(i);
      rows->Append();
      id->SetAsInteger(row.Id);
      name->SetAsString(platform::AnsiToHost(row.Name));
      price->SetAsFloat(row.Price);
      qty->SetAsInteger(row.Qty);
      code->SetAsInteger(row.Code);
      rows->Post();
    }
    State.PauseTiming();
    appended = rows->RecordCount();
    rows.reset();
    State.ResumeTiming();
  }
  if (appended != AppendRows()) State.SkipWithError("rows are missing");
  vdbbench::Ratio(State, CursorAppendNs(*database));
  State.counters["rows"] = appended;
}
BENCHMARK(BM_DataSetAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kLogLines = 1000000;

// The lines a damaged table's verification writes, one per record.
const std::vector<core::AnsiString>& LogLines() {
  static const std::vector<core::AnsiString> lines = [] {
    std::vector<core::AnsiString> result;
    result.reserve(kLogLines);
    for (int i = 1; i <= kLogLines; ++i)
      result.push_back("Record " + std::to_string(i) + " of table Items is damaged: the record hash is invalid");
    return result;
  }();
  return lines;
}

// Nanoseconds of the best of three conversions of every line to a host
// string.
double ConversionNs() {
  double best = 1e18;
  for (int round = 0; round < 3; ++round) {
    std::size_t total = 0;
    const auto start = Clock::now();
    for (const core::AnsiString& line : LogLines()) total += platform::AnsiToHost(line).size();
    benchmark::DoNotOptimize(total);
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  return best;
}

void BM_VerifyLogDispatch(benchmark::State& State) {
  vdbtest::TestTableDataSet events;
  std::size_t total = 0;
  int count = 0;
  events.OnVerifyLog = [&](platform::TObject*, const platform::String& Line) {
    total += Line.size();
    ++count;
  };
  const std::vector<core::AnsiString>& lines = LogLines();
  for (auto _ : State) {
    count = 0;
    for (const core::AnsiString& line : lines) events.DoVerifyLog(line);
    benchmark::DoNotOptimize(total);
  }
  if (count != kLogLines) State.SkipWithError("lines are missing");
  vdbbench::Ratio(State, ConversionNs());
}
BENCHMARK(BM_VerifyLogDispatch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
