// Locking and unlocking jobs through the job locks module: 10,000 LockJob
// and UnlockJob pairs on a Jobs table of 10,000 jobs, against the lock
// table component's own steps on the same lock records in the same run (a
// Locate, the new record posted, the record taken into edit again, then
// deleted), which is what a lock and its release write. The module pays on
// top for a table component made and opened per lock and for finding the
// job in the Jobs table. Goal: a ratio within 1.3.
//
// Both run as the program runs them: the engine set up by the databases
// data module, the tables created from the Jobs definitions and encrypted,
// the password in the database key file, and the lock table already open
// (as it is once the program has asked whether a job is locked).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/units/check_run.h"
#include "app/units/current_user.h"
#include "app/units/global_settings.h"
#include "app/units/job_locks_dm.h"
#include "bench/support/bench_program_database.h"
#include "bench/support/bench_ratio.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"

namespace {

using namespace vdb;
using namespace vdb::app;
using Clock = std::chrono::steady_clock;

constexpr int Jobs = 10000;

// The program's side: the Jobs database as the program connects it, with
// Jobs jobs and an empty JobLocks table.
struct TLockBench {
  vdbbench::TBenchProgramDatabase Database{"vdb_bench_job_locks", dkJobs, {"Jobs", "JobLocks"}};
  std::unique_ptr<TJobLocksDM> Locks;

  TLockBench() {
    dataset::TVDBTable Table(nullptr);
    Table.SetDatabaseName(JobsDatabaseName);
    Table.SetTableName(u"Jobs");
    Table.SetExclusive(true);
    Table.Open();
    for (int I = 1; I <= Jobs; ++I) {
      Table.Append();
      Table.FieldByName(u"Description")->SetAsString(u"Job " + platform::AnsiToHost(std::to_string(I)));
      Table.FieldByName(u"Level")->SetAsInteger(NewJobLevel(CurrentUserLevel()));
      Table.FieldByName(u"HoursPerDay")->SetAsFloat(8);
      Table.Post();
    }
    Table.Close();
    Locks = std::make_unique<TJobLocksDM>(nullptr);
    Locks->IsJobLocked(0);
  }
  ~TLockBench() { Locks.reset(); }
};

TLockBench& Bench() {
  static TLockBench B;
  return B;
}

// The lock table component's own steps for the lock record of JobID.
void OwnSteps(dataset::TVDBTable& Table, int JobID) {
  if (!Table.Locate(u"JobID", JobID, {})) Table.Insert();
  Table.FieldByName(u"JobID")->SetAsInteger(JobID);
  Table.FieldByName(u"ComputerName")->SetAsString(GetLocalComputerName());
  Table.Post();
  Table.Edit();
  Table.Delete();
}

// The two alternate, pair by pair, so that the load of the machine (every
// write is flushed to the disk) weighs on both alike; the baseline is
// timed while the benchmark's clock is paused.
void BM_LockAndUnlockJob(benchmark::State& State) {
  TLockBench& B = Bench();
  int JobID = 0;
  std::chrono::duration<double, std::nano> Baseline{0};
  for (auto _ : State) {
    JobID = JobID % Jobs + 1;
    if (B.Locks->LockJob(JobID) != jlLocked || B.Locks->UnlockJob(JobID) != jlLocked) {
      State.SkipWithError("a lock failed");
      return;
    }
    State.PauseTiming();
    const auto Start = Clock::now();
    OwnSteps(B.Locks->tblJobLocks(), JobID);
    Baseline += Clock::now() - Start;
    State.ResumeTiming();
  }
  vdbbench::Ratio(State, Baseline.count() / static_cast<double>(State.iterations()));
}
BENCHMARK(BM_LockAndUnlockJob)->Iterations(Jobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
