// The record checks of a check that only verifies, over 2,000 jobs of 20
// items each and 2 resources per item in each of the four resource tables:
// - the resource ordering, against one walk of the four tables in the
//   order of their display order index reading the same fields (job, item,
//   resource and display order); it pays on top for the grouping of each
//   table's records in memory, its reads of each job's items and the range
//   of each item out of sequence (none here). Goal: a ratio within 3.
// - the orphan resources check, against that walk plus one Locate of each
//   record's item in "Items". Goal: a ratio within 1.3.
// Each baseline is taken in turn with its check, in the same run.
//
// The checks run as the check run runs them: the engine set up by the
// databases data module, the tables created from the Jobs definitions and
// encrypted, the job list made by the jobs check, the Jobs table open as
// the run's lock table, and the check's own table component exclusive.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/units/checks/jobs_check.h"
#include "app/units/checks/orphan_resources_check.h"
#include "app/units/checks/resource_ordering_check.h"
#include "bench/support/bench_jobs_checks.h"

namespace {

using namespace vdb;
using namespace vdb::app;
using vdbbench::JobsTable;
using Integer = core::Integer;

constexpr int ItemsPerJob = 20;
constexpr int ResourcesPerItem = 2;

// A Jobs database of Jobs jobs with their items and resources, with the job
// list made.
struct TRecordChecksBench {
  int Jobs = vdbbench::SizeFromEnvironment("VDB_BENCH_RECORD_CHECKS_JOBS", 2000);
  vdbbench::TJobsChecksBench Run{"vdb_bench_record_checks",
                                 {"Items", "Jobs", "Material", "Labour", "Plant", "SubCon"},
                                 [this] { Fill(); }};

  TRecordChecksBench() {
    if (checks::TCheckJobs{}.Run(*Run.Context) || Run.Log.Count() != 1) throw std::runtime_error("the jobs check found errors");
    Run.Log.ClearLog();
  }

  void Fill() { vdbbench::AppendBenchJobs(Jobs, ItemsPerJob, ResourcesPerItem, 0, 30); }
};

TRecordChecksBench& Bench() {
  static TRecordChecksBench B;
  return B;
}

// The baseline: the four tables walked through tbl2 in display order index
// order, the fields read; PerRecord runs for each record.
std::int64_t WalkResourceTables(dataset::TVDBTable& Table, const std::function<void(Integer, Integer)>& PerRecord) {
  std::int64_t Sum = 0;
  for (const char16_t* Name : checks::JobResourceTables) {
    Table.SetTableName(Name);
    Table.SetIndexName(checks::DisplayOrderIndex);
    Table.Open();
    platform::TField& JobID = *Table.FieldByName(u"JobID");
    platform::TField& ItemID = *Table.FieldByName(u"ItemID");
    platform::TField& ResID = *Table.FieldByName(u"ResID");
    platform::TField& Order = *Table.FieldByName(u"DisplayOrder");
    for (Table.First(); !Table.Eof(); Table.Next()) {
      Sum += JobID.AsInteger() + ItemID.AsInteger() + ResID.AsInteger() + Order.AsInteger();
      if (PerRecord) PerRecord(JobID.AsInteger(), ItemID.AsInteger());
    }
    Table.Close();
    Table.SetIndexName(platform::String());
  }
  return Sum;
}

void BM_CheckResourceOrdering(benchmark::State& State) {
  vdbbench::RunCheckAgainstBaseline(State, Bench().Run, checks::TCheckResourceOrdering{}, 4,
                     [] { return WalkResourceTables(*Bench().Run.tbl2, nullptr); });
}
BENCHMARK(BM_CheckResourceOrdering)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CheckOrphanResources(benchmark::State& State) {
  vdbbench::RunCheckAgainstBaseline(State, Bench().Run, checks::TCheckOrphanResources{}, 1, [] {
    const auto Items = JobsTable(u"Items");
    Items->Open();
    std::int64_t Found = 0;
    const std::int64_t Sum = WalkResourceTables(*Bench().Run.tbl2, [&](Integer Job, Integer Item) {
      Found += Items->Locate(u"JobID;ItemID", {platform::TVariant(Job), platform::TVariant(Item)}, {});
    });
    return Sum + Found;
  });
}
BENCHMARK(BM_CheckOrphanResources)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
