// The table statements of the query language against the work they hand
// on, on the rows of the comparison with SQLite: CREATE INDEX against
// SQLite's CREATE INDEX and against the cursor's AddSecondaryIndex on an
// equal copy of the table; OPTIMIZE TABLE ... NOBACKUP against the cursor's
// OptimizeTable on the copy, with SQLite's VACUUM beside it. Each iteration
// times the statement and then, outside its timing, each baseline on the
// same rows in turn, so that one load of the machine falls on all of them;
// "ratio" is the statement's mean time over the first baseline's,
// "ratio_<name>" over the others'. The goals: CREATE INDEX within 1.5x of
// SQLite's and 1.05x of the cursor's, OPTIMIZE TABLE within 1.05x of the
// cursor's.
//
// sql_bench [rows] [benchmark flags]: the rows of the comparison's data set
// (its seed; 1,000,000 by default). The fixture is made once per run for
// each of the comparison's two cache settings, in a folder of its own that
// goes with it: "Rows" (primary key on Key, secondary indexes on Name
// without regard to case, Category and Day) and "Categories" (the dozen
// categories in four groups) in both engines (SQLite's rows in the
// comparison's table "t"). VDB's tables are created through SQL and filled
// through the cursor, SQLite's by its own SQL in one transaction; the copy
// is the comparison's own VDB table, made and filled through the cursor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/compare/compare_data_set.h"
#include "bench/compare/compare_settings.h"
#include "bench/compare/compare_sqlite_engine.h"
#include "bench/compare/compare_vdb_engine.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_statement_manager.h"

