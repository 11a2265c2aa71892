// The repair log's speed goals, under an X server (DISPLAY set): 100,000
// log lines added with the grid shown against the same lines with no grid
// (goal: within 3x, so no reset or full repaint per line; with the message
// loop let through every 100 or 1,000 lines the grid is drawn that often
// too), and saving
// 100,000 lines against writing the same bytes in one call (goal: within
// 2x). Each benchmark times both sides in the same run and reports the
// ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>

#include "app/units/qt/repair_log_grid.h"
#include "app/units/repair_log.h"
#include "bench/support/bench_qt_application.h"
#include "platform/os_file.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app;
using Clock = std::chrono::steady_clock;

constexpr int Lines = 100000;

QApplication* Application() { return vdbbench::QtApplication("repair_log_bench"); }

// The lines of a check; with PumpEvery above 0 the messages are let
// through after every PumpEvery lines, as a check's progress steps do.
void AddLines(TRepairLog& Log, int PumpEvery) {
  for (int I = 0; I < Lines; ++I) {
    Log.AddLogLine(1 + I % 3, I % 7, u"Verifying table <ItemResources> of the Jobs database");
    if (PumpEvery > 0 && I % PumpEvery == PumpEvery - 1) QApplication::processEvents();
  }
}

double Seconds(Clock::duration Time) { return std::chrono::duration<double>(Time).count(); }

void BM_AddLogLineGridOverNoGrid(benchmark::State& State) {
  if (!Application()) return State.SkipWithError("no X display");
  double Grid = 0, NoGrid = 0;
  for (auto _ : State) {
    {
      TRepairLog Log;
      const auto Start = Clock::now();
      AddLines(Log, static_cast<int>(State.range(0)));
      NoGrid += Seconds(Clock::now() - Start);
    }
    TRepairLog Log;
    QWidget Window;
    Window.resize(800, 400);
    auto* View = new TRepairLogGrid(Log, &Window);
    View->setGeometry(0, 0, 800, 400);
    Window.show();
    QApplication::processEvents();
    const auto Start = Clock::now();
    AddLines(Log, static_cast<int>(State.range(0)));
    QApplication::processEvents();  // the last lines drawn
    Grid += Seconds(Clock::now() - Start);
  }
  State.counters["grid_ms"] = Grid * 1000 / State.iterations();
  State.counters["nogrid_ms"] = NoGrid * 1000 / State.iterations();
  State.counters["ratio"] = Grid / NoGrid;
}
// Argument: the lines between two passes of the message loop (0: none
// until the end).
BENCHMARK(BM_AddLogLineGridOverNoGrid)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveLogOverOneWrite(benchmark::State& State) {
  vdbtest::TempDir Dir;
  TRepairLog Log;
  AddLines(Log, 0);
  std::string Bytes;
  unsigned Number = 0;
  for (const TRepairLogEntry& Entry : Log.Lines()) Bytes += LogFileLine(++Number, Entry) + "\r\n";
  double Save = 0, Write = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    if (!Log.SaveLogToFile(vdb::platform::PathToHost(Dir / "saved.log"), false)) return State.SkipWithError("save");
    Save += Seconds(Clock::now() - Start);
    Start = Clock::now();
    vdb::platform::TOSFile File;
    if (!File.Open(Dir / "written.log", vdb::platform::TOSFile::omCreate) ||
        File.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size())) != static_cast<std::int64_t>(Bytes.size()) ||
        !File.Close())
      return State.SkipWithError("write");
    Write += Seconds(Clock::now() - Start);
  }
  State.counters["save_ms"] = Save * 1000 / State.iterations();
  State.counters["write_ms"] = Write * 1000 / State.iterations();
  State.counters["ratio"] = Save / Write;
}
BENCHMARK(BM_SaveLogOverOneWrite)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
