// The folder contents check of a check that only verifies: 100,000 jobs and
// 100,000 folder contents entries, one for each job, against a walk of both
// tables through the same table components (the check's for the entries,
// the run's lock table for the jobs) reading the same fields (the entries'
// folder and job, the jobs' id), taken in turn in the same run.
// The check pays on top for its lookups of each entry's folder and job and
// of each job's entry in the lists; a search of the table per job would
// show at once. Goal: a ratio within 1.5.
//
// The check runs as the check run runs it: the engine set up by the
// databases data module, the tables created from the Jobs definitions and
// encrypted, the lists of folders and jobs made by the checks before it,
// the Jobs table open as the run's lock table, and the check's own table
// component exclusive.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/demo/schema_table_defs.h"
#include "app/units/check_run.h"
#include "app/units/checks/folder_contents_check.h"
#include "app/units/checks/job_folders_check.h"
#include "app/units/checks/jobs_check.h"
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

namespace {

using namespace vdb;
using namespace vdb::app;
using Clock = std::chrono::steady_clock;
using core::Integer;
using platform::String;

constexpr char Password[] = "Rw4k9Tz";

// A step bar that shows nothing.
class TNoStepBar : public checks::TCheckStepBar {
 public:
  void BeginStepProgress(const String&, int) override {}
  void StepProgress() override {}
  void EndStepProgress() override {}
};

std::unique_ptr<dataset::TVDBTable> JobsTable(const char16_t* Name) {
  auto Table = std::make_unique<dataset::TVDBTable>(nullptr);
  Table->SetDatabaseName(JobsDatabaseName);
  Table->SetTableName(Name);
  return Table;
}

// A desktop in a fresh folder, the engine as the databases data module sets
// it, a Jobs database of Jobs jobs, each in SuperUser's root folder, and
// the context of a check run that only verifies, with the lists made.
struct TFolderContentsBench {
  vdbbench::TBenchFolder Folder{"vdb_bench_folder_contents"};
  int Jobs = vdbbench::SizeFromEnvironment("VDB_BENCH_FOLDER_CONTENTS_JOBS", 100000);
  std::unique_ptr<dataset::TVDBDataSetLayer> Layer;
  std::unique_ptr<TDatabasesDM> Databases;
  std::unique_ptr<dataset::TVDBTable> tbl2 = JobsTable(u"Folders"), tblJobs = JobsTable(u"Jobs"),
                                      tblLibSections = JobsTable(u"Folders");
  TRepairLog Log;
  int Level = 1;
  bool Stop = false;
  TNoStepBar Bar;
  checks::TJobCheckLists Lists;
  std::unique_ptr<checks::TCheckContext> Context;

