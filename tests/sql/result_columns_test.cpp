// The result columns of a prepared SELECT: the names each column gets, the
// types and sizes, the binding to tables and the hidden aggregate columns;
// every error of the select list and of ORDER BY, GROUP BY and DISTINCT at
// its token with nothing in the database or private folder changed; and
// HAVING bound to the result columns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/application_temp_extensions.h"
#include "support/file_contents.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;

std::string Repeated(const std::string& Item, Integer Count) {
  std::string text;
  for (Integer i = 0; i < Count; ++i) text += (i > 0 ? ", " : "") + Item;
  return text;
}

class ResultColumnsTest : public ::testing::Test {
 protected:
  ResultColumnsTest() {
    vdbtest::CreateTableFromSql(Db.Database(),
                                "CREATE TABLE t (a INTEGER, b INTEGER, x FLOAT, s VARCHAR(10), m MEMO, "
                                "l1 VARCHAR(300), l2 VARCHAR(300))");
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE u (a INTEGER, y INTEGER)");
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    Statement->SetWantLiveResult(true);
  }
  vdbtest::PrepareOutcome Prepare(const std::string& Text) { return vdbtest::PrepareText(*Statement, Text); }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }
  const TVDBResultField& Column(Integer Index) const {
    return *Query().FResultFields.Get<TVDBResultField>(Index);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (Integer i = 0; i < Query().FResultFields.Count(); ++i) names.push_back(Column(i).FResultName);
    return names;
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(ResultColumnsTest, EveryColumnGetsAUniqueName) {
  const std::string long70(70, 'n');
  const std::string long60 = "p" + std::string(59, 'q');
  struct Case {
    std::string Select;
    std::vector<std::string> Names;
  };
  const std::vector<Case> cases = {
      {"*, a", {"a", "b", "x", "s", "m", "l1", "l2", "a_1"}},
      {"SUM(x), SUM(x)", {"Sum Of x", "Sum Of x_1"}},
      {"COUNT(*)", {"Count Of *"}},
      {"MIN(a), MAX(a), AVG(a), STDDEV(a), RUNSUM(a), COUNT(a), LIST(s)",
       {"Min Of a", "Max Of a", "Average Of a", "StdDev Of a", "Running Sum Of a", "Count Of a",
        "List Of s"}},
      {"SUM(a + 1), LIST(s + 'x'), MIN(a * 2)", {"Sum Of Expr", "List of Expr", "Min Of Expr"}},
      {"a AS RecordID, b AS recordhash", {"RecordID_1", "recordhash_1"}},
      {"a AS " + long70, {long70.substr(10)}},
      // The suffix keeps the name within 60 characters.
      {"a AS " + long60 + ", b AS " + long60, {long60, long60.substr(2) + "_1"}},
      {"a + 1, b + 1, a AS Expression_1", {"Expression", "Expression_1", "Expression_1_1"}},
      // An expression over aggregates: its hidden columns follow, named by
      // their calls.
      {"SUM(a) / COUNT(*)", {"Expression", "SUM(a)", "COUNT(*)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Select);
    ASSERT_EQ(vdbtest::ToString(Prepare("SELECT " + c.Select + " FROM t")), "ok");
    EXPECT_EQ(Names(), c.Names);
  }
}

TEST_F(ResultColumnsTest, ColumnsAreBoundAndTyped) {
  ASSERT_EQ(
      vdbtest::ToString(Prepare("SELECT u.y, a, s, '' AS e, SUM(x) AS total FROM t, u GROUP BY 1, 2, 3, 4")),
      "ok");
  const TVDBSourceTable& t = *Query().FSourceTables.Get<TVDBSourceTable>(0);
  const TVDBSourceTable& u = *Query().FSourceTables.Get<TVDBSourceTable>(1);
  struct Expected {
    const TVDBSourceTable* Table;
    vdb::core::Word FieldNum;
    vdb::core::Byte Type;
    vdb::core::Word Size;
  };
  const Expected expected[] = {
      {&u, 2, vdb::core::dtInteger, 4},
      {&t, 1, vdb::core::dtInteger, 4},
      {&t, 4, vdb::core::dtString, 11},
      // A string of size 1 takes the largest size.
      {&t, 0, vdb::core::dtString, 513},
      {&t, 3, vdb::core::dtFloat, 8},
  };
  ASSERT_EQ(Query().FResultFields.Count(), 5);
  for (Integer i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Column(i).FSourceTable, expected[i].Table);
    EXPECT_EQ(Column(i).FFieldNum, expected[i].FieldNum);
    EXPECT_EQ(Column(i).FResultNum, i + 1);
    EXPECT_EQ(Column(i).FResultDataType, expected[i].Type);
    EXPECT_EQ(Column(i).FResultDataSize, expected[i].Size);
  }
  EXPECT_EQ(Column(4).FCalculationType, rcSum);
  EXPECT_TRUE(Query().FContainsCalcFields);
  EXPECT_TRUE(Query().FContainsNonCalcFields);
  EXPECT_FALSE(Query().FSingleRowResult);

  // Only aggregates: one row; the expression reads its hidden columns by
  // number.
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT SUM(a) / COUNT(*) FROM t")), "ok");
  ASSERT_EQ(Query().FResultFields.Count(), 3);
  EXPECT_EQ(Query().FHiddenResultFields.Count(), 2);
  EXPECT_TRUE(Column(0).FIsAggregateExpression);
  EXPECT_TRUE(Column(1).FIsHidden && Column(2).FIsHidden);
  EXPECT_TRUE(Column(2).FCountAll);
  const vdb::expressions::TVDBExprToken& division = *Column(0).FExpressionTokens;
  ASSERT_EQ(division.FLeftExpToken->FTokenType, vdb::expressions::etFIELD);
  EXPECT_EQ(division.FLeftExpToken->FFieldNumber, 2);
  EXPECT_EQ(division.FRightExpToken->FFieldNumber, 3);
  EXPECT_EQ(division.FRightExpToken->ArgumentCount(), 0);
  EXPECT_TRUE(Query().FSingleRowResult && Query().FGroupedResult);
  EXPECT_FALSE(Query().FContainsNonCalcFields);

  // An ORDER BY name takes its column's number.
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT a, b AS c FROM t ORDER BY c, t.a")), "ok");
  EXPECT_EQ(Query().FOrderByFields.Get<TVDBOrderByField>(0)->FFieldNum, 2);
  EXPECT_EQ(Query().FOrderByFields.Get<TVDBOrderByField>(1)->FFieldNum, 1);
}

TEST_F(ResultColumnsTest, BadSelectListsFailAtTheirTokenAndChangeNothing) {
  struct Case {
    std::string Text, Message;
    Integer Line, Column;
  };
  std::string columns1025 = "SELECT " + Repeated("a", 1024) + ",\n b FROM t";
  std::string groupBy128 = "SELECT a FROM t GROUP BY " + Repeated("a", 127) + ",\n b";
  const Case cases[] = {
      {"SELECT t.* AS x FROM t", "Invalid use of column correlation name x", 1, 15},
      {"SELECT v.* FROM t", "Expected column name but instead found v.*", 1, 8},
      {"SELECT zz FROM t", "Expected column name but instead found zz", 1, 8},
      {"SELECT a, b FROM t ORDER BY 0", "Expected column number but instead found 0", 1, 29},
      {"SELECT a, b FROM t ORDER BY 3", "Expected column number but instead found 3", 1, 29},
      {"SELECT a, b FROM t ORDER BY zz", "Expected column name but instead found zz", 1, 29},
      {"SELECT a, b FROM t GROUP BY a, zz", "Expected column name but instead found zz", 1, 32},
      {"SELECT m FROM t GROUP BY 1", "Invalid GROUP BY BLOB column number", 1, 26},
      {"SELECT m FROM t GROUP BY m", "Invalid GROUP BY BLOB column name", 1, 26},
      {"SELECT m FROM t ORDER BY m", "Invalid ORDER BY BLOB column name", 1, 26},
      {"SELECT DISTINCT a, m FROM t", "Invalid DISTINCT BLOB column", 1, 20},
      {columns1025, "Maximum number of columns (1024) exceeded", 2, 2},
      {groupBy128, "Maximum number of GROUP BY columns (127) exceeded", 2, 2},
      {"SELECT l1 + l2 FROM t", "Maximum field size (512) exceeded for column expression l1 + l2", 1, 13},
      {"SELECT NULL FROM t", "Invalid column expression", 1, 8},
      {"SELECT a FROM t WHERE a IN (SELECT a, y FROM u)",
       "The number of columns in an IN sub-query cannot be more than 1", 1, 39},
      {"SELECT SUM(a) + b FROM t", "Invalid use of non-aggregated column in expression", 1, 17},
      {"SELECT SUM(COUNT(a)) FROM t", "Invalid nesting of aggregate functions", 1, 12},
      {"SELECT a, COUNT(*) FROM t",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing", 1, 11},
      {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause", 1, 42},
      {"SELECT a, b FROM t UNION SELECT a FROM u",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match", 1,
       11},
      {"SELECT m FROM t UNION SELECT m FROM t",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
       "containing BLOB columns",
       1, 8},
  };
  const std::string privateFolder = Db.Session().PrivateDirectory();
  const auto names = vdbtest::FolderNames(Db.Folder());
  const auto t = vdbtest::ReadTableFiles(Db.Folder(), "t");
  const auto u = vdbtest::ReadTableFiles(Db.Folder(), "u");
  const auto scratch = vdbtest::FolderNames(privateFolder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 80));
    const vdbtest::PrepareOutcome outcome = Prepare(c.Text);
    EXPECT_EQ(outcome.Code, 11949);
    EXPECT_EQ(outcome.Message, c.Message + " in SELECT SQL statement");
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), names);
    EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "t"), t);
    EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "u"), u);
    EXPECT_EQ(vdbtest::FolderNames(privateFolder), scratch);
  }
}

