// The INSERT, UPDATE and DELETE parsers: what each statement records in the
// query model (the target as source table 1, the update fields and values,
// the sub-select of INSERT ... SELECT, the joined tables, the options),
// the application's own statements, every error text at its token, and a
// failed text that opens nothing and changes no byte.
//
// The statements' preparation is not part of the engine yet: a text that
// parses ends in the preparation's execution error, and the model it
// parsed into stays with the statement.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/core/vdb_database_manager.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/application_temp_extensions.h"
#include "support/file_contents.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_query_text.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;

// What a parse recorded; only what a clause gave is shown.
std::string Dump(const TVDBQueryManager& Q) {
  std::ostringstream out;
  out << vdbtest::SourceTablesText("tables", Q);
  out << vdbtest::ListText("fields", Q.FUpdateFields.Count(), [&](Integer i) {
    const auto& f = *Q.FUpdateFields.Get<TVDBUpdateField>(i);
    return (f.FAliasName.empty() ? "" : f.FAliasName + ".") + f.FFieldName;
  });
  out << vdbtest::ListText("values", Q.FUpdateValues.Count(), [&](Integer i) {
    return Q.FUpdateValues.Get<TVDBUpdateValue>(i)->FExpressionLiteral;
  });
  out << vdbtest::JoinExpressionsText(Q);
  if (Q.FJoinedResult) out << " joined";
  if (Q.FHasWhereExpression) out << " where";
  if (Q.FCommitIntervalSet) out << " interval=" << Q.FCommitInterval;
  if (Q.FCommitFlush) out << " flush";
  out << vdbtest::JoinOptionsText(Q);
  for (Integer i = 0; i < Q.SubQueryCount(); ++i) {
    const TVDBQueryManager& sub = *Q.SubQuery(i);
    out << (sub.FSubSelectType == stInsertSelect ? " select{" : " sub{") << Dump(sub).substr(1) << "}";
  }
  return out.str();
}

