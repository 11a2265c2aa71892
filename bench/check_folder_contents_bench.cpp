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

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/units/checks/folder_contents_check.h"
#include "app/units/checks/job_folders_check.h"
#include "app/units/checks/jobs_check.h"
#include "bench/support/bench_jobs_checks.h"

namespace {

using namespace vdb;
using namespace vdb::app;
using vdbbench::JobsTable;
using Integer = core::Integer;

// A Jobs database of Jobs jobs, each in SuperUser's root folder, with the
// lists made.
struct TFolderContentsBench {
  int Jobs = vdbbench::SizeFromEnvironment("VDB_BENCH_FOLDER_CONTENTS_JOBS", 100000);
  vdbbench::TJobsChecksBench Run{"vdb_bench_folder_contents", {"Folders", "Jobs", "FolderContents"}, [this] { Fill(); }};

  TFolderContentsBench() {
    if (checks::TCheckJobFolders{}.Run(*Run.Context) || checks::TCheckJobs{}.Run(*Run.Context) || Run.Log.Count() != 2)
      throw std::runtime_error("the checks before found errors");
    Run.Log.ClearLog();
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
    vdbbench::AppendBenchJobs(Jobs, 0, 0, Root, 30);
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

void BM_CheckFolderContents(benchmark::State& State) {
  TFolderContentsBench& B = Bench();
  vdbbench::RunCheckAgainstBaseline(State, B.Run, checks::TCheckFolderContents{}, 1,
                                    [&B] { return WalkBothTables(*B.Run.tbl2, *B.Run.tblJobs); });
}
BENCHMARK(BM_CheckFolderContents)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
