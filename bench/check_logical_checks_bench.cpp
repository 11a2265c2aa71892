// The logical checks of a "Check Only" run of both databases against the
// physical check of a "Check and Optimize" run of the same set, both
// through the check run (its log, its locks and its progress bars), taken
// in turn in each iteration. Goal: a ratio within 2.
//
// The set: the demo's small Jobs and Library databases with, appended,
// 2,000 jobs of 20 items with 2 resources per item in each resource table
// (VDB_BENCH_LOGICAL_CHECKS_JOBS sets another count of jobs), and 20,000
// library resources and 5,000 library items of 3 item resources each
// (VDB_BENCH_LOGICAL_CHECKS_ITEMS another count of items, with four
// resources per item). The time of each phase is read off the overall
// progress bar, which the run sets to 1 as a database's check starts,
// advances before each logical step and after the last, and hides at the
// end: jobs_physical_ms and library_physical_ms (the baseline, "Check and
// Optimize"), jobs_logical_ms and library_logical_ms (the benchmark's time,
// "Check Only"). Each logical check's time runs from its heading in the
// log to the next heading of its level, or to the end of its database:
// counters named by the database and the heading ("jobs: Checking ...").
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/demo/demo_database.h"
#include "app/units/check_run.h"
#include "app/units/global_settings.h"
#include "app/units/path_utils.h"
#include "bench/support/bench_check_view.h"
#include "bench/support/bench_jobs_checks.h"
#include "bench/support/bench_library_checks.h"

namespace {

using namespace vdb;
using namespace vdb::app;
using Clock = std::chrono::steady_clock;

// The demo's root folder of SuperUser, and its first section, category
// and supplier of each kind.
constexpr core::Integer SuperUserFolder = 1;
constexpr core::Integer MainSection = 1;
constexpr core::Integer FirstCategory = 1;

// The moments the run moved the overall bar: per database, its start, then
// each advance; Ended when the bar was hidden.
class TTimedBar : public vdbbench::TBenchProgressBar {
 public:
  std::vector<std::vector<Clock::time_point>> Databases;

  void SetPosition(int Value) override {
    if (Value == 1) Databases.emplace_back();
    if (!Databases.empty()) Databases.back().push_back(Clock::now());
    TBenchProgressBar::SetPosition(Value);
  }
};

// Both databases, with the timed overall bar.
struct TView : vdbbench::TBenchCheckView {
  TTimedBar Bar;
  TView() {
    Check = wcJobsAndLibrary;
    Overall = &Bar;
  }
};

// The moments of the headings the checks of a database write at its first
// level, with their texts.
class TTimedHeadings : public TRepairLogView {
 public:
  explicit TTimedHeadings(const TRepairLog& Log) : FLog(Log) {}
  std::vector<std::pair<Clock::time_point, platform::String>> Headings;

  void LogLineAdded(int Index) override {
    const TRepairLogEntry& Entry = FLog.Entry(Index);
    if (Entry.Kind() == lkHeading && Entry.Level() == 1) Headings.emplace_back(Clock::now(), Entry.Text);
  }
  void LogCleared() override { Headings.clear(); }

 private:
  const TRepairLog& FLog;
};

// The demo's small databases in their places in the settings folders, the
// bench rows appended, the database folders resolved.
struct TLogicalChecksBench {
  vdbbench::TChecksEnvironment Environment{"vdb_bench_logical_checks"};

