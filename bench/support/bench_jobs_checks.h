// What the benchmarks of the logical checks share: a desktop in a fresh
// folder, the engine as the databases data module sets it up, jobs with
// their items and resources appended to a Jobs database, and for the Jobs
// checks one by one a Jobs database whose tables are created from the Jobs
// definitions and encrypted, filled by the benchmark, and the context of a
// check run that only verifies over it, with the Jobs table open as the
// run's lock table and the check's own table component exclusive.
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
#include "app/units/checks/logical_check.h"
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

// A fresh folder holding the settings folders of the process, the key file
// with JobsChecksPassword for both databases, the engine as the databases
// data module sets it up, and the default session open with the password.
struct TChecksEnvironment {
  TBenchFolder Folder;
  std::unique_ptr<vdb::dataset::TVDBDataSetLayer> Layer;
  std::unique_ptr<vdb::app::TDatabasesDM> Databases;

  explicit TChecksEnvironment(const char* FolderName) : Folder(FolderName) {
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
    vdb::dataset::GetDefaultSession()->Open();
    vdb::dataset::GetDefaultSession()->AddPassword(Password);
  }
  ~TChecksEnvironment() {
    Databases->dbJobs().Close();
    Databases->dbLibrary().Close();
    Databases.reset();
    vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  }
  TChecksEnvironment(const TChecksEnvironment&) = delete;
  TChecksEnvironment& operator=(const TChecksEnvironment&) = delete;
};

// Appends Jobs jobs at level 5 with labour rate LabourRate, each in folder
// Folder (0: no folder contents entry), with ItemsPerJob items in display
// order ItemsPerJob to 1 and ResourcesPerItem resources per item in each of
// the four resource tables in display order ResourcesPerItem to 1, so that
// neither index follows the primary order. The resources are entered by
// hand (LibResID 0) at the job's labour rate. Without items, only "Jobs"
// and "FolderContents" need exist.
inline void AppendBenchJobs(int Jobs, int ItemsPerJob, int ResourcesPerItem, vdb::core::Integer Folder,
                            double LabourRate) {
  using vdb::core::Integer;
  static const char16_t* const ResourceTables[] = {u"Material", u"Labour", u"Plant", u"SubCon"};
  const auto Table = JobsTable(u"Jobs");
  const auto Items = JobsTable(u"Items");
  const auto Contents = JobsTable(u"FolderContents");
  Table->SetExclusive(true);
  Items->SetExclusive(true);
  Table->Open();
  if (ItemsPerJob > 0) Items->Open();
  if (Folder != 0) {
    Contents->SetExclusive(true);
    Contents->Open();
  }
  std::vector<std::unique_ptr<vdb::dataset::TVDBTable>> Resources;
  for (const char16_t* Name : ResourceTables) {
    if (ItemsPerJob == 0) break;
    Resources.push_back(JobsTable(Name));
    Resources.back()->SetExclusive(true);
    Resources.back()->Open();
  }
  for (int J = 1; J <= Jobs; ++J) {
    Table->Append();
    Table->FieldByName(u"Description")->SetAsString(u"Job " + vdb::platform::AnsiToHost(std::to_string(J)));
    Table->FieldByName(u"Level")->SetAsInteger(5);
    Table->FieldByName(u"HoursPerDay")->SetAsFloat(8);
    Table->FieldByName(u"LabourRate")->SetAsFloat(LabourRate);
    Table->Post();
    const Integer JobID = Table->FieldByName(u"JobID")->AsInteger();
    if (Folder != 0) {
      Contents->Append();
      Contents->FieldByName(u"FolderID")->SetAsInteger(Folder);
      Contents->FieldByName(u"JobID")->SetAsInteger(JobID);
      Contents->Post();
    }
    Integer ResID = 0;  // per job and table
    for (int I = 1; I <= ItemsPerJob; ++I) {
      Items->Append();
      Items->FieldByName(u"JobID")->SetAsInteger(JobID);
      Items->FieldByName(u"ItemID")->SetAsInteger(I);
      Items->FieldByName(u"DisplayOrder")->SetAsInteger(ItemsPerJob + 1 - I);
      Items->Post();
      for (auto& R : Resources)
        for (int N = 1; N <= ResourcesPerItem; ++N) {
          R->Append();
          R->FieldByName(u"JobID")->SetAsInteger(JobID);
          R->FieldByName(u"ItemID")->SetAsInteger(I);
          R->FieldByName(u"ResID")->SetAsInteger(ResID + N);
          R->FieldByName(u"DisplayOrder")->SetAsInteger(ResourcesPerItem + 1 - N);
          R->FieldByName(u"Description")->SetAsString(u"Resource");
          R->FieldByName(u"Rate")->SetAsFloat(LabourRate);
          R->FieldByName(u"LibResID")->SetAsInteger(0);
          R->Post();
        }
      ResID += ResourcesPerItem;
    }
  }
  for (auto& R : Resources) R->Close();
  if (Folder != 0) Contents->Close();
  if (ItemsPerJob > 0) Items->Close();
  Table->Close();
}

struct TJobsChecksBench {
  TChecksEnvironment Environment;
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
      : Environment(FolderName) {
    const std::string JobsFolder = Environment.Folder / "Jobs";
    std::filesystem::create_directories(JobsFolder);
    Environment.Databases->dbJobs().SetDirectory(vdb::platform::PathToHost(JobsFolder));
    Environment.Databases->dbJobs().Open();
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
