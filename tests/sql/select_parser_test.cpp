// The SELECT parser: what each clause records in the query model (result
// fields, source tables with their output order and correlation names,
// joins, conditions, grouping and order, set operations, options), every
// error text with its position, a failed text that leaves no table open
// and no file behind, the object context after a failing set operation,
// and a password that no query's displayed text shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/vdb_database_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/application_temp_extensions.h"
#include "support/file_contents.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_query_text.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;
using vdb::expressions::etFIELD;

const char* MergeName(TVDBMergeType Type) {
  constexpr const char* names[] = {"",       "union",     "union all", "intersect", "intersect all",
                                   "except", "except all"};
  return names[Type];
}

// A GROUP BY or ORDER BY item: its column, or "#" and the select-item
// position it names.
std::string ItemText(const TVDBColumnItem& Item) {
  if (Item.FExpressionTokens->FTokenType != etFIELD) return "#" + std::to_string(Item.FFieldNum);
  return (Item.FAliasName.empty() ? "" : Item.FAliasName + ".") + Item.FFieldName;
}

// What a parse recorded; only what a clause gave is shown.
std::string Dump(const TVDBQueryManager& Q) {
  std::ostringstream out;
  const auto list = [&](const char* Name, Integer Count, const std::function<std::string(Integer)>& Item) {
    out << vdbtest::ListText(Name, Count, Item);
  };
  if (Q.FIdentityOnly) out << " identity";
  if (Q.FDistinctResult) out << " distinct";
  list("select", Q.FResultFields.Count(), [&](Integer i) {
    const auto& f = *Q.FResultFields.Get<TVDBResultField>(i);
    std::string text = f.FCalculationType != rcNone ? "agg(" + f.FExpressionLiteral + ")"
                       : f.FIsExpression            ? "expr(" + f.FExpressionLiteral + ")"
                                         : (f.FAliasName.empty() ? "" : f.FAliasName + ".") + f.FFieldName;
    if (!f.FAutoResultName) text += " as " + f.FResultName;
    return text;
  });
  if (Q.FSelectAllColumns) out << " star";
  if (!Q.FResultTableName.empty()) out << " into " << Q.FResultTableName;
  if (!Q.FWantLiveResult) out << " nolive";
  out << vdbtest::SourceTablesText("from", Q);
  out << vdbtest::JoinExpressionsText(Q);
  if (Q.FJoinedResult) out << " joined";
  if (Q.FHasWhereExpression) out << " where";
  list("group", Q.FGroupByFields.Count(),
       [&](Integer i) { return ItemText(*Q.FGroupByFields.Get<TVDBGroupByField>(i)); });
  if (Q.FHasHavingExpression && Q.FHavingResult) out << " having";
  list("order", Q.FOrderByFields.Count(), [&](Integer i) {
    const auto& o = *Q.FOrderByFields.Get<TVDBOrderByField>(i);
    return ItemText(o) + (o.FDescending ? " desc" : "");
  });
  if (Q.FOrderedResult != (Q.FOrderByFields.Count() > 0)) out << " ordered?";
  if (Q.FAutoOrderedResult) out << " auto";
  if (Q.FOrderByCaseInsensitive) out << " nocase";
  if (Q.FTopRows != -1) out << " top=" << Q.FTopRows;
  if (Q.FLocaleIDSet) out << " locale=" << Q.FLocaleID;
  if (Q.FEncryptedSet) out << " encrypted";
  out << vdbtest::JoinOptionsText(Q);
  for (Integer i = 0; i < Q.SubQueryCount(); ++i) out << " sub{" << Dump(*Q.SubQuery(i)).substr(1) << "}";
  for (Integer i = 0; i < Q.MergeQueryCount(); ++i) {
    const TVDBQueryManager& merge = *Q.MergeQuery(i);
    out << " " << MergeName(merge.FMergeType) << "{" << Dump(merge).substr(1) << "}";
  }
  return out.str();
}