  TLogicalChecksBench() {
    const int Jobs = vdbbench::SizeFromEnvironment("VDB_BENCH_LOGICAL_CHECKS_JOBS", 2000);
    const int Items = vdbbench::SizeFromEnvironment("VDB_BENCH_LOGICAL_CHECKS_ITEMS", 5000);
    const std::string Data = platform::HostToPath(GetUserDataFolder());
    for (const auto& [Kind, Name] : {std::pair{dkJobs, "Jobs"}, std::pair{dkLibrary, "Library"}}) {
      std::filesystem::create_directories(Data + Name);
      demo::BuildDemoDatabase(Data + Name + "/", Kind, demo::dsSmall, vdbbench::JobsChecksPassword);
    }
    std::filesystem::create_directories(platform::HostToPath(GetUserSettingsFolder()));
    ResolveDatabaseFolders();
    TDatabasesDM& Databases = *Environment.Databases;
    Databases.dbJobs().SetDirectory(GetJobsDatabaseFolder());
    Databases.dbLibrary().SetDirectory(GetLibraryDatabaseFolder());
    Databases.dbJobs().Open();
    Databases.dbLibrary().Open();
    vdbbench::AppendBenchJobs(Jobs, 20, 2, SuperUserFolder, 30);
    vdbbench::AppendBenchLibrary(Items * 4, Items, 3, MainSection, FirstCategory);
  }
};

TLogicalChecksBench& Bench() {
  static TLogicalChecksBench B;
  return B;
}

// A whole run with that choice; false when it logged a finding or an
// exception, or when a database did not reach its logical checks.
bool RunCheck(TView& View, TCheckRun& Run, TWhatToDo Do) {
  View.Do = Do;
  View.Bar.Databases.clear();
  Run.StartCheck();
  for (const TRepairLogEntry& Entry : Run.Log().Lines())
    if (Entry.Kind() == lkFinding || Entry.Kind() == lkException) return false;
  if (View.Bar.Databases.size() != 2) return false;
  for (const auto& Moments : View.Bar.Databases)
    if (Moments.size() < 3) return false;
  return true;
}

double Ms(Clock::time_point From, Clock::time_point To) {
  return std::chrono::duration<double, std::milli>(To - From).count();
}

void BM_LogicalChecksOverPhysicalCheck(benchmark::State& State) {
  try {
    Bench();
  } catch (const std::exception& Error) {
    return State.SkipWithError(Error.what());
  }
  TView View;
  TCheckRun Run(View);
  TTimedHeadings Headings(Run.Log());
  Run.Log().SetView(&Headings);
  const char* const Names[] = {"jobs", "library"};
  std::map<std::string, double> Counters;
  double PhysicalNs = 0;
  for (auto _ : State) {
    // The moments: the start, then the advance before each step and after
    // the last; the physical check lies between the first two.
    if (!RunCheck(View, Run, wdCheckNOptimize)) return State.SkipWithError("Check and Optimize found errors");
    for (std::size_t D = 0; D < 2; ++D) {
      const auto& Moments = View.Bar.Databases[D];
      Counters[std::string(Names[D]) + "_physical_ms"] += Ms(Moments[0], Moments[1]);
      PhysicalNs += Ms(Moments[0], Moments[1]) * 1e6;
    }
    if (!RunCheck(View, Run, wdCheckOnly)) return State.SkipWithError("Check Only found errors");
    double LogicalMs = 0;
    for (std::size_t D = 0; D < 2; ++D) {
      const auto& Moments = View.Bar.Databases[D];
      Counters[std::string(Names[D]) + "_logical_ms"] += Ms(Moments[1], Moments.back());
      LogicalMs += Ms(Moments[1], Moments.back());
      const auto& H = Headings.Headings;
      for (std::size_t I = 0; I < H.size(); ++I) {
        if (H[I].first < Moments[1] || H[I].first > Moments.back()) continue;
        const Clock::time_point End =
            I + 1 < H.size() && H[I + 1].first < Moments.back() ? H[I + 1].first : Moments.back();
        Counters[std::string(Names[D]) + ": " + platform::HostToAnsi(H[I].second)] += Ms(H[I].first, End);
      }
    }
    State.SetIterationTime(LogicalMs * 1e-3);
  }
  Run.Log().SetView(nullptr);
  const double Iterations = static_cast<double>(State.iterations());
  for (const auto& [Name, Total] : Counters) State.counters[Name] = Total / Iterations;
  vdbbench::Ratio(State, PhysicalNs / Iterations);
}
BENCHMARK(BM_LogicalChecksOverPhysicalCheck)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
