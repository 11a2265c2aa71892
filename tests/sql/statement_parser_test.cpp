// The statement parser: the dispatch on the leading keywords with its
// error context and positions, a failed text that leaves the database and
// the statement as they were, and the clauses several statements share.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/file_contents.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Byte;
using vdb::core::Integer;
using vdb::core::Word;
using vdb::dataset::EVDBEngineError;

// What a preparation ended in.
struct Outcome {
  Word Code = 0;
  std::string Message;
  Integer Line = 0;
  Integer Column = 0;
};

class StatementParserTest : public ::testing::Test {
 protected:
  StatementParserTest() : Statement(std::make_unique<TVDBStatementManager>(&Db.Database())) {}

  Outcome Prepare(const std::string& Text, Integer Line = 1, Integer Column = 1) {
    try {
      Statement->PrepareStatement(Text.c_str(), Line, Column);
    } catch (const EVDBEngineError& E) {
      return {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
    }
    return {};
  }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }

  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

constexpr const char* kDispatchList =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
    "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// The table statements' first error where a table name belongs.
std::string NoTable(const std::string& Context) {
  return "Expected table name but instead found 5 in " + Context + " SQL statement";
}

TEST_F(StatementParserTest, TheLeadingKeywordsFixTheTypeAndTheErrorContext) {
  struct Case {
    std::string Text;
    Byte Type;
    Word Code;
    std::string Message;
    Integer Line, Column;
  };
  // The SELECTs read a table of the database.
  vdbtest::CreateTestTable(Db.Database(), "t", {{.Name = "a"}});
  const Case cases[] = {
      // The twenty statement types; those parsed whose preparation the
      // engine lacks stop there.
      {"SELECT * FROM t", sqlSelect, 0, "", 0, 0},
      {"select * from t", sqlSelect, 0, "", 0, 0},
      {"INSERT INTO t VALUES (1)", sqlInsert, 11950, "INSERT statements are not available yet", 0, 0},
      {"UPDATE t SET a = 1", sqlUpdate, 11950, "UPDATE statements are not available yet", 0, 0},
      {"DELETE FROM t", sqlDelete, 11950, "DELETE statements are not available yet", 0, 0},
      {"CREATE TABLE 5 (a INT)", sqlCreateTable, 11949,
       "Expected table name but instead found 5 in CREATE TABLE SQL statement", 1, 14},
      {"ALTER TABLE 5 ADD a INT", sqlAlterTable, 11949, NoTable("ALTER TABLE"), 1, 13},
      {"Empty Table 5", sqlEmptyTable, 11949, NoTable("EMPTY TABLE"), 1, 13},
      {"OPTIMIZE TABLE 5", sqlOptimizeTable, 11949, NoTable("OPTIMIZE TABLE"), 1, 16},
      {"EXPORT TABLE 5 TO x", sqlExportTable, 11949, NoTable("EXPORT TABLE"), 1, 14},
      {"IMPORT TABLE 5 FROM x", sqlImportTable, 11949, NoTable("IMPORT TABLE"), 1, 14},
      {"VERIFY TABLE 5", sqlVerifyTable, 11949, NoTable("VERIFY TABLE"), 1, 14},
      {"REPAIR TABLE 5", sqlRepairTable, 11949, NoTable("REPAIR TABLE"), 1, 14},
      {"UPGRADE TABLE 5", sqlUpgradeTable, 11949, NoTable("UPGRADE TABLE"), 1, 15},
      {"DROP TABLE 5", sqlDropTable, 11949, NoTable("DROP TABLE"), 1, 12},
      {"RENAME TABLE 5 TO u", sqlRenameTable, 11949, NoTable("RENAME TABLE"), 1, 14},
      {"CREATE INDEX 5 ON t (a)", sqlCreateIndex, 11949,
       "Expected index name but instead found 5 in CREATE INDEX SQL statement", 1, 14},
      {"DROP INDEX 5 .i", sqlDropIndex, 11949, NoTable("DROP INDEX"), 1, 12},
      {"START TRANSACTION", sqlStartTransaction, 0, "", 0, 0},
      {"ROLLBACK", sqlRollback, 0, "", 0, 0},
      {"COMMIT", sqlCommit, 0, "", 0, 0},
      {"CREATE UNIQUE INDEX 5 ON t (a)", sqlCreateIndex, 11949,
       "Expected index name but instead found 5 in CREATE UNIQUE SQL statement", 1, 21},
      {"CREATE NOCASE 5 ON t (a)", sqlCreateIndex, 11949,
       "Expected INDEX but instead found 5 in CREATE NOCASE SQL statement", 1, 15},
      {"(SELECT * FROM t)", sqlSelect, 0, "", 0, 0},
      // The context is the keywords as written, without line breaks.
      {"create  table t (a int", sqlCreateTable, 11949, "Missing ) in CREATE  TABLE SQL statement", 1, 23},
      {"drop\r\n index 5", sqlDropIndex, 11949, NoTable("DROP INDEX"), 2, 8},
      // Errors before the context is known.
      {"\"SELECT\" * FROM t", sqlNone, 11949,
       std::string("Expected ") + kDispatchList + " but instead found \"SELECT\" in SQL statement", 1, 1},
      {"[COMMIT]", sqlNone, 11949,
       std::string("Expected ") + kDispatchList + " but instead found [COMMIT] in SQL statement", 1, 1},
      {"", sqlNone, 11949, std::string("Missing ") + kDispatchList + " in SQL statement", 1, 1},
      {"   -- only a comment", sqlNone, 11949, std::string("Missing ") + kDispatchList + " in SQL statement",
       1, 21},
      {"DROP VIEW v", sqlNone, 11949, "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1,
       6},
      {"CREATE VIEW v", sqlNone, 11949,
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"ALTER VIEW v", sqlNone, 11949, "Expected TABLE but instead found VIEW in SQL statement", 1, 7},
      {"RENAME \"TABLE\" t", sqlNone, 11949, "Expected TABLE but instead found \"TABLE\" in SQL statement", 1,
       8},
      {"START WORK", sqlNone, 11949, "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
      {"START", sqlNone, 11949, "Missing TRANSACTION in SQL statement", 1, 6},
      {"(UPDATE t SET a = 1)", sqlNone, 11949, "Expected SELECT but instead found UPDATE in SQL statement", 1,
       2},
      {"/* open", sqlNone, 11949, "Missing / in SQL statement", 1, 8},
      // The statements' own errors, in their context.
      {"START TRANSACTION WITH 5", sqlStartTransaction, 11949,
       "Expected table name but instead found 5 in START TRANSACTION SQL statement", 1, 24},
      {"START TRANSACTION WITH a,", sqlStartTransaction, 11949,
       "Missing table name in START TRANSACTION SQL statement", 1, 26},
      {"START TRANSACTION a", sqlStartTransaction, 11949,
       "Expected end of statement but instead found a in START TRANSACTION SQL statement", 1, 19},
      {"COMMIT FLUSH WORK", sqlCommit, 11949,
       "Expected end of statement but instead found WORK in COMMIT SQL statement", 1, 14},
      {"ROLLBACK WORK WORK", sqlRollback, 11949,
       "Expected end of statement but instead found WORK in ROLLBACK SQL statement", 1, 15},
      {"(SELECT a FROM t", sqlSelect, 11949, "Missing ) in SELECT SQL statement", 1, 17},
      // The text after ";" is not read.
      {"ROLLBACK WORK; 'never closed", sqlRollback, 0, "", 0, 0},
      {"COMMIT;", sqlCommit, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const Outcome outcome = Prepare(c.Text);
    EXPECT_EQ(Query().FQueryType, c.Type);
    EXPECT_EQ(outcome.Code, c.Code);
    EXPECT_EQ(outcome.Message, c.Message);
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
    if (c.Code == 0) {
      EXPECT_EQ(Statement->StatementType(), c.Type);
    }
  }
}

TEST_F(StatementParserTest, TheLeadingKeywordsSetTheIndexFlagsAndTheParentheses) {
  Prepare("CREATE UNIQUE INDEX i ON t (a)");
  EXPECT_TRUE(Query().FUniqueIndex);
  EXPECT_FALSE(Query().FNoCaseIndex);
  Prepare("create nocase index i on t (a)");
  EXPECT_FALSE(Query().FUniqueIndex);
  EXPECT_TRUE(Query().FNoCaseIndex);
  Prepare("(SELECT a FROM t)");
  EXPECT_TRUE(Query().FUsingParentheses);
  Prepare("SELECT a FROM t");
  EXPECT_FALSE(Query().FUsingParentheses);
  Prepare("  ROLLBACK   WORK ;  more");
  EXPECT_EQ(Query().FStatementText, "ROLLBACK   WORK");
}

TEST_F(StatementParserTest, ANestedStatementPutsTheEnclosingStatementsMarkBack) {
  Prepare("SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d IN (SELECT e FROM v)) AND f = 1");
  EXPECT_EQ(Query().FStatementText,
            "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d IN (SELECT e FROM v)) AND f = 1");
  ASSERT_EQ(Query().SubQueryCount(), 1);
  EXPECT_EQ(Query().SubQuery(0)->FStatementText, "SELECT c FROM u WHERE d IN (SELECT e FROM v)");
  EXPECT_EQ(Query().SubQuery(0)->FParentQuery, &Query());

  // Also when the nested statement fails.
  TVDBStatementManager statement(nullptr);
  vdb::expressions::TVDBExprParser& parser = *statement.ExpressionParser();
  parser.SetErrorCode(11949);
  parser.SetExpression("outer SELECT a FROM ,", 1, 1);
  parser.NextToken();
  parser.MarkStatement();
  parser.NextToken();
  TVDBQueryManager nested(&statement);
  EXPECT_THROW(nested.ParseQuery(statement.QueryManager()), EVDBEngineError);
  EXPECT_EQ(parser.StatementAsString().substr(0, 5), "outer");
}

TEST_F(StatementParserTest, ErrorsArePlacedFromTheCallersLineAndColumn) {
  struct Case {
    std::string Text;
    Integer Line, Column;
  };
  const Case cases[] = {
      // The first line counts from the caller's column, 0-based.
      {"DROP VIEW v", 5, 15},
      {"  START WORK", 5, 18},
      // Later lines count from 1, whatever ends the line before.
      {"COMMIT\r\nWORK\r\n  FLUSH junk", 7, 9},
      {"COMMIT\nWORK\r  FLUSH junk", 7, 9},
      {"START\n\nTRANSACTION WITH a, 7", 7, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const Outcome outcome = Prepare(c.Text, 5, 10);
    EXPECT_EQ(outcome.Code, 11949);
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
  }
}

TEST_F(StatementParserTest, AFailedTextChangesNothingAndTheStatementPreparesTheNextText) {
  const auto before = vdbtest::FolderNames(Db.Folder());
  const char* failing[] = {"SELECT ? FROM t WHERE a = ?",
                           "INSERT INTO t VALUES (?)",
                           "CREATE TABLE t (a INT",
                           "START TRANSACTION WITH a, 7",
                           "COMMIT INTERVAL 5",
                           "COMMIT NOW",
                           "DROP VIEW v",
                           "/* open",
                           "(UPDATE t SET a = ?)",
                           "EMPTY TABLE t NOW"};
  for (const char* text : failing) {
    SCOPED_TRACE(text);
    EXPECT_NE(Prepare(text).Code, 0);
    EXPECT_FALSE(Db.Database().InTransaction());
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
    EXPECT_EQ(Db.Database().CursorList().Count(), 0);
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), before);
    // The same statement takes a good text, with nothing of the failed one.
    ASSERT_EQ(Prepare("COMMIT WORK").Code, 0);
    EXPECT_EQ(Statement->StatementType(), sqlCommit);
    EXPECT_EQ(Statement->ParametersCount(), 0);
    EXPECT_EQ(Statement->ConstantParameters()->Count(), 0);
    EXPECT_EQ(Query().FStatementText, "COMMIT WORK");
    EXPECT_EQ(Query().SubQueryCount(), 0);
    EXPECT_EQ(Query().FSourceTables.Count(), 0);
    EXPECT_EQ(Query().FTransactionTables, nullptr);
  }
}

// --- Shared clauses ---------------------------------------------------------------

// What a clause ended in: the error message or "", and the text of the
// token it stopped at.
struct ClauseOutcome {
  std::string Error, Next;
};

// Runs Clause on the query of Statement (a statement without a database),
// its parser at the first token of Text and its error context "TEST SQL
// statement".
ClauseOutcome RunClause(TVDBStatementManager& Statement, const std::string& Text,
                        const std::function<void(TVDBQueryManager&)>& Clause) {
  vdb::expressions::TVDBExprParser& parser = *Statement.ExpressionParser();
  parser.SetErrorCode(11949);
  parser.SetErrorContext("TEST SQL statement");
  parser.SetObjectContext(Statement.QueryManager());
  parser.SetExpression(Text, 1, 1);
  parser.NextToken();
  try {
    Clause(*Statement.QueryManager());
  } catch (const EVDBEngineError& E) {
    return {E.ErrorMessage(), ""};
  }
  return {"", parser.TokenLiteralString()};
}

TEST(ClauseTest, TableNames) {
  struct Case {
    std::string Text, Name, Error, Next;
  };
  const Case cases[] = {
      {"Items WHERE", "Items", "", "WHERE"},
      {"Memory\\Temp x", "Memory/Temp", "", "x"},
      {"Memory/Temp", "Memory/Temp", "", ""},
      {"[/srv/estimates]\\\"My Table\" ,", "/srv/estimates/My Table", "", ","},
      {"[c:\\jobs\\a.dat]", "c:\\jobs\\a.dat", "", ""},
      {"\"a\"\"b\"", "a\"b", "", ""},
      {"[select]", "select", "", ""},
      {"5", "", "Expected table name but instead found 5 in TEST SQL statement", ""},
      {"'Items'", "", "Expected table name but instead found 'Items' in TEST SQL statement", ""},
      {"Memory\\", "", "Missing table name in TEST SQL statement", ""},
      {"Memory\\'x'", "", "Expected table name but instead found 'x' in TEST SQL statement", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TVDBStatementManager statement(nullptr);
    std::string name;
    const ClauseOutcome outcome =
        RunClause(statement, c.Text, [&](TVDBQueryManager& Q) { Q.ParseTableName(name); });
    EXPECT_EQ(outcome.Error, c.Error);
    if (!c.Error.empty()) continue;
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(outcome.Next, c.Next);
  }
}

TEST(ClauseTest, OptionalClausesSetTheirFlagsInTheirOrder) {
  using Q = TVDBQueryManager;
  struct Case {
    std::string Text;
    void (Q::*Clause)();
    std::string Error, Next;
    std::function<bool(const Q&)> Set;
  };
  const auto none = [](const Q& q) {
    return !q.FOnlyIfExists && !q.FOnlyIfNotExists && !q.FCommitFlush && !q.FCommitIntervalSet &&
           !q.FNoJoinOptimizations && !q.FJoinOptimizeCosts && !q.FNoWhereJoins;
  };
  const Case cases[] = {
      {"IF EXISTS t", &Q::ParseIfExists, "", "t", [](const Q& q) { return q.FOnlyIfExists; }},
      {"if exists t", &Q::ParseIfExists, "", "t", [](const Q& q) { return q.FOnlyIfExists; }},
      {"t", &Q::ParseIfExists, "", "t", none},
      {"\"IF\" EXISTS", &Q::ParseIfExists, "", "\"IF\"", none},
      {"IF t", &Q::ParseIfExists, "Expected EXISTS but instead found t in TEST SQL statement", "", none},
      {"IF NOT EXISTS t", &Q::ParseIfNotExists, "", "t", [](const Q& q) { return q.FOnlyIfNotExists; }},
      {"IF EXISTS t", &Q::ParseIfNotExists, "Expected NOT but instead found EXISTS in TEST SQL statement", "",
       none},
      {"IF NOT t", &Q::ParseIfNotExists, "Expected EXISTS but instead found t in TEST SQL statement", "",
       none},
      {"IF NOT", &Q::ParseIfNotExists, "Missing EXISTS in TEST SQL statement", "", none},
      {"COMMIT INTERVAL 100 FLUSH x", &Q::ParseCommit, "", "x",
       [](const Q& q) { return q.FCommitIntervalSet && q.FCommitInterval == 100 && q.FCommitFlush; }},
      {"COMMIT INTERVAL 2147483647", &Q::ParseCommit, "", "",
       [](const Q& q) { return q.FCommitIntervalSet && q.FCommitInterval == 2147483647 && !q.FCommitFlush; }},
      {"COMMIT FLUSH", &Q::ParseCommit, "", "",
       [](const Q& q) { return q.FCommitFlush && !q.FCommitIntervalSet; }},
      {"NOJOINOPTIMIZE", &Q::ParseCommit, "", "NOJOINOPTIMIZE", none},
      {"COMMIT NOW", &Q::ParseCommit,
       "Expected INTERVAL and/or FLUSH but instead found NOW in TEST SQL statement", "", none},
      {"COMMIT", &Q::ParseCommit, "Missing INTERVAL and/or FLUSH in TEST SQL statement", "", none},
      {"COMMIT INTERVAL x", &Q::ParseCommit, "Expected Integer but instead found x in TEST SQL statement", "",
       none},
      {"COMMIT INTERVAL -5", &Q::ParseCommit, "Expected Integer but instead found - in TEST SQL statement",
       "", none},
      {"COMMIT INTERVAL 1.5", &Q::ParseCommit, "Expected Integer but instead found 1.5 in TEST SQL statement",
       "", none},
      {"COMMIT INTERVAL 2147483648", &Q::ParseCommit,
       "Expected Integer but instead found 2147483648 in TEST SQL statement", "", none},
      {"COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS ;", &Q::ParseUpdateOptions, "", ";",
       [](const Q& q) {
         return q.FCommitFlush && q.FNoJoinOptimizations && q.FJoinOptimizeCosts && q.FNoWhereJoins;
       }},
      {"NOWHEREJOINS NOJOINOPTIMIZE", &Q::ParseDeleteOptions, "", "NOJOINOPTIMIZE",
       [](const Q& q) { return q.FNoWhereJoins && !q.FNoJoinOptimizations; }},
      {"JOINOPTIMIZECOSTS", &Q::ParseDeleteOptions, "", "", [](const Q& q) { return q.FJoinOptimizeCosts; }},
      {"COMMIT FLUSH NOJOINOPTIMIZE", &Q::ParseInsertOptions, "", "NOJOINOPTIMIZE",
       [](const Q& q) { return q.FCommitFlush && !q.FNoJoinOptimizations; }},
      {"", &Q::ParseEndOfStatement, "", "", none},
      {"; 'never closed", &Q::ParseEndOfStatement, "", ";", none},
      {"x", &Q::ParseEndOfStatement, "Expected end of statement but instead found x in TEST SQL statement",
       "", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TVDBStatementManager statement(nullptr);
    const ClauseOutcome outcome = RunClause(statement, c.Text, [&](Q& Query) { (Query.*c.Clause)(); });
    EXPECT_EQ(outcome.Error, c.Error);
    if (c.Error.empty()) {
      EXPECT_EQ(outcome.Next, c.Next);
    }
    EXPECT_TRUE(c.Set(*statement.QueryManager()));
  }
}

TEST(ClauseTest, OpenParenthesesAreCountedAcrossTheTablesOfAList) {
  TVDBStatementManager statement(nullptr);
  Word count = 1;
  ClauseOutcome outcome =
      RunClause(statement, "( (( t", [&](TVDBQueryManager& Q) { Q.SkipOpenParentheses(count); });
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(outcome.Next, "t");
  outcome = RunClause(statement, "t (", [&](TVDBQueryManager& Q) { Q.SkipOpenParentheses(count); });
  EXPECT_EQ(count, 4);
  EXPECT_EQ(outcome.Next, "t");
}

}  // namespace