namespace {

using namespace vdbcompare;
using vdb::core::AnsiString;
using vdb::core::Byte;
using vdb::core::GetEngineManager;
using vdb::core::TVDBDatabaseManager;
using vdb::core::TVDBSessionManager;
using vdb::cursor::TVDBCursor;

const char* const kRowsColumns =
    "(Key INTEGER NOT NULL, Name VARCHAR(30), Amount MONEY, Day DATE, Category VARCHAR(16), Note "
    "VARCHAR(40), "
    "PRIMARY KEY (Key))";
// The four groups of the categories, three each in the data set's order.
const char* const kGroups[] = {"Resources", "Site", "Structure", "Services"};

double NanosecondsOf(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// A ratio to a further baseline, in the form of vdbbench::Ratio.
void NamedRatio(benchmark::State& State, const std::string& Name, double BaselineNsPerIteration) {
  State.counters[Name + "_ns"] = BaselineNsPerIteration;
  State.counters["ratio_" + Name] =
      benchmark::Counter(BaselineNsPerIteration * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const TCompareDataSet* gData = nullptr;

// Both engines' tables at one cache setting.
class TSqlBenchFixture {
 public:
  explicit TSqlBenchFixture(const TCacheSetting& Setting)
      : FCaches(Setting),
        FFolder("vdb_sql_bench"),
        FCopy(MadeFolder(FFolder / "copy")),
        FSqlite(FFolder / "sql_bench.sqlite", SqliteCacheBytes(Setting)) {
    GetEngineManager().StartSession(FSession);
    try {
      FDatabase = FSession->OpenDatabase("SqlBench", MadeFolder(FFolder / "vdb"), false, false, false);
      for (const std::string& text :
           {"CREATE TABLE Rows " + std::string(kRowsColumns),
            std::string("CREATE NOCASE INDEX ByName ON Rows (Name)"),
            std::string("CREATE INDEX ByCategory ON Rows (Category)"),
            std::string("CREATE INDEX ByDay ON Rows (Day)"),
            std::string("CREATE TABLE Categories (Category VARCHAR(16) NOT NULL, GroupName VARCHAR(20), "
                        "PRIMARY KEY (Category))")})
        Sql(text);
      FillVdb();
      FCopy.Run(TCompareTask::Insert, *gData);
      FSqlite.Run(TCompareTask::Insert, *gData);
      std::string categories = "CREATE TABLE Categories(category TEXT PRIMARY KEY, group_name TEXT); BEGIN;";
      for (std::size_t i = 0; i < CompareCategories().size(); ++i)
        categories +=
            " INSERT INTO Categories VALUES ('" + CompareCategories()[i] + "', '" + kGroups[i / 3] + "');";
      FSqlite.Execute(categories + " COMMIT");
    } catch (...) {
      GetEngineManager().CloseSession(FSession);
      throw;
    }
  }
  ~TSqlBenchFixture() { GetEngineManager().CloseSession(FSession); }
  TSqlBenchFixture(const TSqlBenchFixture&) = delete;
  TSqlBenchFixture& operator=(const TSqlBenchFixture&) = delete;

  // Runs one statement on VDB's database; its rows affected.
  vdb::core::Integer Sql(const std::string& Text) {
    vdb::sql::TVDBStatementManager statement(FDatabase);
    statement.PrepareStatement(Text.c_str(), 1, 1);
    TVDBCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, true, true, true);
    return statement.RowsAffected();
  }

  TVDBCompareEngine& Copy() { return FCopy; }
  TSQLiteEngine& Sqlite() { return FSqlite; }

 private:
  static std::string MadeFolder(const std::string& Path) {
    std::filesystem::create_directory(Path);
    return Path;
  }

  void FillVdb() {
    std::unique_ptr<TVDBCursor> rows(new TVDBCursor(FDatabase));
    rows->SetTableName("Rows");
    rows->OpenCursor();
    AppendCompareRows(*FDatabase, *rows, *gData);
    rows->CloseCursor(false);
    std::unique_ptr<TVDBCursor> categories(new TVDBCursor(FDatabase));
    categories->SetTableName("Categories");
    categories->OpenCursor();
    std::vector<Byte> record(categories->RecordSize());
    for (std::size_t i = 0; i < CompareCategories().size(); ++i) {
      categories->InitRecord(record.data());
      categories->PutField(1, record.data(), CompareCategories()[i].c_str());
      categories->PutField(2, record.data(), kGroups[i / 3]);
      categories->AppendRecord(record.data(), true);
    }
    categories->CloseCursor(false);
  }

  TCacheSettingScope FCaches;
  vdbbench::TBenchFolder FFolder;
  TVDBCompareEngine FCopy;
  TSQLiteEngine FSqlite;
  TVDBSessionManager* FSession = nullptr;
  TVDBDatabaseManager* FDatabase = nullptr;
};

// The fixture of the setting of that number, made when a benchmark of
// another setting (or none) ran before.
std::unique_ptr<TSqlBenchFixture> gFixture;
std::size_t gFixtureSetting = 0;

TSqlBenchFixture& Fixture(std::size_t Setting) {
  if (gFixture == nullptr || gFixtureSetting != Setting) {
    gFixture.reset();
    vdbbench::ProcessEngine();
    gFixture = std::make_unique<TSqlBenchFixture>(CompareCacheSettings()[Setting]);
    gFixtureSetting = Setting;
  }
  return *gFixture;
}

void CreateIndex(benchmark::State& State, std::size_t Setting) {
  TSqlBenchFixture& fixture = Fixture(Setting);
  double sqliteNs = 0;
  double cursorNs = 0;
  for (auto _ : State) {
    fixture.Sql("CREATE INDEX ByAmount ON Rows (Amount)");
    State.PauseTiming();
    fixture.Sql("DROP INDEX Rows.ByAmount");
    sqliteNs += NanosecondsOf([&] { fixture.Sqlite().Run(TCompareTask::AddIndex, *gData); });
    fixture.Sqlite().Execute("DROP INDEX by_amount");
    cursorNs += NanosecondsOf([&] { fixture.Copy().Run(TCompareTask::AddIndex, *gData); });
    fixture.Copy().DropAddedIndex();
    State.ResumeTiming();
  }
  const double iterations = static_cast<double>(State.iterations());
  vdbbench::Ratio(State, sqliteNs / iterations);
  NamedRatio(State, "cursor", cursorNs / iterations);
  State.counters["rows"] = static_cast<double>(gData->Rows().size());
}

void OptimizeTable(benchmark::State& State, std::size_t Setting) {
  TSqlBenchFixture& fixture = Fixture(Setting);
  double cursorNs = 0;
  double vacuumNs = 0;
  bool counted = true;
  for (auto _ : State) {
    const vdb::core::Integer copied = fixture.Sql("OPTIMIZE TABLE Rows NOBACKUP");
    State.PauseTiming();
    counted = counted && static_cast<std::size_t>(copied) == gData->Rows().size();
    cursorNs += NanosecondsOf([&] { fixture.Copy().Run(TCompareTask::Optimise, *gData); });
    vacuumNs += NanosecondsOf([&] { fixture.Sqlite().Run(TCompareTask::Optimise, *gData); });
    State.ResumeTiming();
  }
  if (!counted) State.SkipWithError("OPTIMIZE TABLE did not copy every row");
  const double iterations = static_cast<double>(State.iterations());
  vdbbench::Ratio(State, cursorNs / iterations);
  NamedRatio(State, "vacuum", vacuumNs / iterations);
  State.counters["rows"] = static_cast<double>(gData->Rows().size());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = CompareDefaultRows;
  if (argc > 1 && argv[1][0] != '-') {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || value < 10 || value > 20000000) {
      std::fprintf(stderr, "%s: rows must be a number from 10 to 20000000\n", argv[0]);
      return 2;
    }
    rows = static_cast<std::size_t>(value);
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const TCompareDataSet data(rows, CompareSeed);
  gData = &data;
  // SQLite's temporary files (VACUUM, index sorts) in the fixture's
  // folders' file system.
  setenv("SQLITE_TMPDIR", "/tmp", 1);
  for (std::size_t setting = 0; setting < CompareCacheSettings().size(); ++setting) {
    // The cache settings; the one of the read tasks alone has no part here.
    if (!CompareCacheSettings()[setting].Tasks.empty()) continue;
    const std::string word = CompareCacheSettings()[setting].Word;
    benchmark::RegisterBenchmark(("BM_CreateIndex/" + word).c_str(),
                                 [setting](benchmark::State& State) { CreateIndex(State, setting); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_OptimizeTable/" + word).c_str(),
                                 [setting](benchmark::State& State) { OptimizeTable(State, setting); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  int failed = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s: %s\n", argv[0], E.what());
    failed = 1;
  }
  gFixture.reset();
  benchmark::Shutdown();
  return failed;
}