class InsertUpdateDeleteParserTest : public ::testing::Test {
 protected:
  InsertUpdateDeleteParserTest() {
    // The tables the sub-selects read, which their preparation opens.
    for (const char* create : {"CREATE TABLE s (x INTEGER, y INTEGER, k INTEGER)",
                               "CREATE TABLE Items (LibItemID INTEGER, SectionID INTEGER, JobID INTEGER)"})
      vdbtest::CreateTableFromSql(Db.Database(), create);
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
  }
  vdbtest::PrepareOutcome Prepare(const std::string& Text) { return vdbtest::PrepareText(*Statement, Text); }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(InsertUpdateDeleteParserTest, EachStatementRecordsItsPartOfTheModel) {
  struct Case {
    std::string Text;
    vdb::core::Byte Type;
    std::string Model;
    Integer Parameters = 0;
  };
  const Case cases[] = {
      // INSERT: the columns, or "*" for all of them; VALUES or a SELECT.
      {"INSERT INTO t VALUES (1, 'a')", sqlInsert, "tables[t=t#1] fields[*] values[1, 'a']"},
      {"INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (? + 1, UPPER('b'), 3 IN (1, 3))", sqlInsert,
       "tables[x=t#1 excl] fields[a, x.b] values[? + 1, UPPER('b'), 3 IN (1, 3)]", 1},
      {"INSERT INTO t (a, b) SELECT x, y FROM s WHERE s.k = 5", sqlInsert,
       "tables[t=t#1] fields[a, b] select{tables[s=s#1] where}"},
      {"INSERT INTO Memory\\Temp SELECT * FROM Items WHERE JobID = 3", sqlInsert,
       "tables[Temp=Memory/Temp#1] fields[*] select{tables[Items=Items#1] where}"},
      // The sub-select in parentheses takes its closing parenthesis.
      {"INSERT INTO t (SELECT * FROM s) COMMIT FLUSH", sqlInsert,
       "tables[t=t#1] fields[*] flush select{tables[s=s#1]}"},
      {"INSERT INTO t SELECT x FROM s COMMIT INTERVAL 10", sqlInsert,
       "tables[t=t#1] fields[*] interval=10 select{tables[s=s#1]}"},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL 100 FLUSH", sqlInsert,
       "tables[t=t#1] fields[*] values[1] interval=100 flush"},
      // UPDATE: the assignments in order; FROM names the target first.
      {"UPDATE t SET a = ? WHERE id = ?", sqlUpdate, "tables[t=t#1] fields[a] values[?] where", 2},
      {"UPDATE t x EXCLUSIVE SET x.a = x.a + 1, b = 'z' COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
       "NOWHEREJOINS",
       sqlUpdate,
       "tables[x=t#1 excl] fields[x.a, b] values[x.a + 1, 'z'] flush nojoinopt joincosts nowherejoins"},
      {"UPDATE t SET a = 1 FROM t, u WHERE t.k = u.k", sqlUpdate,
       "tables[t=t#1, u=u#2] fields[a] values[1] joined where"},
      {"UPDATE t x SET a = u.b FROM ((t AS x EXCLUSIVE JOIN u ON x.k = u.k) LEFT JOIN v ON v.k = u.k)",
       sqlUpdate, "tables[x=t#1 excl, u=u#2, v=v#3] fields[a] values[u.b] join[inner u, left v] joined"},
      {"update T X set a = 1 from [t.dat] x", sqlUpdate, "tables[X=T#1] fields[a] values[1]"},
      // DELETE: the first table's rows.
      {"DELETE FROM t", sqlDelete, "tables[t=t#1]"},
      {"DELETE FROM t r, u WHERE r.k = u.k AND u.y = ? COMMIT INTERVAL 5 NOWHEREJOINS", sqlDelete,
       "tables[r=t#1, u=u#2] joined where interval=5 nowherejoins", 1},
      {"DELETE FROM t JOIN u ON t.k = u.k WHERE u.y = 1", sqlDelete,
       "tables[t=t#1, u=u#2] join[inner u] joined where"},
      // The application's statements, filled in.
      {"DELETE FROM Item_M R WHERE R.LibItemID IN (SELECT LibItemID FROM Items I WHERE (I.SectionID = 12))",
       sqlDelete, "tables[R=Item_M#1] where sub{tables[I=Items#1] where}"},
      {"INSERT INTO MEMORY\\Items SELECT * FROM Items WHERE JOBID = 7", sqlInsert,
       "tables[Items=Memory/Items#1] fields[*] select{tables[Items=Items#1] where}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const vdbtest::PrepareOutcome outcome = Prepare(c.Text);
    EXPECT_EQ(outcome.Code, 11950);
    EXPECT_EQ(outcome.Message, StatementTypeName(c.Type) + " statements are not available yet");
    EXPECT_EQ(Query().FQueryType, c.Type);
    EXPECT_TRUE(Query().FWantLiveResult);
    EXPECT_EQ(Dump(Query()), " " + c.Model);
    EXPECT_EQ(Statement->ConstantParameters()->Count(), c.Parameters);
    for (Integer i = 0; i < Query().SubQueryCount(); ++i) {
      EXPECT_EQ(Query().SubQuery(i)->FParentQuery, &Query());
      EXPECT_TRUE(Query().SubQuery(i)->FWantLiveResult);
    }
    // The parser's object context is back on the statement's query.
    EXPECT_EQ(Statement->ExpressionParser()->ObjectContext(), &Query());
  }
}

TEST_F(InsertUpdateDeleteParserTest, TheParametersAndTheAllColumnsFieldAreTheStatementsTokens) {
  Prepare("UPDATE t SET a = ? WHERE id = ?");
  const vdb::core::TVDBObjectList& parameters = *Statement->ConstantParameters();
  ASSERT_EQ(parameters.Count(), 2);
  // In the order of the text: the value's, then the condition's.
  EXPECT_EQ(parameters.GetObject(0), Query().FUpdateValues.Get<TVDBUpdateValue>(0)->FExpressionTokens.get());
  EXPECT_EQ(parameters.GetObject(1), Query().FWhereExpressionTokens->FRightExpToken);

  // The "*" field stands where the values begin.
  Prepare("INSERT INTO t\n  VALUES (1)");
  const vdb::expressions::TVDBExprToken& all =
      *Query().FUpdateFields.Get<TVDBUpdateField>(0)->FExpressionTokens;
  EXPECT_EQ(all.FTokenType, vdb::expressions::etFIELD);
  EXPECT_EQ(all.FFieldName, "*");
  EXPECT_EQ(all.FTokenLiteral, "VALUES");
  EXPECT_EQ(all.FLine, 2);
  EXPECT_EQ(all.FColumn, 3);
}

TEST_F(InsertUpdateDeleteParserTest, EveryErrorNamesItsTokenWhereItStandsAndChangesNothing) {
  struct Case {
    std::string Text, Message;
    Integer Line, Column;
    std::string Context = "";
  };
  const Case cases[] = {
      {"INSERT t VALUES (1)", "Expected INTO but instead found t", 1, 8},
      {"INSERT INTO 5 VALUES (1)", "Expected table name but instead found 5", 1, 13},
      {"INSERT INTO t AS 5 VALUES (1)", "Expected table correlation name but instead found 5", 1, 18},
      {"INSERT INTO t (5) VALUES (1)", "Expected column name but instead found 5", 1, 16},
      {"INSERT INTO t (a, b VALUES (1)", "Expected ) but instead found VALUES", 1, 21},
      {"INSERT INTO t (a", "Missing )", 1, 17},
      {"INSERT INTO t SET a = 1", "Expected VALUES or SELECT but instead found SET", 1, 15},
      {"INSERT INTO t VALUES 1", "Expected ( but instead found 1", 1, 22},
      {"INSERT INTO t VALUES (t.a)", "Invalid expression . found", 1, 24},
      {"INSERT INTO t VALUES (1) COMMIT NOW", "Expected INTERVAL and/or FLUSH but instead found NOW", 1, 33},
      {"INSERT INTO t VALUES (1) NOJOINOPTIMIZE",
       "Expected end of statement but instead found NOJOINOPTIMIZE", 1, 26},
      {"INSERT INTO t (SELECT * FROM s", "Missing )", 1, 31, "SELECT"},
      {"INSERT INTO t (SELECT * FROM s WHERE k = 1 GARBAGE)", "Expected ) but instead found GARBAGE", 1, 44,
       "SELECT"},
      {"UPDATE 5 SET a = 1", "Expected table name but instead found 5", 1, 8},
      {"UPDATE t x y = 1", "Expected SET but instead found y", 1, 12},
      {"UPDATE t SET a 1", "Expected = but instead found 1", 1, 16},
      {"UPDATE t SET 5 = 1", "Expected column name but instead found 5", 1, 14},
      {"UPDATE t SET a = 1 FROM u", "Expected UPDATE table name but instead found u", 1, 25},
      {"UPDATE t SET a = 1 FROM\n  (u JOIN t ON t.k = u.k)", "Expected UPDATE table name but instead found u",
       2, 4},
      {"UPDATE t x SET a = 1 FROM t y", "Expected UPDATE table correlation name but instead found y", 1, 29},
      {"UPDATE t SET a = 1 FROM t AS u", "Expected UPDATE table correlation name but instead found u", 1, 30},
      {"UPDATE t SET a = 1 FROM t, t", "Duplicate table or table correlation name t", 1, 8},
      {"UPDATE t SET a = 1 FROM t FULL JOIN u ON t.k = u.k", "Invalid expression FULL found", 1, 27},
      {"DELETE t", "Expected FROM but instead found t", 1, 8},
      {"DELETE FROM t, t", "Duplicate table or table correlation name t", 1, 13},
      {"DELETE FROM t WHERE x = 1 garbage", "Expected end of statement but instead found garbage", 1, 27},
      {"DELETE FROM t AS 5", "Expected table correlation name but instead found 5", 1, 18},
      {"DELETE FROM t COMMIT", "Missing INTERVAL and/or FLUSH", 1, 21},
      // A folder the statement may not name, at the name.
      {"DELETE FROM \"../x/t\"", "Table ../x/t names a folder outside the database", 1, 13},
      {"INSERT INTO \"../x/t\" VALUES (1)", "Table ../x/t names a folder outside the database", 1, 13},
      {"UPDATE [/tmp]\\t SET a = 1", "Table /tmp/t names a folder outside the database", 1, 8},
      {"UPDATE t SET a = 1 FROM \"/tmp/t\"", "Table /tmp/t names a folder outside the database", 1, 25},
      {"INSERT INTO t SELECT * FROM \"/etc/s\"", "Table /etc/s names a folder outside the database", 1, 29,
       "SELECT"},
  };
  const auto before = vdbtest::ReadFolderFiles(Db.Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const vdbtest::PrepareOutcome outcome = Prepare(c.Text);
    EXPECT_EQ(outcome.Code, 11949);
    // The expression parser's invalid-expression error has two blanks
    // before "in".
    const bool invalid = c.Message.starts_with("Invalid expression");
    const std::string context = c.Context.empty() ? c.Text.substr(0, 6) : c.Context;
    EXPECT_EQ(outcome.Message, c.Message + (invalid ? "  in " : " in ") + context + " SQL statement");
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
    EXPECT_EQ(Db.Database().CursorList().Count(), 0);
    EXPECT_EQ(vdbtest::ReadFolderFiles(Db.Folder()), before);
  }
}

}  // namespace
