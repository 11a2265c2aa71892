// compare_sqlite [rows]: VDB against SQLite on the same rows, in one process,
// both engines' files (and SQLite's temporary files) in one fresh folder of
// the same file system. Runs every task at two cache settings: VDB's
// defaults with SQLite given the same bytes, and 32 MiB for each engine
// (VDB's split between a table's data and index caches); then the read
// tasks at 32 MiB once more with VDB's session detecting other users'
// commits on every read (StrictChangeDetection), as SQLite's statements
// each do. Prints the
// load average before and after, the settings of both engines and, per
// setting, one table: each task, the time of each engine, the ratio of
// VDB's time to SQLite's, and whether each engine gave the answer the data
// set says it must. COMPARE_TASKS and COMPARE_SETTING pick a part of the
// run (see Chosen and main). Exits 1 when an answer is wrong or a task fails, 2 for
// bad arguments; it asserts nothing about time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/compare/compare_data_set.h"
#include "bench/compare/compare_settings.h"
#include "bench/compare/compare_sqlite_engine.h"
#include "bench/compare/compare_vdb_engine.h"
#include "bench/support/bench_fixtures.h"

namespace {

using namespace vdbcompare;
using Clock = std::chrono::steady_clock;

struct TTaskSpec {
  TCompareTask Task;
  std::string Title;
  // Run once untimed before the timed run.
  bool WarmUp;
  // The task's word in COMPARE_TASKS.
  std::string Word;
};

// COMPARE_TASKS (words separated by commas) picks tasks to run; the insert
// always runs, every other task reads what it made. Unset: every task.
bool Chosen(const std::string& Word) {
  const char* chosen = std::getenv("COMPARE_TASKS");
  if (chosen == nullptr || *chosen == '\0' || Word == "insert") return true;
  const std::string list = std::string(",") + chosen + ",";
  return list.find("," + Word + ",") != std::string::npos;
}

// One engine's part of a row of the table.
struct TTimed {
  std::optional<double> Seconds;  // none: not run
  std::string Note;               // "ok", "not yet available", or what went wrong
  bool Failed = false;
};

TCompareAnswer Expected(TCompareTask Task, const TCompareDataSet& Data) {
  const auto rows = static_cast<std::int64_t>(Data.Rows().size());
  switch (Task) {
    case TCompareTask::Insert:
      return {rows, 0, 0};
    case TCompareTask::Optimise:
    case TCompareTask::AddIndex:
      return {};
    case TCompareTask::Lookups:
    case TCompareTask::LookupsInTransaction:
      return Data.LookupAnswer();
    case TCompareTask::Range:
      return Data.RangeAnswer();
    case TCompareTask::Scan:
      return Data.ScanAnswer();
    case TCompareTask::DayFilter:
      return Data.DayFilterAnswer();
    case TCompareTask::AmountFilter:
      return Data.AmountFilterAnswer();
    case TCompareTask::Verify:
    case TCompareTask::QuickCheck:
    case TCompareTask::Repair:
    case TCompareTask::RepairQuick:
      return {1, 0, 0};
  }
  return {};
}

std::string Describe(const TCompareAnswer& Answer) {
  std::string text = std::to_string(Answer.Count) + " rows";
  if (Answer.Quarters != 0)
    text += ", sum " + std::to_string(Answer.Quarters / 4) + "." + std::to_string(Answer.Quarters % 4 * 25);
  return text;
}

TTimed RunTask(TCompareEngine& Engine, const TTaskSpec& Spec, const TCompareDataSet& Data) {
  TTimed result;
  if (!Engine.Available(Spec.Task)) {
    result.Note = "not yet available";
    return result;
  }
  try {
    if (Spec.WarmUp) Engine.Run(Spec.Task, Data);
    const auto start = Clock::now();
    const TCompareAnswer answer = Engine.Run(Spec.Task, Data);
    result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const TCompareAnswer expected = Expected(Spec.Task, Data);
    if (answer == expected) {
      result.Note = "ok";
    } else {
      result.Failed = true;
      result.Note = "wrong: " + Describe(answer) + " for " + Describe(expected);
    }
  } catch (const std::exception& e) {
    result.Failed = true;
    result.Note = std::string("failed: ") + e.what();
  }
  return result;
}

std::string Seconds(const TTimed& Timed) {
  if (!Timed.Seconds) return Timed.Note == "not yet available" ? "n/a" : "-";
  // Three significant digits or more.
  const double seconds = *Timed.Seconds;
  char text[32];
  std::snprintf(text, sizeof(text), seconds >= 1 ? "%.2f" : seconds >= 0.01 ? "%.3f" : "%.5f", seconds);
  return text;
}

std::string Ratio(const TTimed& Vdb, const TTimed& Sqlite) {
  if (!Vdb.Seconds || !Sqlite.Seconds || *Sqlite.Seconds <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2fx", *Vdb.Seconds / *Sqlite.Seconds);
  return text;
}

void PrintRow(const std::string& Task, const std::string& Vdb, const std::string& Sqlite,
              const std::string& Ratio, const std::string& Answers) {
  std::printf("%-56s %12s %12s %10s  %s\n", Task.c_str(), Vdb.c_str(), Sqlite.c_str(), Ratio.c_str(),
              Answers.c_str());
}

std::string Mib(std::int64_t Bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(Bytes) / (1024.0 * 1024.0));
  return text;
}

void PrintSizes(const std::string& Title, TCompareEngine& Vdb, TCompareEngine& Sqlite) {
  const std::int64_t vdb = Vdb.FileBytes();
  const std::int64_t sqlite = Sqlite.FileBytes();
  char ratio[32] = "";
  if (sqlite > 0)
    std::snprintf(ratio, sizeof(ratio), "%.2fx", static_cast<double>(vdb) / static_cast<double>(sqlite));
  PrintRow(Title, Mib(vdb), Mib(sqlite), ratio, "");
}

// The system's load averages over 1, 5 and 15 minutes.
std::string LoadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(file);
  if (read != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f, %.2f, %.2f", one, five, fifteen);
  return text;
}

std::string Count(std::size_t N) {
  std::string digits = std::to_string(N);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// Runs every task at one cache setting, in fresh files under Where, and
// prints its table. True when an answer was wrong or a task failed.
bool RunSetting(const TCacheSetting& Setting, const std::filesystem::path& Where, std::size_t Rows,
                const TCompareDataSet& Data) {
  bool failed = false;
  TVDBCompareEngine vdb(Where / "vdb", Setting.Strict);
  TSQLiteEngine sqlite(Where / "compare.sqlite", SqliteCacheBytes(Setting));
  std::printf("\n== %s\n", Setting.Title.c_str());
  for (const std::string& line : vdb.Settings()) std::printf("%s\n", line.c_str());
  for (const std::string& line : sqlite.Settings()) std::printf("%s\n", line.c_str());
  std::printf("\n");

  const std::vector<TTaskSpec> tasks{
      {TCompareTask::Insert, "insert " + Count(Rows) + " rows, one transaction", false, "insert"},
      {TCompareTask::Lookups, Count(Data.LookupKeys().size()) + " point lookups by key (warm)", true, "lookups"},
      {TCompareTask::LookupsInTransaction, "  the same, SQLite's in one read transaction (warm)", true, "lookups1"},
      {TCompareTask::Range, "range of " + Count(std::max<std::size_t>(Rows / 10, 1)) + " by name, 2 fields (warm)",
       true, "range"},
      {TCompareTask::Scan, "full scan summing the amount (warm)", true, "scan"},
      {TCompareTask::DayFilter, "filter on 1 % of the days, day index (warm)", true, "day"},
      {TCompareTask::AmountFilter, "filter on the amount, no index: all rows (warm)", true, "amount"},
      {TCompareTask::Verify, "verify / PRAGMA integrity_check", false, "verify"},
      {TCompareTask::QuickCheck, "verify / PRAGMA quick_check", false, "quick"},
      {TCompareTask::Repair, "repair, every index rebuilt / integrity_check + REINDEX", false, "repair"},
      {TCompareTask::RepairQuick, "repair, every index rebuilt / quick_check + REINDEX", false, "repairquick"},
      {TCompareTask::Optimise, "optimise on the primary index / VACUUM", false, "optimise"},
      {TCompareTask::AddIndex, "add an index on the amount / CREATE INDEX", false, "index"},
  };
  const auto task = [&](TCompareTask Task) {
    return *std::find_if(tasks.begin(), tasks.end(), [&](const TTaskSpec& Spec) { return Spec.Task == Task; });
  };
  const auto inSetting = [&](const std::string& Word) {
    return Word == "insert" || Setting.Tasks.empty() ||
           std::find(Setting.Tasks.begin(), Setting.Tasks.end(), Word) != Setting.Tasks.end();
  };
  PrintRow("task", "VDB", "SQLite", "VDB/SQLite", "answers (VDB; SQLite)");
  for (const TTaskSpec& spec : tasks) {
    if (!Chosen(spec.Word) || !inSetting(spec.Word)) continue;
    const TTimed v = RunTask(vdb, spec, Data);
    const TTimed s = RunTask(sqlite, spec, Data);
    failed = failed || v.Failed || s.Failed;
    PrintRow(spec.Title, Seconds(v), Seconds(s), Ratio(v, s), v.Note + "; " + s.Note);
    std::fflush(stdout);
    if (spec.Task == TCompareTask::Insert) PrintSizes("file size after the insert, MiB", vdb, sqlite);
    // What a maintenance task leaves: the range and the scan again, untimed.
    if (spec.Task < TCompareTask::Repair) continue;
    for (TCompareEngine* engine : std::initializer_list<TCompareEngine*>{&vdb, &sqlite}) {
      if (!engine->Available(spec.Task)) continue;
      for (const TTaskSpec& read : {task(TCompareTask::Range), task(TCompareTask::Scan)}) {
        const TTimed again = RunTask(*engine, {read.Task, read.Title, false, read.Word}, Data);
        if (!again.Failed) continue;
        failed = true;
        std::printf("  after that, %s: %s: %s\n", engine->Name().c_str(), read.Title.c_str(),
                    again.Note.c_str());
      }
    }
  }
  PrintSizes("file size at the end, MiB", vdb, sqlite);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = CompareDefaultRows;
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [rows]\n", argv[0]);
    return 2;
  }
  if (argc == 2) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || value < 10 || value > 20000000) {
      std::fprintf(stderr, "%s: rows must be a number from 10 to 20000000\n", argv[0]);
      return 2;
    }
    rows = static_cast<std::size_t>(value);
  }

  vdbbench::TBenchFolder folder("vdb_compare");
  if (!folder.Created()) {
    std::fprintf(stderr, "%s: cannot create a folder under /tmp\n", argv[0]);
    return 1;
  }
  const auto generated = Clock::now();
  const TCompareDataSet data(rows, CompareSeed);
  const double generation = std::chrono::duration<double>(Clock::now() - generated).count();

  // SQLite's temporary files (VACUUM, sorts, indexes) go beside its database.
  setenv("SQLITE_TMPDIR", folder.Path().c_str(), 1);
  std::printf("VDB against SQLite: %s rows in random key order (seed %llu, made in %.1f s), one process,\n",
              Count(rows).c_str(), static_cast<unsigned long long>(CompareSeed), generation);
  std::printf("both engines' files, and SQLite's temporary files, in %s\n", folder.Path().c_str());
  std::printf("load average before: %s\n", LoadAverage().c_str());
  std::printf(
      "Tasks marked (warm) are timed on their second run, after an untimed first run of the same\n"
      "task; the others run once, with the files in the operating system's cache from the tasks before.\n"
      "Times in seconds; the ratio is VDB's time over SQLite's (below 1: VDB faster).\n");

  vdbbench::ProcessEngine();
  bool failed = false;
  // COMPARE_SETTING=defaults, 32mib or strict runs one setting only.
  const char* only = std::getenv("COMPARE_SETTING");
  for (const TCacheSetting& setting : CompareCacheSettings()) {
    if (only != nullptr && *only != '\0' && setting.Word != only) continue;
    const std::filesystem::path where = folder / setting.Folder;
    try {
      std::filesystem::create_directory(where);
      std::filesystem::create_directory(where / "vdb");
      const TCacheSettingScope caches(setting);
      failed = RunSetting(setting, where, rows, data) || failed;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
      failed = true;
    }
  }
  std::printf("\nload average after: %s\n", LoadAverage().c_str());
  std::printf("%s\n",
              failed ? "Answers differ or a task failed." : "Both engines gave the expected answers.");
  return failed ? 1 : 0;
}
