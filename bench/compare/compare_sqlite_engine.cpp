// The SQLite side of the comparison, through SQLite's C interface as an
// application would use it: prepared statements, values bound and read by
// column. The read tasks check their query plans first, so that a range or a
// lookup that would not use its index fails instead of timing a scan.
#include "bench/compare/compare_sqlite_engine.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vdbcompare {

namespace {

const char* const kCreate =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, amount REAL, day INTEGER, "
    "category TEXT, note TEXT);"
    "CREATE INDEX by_name ON t(name);"
    "CREATE INDEX by_category ON t(category);"
    "CREATE INDEX by_day ON t(day);";
const char* const kLookup = "SELECT amount FROM t WHERE id = ?1";
const char* const kRange = "SELECT name, amount FROM t WHERE name BETWEEN ?1 AND ?2 ORDER BY name";

}  // namespace

TSQLiteEngine::TSQLiteEngine(const std::string& Path, std::int64_t CacheBytes)
    : FPath(Path), FCacheBytes(CacheBytes) {
  std::error_code ec;
  std::filesystem::remove(Path, ec);
  const int code =
      sqlite3_open_v2(Path.c_str(), &FDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code != SQLITE_OK) {
    const std::string message = FDatabase != nullptr ? sqlite3_errmsg(FDatabase) : sqlite3_errstr(code);
    sqlite3_close(FDatabase);
    FDatabase = nullptr;
    throw std::runtime_error("SQLite cannot open " + Path + ": " + message);
  }
  try {
    Execute("PRAGMA journal_mode=DELETE");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("PRAGMA cache_size=-" + std::to_string(std::max<std::int64_t>(CacheBytes / 1024, 1)));
    // VDB keeps every page a transaction changes in memory until the
    // commit; so does SQLite without cache spills.
    Execute("PRAGMA cache_spill=OFF");
    Execute(kCreate);
  } catch (...) {
    sqlite3_close(FDatabase);
    throw;
  }
}

TSQLiteEngine::~TSQLiteEngine() {
  sqlite3_close(FDatabase);
}

std::vector<std::string> TSQLiteEngine::Settings() const {
  return {
      "SQLite " + std::string(sqlite3_libversion()) + ": journal_mode=" + QueryText("PRAGMA journal_mode") +
          " (rollback journal), synchronous=NORMAL, page_size=" + QueryText("PRAGMA page_size") +
          ", cache_size=" + QueryText("PRAGMA cache_size") + " (" + std::to_string(FCacheBytes / 1024) +
          " KiB), cache_spill=" + QueryText("PRAGMA cache_spill") +
          " (as VDB, which holds a transaction's pages until the commit)",
      "  durability: a commit is atomic; the old pages go to the rollback journal, which is synced before "
      "the database is written, and the database is synced before the journal goes, so that a killed "
      "process leaves the database as before or as after the transaction (synchronous=NORMAL leaves out "
      "the second journal sync of FULL: a power loss at the wrong moment may, rarely, damage it)",
      "  table t(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, amount REAL, day INTEGER, category TEXT, "
      "note TEXT), indexes on name, category, day",
      "  reads through prepared statements, each statement its own read transaction (the lookups also all "
      "in one read transaction); the scan is SELECT count(*), sum(amount)"};
}

