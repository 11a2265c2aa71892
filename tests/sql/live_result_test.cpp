// What a prepared SELECT's result is: the table's own cursor read in place
// with the select list mapped over its fields (rows as a scan gives them,
// in an index's order, a calculated column, a change written through it
// seen by another statement), and the statements that cannot be read in
// place; the index an ORDER BY can use and the single functions an index
// answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/application_temp_extensions.h"
#include "support/sql_differential.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;
using vdb::cursor::TVDBCursor;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

constexpr Integer kRows = 10000;

class LiveResultTest : public ::testing::Test {
 protected:
  LiveResultTest() {
    vdbtest::CreateTableFromSql(Db.Database(),
                                "CREATE TABLE t (name VARCHAR(20), day INTEGER, amount INTEGER)");
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE INDEX nameday ON t (name, day)");
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE u (a INTEGER, b INTEGER, c INTEGER, d INTEGER)");
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE INDEX abc ON u (a, b, c)");
    std::unique_ptr<TVDBCursor> cursor(Db.NewCursor("t"));
    cursor->OpenCursor();
    for (Integer i = 0; i < kRows; ++i)
      vdbtest::AppendCursorRow(*cursor, {SqlValue::Of("n" + std::to_string((i * 7919) % 97)),
                                         SqlValue::Of(i % 31), SqlValue::Of(i)});
    cursor->CloseCursor(false);
  }
  void TearDown() override { TVDBQueryManager::TickCountHook = nullptr; }
  std::unique_ptr<TVDBStatementManager> Prepared(const std::string& Text, bool Live = true) {
    auto statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    statement->SetWantLiveResult(Live);
    EXPECT_EQ(vdbtest::ToString(vdbtest::PrepareText(*statement, Text)), "ok") << Text;
    return statement;
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
};

TEST_F(LiveResultTest, ASingleTableSelectIsReadInPlace) {
  auto all = Prepared("SELECT * FROM t");
  TVDBQueryManager& query = *all->QueryManager();
  ASSERT_TRUE(query.FLiveResult && query.FInPlaceResult);
  EXPECT_TRUE(all->IsLiveResult() && all->InPlaceResult());
  EXPECT_EQ(query.FResultCursor, query.MasterSourceTable()->FCursor.get());
  EXPECT_TRUE(query.FResultCursor->ResultSet());
  const SqlRows scan = vdbtest::ReadTableRows(Db.Database(), "t");
  ASSERT_EQ(scan.size(), static_cast<std::size_t>(kRows));
  EXPECT_TRUE(vdbtest::SameRows(scan, vdbtest::ReadCursorRows(*query.FResultCursor), true));

  // Ordered by the index's leading column, with a calculated column.
  auto ordered = Prepared("SELECT name, day, amount * 2 AS twice FROM t ORDER BY name");
  TVDBQueryManager& second = *ordered->QueryManager();
  ASSERT_TRUE(second.FLiveResult);
  EXPECT_TRUE(second.FOrderByExistingIndex);
  TVDBCursor& result = *second.FResultCursor;
  EXPECT_EQ(result.IndexPos(), second.FOrderByIndexPos);
  EXPECT_TRUE(result.GetFieldDefinition(3)->ExpressionField);
  EXPECT_EQ(result.GetFieldDefinition(3)->FieldName, "twice");
  const SqlRows rows = vdbtest::ReadCursorRows(result);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u);
    if (i > 0) {
      ASSERT_FALSE(rows[i] < rows[i - 1]) << i;
    }
    // Every amount is unique: the row's amount is its twice halved.
    EXPECT_EQ(rows[i][2].IntegerValue % 2, 0);
  }
}

TEST_F(LiveResultTest, AChangeThroughTheLiveResultReachesTheTable) {
  auto live = Prepared("SELECT amount, name FROM t");
  TVDBCursor& result = *live->QueryManager()->FResultCursor;
  std::vector<vdb::core::Byte> record(result.RecordSize(), 0);
  result.SetToBegin();
  ASSERT_EQ(result.GetNextRecord(record.data()), vdb::cursor::ReadOK);
  ASSERT_EQ(result.GetCurrentRecord(record.data(), true), vdb::cursor::ReadOK);
  const SqlValue name = vdbtest::ReadRecordRow(result, record.data())[1];
  const Integer changed = 123456;
  // The result's first column is the table's third field.
  result.PutField(1, record.data(), &changed);
  result.ModifyRecord(record.data());

  auto reader = Prepared("SELECT name, amount FROM t");
  const SqlRows rows = vdbtest::ReadCursorRows(*reader->QueryManager()->FResultCursor);
  Integer found = 0;
  for (const vdbtest::SqlRow& row : rows)
    if (row[1].IntegerValue == changed) {
      EXPECT_EQ(row[0], name);
      ++found;
    }
  EXPECT_EQ(found, 1);
}

