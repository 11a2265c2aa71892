// A SELECT of one table read end to end: the statement is prepared (its
// table opened), its WHERE condition bound to the table and set as the
// table's scan condition, and the table read forward and backward. The
// rows equal SQLite's for the same condition; backward they are the
// forward rows reversed. A small table holds the engine's own rules where
// they differ from SQLite's (blanks compare two-valued).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/application_temp_extensions.h"
#include "support/sql_differential.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::cursor::TVDBCursor;
using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

// The statement's table with its WHERE condition as the scan condition,
// read forward (or from the end, backward) to the end.
SqlRows ReadWhere(vdb::core::TVDBDatabaseManager& Database, const std::string& Table,
                  const std::string& Condition, bool Backward) {
  TVDBStatementManager statement(&Database);
  const std::string text = "SELECT * FROM " + Table + " WHERE " + Condition;
  statement.PrepareStatement(text.c_str(), 1, 1);
  TVDBQueryManager& query = *statement.QueryManager();
  TVDBSourceTable& table = *query.MasterSourceTable();
  query.VerifyJoinExpression(*query.FWhereExpressionTokens, true, false);
  table.FJoinScanTokens = std::move(query.FWhereExpressionTokens);
  SqlRows rows;
  for (bool found = Backward ? table.LastRecord() : table.FirstRecord(); found;
       found = Backward ? table.PriorRecord() : table.NextRecord())
    rows.push_back(vdbtest::ReadRecordRow(*table.FCursor, table.FCurRecordBuffer.get()));
  EXPECT_EQ(Backward ? table.FBeginOfTable : table.FEndOfTable, true);
  EXPECT_EQ(Backward ? table.FEndOfTable : table.FBeginOfTable, false);
  return rows;
}

class SingleTableReadsTest : public ::testing::Test {
 protected:
  void AppendRows(const std::string& Table, const SqlRows& Rows) {
    std::unique_ptr<TVDBCursor> cursor(Db.NewCursor(Table));
    cursor->OpenCursor();
    for (const SqlRow& row : Rows) vdbtest::AppendCursorRow(*cursor, row);
    cursor->CloseCursor(false);
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
};

// 2,000 rows: small integers, floats in whole quarters, non-empty ASCII
// names without edge blanks, and NULLs in n only.
SqlRows SeededRows() {
  const char* words[] = {"alpha", "Bravo",  "charlie", "DELTA", "echo", "Foxtrot",  "golf",  "hotel",
                         "India", "juliet", "KILO",    "lima",  "Mike", "november", "oscar", "papa"};
  std::mt19937 random(66);
  const auto below = [&](int N) { return static_cast<std::int64_t>(random() % static_cast<unsigned>(N)); };
  SqlRows rows;
  for (std::int64_t id = 1; id <= 2000; ++id) {
    const std::int64_t a = below(41) - 20;
    const std::int64_t b = below(10);
    const double f = static_cast<double>(below(81) - 40) / 4;
    std::string s = words[below(16)];
    if (below(3) != 0) s += std::to_string(below(50));
    const SqlValue n = below(5) == 0 ? SqlValue{} : SqlValue::Of(below(100));
    rows.push_back(
        {SqlValue::Of(id), SqlValue::Of(a), SqlValue::Of(b), SqlValue::OfReal(f), SqlValue::Of(s), n});
  }
  return rows;
}

TEST_F(SingleTableReadsTest, WhereConditionsSelectSQLitesRowsForwardAndBackward) {
  vdbtest::CreateTableFromSql(
      Db.Database(), "CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER, f FLOAT, s VARCHAR(20), n INTEGER)");
  vdbtest::SQLiteReference sqlite;
  sqlite.Execute("CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER, f REAL, s TEXT, n INTEGER)");
  const SqlRows rows = SeededRows();
  sqlite.Insert("t", rows);
  AppendRows("t", rows);

  struct Case {
    std::string Condition;
    // SQLite's spelling where it differs.
    std::string Reference = "";
  };
  const Case cases[] = {
      {"a = 5"},
      {"a <> 5"},
      {"a < -3"},
      {"f >= 2.5"},
      {"f <= -1.25 AND b > 4"},
      {"a = 5 OR b = 3"},
      {"NOT (a > 0) AND NOT b = 0"},
      {"(a > 0 AND b < 5) OR NOT (f < 0)"},
      {"a BETWEEN -2 AND 4"},
      {"f NOT BETWEEN -3 AND 3"},
      {"b IN (1, 3, 5)"},
      {"b NOT IN (0, 9) AND a IN (-1, 1)"},
      {"s LIKE 'al%'"},
      {"s LIKE '%o_'"},
      {"s LIKE 'B%'"},
      {"s NOT LIKE '%a%'"},
      {"n IS NULL"},
      {"n IS NOT NULL AND a > 10"},
      {"a + b > 10"},
      {"a * 2 - b = 4"},
      {"f * 4 = a"},
      {"s = 'alpha'"},
      {"s > 'echo' AND s < 'juliet'"},
      {"UPPER(s) LIKE 'AL%'"},
      {"LOWER(s) = 'kilo'"},
      {"SUBSTRING(s FROM 2 FOR 3) = 'ike'", "substr(s, 2, 3) = 'ike'"},
      {"LENGTH(s) = 4"},
      {"POSITION('o' IN s) = 2", "instr(s, 'o') = 2"},
      {"s || 'x' = 'golf1x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Condition);
    const SqlRows reference =
        sqlite.Query("SELECT * FROM t WHERE " + (c.Reference.empty() ? c.Condition : c.Reference));
    EXPECT_FALSE(reference.empty());
    const SqlRows forward = ReadWhere(Db.Database(), "t", c.Condition, false);
    EXPECT_TRUE(vdbtest::SameRows(reference, forward));
    SqlRows backward = ReadWhere(Db.Database(), "t", c.Condition, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_TRUE(vdbtest::SameRows(forward, backward, true));
  }
}

TEST_F(SingleTableReadsTest, BlanksCompareByTheEnginesOwnRule) {
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE TABLE e (id INTEGER, x INTEGER, y INTEGER, s VARCHAR(5))");
  AppendRows("e", {{SqlValue::Of(1), {}, {}, {}},
                   {SqlValue::Of(2), SqlValue::Of(1), SqlValue::Of(1), SqlValue::Of("A")},
                   {SqlValue::Of(3), SqlValue::Of(2), {}, SqlValue::Of("C")}});
  struct Case {
    std::string Condition;
    std::vector<std::int64_t> Ids;
  };
  const Case cases[] = {
      // Blank equals blank.
      {"x = y", {1, 2}},
      {"x <> y", {3}},
      // NULL <> 1 and NOT (NULL = 1) are true.
      {"x <> 1", {1, 3}},
      {"NOT (x = 1)", {1, 3}},
      // A NULL text is below any other.
      {"s < 'B'", {1, 2}},
      {"s >= 'B'", {3}},
      {"y IS NULL", {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Condition);
    SqlRows expected;
    for (const std::int64_t id : c.Ids) expected.push_back({SqlValue::Of(id)});
    SqlRows ids;
    for (const SqlRow& row : ReadWhere(Db.Database(), "e", c.Condition, false)) ids.push_back({row[0]});
    EXPECT_TRUE(vdbtest::SameRows(expected, ids, true));
  }
}

}  // namespace
