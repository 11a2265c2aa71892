// compare_sqlite [rows]: VDB against SQLite on the same rows, in one process,
// both engines' files in one fresh folder of the same file system. Prints
// the settings of both engines and one table: each task, the time of each
// engine, the ratio of VDB's time to SQLite's, and whether each engine gave
// the answer the data set says it must. Exits 1 when an answer is wrong or a
// task fails, 2 for bad arguments; it asserts nothing about time.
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
#include "bench/compare/compare_sqlite_engine.h"
#include "bench/compare/compare_vdb_engine.h"
#include "bench/support/bench_fixtures.h"

namespace {

using namespace vdbcompare;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSeed = 20;
constexpr std::size_t kDefaultRows = 1000000;

struct TTaskSpec {
  TCompareTask Task;
  std::string Title;
  // Run once untimed before the timed run.
  bool WarmUp;
};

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
    case TCompareTask::Repair:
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
  std::printf("%-46s %12s %12s %10s  %s\n", Task.c_str(), Vdb.c_str(), Sqlite.c_str(), Ratio.c_str(),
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

std::string Count(std::size_t N) {
  std::string digits = std::to_string(N);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = kDefaultRows;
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
  if (!folder.Created() || !std::filesystem::create_directory(folder / "vdb")) {
    std::fprintf(stderr, "%s: cannot create a folder under /tmp\n", argv[0]);
    return 1;
  }
  const auto generated = Clock::now();
  const TCompareDataSet data(rows, kSeed);
  const double generation = std::chrono::duration<double>(Clock::now() - generated).count();

  bool failed = false;
  try {
    TVDBCompareEngine vdb(folder / "vdb");
    TSQLiteEngine sqlite(folder / "compare.sqlite", TVDBCompareEngine::TableCacheBytes());

    std::printf("VDB against SQLite: %s rows in random key order (seed %llu, made in %.1f s), one process,\n",
                Count(rows).c_str(), static_cast<unsigned long long>(kSeed), generation);
    std::printf("both engines' files in %s\n", folder.Path().c_str());
    for (const std::string& line : vdb.Settings()) std::printf("%s\n", line.c_str());
    for (const std::string& line : sqlite.Settings()) std::printf("%s\n", line.c_str());
    std::printf(
        "Tasks marked (warm) are timed on their second run, after an untimed first run of the same\n"
        "task; the others run once, with the files in the operating system's cache from the tasks before.\n"
        "Times in seconds; the ratio is VDB's time over SQLite's (below 1: VDB faster).\n\n");

    const std::vector<TTaskSpec> tasks{
        {TCompareTask::Insert, "insert " + Count(rows) + " rows, one transaction", false},
        {TCompareTask::Lookups, Count(data.LookupKeys().size()) + " point lookups by key (warm)", true},
        {TCompareTask::Range,
         "range of " + Count(std::max<std::size_t>(rows / 10, 1)) + " by name, 2 fields (warm)", true},
        {TCompareTask::Scan, "full scan summing the amount (warm)", true},
        {TCompareTask::DayFilter, "filter on 1 % of the days, day index (warm)", true},
        {TCompareTask::AmountFilter, "filter on the amount, no index: all rows (warm)", true},
        {TCompareTask::Verify, "verify / PRAGMA integrity_check", false},
        {TCompareTask::Repair, "repair, every index rebuilt / REINDEX", false},
        {TCompareTask::Optimise, "optimise on the primary index / VACUUM", false},
        {TCompareTask::AddIndex, "add an index on the amount / CREATE INDEX", false},
    };
    PrintRow("task", "VDB", "SQLite", "VDB/SQLite", "answers (VDB; SQLite)");
    for (const TTaskSpec& spec : tasks) {
      const TTimed v = RunTask(vdb, spec, data);
      const TTimed s = RunTask(sqlite, spec, data);
      failed = failed || v.Failed || s.Failed;
      PrintRow(spec.Title, Seconds(v), Seconds(s), Ratio(v, s), v.Note + "; " + s.Note);
      std::fflush(stdout);
      if (spec.Task == TCompareTask::Insert) PrintSizes("file size after the insert, MiB", vdb, sqlite);
      // What a maintenance task leaves: the range and the scan again, untimed.
      if (spec.Task < TCompareTask::Repair) continue;
      for (TCompareEngine* engine : std::initializer_list<TCompareEngine*>{&vdb, &sqlite}) {
        if (!engine->Available(spec.Task)) continue;
        for (const TTaskSpec& read : {tasks[2], tasks[3]}) {
          const TTimed again = RunTask(*engine, {read.Task, read.Title, false}, data);
          if (!again.Failed) continue;
          failed = true;
          std::printf("  after that, %s: %s: %s\n", engine->Name().c_str(), read.Title.c_str(),
                      again.Note.c_str());
        }
      }
    }
    PrintSizes("file size at the end, MiB", vdb, sqlite);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  std::printf("%s\n",
              failed ? "Answers differ or a task failed." : "Both engines gave the expected answers.");
  return failed ? 1 : 0;
}