TEST_F(ResultColumnsTest, HavingIsBoundToTheResultColumns) {
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1 AND a < 5")),
            "ok");
  TVDBQueryManager& query = Query();
  vdb::expressions::TVDBExprToken& having = *query.FHavingExpressionTokens;
  query.VerifyWithColumns(having, &TVDBQueryManager::ResolveHavingSourceColumn, true, true, false);
  query.ReplaceHavingAggregates();
  query.VerifyWithColumns(having, &TVDBQueryManager::ResolveHavingResultColumn, true, true, false);
  const vdb::expressions::TVDBExprToken& count = *having.FLeftExpToken->FLeftExpToken;
  EXPECT_EQ(count.FTokenType, vdb::expressions::etFIELD);
  EXPECT_EQ(count.FFieldName, "Count Of *");
  EXPECT_EQ(count.FFieldNumber, 2);
  EXPECT_EQ(count.FDataType, vdb::core::dtInteger);
  EXPECT_EQ(having.FRightExpToken->FLeftExpToken->FFieldNumber, 1);

  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT a, COUNT(*) FROM t GROUP BY a HAVING SUM(b) > 1")), "ok");
  TVDBQueryManager& other = Query();
  other.VerifyWithColumns(*other.FHavingExpressionTokens, &TVDBQueryManager::ResolveHavingSourceColumn, true,
                          true, false);
  try {
    other.ReplaceHavingAggregates();
    ADD_FAILURE() << "an aggregate no column holds was accepted";
  } catch (const vdb::dataset::EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 11949);
    EXPECT_EQ(E.ErrorMessage(),
              "Expression in HAVING clause not found in source columns in SELECT SQL statement");
  }
}

}  // namespace
