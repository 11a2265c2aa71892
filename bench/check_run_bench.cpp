// The check run's speed goal, under an X server (DISPLAY set): "Check Only"
// of a database of one table with three secondary indexes through the run
// (its log, its step bar, and the Qt message loop let through at every
// progress step) against the table component's VerifyTable alone, same
// table, same run. Goal: within 1.1x. Both sides are measured in CPU time
// of the thread; "ratio" compares the mean runs.
//
// 200,000 records by default; VDB_BENCH_CHECK_RUN_RECORDS sets another
// count (the goal is stated for 1,000,000).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "app/units/check_run.h"
#include "bench/support/bench_qt_application.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_table.h"
#include "platform/ui/qt/qt_services.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb;
using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

Integer RecordCount() {
  return vdbbench::SizeFromEnvironment("VDB_BENCH_CHECK_RUN_RECORDS", 200000);
}

QApplication* Application() { return vdbbench::QtApplication("check_run_bench"); }

void StartDataSetLayer() {
  static std::unique_ptr<dataset::TVDBDataSetLayer> layer = [] {
    auto made = std::make_unique<dataset::TVDBDataSetLayer>();
    dataset::GetEngineInstance()->SetActive(true);
    return made;
  }();
}

// 25 header bytes and four fields: 104 bytes a record.
void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = static_cast<Integer>((Int64{Number} * 2654435761LL) % 1000003);
  const std::string name = "Item " + std::to_string((Int64{Number} * 40503) % 999983);
  const std::string note = "n" + std::to_string(Number % 1000);
  Cursor.PutField(1, Buffer, &qty);
  Cursor.PutField(2, Buffer, name.c_str());
  Cursor.PutField(3, Buffer, &Number);
  Cursor.PutField(4, Buffer, note.c_str());
  TVDBCursor::PutRecordHash(Cursor.CalcRecordHash(Buffer), Buffer);
}

class TBar : public app::TBusyProgressBar {
 public:
  int Position() const override { return FPos; }
  void SetPosition(int Value) override { FPos = Value; }
  void SetMax(int) override {}
  bool Visible() const override { return FVisible; }
  void SetVisible(bool Value) override { FVisible = Value; }
  void Repaint() override {}

 private:
  int FPos = 0;
  bool FVisible = false;
};

class TView : public app::TCheckView {
 public:
  app::TWhatToCheck WhatToCheck() const override { return app::wcJobsOnly; }
  app::TWhatToDo WhatToDo() const override { return app::wdCheckOnly; }
  bool ReconstructIndexes() const override { return false; }
  void SetReconstructIndexes(bool) override {}
  void SetOptionsEnabled(bool) override {}
  void SetRepairOptionsEnabled(bool) override {}
  void SetSaveLogEnabled(bool) override {}
  void SetExportLogsEnabled(bool) override {}
  void SetCloseEnabled(bool) override {}
  void SetStartStopButton(const platform::String&, app::TFaceColor, int) override {}
  void SetStatusText(const platform::String&) override {}
  app::TBusyProgressBar& OverallProgressBar() override { return FOverall; }
  app::TBusyProgressBar& StepProgressBar() override { return FStep; }
  void SetStepCaption(const platform::String&) override {}
  void SetStepVisible(bool) override {}
  void FocusLog() override {}

 private:
  TBar FOverall, FStep;
};

double ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void BM_CheckOnlyRunOverVerifyTable(benchmark::State& State) {
  if (!Application()) return State.SkipWithError("no X display");
  StartDataSetLayer();
  const Integer Records = RecordCount();
  IndexedTestTable Table{{{"Qty", dtInteger},
                          {"Name", dtString, sdtNone, 40},
                          {"Code", dtInteger},
                          {"Note", dtString, sdtNone, 24}},
                         {{"ByQty", {1}}, {"ByName", {2}}, {"ByCode", {3}, true}},
                         Records,
                         Fill};
  Table.Cursor().CloseCursor(false);

  auto Database = std::make_unique<dataset::TVDBDatabase>(nullptr);
  Database->SetDatabaseName(app::JobsDatabaseName);
  Database->SetDirectory(platform::PathToHost(Table.Folder()));
  platform::ui::TQtMessagePump Pump;
  platform::ui::TUIServices Services;
  Services.Pump = &Pump;
  platform::ui::TScopedUIServices Scope(Services);
  TView View;
  app::TCheckRun Run(View);
  Run.tbl2().SetDatabaseName(app::JobsDatabaseName);
  const std::vector<app::TTableInfoRec> List = {{"Indexed", ""}};

  dataset::TVDBTable Alone(nullptr);
  Alone.SetDatabaseName(app::JobsDatabaseName);
  Alone.SetTableName(u"Indexed");
  Alone.SetExclusive(true);

  bool Sound = true;
  double AloneNs = 0;
  for (auto _ : State) {
    double Start = ThreadCpuNs();
    Sound = Alone.VerifyTable() && Sound;
    AloneNs += ThreadCpuNs() - Start;
    Run.Log().ClearLog();
    Start = ThreadCpuNs();
    Sound =
        Run.PerformPhysicalDBCheck(app::dkJobs, platform::PathToHost(Table.Folder() + "/"), List) && Sound;
    State.SetIterationTime((ThreadCpuNs() - Start) * 1e-9);
  }
  if (!Sound) State.SkipWithError("the table did not check sound");
  vdbbench::Ratio(State, AloneNs / static_cast<double>(State.iterations()));
  State.SetItemsProcessed(State.iterations() * Records);
}
BENCHMARK(BM_CheckOnlyRunOverVerifyTable)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