  TFolderContentsBench() {
    setenv("HOME", (Folder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (Folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (Folder / "common").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    InitSettingsPaths();
    TDatabaseKeyFile().WritePasswords(platform::AnsiToHost(Password), platform::AnsiToHost(Password));
    Layer = std::make_unique<dataset::TVDBDataSetLayer>();
    dataset::GetEngineInstance()->SetActive(true);
    Databases = std::make_unique<TDatabasesDM>(nullptr);
    const std::string JobsFolder = Folder / "Jobs";
    std::filesystem::create_directories(JobsFolder);
    dataset::GetDefaultSession()->Open();
    dataset::GetDefaultSession()->AddPassword(platform::AnsiToHost(Password));
    Databases->dbJobs().SetDirectory(platform::PathToHost(JobsFolder));
    Databases->dbJobs().Open();
    for (const char* Name : {"Folders", "Jobs", "FolderContents"}) {
      dataset::TVDBTable Table(nullptr);
      Table.SetDatabaseName(JobsDatabaseName);
      Table.SetTableName(platform::AnsiToHost(Name));
      demo::CreateTableFromSchema(Table, *FindSchemaTable(dkJobs, Name), Password);
    }
    Fill();
    tbl2->SetExclusive(true);
    tblJobs->SetExclusive(true);
    tblJobs->Open();
    Context = std::make_unique<checks::TCheckContext>(checks::TCheckContext{
        Log, Level, false, Stop, *tbl2, *tblJobs, *tblLibSections, Bar, Lists});
    if (checks::TCheckJobFolders{}.Run(*Context) || checks::TCheckJobs{}.Run(*Context) || Log.Count() != 2)
      throw std::runtime_error("the checks before found errors");
    Log.ClearLog();
  }
  ~TFolderContentsBench() {
    Context.reset();
    tblJobs->Close();
    Databases->dbJobs().Close();
    Databases.reset();
    dataset::GetDefaultSession()->RemoveAllPasswords();
  }

  void Fill() {
    const auto Folders = JobsTable(u"Folders");
    Folders->SetExclusive(true);
    Folders->Open();
    Folders->Append();
    Folders->FieldByName(u"Name")->SetAsString(u"SuperUser");
    Folders->FieldByName(u"ParentID")->SetAsInteger(0);
    Folders->FieldByName(u"IsUserRootFolder")->SetAsBoolean(true);
    Folders->Post();
    const Integer Root = Folders->FieldByName(u"FolderID")->AsInteger();
    Folders->Close();
    const auto Table = JobsTable(u"Jobs");
    const auto Contents = JobsTable(u"FolderContents");
    Table->SetExclusive(true);
    Contents->SetExclusive(true);
    Table->Open();
    Contents->Open();
    for (int I = 1; I <= Jobs; ++I) {
      Table->Append();
      Table->FieldByName(u"Description")->SetAsString(u"Job " + platform::AnsiToHost(std::to_string(I)));
      Table->FieldByName(u"Level")->SetAsInteger(5);
      Table->FieldByName(u"HoursPerDay")->SetAsFloat(8);
      Table->Post();
      Contents->Append();
      Contents->FieldByName(u"FolderID")->SetAsInteger(Root);
      Contents->FieldByName(u"JobID")->SetAsInteger(Table->FieldByName(u"JobID")->AsInteger());
      Contents->Post();
    }
    Contents->Close();
    Table->Close();
  }
};

TFolderContentsBench& Bench() {
  static TFolderContentsBench B;
  return B;
}

// The baseline: the entries walked through tbl2 and the jobs through the
// lock table, the fields read.
std::int64_t WalkBothTables(dataset::TVDBTable& Table, dataset::TVDBTable& Jobs) {
  std::int64_t Sum = 0;
  Table.SetTableName(u"FolderContents");
  Table.Open();
  platform::TField& FolderID = *Table.FieldByName(u"FolderID");
  platform::TField& JobID = *Table.FieldByName(u"JobID");
  for (Table.First(); !Table.Eof(); Table.Next()) Sum += FolderID.AsInteger() + JobID.AsInteger();
  Table.Close();
  platform::TField& ID = *Jobs.FieldByName(u"JobID");
  for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) Sum += ID.AsInteger();
  return Sum;
}

// The two alternate, so that the load of the machine weighs on both alike;
// the baseline is timed while the benchmark's clock is paused.
void BM_CheckFolderContents(benchmark::State& State) {
  TFolderContentsBench& B = Bench();
  std::chrono::duration<double, std::nano> Baseline{0};
  for (auto _ : State) {
    if (checks::TCheckFolderContents{}.Run(*B.Context) || B.Log.Count() != 1) {
      State.SkipWithError("the check found errors");
      return;
    }
    State.PauseTiming();
    B.Log.ClearLog();
    const auto Start = Clock::now();
    benchmark::DoNotOptimize(WalkBothTables(*B.tbl2, *B.tblJobs));
    Baseline += Clock::now() - Start;
    State.ResumeTiming();
  }
  vdbbench::Ratio(State, Baseline.count() / static_cast<double>(State.iterations()));
}
BENCHMARK(BM_CheckFolderContents)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