class SelectParserTest : public ::testing::Test {
 protected:
  SelectParserTest() {
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (a INTEGER, b INTEGER, k INTEGER, x INTEGER)");
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE u (a INTEGER, b INTEGER, k INTEGER, y INTEGER)");
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE v (a INTEGER, b INTEGER, k INTEGER)");
    NewStatement();
  }
  void NewStatement() {
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    Statement->SetWantLiveResult(true);
  }
  vdbtest::PrepareOutcome Prepare(const std::string& Text) { return vdbtest::PrepareText(*Statement, Text); }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(SelectParserTest, EachClauseRecordsItsPartOfTheModel) {
  struct Case {
    std::string Text, Model;
    Integer Parameters = 0;
  };
  const Case cases[] = {
      {"SELECT @@IDENTITY", "identity"},
      {"select @@identity;", "identity"},
      // "*" alone selects all columns; with another item, or qualified, it
      // does not. The prepared query holds them expanded.
      {"SELECT * FROM t", "select[t.a, t.b, t.k, t.x] star from[t=t#1]"},
      {"SELECT *, a FROM t", "select[t.a, t.b, t.k, t.x, t.a] from[t=t#1]"},
      {"SELECT t.* FROM t", "select[t.a, t.b, t.k, t.x] from[t=t#1]"},
      // A plain column keeps its name and qualifier; an aggregate call is
      // an aggregate; anything else is an expression whose text, without
      // line breaks, is its literal.
      {"SELECT ALL a AS x, t.b y, a +\r\n 1, \"k\" FROM t",
       "select[t.a as x, t.b as y, expr(a + 1), t.k] from[t=t#1]"},
      {"SELECT DISTINCT a, b FROM t ORDER BY a DESC, t.b ASC, 2 DESCENDING NOCASE",
       "distinct select[t.a, t.b] from[t=t#1] order[a desc, t.b, #2 desc] nocase"},
      // DISTINCT goes when GROUP BY is given.
      {"SELECT DISTINCT a, COUNT(*) FROM t GROUP BY a, 2 HAVING COUNT(*) > 1",
       "select[t.a, agg(COUNT(*))] from[t=t#1] group[a, #2] having"},
      // Correlation names: two for one table; keywords as names when
      // quoted.
      {"SELECT a FROM t x, t y", "select[x.a] from[x=t#1, y=t#2] joined"},
      {"SELECT a FROM t AS \"WHERE\", u \"ORDER\" WHERE a = 1",
       "select[WHERE.a] from[WHERE=t#1, ORDER=u#2] joined where"},
      // Joins, with the parentheses before a table closed after a join's
      // condition.
      {"SELECT a FROM (t JOIN u ON t.k = u.k)", "select[t.a] from[t=t#1, u=u#2] join[inner u] joined"},
      {"SELECT a FROM t LEFT OUTER JOIN u ON t.k = u.k RIGHT JOIN v z EXCLUSIVE ON z.k = t.k "
       "INNER JOIN t w ON w.a = t.a",
       "select[t.a] from[t=t#1, u=u#2, z=v#3 excl, w=t#4] join[left u, right z, inner w] joined"},
      {"SELECT a FROM ((t JOIN u ON t.k = u.k) JOIN v ON v.k = u.k), t x WHERE a > 1",
       "select[t.a] from[t=t#1, u=u#2, v=v#3, x=t#4] join[inner u, inner v] joined where"},
      // "?" in WHERE and ON conditions.
      {"SELECT a FROM t WHERE b = ?", "select[t.a] from[t=t#1] where", 1},
      {"SELECT a FROM t JOIN u ON u.k = ? WHERE b IN (?, ?)",
       "select[t.a] from[t=t#1, u=u#2] join[inner u] joined where", 3},
      // A sub-select of a condition is ordered by its first column, also
      // when a set operation follows it.
      {"SELECT a FROM t WHERE x IN (SELECT y FROM u)",
       "select[t.a] from[t=t#1] where sub{select[u.y] from[u=u#1] order[#1] auto}"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT b FROM v)",
       "select[t.a] from[t=t#1] where sub{select[u.b] from[u=u#1] order[#1] auto union{select[v.b] "
       "from[v=v#1]}}"},
      // Set operations: ORDER BY and the options after the last one belong
      // to the merged result.
      {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1",
       "select[t.a] from[t=t#1] order[#1] union{select[u.a] from[u=u#1]}"},
      {"SELECT a FROM t UNION (SELECT b FROM u) ORDER BY 1 DESC TOP 2",
       "select[t.a] from[t=t#1] order[#1 desc] top=2 union{select[u.b] from[u=u#1]}"},
      {"SELECT a FROM t UNION ALL SELECT a FROM u INTERSECT SELECT b FROM v INTERSECT ALL SELECT k FROM t",
       "select[t.a] from[t=t#1] union all{select[u.a] from[u=u#1]} intersect{select[v.b] from[v=v#1]} "
       "intersect all{select[t.k] from[t=t#1]}"},
      {"SELECT a FROM t EXCEPT DISTINCT SELECT a FROM u EXCEPT ALL SELECT a FROM v UNION DISTINCT SELECT a "
       "FROM t",
       "select[t.a] from[t=t#1] except{select[u.a] from[u=u#1]} except all{select[v.a] from[v=v#1]} "
       "union{select[t.a] from[t=t#1]}"},
      // INTO withdraws the live result.
      {"SELECT a INTO r FROM t", "select[t.a] into r nolive from[t=t#1]"},
      {"SELECT a FROM t TOP 5 LOCALE CODE 1033 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
       "NOWHEREJOINS",
       "select[t.a] from[t=t#1] top=5 locale=1033 encrypted nojoinopt joincosts nowherejoins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(vdbtest::ToString(Prepare(c.Text)), "ok");
    EXPECT_EQ(Query().FQueryType, sqlSelect);
    EXPECT_EQ(Dump(Query()), " " + c.Model);
    EXPECT_EQ(Statement->ParametersCount(), c.Parameters);
    for (Integer i = 0; i < Query().MergeQueryCount(); ++i) {
      EXPECT_EQ(Query().MergeQuery(i)->FParentQuery, &Query());
      EXPECT_TRUE(Query().MergeQuery(i)->FWantLiveResult);
    }
  }
}

TEST_F(SelectParserTest, EveryErrorNamesItsTokenWhereItStands) {
  struct Case {
    std::string Text, Message;
    Integer Line, Column;
  };
  const Case cases[] = {
      {"SELECT @IDENTITY", "Expected @ but instead found IDENTITY", 1, 9},
      {"SELECT @@X", "Expected IDENTITY but instead found X", 1, 10},
      {"SELECT @@IDENTITY FROM t", "Expected end of statement but instead found FROM", 1, 19},
      {"SELECT a", "Missing FROM", 1, 9},
      {"SELECT a AS 5 FROM t", "Expected column name but instead found 5", 1, 13},
      {"SELECT a AS", "Missing column name", 1, 12},
      // Parameters only in WHERE and ON.
      {"SELECT a + ? FROM t", "Invalid expression ? found", 1, 12},
      {"SELECT a FROM t GROUP BY a HAVING a = ?", "Invalid expression ? found", 1, 39},
      // INTO only at the top.
      {"SELECT a FROM t WHERE a IN (SELECT b INTO r FROM u)", "Invalid expression INTO found", 1, 38},
      {"SELECT a FROM t UNION SELECT a INTO r FROM u", "Invalid expression INTO found", 1, 32},
      // The duplicate name is reported at the earlier table.
      {"SELECT a FROM t, t", "Duplicate table or table correlation name t", 1, 15},
      {"SELECT a FROM t x,\n u X", "Duplicate table or table correlation name X", 1, 15},
      {"SELECT a FROM u, t JOIN t ON t.a = 1", "Duplicate table or table correlation name t", 1, 18},
      {"SELECT a FROM t AS 5", "Expected table correlation name but instead found 5", 1, 20},
      {"SELECT a FROM t RANGE 1 TO 5", "Expected end of statement but instead found RANGE", 1, 17},
      // Joins.
      {"SELECT a FROM t FULL OUTER JOIN u ON t.k = u.k", "Invalid expression FULL found", 1, 17},
      {"SELECT a FROM t JOIN u ON t.k = u.k FULL JOIN v ON v.k = t.k", "Invalid expression FULL found", 1,
       37},
      {"SELECT a FROM t INNER u ON t.k = u.k", "Expected JOIN but instead found u", 1, 23},
      {"SELECT a FROM t LEFT OUTER u ON t.k = u.k", "Expected JOIN but instead found u", 1, 28},
      {"SELECT a FROM t JOIN u USING (k)", "Expected ON but instead found (", 1, 30},
      {"SELECT a FROM (t, u)", "Expected end of statement but instead found )", 1, 20},
      {"SELECT a FROM (t JOIN u ON t.k = u.k", "Missing )", 1, 37},
      {"(SELECT a FROM t", "Missing )", 1, 17},
      // Order and grouping.
      {"SELECT a FROM t ORDER a", "Expected BY but instead found a", 1, 23},
      {"SELECT a FROM t GROUP a", "Expected BY but instead found a", 1, 23},
      {"SELECT a FROM t ORDER BY (a + 1)", "Expected column name, or constant value but instead found +", 1,
       29},
      {"SELECT a FROM t GROUP BY 1.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 1.5", 1,
       26},
      {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
       "Expected end of statement but instead found UNION", 1, 28},
      {"SELECT a FROM t TOP x", "Expected Integer but instead found x", 1, 21},
      {"SELECT a FROM t UNION DELETE FROM u", "Expected SELECT but instead found DELETE", 1, 23},
      // A folder the statement may not name.
      {"SELECT a FROM \"../x/t\"", "Table ../x/t names a folder outside the database", 1, 15},
      {"SELECT a FROM t JOIN [/tmp]\\u ON t.k = u.k", "Table /tmp/u names a folder outside the database", 1,
       22},
      {"SELECT a INTO \"/etc/r\" FROM t", "Table /etc/r names a folder outside the database", 1, 15},
  };
  const auto before = vdbtest::FolderNames(Db.Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const vdbtest::PrepareOutcome outcome = Prepare(c.Text);
    EXPECT_EQ(outcome.Code, 11949);
    // The expression parser's invalid-expression error has two blanks
    // before "in".
    const bool invalid = c.Message.starts_with("Invalid expression");
    EXPECT_EQ(outcome.Message, c.Message + (invalid ? "  in" : " in") + " SELECT SQL statement");
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
    // Bad text changes nothing.
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
    EXPECT_EQ(Db.Database().CursorList().Count(), 0);
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), before);
  }
}

