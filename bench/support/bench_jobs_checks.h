// What the benchmarks of the Jobs logical checks share: a desktop in a fresh
// folder, the engine as the databases data module sets it up, a Jobs
// database whose tables are created from the Jobs definitions and
// encrypted, filled by the benchmark, and the context of a check run that
// only verifies over it, with the Jobs table open as the run's lock table
// and the check's own table component exclusive.
#pragma once

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/schema_table_defs.h"
#include "app/units/check_run.h"
#include "app/units/database_keys.h"
#include "app/units/database_schema.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "app/units/repair_log.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/host_string.h"

namespace vdbbench {

inline constexpr char JobsChecksPassword[] = "Rw4k9Tz";

// A step bar that shows nothing.
class TNoStepBar : public vdb::app::checks::TCheckStepBar {
 public:
  void BeginStepProgress(const vdb::platform::String&, int) override {}
  void StepProgress() override {}
  void EndStepProgress() override {}
};

// A closed table component on table Name of the Jobs database.
inline std::unique_ptr<vdb::dataset::TVDBTable> JobsTable(const vdb::platform::String& Name) {
  auto Table = std::make_unique<vdb::dataset::TVDBTable>(nullptr);
  Table->SetDatabaseName(vdb::app::JobsDatabaseName);
  Table->SetTableName(Name);
  return Table;
}

struct TJobsChecksBench {
  TBenchFolder Folder;
  std::unique_ptr<vdb::dataset::TVDBDataSetLayer> Layer;
  std::unique_ptr<vdb::app::TDatabasesDM> Databases;
  std::unique_ptr<vdb::dataset::TVDBTable> tbl2, tblJobs, tblLibSections;
  vdb::app::TRepairLog Log;
  int Level = 1;
  bool Stop = false;
  TNoStepBar Bar;
  vdb::app::checks::TJobCheckLists Lists;
  std::unique_ptr<vdb::app::checks::TCheckContext> Context;

  // The tables Tables created, then filled by Fill; tbl2 names the first
  // of them.
  TJobsChecksBench(const char* FolderName, const std::vector<const char*>& Tables,
                   const std::function<void()>& Fill)
      : Folder(FolderName) {
    setenv("HOME", (Folder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (Folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (Folder / "common").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    vdb::app::InitSettingsPaths();
    const vdb::platform::String Password = vdb::platform::AnsiToHost(JobsChecksPassword);
    vdb::app::TDatabaseKeyFile().WritePasswords(Password, Password);
    Layer = std::make_unique<vdb::dataset::TVDBDataSetLayer>();
    vdb::dataset::GetEngineInstance()->SetActive(true);
    Databases = std::make_unique<vdb::app::TDatabasesDM>(nullptr);
    const std::string JobsFolder = Folder / "Jobs";
    std::filesystem::create_directories(JobsFolder);
    vdb::dataset::GetDefaultSession()->Open();
    vdb::dataset::GetDefaultSession()->AddPassword(Password);
    Databases->dbJobs().SetDirectory(vdb::platform::PathToHost(JobsFolder));
    Databases->dbJobs().Open();
    for (const char* Name : Tables) {
      vdb::dataset::TVDBTable Table(nullptr);
      Table.SetDatabaseName(vdb::app::JobsDatabaseName);
      Table.SetTableName(vdb::platform::AnsiToHost(Name));
      vdb::app::demo::CreateTableFromSchema(Table, *vdb::app::FindSchemaTable(vdb::app::dkJobs, Name),
                                            JobsChecksPassword);
    }
    Fill();
    const vdb::platform::String First = vdb::platform::AnsiToHost(Tables.front());
    tbl2 = JobsTable(First);
    tblLibSections = JobsTable(First);
    tblJobs = JobsTable(u"Jobs");
    tbl2->SetExclusive(true);
    tblJobs->SetExclusive(true);
    tblJobs->Open();
    Context = std::make_unique<vdb::app::checks::TCheckContext>(vdb::app::checks::TCheckContext{
        Log, Level, false, Stop, *tbl2, *tblJobs, *tblLibSections, Bar, Lists});
  }
  ~TJobsChecksBench() {
    Context.reset();
    tblJobs->Close();
    Databases->dbJobs().Close();
    Databases.reset();
    vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  }
  TJobsChecksBench(const TJobsChecksBench&) = delete;
  TJobsChecksBench& operator=(const TJobsChecksBench&) = delete;
};

// A check and its baseline alternate, so that the load of the machine
// weighs on both alike; the baseline is timed while the benchmark's clock
// is paused. Lines: the count of log lines of a check that finds nothing.
inline void RunCheckAgainstBaseline(benchmark::State& State, TJobsChecksBench& Bench,
                                    const vdb::app::checks::TLogicalCheck& Check, int Lines,
                                    const std::function<std::int64_t()>& Baseline) {
  std::chrono::duration<double, std::nano> Taken{0};
  for (auto _ : State) {
    if (Check.Run(*Bench.Context) || Bench.Log.Count() != Lines) {
      State.SkipWithError("the check found errors");
      return;
    }
    State.PauseTiming();
    Bench.Log.ClearLog();
    const auto Start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Baseline());
    Taken += std::chrono::steady_clock::now() - Start;
    State.ResumeTiming();
  }
  Ratio(State, Taken.count() / static_cast<double>(State.iterations()));
}

}  // namespace vdbbench