TEST_F(LiveResultTest, TheLiveResultsPlanNamesItsTablesAndItsOrder) {
  TVDBQueryManager::TickCountHook = [] { return vdb::core::Int64{1000}; };
  const std::string equals(80, '=');
  for (const auto& [text, order] :
       {std::pair<std::string, std::string>{
            "SELECT * FROM t", "Result set will be ordered by the primary index for the table t"},
        {"SELECT name, amount FROM t x ORDER BY name",
         "Result set will be ordered by the secondary index nameday for the table t"}}) {
    SCOPED_TRACE(text);
    auto statement = Prepared(text);
    TVDBCursor* result = nullptr;
    vdb::core::AnsiString plan;
    statement->ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
    EXPECT_EQ(result, statement->QueryManager()->FResultCursor);
    EXPECT_EQ(statement->RowsAffected(), kRows);
    const std::string alias = text.find(" x ") != std::string::npos ? "x" : "t";
    const std::vector<std::string> lines{equals,
                                         "SQL statement (Executed with 1.00 Build 1)",
                                         equals,
                                         "",
                                         text,
                                         "",
                                         "Tables Involved",
                                         std::string(15, '-'),
                                         "",
                                         "t (" + alias + ") table opened shared, has 10000 rows",
                                         "",
                                         "Result Set Generation",
                                         std::string(21, '-'),
                                         "",
                                         "Result set will be live",
                                         "",
                                         "Result set will consist of one or more rows",
                                         "",
                                         order,
                                         "",
                                         equals,
                                         ">>>>> 10000 rows affected in 0 seconds",
                                         equals};
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) expected += (i > 0 ? "\r\n" : "") + lines[i];
    EXPECT_EQ(plan, expected);
  }
}

TEST_F(LiveResultTest, StatementsThatCannotBeReadInPlaceAreCanned) {
  for (const char* text : {
           "SELECT DISTINCT name FROM t",
           "SELECT name, COUNT(*) FROM t GROUP BY name",
           "SELECT t.name FROM t, u",
           "SELECT name FROM t TOP 5",
           "SELECT name FROM t UNION SELECT name FROM t",
           "SELECT name INTO r FROM t",
           "SELECT name, amount FROM t ORDER BY amount",
           "SELECT name FROM t WHERE amount IN (SELECT a FROM u)",
       }) {
    SCOPED_TRACE(text);
    auto statement = Prepared(text);
    EXPECT_FALSE(statement->QueryManager()->FLiveResult);
    EXPECT_FALSE(statement->QueryManager()->FInPlaceResult);
    EXPECT_NE(statement->QueryManager()->FResultCursor,
              statement->QueryManager()->MasterSourceTable()->FCursor.get());
  }
  // Not wanted live.
  EXPECT_FALSE(Prepared("SELECT name FROM t", false)->QueryManager()->FLiveResult);

  // The SELECT of an INSERT into one of its own tables.
  TVDBStatementManager insert(&Db.Database());
  insert.SetWantLiveResult(true);
  vdbtest::PrepareText(insert, "INSERT INTO t SELECT * FROM t");
  ASSERT_EQ(insert.QueryManager()->SubQueryCount(), 1);
  EXPECT_FALSE(insert.QueryManager()->SubQuery(0)->CanUseLiveResult());
  TVDBStatementManager other(&Db.Database());
  other.SetWantLiveResult(true);
  vdbtest::PrepareText(other, "INSERT INTO u SELECT amount, day, amount, day FROM t");
  EXPECT_TRUE(other.QueryManager()->SubQuery(0)->CanUseLiveResult());
}

TEST_F(LiveResultTest, AnIndexGivesTheOrderWhenItLeadsWithTheColumns) {
  struct Case {
    const char* Text;
    bool Indexed;
  };
  const Case cases[] = {
      {"SELECT a, b FROM u ORDER BY a, b", true},  {"SELECT a, b, c FROM u ORDER BY a, b, c", true},
      {"SELECT a, b FROM u ORDER BY b", false},    {"SELECT a, b FROM u ORDER BY b, a", false},
      {"SELECT a, d FROM u ORDER BY a, d", false}, {"SELECT a + 1 AS e FROM u ORDER BY e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    auto statement = Prepared(c.Text);
    TVDBQueryManager& query = *statement->QueryManager();
    EXPECT_EQ(query.FOrderByExistingIndex, c.Indexed);
    EXPECT_EQ(query.FLiveResult, c.Indexed);
  }
  auto expression = Prepared("SELECT a + 1 AS e FROM u ORDER BY e");
  EXPECT_TRUE(expression->QueryManager()->FOrderByContainsExpressions);
}

TEST_F(LiveResultTest, ASingleFunctionAnIndexAnswersIsSimple) {
  struct Case {
    const char* Text;
    bool Simple;
    vdb::core::Byte Slot;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM t", true, 0},
      {"SELECT MIN(name) FROM t", true, 1},
      {"SELECT MAX(a) FROM u", true, 1},
      {"SELECT MIN(amount) FROM t", false, 0},
      {"SELECT MIN(b) FROM u", false, 0},
      {"SELECT COUNT(*) FROM t, u", false, 0},
      {"SELECT COUNT(*), MIN(name) FROM t", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    auto statement = Prepared(c.Text);
    TVDBQueryManager& query = *statement->QueryManager();
    EXPECT_TRUE(query.FSingleRowResult);
    EXPECT_EQ(query.FSimpleFunctionResult, c.Simple);
    if (c.Simple) {
      EXPECT_EQ(query.FSimpleFunctionIndexPos, c.Slot);
    }
  }
}

}  // namespace
