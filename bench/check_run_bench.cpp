// The check run's speed goals, under an X server (DISPLAY set).
//
// BM_CheckOnlyRunOverVerifyTable: "Check Only" of a database of one table
// with three secondary indexes through the run (its log, its step bar, and
// the Qt message loop let through at every progress step) against the table
// component's VerifyTable alone, same table, same run. Goal: within 1.1x.
// Both sides are measured in CPU time of the thread; "ratio" compares the
// mean runs. 200,000 records by default; VDB_BENCH_CHECK_RUN_RECORDS sets
// another count (the goal is stated for 1,000,000).
//
// BM_JobsCheckOverReadingTheFiles: "Check Only" of every table of a Jobs
// database built by the demo code, enciphered like the demo's, whose Items
// table holds the argument's count of records, through the run with its
// log; against the floor of the same run: every file of the database read
// once, deciphered once with the engine's cipher and hashed with MD5. Both
// in CPU time of the thread (the files are in the page cache after the
// first pass); wall_ns gives the check's wall-clock time. peak_rss_mb is the
// process's peak resident memory during a check, rss_mb its resident memory
// before it; over_smaller_set, on every set after the first, the check's
// time over the previous set's. Goals at 1,000,000 items: within 1.5x of the
// floor, within 11x of the 100,000 set, and the peak flat.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/demo_database.h"
#include "app/units/check_run.h"
#include "app/units/database_schema.h"
#include "bench/support/bench_check_view.h"
#include "bench/support/bench_qt_application.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_password.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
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

using TView = vdbbench::TBenchCheckView;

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

const char* const kJobsPassword = "Wk5pR2d";

// A Jobs database of the demo's small rows whose Items table holds Items
// records in all, made once per count for the program.
const vdbbench::TBenchFolder& JobsSet(Integer Items) {
  static std::map<Integer, std::unique_ptr<vdbbench::TBenchFolder>> Sets;
  std::unique_ptr<vdbbench::TBenchFolder>& Set = Sets[Items];
  if (Set) return *Set;
  Set = std::make_unique<vdbbench::TBenchFolder>("check_run_jobs");
  Integer DemoItems = 0;
  for (const app::demo::TDemoTable& Table : app::demo::DemoDatabaseRows(app::dkJobs, app::demo::dsSmall))
    if (Table.TableName == "Items") DemoItems = static_cast<Integer>(Table.Rows.size());
  app::demo::BuildDemoDatabase(Set->Path() + "/", app::dkJobs, app::demo::dsSmall, kJobsPassword);
  app::demo::AppendDemoItems(Set->Path() + "/", app::demo::dsSmall, kJobsPassword, Items - DemoItems);
  return *Set;
}

// Every regular file of the folder read once in runs of 64 KiB, each run
// deciphered with the engine's cipher under the password and hashed with
// MD5; the bytes read.
Int64 ReadDecipherAndHash(const std::string& Folder, void* Cipher) {
  std::vector<Byte> Run(64 * 1024);
  Int64 Total = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    if (!Entry.is_regular_file()) continue;
    const int File = ::open(Entry.path().c_str(), O_RDONLY);
    if (File < 0) continue;
    TMD5Context Context;
    MD5Init(Context);
    for (;;) {
      const ssize_t Read = ::read(File, Run.data(), Run.size());
      if (Read <= 0) break;
      GetEngineManager().Decrypt(Cipher, Run.data(), static_cast<Integer>(Read));
      MD5Update(Context, Run.data(), static_cast<std::size_t>(Read));
      Total += Read;
    }
    ::close(File);
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    benchmark::DoNotOptimize(Digest);
  }
  return Total;
}

// A line of /proc/self/status ("VmHWM", "VmRSS") in MiB; writing "5" to
// clear_refs starts the peak (VmHWM) again from the current size.
double StatusMiB(const std::string& Key) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Key + ":", 0) == 0) return std::strtod(Line.c_str() + Key.size() + 1, nullptr) / 1024;
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_JobsCheckOverReadingTheFiles(benchmark::State& State) {
  if (!Application()) return State.SkipWithError("no X display");
  StartDataSetLayer();
  const Integer Items = static_cast<Integer>(State.range(0));
  const vdbbench::TBenchFolder& Set = JobsSet(Items);
  dataset::GetDefaultSession()->Open();
  dataset::GetDefaultSession()->AddPassword(platform::AnsiToHost(kJobsPassword));
  TVDBPassword Password(nullptr);
  Password.Initialize(kJobsPassword);

  auto Database = std::make_unique<dataset::TVDBDatabase>(nullptr);
  Database->SetDatabaseName(app::JobsDatabaseName);
  Database->SetDirectory(platform::PathToHost(Set.Path()));
  platform::ui::TQtMessagePump Pump;
  platform::ui::TUIServices Services;
  Services.Pump = &Pump;
  platform::ui::TScopedUIServices Scope(Services);
  TView View;
  app::TCheckRun Run(View);
  Run.tbl2().SetDatabaseName(app::JobsDatabaseName);

  bool Sound = true;
  double FloorNs = 0, CheckNs = 0, WallNs = 0, PeakMiB = 0, RssMiB = 0;
  Int64 Bytes = 0;
  for (auto _ : State) {
    double Start = ThreadCpuNs();
    Bytes = ReadDecipherAndHash(Set.Path(), Password.FData);
    FloorNs += ThreadCpuNs() - Start;
    Run.Log().ClearLog();
    RssMiB = std::max(RssMiB, StatusMiB("VmRSS"));
    ResetPeakMemory();
    const auto WallStart = std::chrono::steady_clock::now();
    Start = ThreadCpuNs();
    Sound = Run.PerformPhysicalDBCheck(app::dkJobs, platform::PathToHost(Set.Path() + "/"),
                                       app::PhysicalCheckTables(app::dkJobs)) &&
            Sound;
    const double Ns = ThreadCpuNs() - Start;
    CheckNs += Ns;
    State.SetIterationTime(Ns * 1e-9);
    WallNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - WallStart).count();
    PeakMiB = std::max(PeakMiB, StatusMiB("VmHWM"));
  }
  dataset::GetDefaultSession()->RemoveAllPasswords();
  if (!Sound) return State.SkipWithError("the Jobs database did not check sound");
  const double Iterations = static_cast<double>(State.iterations());
  vdbbench::Ratio(State, FloorNs / Iterations);
  State.counters["wall_ns"] = WallNs / Iterations;
  State.counters["peak_rss_mb"] = PeakMiB;
  State.counters["rss_mb"] = RssMiB;
  State.counters["file_mb"] = static_cast<double>(Bytes) / (1024 * 1024);
  static double SmallerSetNs = 0;
  if (SmallerSetNs > 0) State.counters["over_smaller_set"] = CheckNs / Iterations / SmallerSetNs;
  SmallerSetNs = CheckNs / Iterations;
  State.SetItemsProcessed(State.iterations() * Items);
}
BENCHMARK(BM_JobsCheckOverReadingTheFiles)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