TSQLiteEngine::TStatement TSQLiteEngine::Prepare(const std::string& Sql) const {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(FDatabase, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
  return TStatement(statement);
}

void TSQLiteEngine::Execute(const std::string& Sql) const {
  char* error = nullptr;
  if (sqlite3_exec(FDatabase, Sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
  const std::string message = error != nullptr ? error : "unknown error";
  sqlite3_free(error);
  throw std::runtime_error("SQLite: " + message + " in " + Sql);
}

void TSQLiteEngine::Check(int Code, int Expected, int AlsoExpected) const {
  if (Code != Expected && Code != AlsoExpected)
    throw std::runtime_error("SQLite: " + std::string(sqlite3_errmsg(FDatabase)));
}

std::string TSQLiteEngine::QueryText(const std::string& Sql) const {
  TStatement statement = Prepare(Sql);
  Check(sqlite3_step(statement.get()), SQLITE_ROW);
  const unsigned char* text = sqlite3_column_text(statement.get(), 0);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

void TSQLiteEngine::ExpectPlan(const std::string& Sql, const std::string& What) const {
  TStatement statement = Prepare("EXPLAIN QUERY PLAN " + Sql);
  std::string plan;
  int code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const unsigned char* detail = sqlite3_column_text(statement.get(), 3);
    if (detail != nullptr) plan += reinterpret_cast<const char*>(detail) + std::string("; ");
  }
  Check(code, SQLITE_DONE);
  if (plan.find(What) == std::string::npos)
    throw std::runtime_error("SQLite plans " + Sql + " as: " + plan + "not with " + What);
}

TCompareAnswer TSQLiteEngine::Verify() {
  return {QueryText("PRAGMA integrity_check") == "ok" ? 1 : 0, 0, 0};
}

TCompareAnswer TSQLiteEngine::QuickCheck() {
  return {QueryText("PRAGMA quick_check") == "ok" ? 1 : 0, 0, 0};
}

// SQLite's REINDEX checks nothing; VDB's repair checks every record and
// page before it rebuilds, so its counterpart is a check and the rebuild:
// the full integrity_check, and the quicker quick_check, which skips the
// check that every index matches its table (the rebuild makes them match).
TCompareAnswer TSQLiteEngine::CheckAndReindex(const std::string& Check) {
  const bool sound = QueryText("PRAGMA " + Check) == "ok";
  Execute("REINDEX");
  return {sound ? 1 : 0, 0, 0};
}

TCompareAnswer TSQLiteEngine::Repair() {
  return CheckAndReindex("integrity_check");
}

TCompareAnswer TSQLiteEngine::RepairQuick() {
  return CheckAndReindex("quick_check");
}

TCompareAnswer TSQLiteEngine::Optimise() {
  Execute("VACUUM");
  return {};
}

TCompareAnswer TSQLiteEngine::AddIndex() {
  Execute("CREATE INDEX by_amount ON t(amount)");
  return {};
}

TCompareAnswer TSQLiteEngine::Insert(const TCompareDataSet& Data) {
  TStatement insert =
      Prepare("INSERT INTO t(id, name, amount, day, category, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  Execute("BEGIN");
  TCompareAnswer answer;
  try {
    for (const TCompareRow& row : Data.Rows()) {
      sqlite3_stmt* s = insert.get();
      sqlite3_bind_int(s, 1, row.Key);
      sqlite3_bind_text(s, 2, row.Name.data(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
      sqlite3_bind_double(s, 3, row.Amount);
      sqlite3_bind_int(s, 4, row.Day);
      sqlite3_bind_text(s, 5, row.Category.data(), static_cast<int>(row.Category.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 6, row.Note.data(), static_cast<int>(row.Note.size()), SQLITE_STATIC);
      Check(sqlite3_step(s), SQLITE_DONE);
      Check(sqlite3_reset(s), SQLITE_OK);
      ++answer.Count;
    }
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(FDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return answer;
}

TCompareAnswer TSQLiteEngine::Lookups(const TCompareDataSet& Data) {
  ExpectPlan(kLookup, "INTEGER PRIMARY KEY");
  TStatement lookup = Prepare(kLookup);
  TAnswerBuilder answer;
  for (const std::int32_t key : Data.LookupKeys()) {
    sqlite3_stmt* s = lookup.get();
    sqlite3_bind_int(s, 1, key);
    const int code = sqlite3_step(s);
    Check(code, SQLITE_ROW, SQLITE_DONE);
    if (code == SQLITE_ROW) answer.Add(sqlite3_column_double(s, 0));
    Check(sqlite3_reset(s), SQLITE_OK);
  }
  return answer.Answer();
}

TCompareAnswer TSQLiteEngine::LookupsInTransaction(const TCompareDataSet& Data) {
  Execute("BEGIN");
  TCompareAnswer answer;
  try {
    answer = Lookups(Data);
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(FDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return answer;
}

TCompareAnswer TSQLiteEngine::Range(const TCompareDataSet& Data) {
  ExpectPlan(kRange, "USING INDEX by_name");
  TStatement range = Prepare(kRange);
  sqlite3_stmt* s = range.get();
  sqlite3_bind_text(s, 1, Data.RangeFrom().c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, Data.RangeTo().c_str(), -1, SQLITE_STATIC);
  TAnswerBuilder answer;
  int code;
  while ((code = sqlite3_step(s)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s, 0);
    answer.AddOrdered(name != nullptr ? reinterpret_cast<const char*>(name) : "",
                      sqlite3_column_double(s, 1));
  }
  Check(code, SQLITE_DONE);
  return answer.Answer();
}

TCompareAnswer TSQLiteEngine::Scan() {
  TStatement scan = Prepare("SELECT count(*), sum(amount) FROM t");
  Check(sqlite3_step(scan.get()), SQLITE_ROW);
  return {sqlite3_column_int64(scan.get(), 0), AmountQuarters(sqlite3_column_double(scan.get(), 1)), 0};
}

TCompareAnswer TSQLiteEngine::DayFilter(const TCompareDataSet& Data) {
  const char* const sql = "SELECT count(*), sum(amount) FROM t WHERE day BETWEEN ?1 AND ?2";
  ExpectPlan(sql, "USING INDEX by_day");
  TStatement filter = Prepare(sql);
  sqlite3_bind_int(filter.get(), 1, Data.FilterDayFrom());
  sqlite3_bind_int(filter.get(), 2, Data.FilterDayTo());
  Check(sqlite3_step(filter.get()), SQLITE_ROW);
  return {sqlite3_column_int64(filter.get(), 0), AmountQuarters(sqlite3_column_double(filter.get(), 1)), 0};
}

TCompareAnswer TSQLiteEngine::AmountFilter(const TCompareDataSet& Data) {
  const char* const sql = "SELECT count(*), sum(amount) FROM t WHERE amount >= ?1";
  ExpectPlan(sql, "SCAN");
  TStatement filter = Prepare(sql);
  sqlite3_bind_double(filter.get(), 1, Data.FilterAmountFrom());
  Check(sqlite3_step(filter.get()), SQLITE_ROW);
  return {sqlite3_column_int64(filter.get(), 0), AmountQuarters(sqlite3_column_double(filter.get(), 1)), 0};
}

std::int64_t TSQLiteEngine::FileBytes() const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(FPath, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace vdbcompare
