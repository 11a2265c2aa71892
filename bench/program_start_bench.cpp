// The start of the check-and-repair tool, under an X server (DISPLAY set),
// on the small demo set: from the jobs and library data modules through the
// settings and folders, the databases connected and their test tables
// opened and closed, to the check window created and exposed (the
// shut-down that follows is not timed); against the same run's baseline:
// connecting both databases and opening and closing the two test tables
// through the dataset layer alone (open_alone_ns), plus an empty window of
// the check window's size shown until exposed (empty_window_ns), the share
// of a start that is Qt's and the X server's own for a first window. Goal:
// within 1.5x. The application object exists already (it is made once per
// process); every figure is wall-clock time, since the window's showing is
// the X server's work too. The start's steps, each a mean per start:
// settings_ns (the data modules, the settings and the database folders),
// open_ns (the databases opened), construct_ns (the window built),
// show_ns (its show call) and expose_ns (the wait until it is exposed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSize>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/demo/demo_environment.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "app/units/job_dm.h"
#include "app/units/lib_dm.h"
#include "app/units/program_startup.h"
#include "app/units/qt/admin_check_n_repair_form.h"
#include "bench/support/bench_ratio.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/ui/qt/qt_application.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb;
using Clock = std::chrono::steady_clock;

platform::ui::TApplication* Application() {
  static int Argc = 1;
  static char Name[] = "program_start_bench";
  static char* Argv[] = {Name, nullptr};
  static platform::ui::TApplication* App = nullptr;
  if (!App && std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    App = new platform::ui::TApplication(Argc, Argv, u"Vantyx Database Check and Repair");
  }
  return App;
}

double Seconds(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

void BM_StartToWindowOverOpeningTheDatabases(benchmark::State& State) {
  if (!Application()) return State.SkipWithError("no X display");
  static std::unique_ptr<dataset::TVDBDataSetLayer> Layer = std::make_unique<dataset::TVDBDataSetLayer>();
  dataset::GetEngineInstance()->SetActive(true);
  vdbtest::TempDir Desktop("vdb_start_bench");
  for (const char* Folder : {"home", "data", "config", "common"})
    std::filesystem::create_directories(Desktop / Folder);
  setenv("HOME", (Desktop / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (Desktop / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Desktop / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (Desktop / "common").c_str(), 1);
  std::ostringstream Out, Err;
  app::InitSettingsPaths();
  if (app::demo::SetUpDemoEnvironment(app::demo::TDemoOptions(), Out, Err) != 0)
    return State.SkipWithError("no demo environment");

  double AloneSeconds = 0;
  double EmptySeconds = 0;
  // The start's steps: the data modules and settings, opening the
  // databases, constructing the window, showing it, and the wait until it
  // is exposed.
  double StepSeconds[5] = {};
  bool Shown = true;
  for (auto _ : State) {
    {
      app::TJobDM JobDM(nullptr);
      app::TLibDM LibDM(nullptr);
      const Clock::time_point Start = Clock::now();
      app::InitSettingsPaths();
      app::ResolveDatabaseFolders();
      app::TDatabasesDM DM(nullptr);
      DM.Open(false, false);
      DM.tblJobTest().Close();
      DM.tblLibTest().Close();
      DM.Close();
      AloneSeconds += Seconds(Start);
    }
    dataset::GetDefaultSession()->RemoveAllPasswords();

    const Clock::time_point Start = Clock::now();
    double ToWindow = 0;
    QSize FormSize;
    {
      app::TJobDM JobDM(nullptr);
      app::TLibDM LibDM(nullptr);
      app::InitSettingsPaths();
      app::ResolveDatabaseFolders();
      Clock::time_point Step = Clock::now();
      StepSeconds[0] += std::chrono::duration<double>(Step - Start).count();
      const auto NextStep = [&](int Index) {
        const Clock::time_point Now = Clock::now();
        StepSeconds[Index] += std::chrono::duration<double>(Now - Step).count();
        Step = Now;
      };
      app::OpenDatabasesAtStartup();
      NextStep(1);
      {
        app::TfmAdminCheckNRepair Form;
        NextStep(2);
        Form.show();
        NextStep(3);
        const Clock::time_point Limit = Clock::now() + std::chrono::seconds(10);
        while (!(Form.windowHandle() && Form.windowHandle()->isExposed()) && Clock::now() < Limit)
          QApplication::processEvents(QEventLoop::AllEvents, 5);
        NextStep(4);
        ToWindow = Seconds(Start);
        Shown = Shown && Form.windowHandle() && Form.windowHandle()->isExposed();
        FormSize = Form.size();
        Form.close();
      }
      app::CloseDatabasesAtShutdown();
    }
    State.SetIterationTime(ToWindow);
    dataset::GetDefaultSession()->RemoveAllPasswords();

    const Clock::time_point EmptyStart = Clock::now();
    {
      QWidget Empty;
      Empty.resize(FormSize);
      Empty.show();
      const Clock::time_point Limit = Clock::now() + std::chrono::seconds(10);
      while (!(Empty.windowHandle() && Empty.windowHandle()->isExposed()) && Clock::now() < Limit)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
      EmptySeconds += Seconds(EmptyStart);
      Empty.close();
    }
  }
  if (!Shown) State.SkipWithError("the window was not shown");
  const double Iterations = static_cast<double>(State.iterations());
  vdbbench::Ratio(State, (AloneSeconds + EmptySeconds) * 1e9 / Iterations);
  State.counters["open_alone_ns"] = AloneSeconds * 1e9 / Iterations;
  State.counters["empty_window_ns"] = EmptySeconds * 1e9 / Iterations;
  const char* const StepNames[] = {"settings_ns", "open_ns", "construct_ns", "show_ns", "expose_ns"};
  for (int i = 0; i < 5; ++i) State.counters[StepNames[i]] = StepSeconds[i] * 1e9 / Iterations;
}
BENCHMARK(BM_StartToWindowOverOpeningTheDatabases)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