TEST_F(SelectParserTest, AFailingSetOperationLeavesTheContextOnTheOuterQuery) {
  for (const char* text : {"SELECT a FROM t UNION SELECT b FROM", "SELECT a FROM t UNION (SELECT b FROM u",
                           "SELECT a FROM t WHERE a IN (SELECT b FROM u EXCEPT SELECT c)"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Prepare(text).Code, 11949);
    // The merge query's parse switched the context and put it back.
    EXPECT_EQ(Statement->ExpressionParser()->ObjectContext(), &Query());
    // The statement takes the next text as if nothing had failed.
    ASSERT_EQ(vdbtest::ToString(Prepare("SELECT a FROM t WHERE b = 1")), "ok");
    EXPECT_EQ(Dump(Query()), " select[t.a] from[t=t#1] where");
  }
}

TEST_F(SelectParserTest, NoQuerysDisplayedTextShowsAPassword) {
  for (const char* text : {"SELECT a FROM t ENCRYPTED WITH 'pw'",
                           "SELECT a FROM t UNION SELECT a FROM u ENCRYPTED WITH 'pw' UNION SELECT b FROM v",
                           "SELECT a FROM t WHERE a IN (SELECT b FROM u ENCRYPTED WITH 'pw')"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(vdbtest::ToString(Prepare(text)), "ok");
    std::vector<const TVDBQueryManager*> queries{&Query()};
    for (std::size_t i = 0; i < queries.size(); ++i) {
      for (Integer j = 0; j < queries[i]->MergeQueryCount(); ++j)
        queries.push_back(queries[i]->MergeQuery(j));
      for (Integer j = 0; j < queries[i]->SubQueryCount(); ++j) queries.push_back(queries[i]->SubQuery(j));
    }
    for (const TVDBQueryManager* query : queries) {
      const std::string shown = query->DisplayedStatementText();
      EXPECT_EQ(shown.find("pw"), std::string::npos) << shown;
      EXPECT_EQ(shown.substr(0, 6), "SELECT") << shown;
    }
    EXPECT_EQ(Statement->DisplayedText().find("pw"), std::string::npos);
    // The condition's text shows the sub-select as people see it.
    if (Query().SubQueryCount() > 0) {
      const auto* in = Query().FWhereExpressionTokens.get();
      EXPECT_EQ(in->GetArgumentExpToken(1)->FTokenLiteral, "SELECT b FROM u ENCRYPTED WITH '********'");
    }
    // The plan's heads of the queries executed show the hidden text, also
    // when the SELECT itself cannot run yet (a result table of its own).
    vdb::cursor::TVDBCursor* result = nullptr;
    vdb::core::AnsiString plan;
    try {
      Statement->ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
    } catch (const vdb::dataset::EVDBEngineError&) {
      EXPECT_FALSE(Query().FLiveResult);
    }
    int hidden = 0;
    for (int i = 0; i < Statement->Plan()->Count(); ++i) {
      const std::string line = Statement->Plan()->Strings(i);
      EXPECT_EQ(line.find("pw"), std::string::npos) << line;
      if (line.find(HiddenText) != std::string::npos) ++hidden;
    }
    // The statement's head, and the nested query's before the failure.
    EXPECT_EQ(hidden, queries.size() > 1 ? 2 : 1);
  }
}

}  // namespace
