// Cached updates of a dataset:
// - BM_CachedUpdates: on a table of 100,000 rows, BeginCachedUpdates, an
//   edit of every tenth row (10,000 edits: Edit, two field assignments,
//   Post, a move by ten rows) and ApplyCachedUpdates, against the same
//   edits posted to the table directly inside one transaction in the same
//   run (goal: a ratio within 2).
// VDB_BENCH_CACHED_ROWS sets another number of rows (a tenth of them are
// edited).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

Integer TableRows() {
  return vdbbench::SizeFromEnvironment("VDB_BENCH_CACHED_ROWS", 100000);
}
constexpr int kEditEvery = 10;

// The dataset layer with the engine on, and one table of TableRows rows:
// ID (the primary key), Name (40), Qty and Price, about 70 bytes a record.
struct BenchTable {
  BenchTable() : Layer(std::make_unique<dataset::TVDBDataSetLayer>()), Folder("vdb_cached_updates_bench") {
    dataset::GetEngineInstance()->SetActive(true);
    Database = std::make_unique<dataset::TVDBDatabase>(nullptr);
    Database->SetDatabaseName(u"Bench");
    Database->SetDirectory(platform::PathToHost(Folder.Path()));
    Database->Open();
    const vdbtest::TestIndex primary{.Name = "", .KeyFields = {1}, .Unique = true};
    vdbtest::CreateTestTable(*Database->Handle(), "Stock",
                             {{.Name = "ID", .DataType = core::dtInteger},
                              {.Name = "Name", .DataType = core::dtString, .Length = 40},
                              {.Name = "Qty", .DataType = core::dtInteger},
                              {.Name = "Price", .DataType = core::dtFloat}},
                             {}, &primary);
    std::unique_ptr<cursor::TVDBCursor> cursor(new cursor::TVDBCursor(Database->Handle()));
    cursor->SetTableName("Stock");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    for (Integer i = 1; i <= TableRows(); ++i) {
      char name[41] = {};
      std::snprintf(name, sizeof name, "Stock line %07d", i);
      const Integer qty = i % 100;
      const double price = (i * 7919 % 100000) / 100.0;
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), &i);
      cursor->PutField(2, record.data(), name);
      cursor->PutField(3, record.data(), &qty);
      cursor->PutField(4, record.data(), &price);
      cursor->AppendRecord(record.data());
    }
    cursor->CloseCursor(false);
  }

  std::unique_ptr<dataset::TVDBDataSetLayer> Layer;
  vdbbench::TBenchFolder Folder;
  std::unique_ptr<dataset::TVDBDatabase> Database;
};

BenchTable& Bench() {
  static BenchTable bench;
  return bench;
}

// The table open through a dataset.
std::unique_ptr<vdbtest::TestTableDataSet> OpenStock() {
  auto rows = std::make_unique<vdbtest::TestTableDataSet>();
  rows->SetDatabaseName(u"Bench");
  rows->TableName = "Stock";
  rows->Open();
  return rows;
}

// Edits every tenth row from the first, with values of round Round;
// result: the number of edits.
Integer EditEveryTenth(vdbtest::TestTableDataSet& Rows, Integer Round) {
  platform::TField* qty = Rows.FieldByName(u"Qty");
  platform::TField* price = Rows.FieldByName(u"Price");
  Integer edits = 0;
  for (Rows.First(); !Rows.Eof(); Rows.MoveBy(kEditEvery)) {
    Rows.Edit();
    qty->SetAsInteger(Round * 1000 + edits % 1000);
    price->SetAsFloat(Round + edits / 100.0);
    Rows.Post();
    ++edits;
  }
  return edits;
}

// Nanoseconds of the best of three runs of the edits posted to the table
// in one transaction.
double DirectEditsNs(Integer& Round) {
  double best = 1e18;
  for (int run = 0; run < 3; ++run) {
    auto rows = OpenStock();
    const auto start = Clock::now();
    Bench().Database->StartTransaction();
    EditEveryTenth(*rows, ++Round);
    Bench().Database->Commit(true);
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  return best;
}

void BM_CachedUpdates(benchmark::State& State) {
  Bench();
  Integer round = 0;
  Integer edits = 0;
  bool written = true;
  for (auto _ : State) {
    State.PauseTiming();
    auto rows = OpenStock();
    State.ResumeTiming();
    rows->BeginCachedUpdates();
    edits = EditEveryTenth(*rows, ++round);
    rows->ApplyCachedUpdates();
    State.PauseTiming();
    // The last edit reached the table.
    rows->Last();
    rows->MoveBy(-((TableRows() - 1) % kEditEvery));
    written = written && rows->FieldByName(u"Qty")->AsInteger() == round * 1000 + (edits - 1) % 1000;
    rows.reset();
    State.ResumeTiming();
  }
  if (!written || edits != (TableRows() + kEditEvery - 1) / kEditEvery)
    State.SkipWithError("edits are missing");
  vdbbench::Ratio(State, DirectEditsNs(round));
  State.counters["edits"] = edits;
}
BENCHMARK(BM_CachedUpdates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
