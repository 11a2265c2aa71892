// Joins of a prepared statement: the filter a join condition becomes on
// its target, the reduction that moves parts of an ON condition to the
// WHERE condition or the target's scan condition, the turning round of a
// condition, the tables a condition reads, the join list's operations, the
// joins' plan description and the plan lines of their filters, and a
// failure while the filters are built.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/application_temp_extensions.h"
#include "support/scoped_value.h"
#include "support/sql_differential.h"
#include "support/sql_joins.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;
using vdb::cursor::TVDBCursor;
using vdb::expressions::ExpressionToText;
using vdb::expressions::TVDBExprToken;
using vdb::expressions::TVDBExprTree;
using vdbtest::SqlValue;

std::string Text(const TVDBExprToken* Tree) {
  return ExpressionToText(Tree);
}

class JoinsTest : public ::testing::Test {
 protected:
  JoinsTest() {
    // u's k and x are indexed; w is u without indexes.
    for (const char* create : {
             "CREATE TABLE t (a INTEGER, b INTEGER, k INTEGER, x INTEGER, j INTEGER, s VARCHAR(10), p "
             "VARCHAR(10))",
             "CREATE TABLE u (a INTEGER, b INTEGER, k INTEGER, x INTEGER, y INTEGER, j INTEGER, s "
             "VARCHAR(10))",
             "CREATE INDEX uk ON u (k)",
             "CREATE INDEX ux ON u (x)",
             "CREATE TABLE w (a INTEGER, b INTEGER, k INTEGER, x INTEGER, y INTEGER, j INTEGER, s "
             "VARCHAR(10))",
             "CREATE TABLE v (k INTEGER, j INTEGER)",
         })
      vdbtest::CreateTableFromSql(Db.Database(), create);
    // Three rows in each, every integer column of row i holding i.
    for (const auto& [table, integers] :
         {std::pair{"t", 5}, std::pair{"u", 6}, std::pair{"w", 6}, std::pair{"v", 2}}) {
      std::unique_ptr<TVDBCursor> cursor(Db.NewCursor(table));
      cursor->OpenCursor();
      for (int i = 1; i <= 3; ++i)
        vdbtest::AppendCursorRow(*cursor, vdbtest::SqlRow(integers, SqlValue::Of(i)));
      cursor->CloseCursor(false);
    }
  }
  // "SELECT * FROM " From prepared on a statement of its own, its joins
  // attached.
  TVDBQueryManager& Prepare(const std::string& From) {
    Statements.push_back(std::make_unique<TVDBStatementManager>(&Db.Database()));
    const std::string text = "SELECT * FROM " + From;
    Statements.back()->PrepareStatement(text.c_str(), 1, 1);
    TVDBQueryManager& query = *Statements.back()->QueryManager();
    vdbtest::AttachJoinConditions(query);
    return query;
  }
  static TVDBSourceTable& Table(const TVDBQueryManager& Query, Integer Index) {
    return *Query.FSourceTables.Get<TVDBSourceTable>(Index);
  }
  // A condition over the query's tables, parsed and bound.
  static TVDBExprTree Condition(TVDBQueryManager& Query, const std::string& Text) {
    vdb::expressions::TVDBExprParser parser(nullptr);
    parser.SetExpression(Text, 1, 1);
    parser.NextToken();
    TVDBExprTree tree = parser.ParseExpression1(
        {vdb::expressions::pmAllowExtPredicates, vdb::expressions::pmAllowTableQualifier});
    Query.VerifyWithColumns(*tree, &TVDBQueryManager::ResolveQueryColumn, true, true, false);
    return tree;
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
  std::vector<std::unique_ptr<TVDBStatementManager>> Statements;
};

TEST_F(JoinsTest, AConditionBecomesTheSameFilterOnItsTargetWhicheverWayItIsWritten) {
  struct Case {
    std::string First, Second;
  };
  const Case cases[] = {
      {"t JOIN u ON u.b = t.a", "t JOIN u ON t.a = u.b"},
      {"t JOIN u ON u.b > t.a", "t JOIN u ON t.a < u.b"},
      {"t LEFT JOIN u ON u.k = t.k AND t.x <= u.x", "t LEFT JOIN u ON t.k = u.k AND u.x >= t.x"},
      {"t JOIN u ON UPPER(u.s) = UPPER(t.s)", "t JOIN u ON UPPER(t.s) = UPPER(u.s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.First);
    TVDBJoin& first = *Table(Prepare(c.First), 0).Join(0);
    TVDBJoin& second = *Table(Prepare(c.Second), 0).Join(0);
    const TVDBExprTree filter = first.JoinFilterExpression(first.GetJoinTokens());
    EXPECT_TRUE(vdb::expressions::ExpressionsEqual(
        filter.get(), second.JoinFilterExpression(second.GetJoinTokens()).get()));
    // Turned back (the target's columns on the left), the condition still
    // gives that filter.
    first.FlipJoinTokens();
    EXPECT_TRUE(vdb::expressions::ExpressionsEqual(filter.get(),
                                                   first.JoinFilterExpression(first.GetJoinTokens()).get()));
  }

  // The target's column on the left against a constant that the filter's
  // reset evaluates again from the other table's part of the condition.
  TVDBJoin& join = *Table(Prepare("t JOIN u ON t.a < u.b"), 0).Join(0);
  const TVDBExprTree filter = join.JoinFilterExpression(join.GetJoinTokens());
  EXPECT_EQ(filter->FTokenOperator, vdb::expressions::eoGT);
  EXPECT_EQ(filter->FLeftExpToken->FDataSource, join.FTargetTable);
  EXPECT_EQ(filter->FLeftExpToken->FUpperExpToken, filter.get());
  EXPECT_EQ(filter->FRightExpToken->FTokenType, vdb::expressions::etCONST);
  EXPECT_EQ(filter->FRightExpToken->FParamExpToken, join.GetJoinTokens()->FLeftExpToken);
  // Both sides UPPER(): a comparison without regard to case.
  TVDBJoin& upper = *Table(Prepare("t JOIN u ON UPPER(t.s) = UPPER(u.s)"), 0).Join(0);
  EXPECT_TRUE(upper.JoinFilterExpression(upper.GetJoinTokens())->FCaseInsensitive);
  TVDBJoin& mixedCase = *Table(Prepare("t JOIN u ON UPPER(t.s) = LOWER(u.s)"), 0).Join(0);
  EXPECT_FALSE(mixedCase.JoinFilterExpression(mixedCase.GetJoinTokens())->FCaseInsensitive);
}

TEST_F(JoinsTest, TheReductionKeepsInTheJoinWhatAJoinFilterShouldAnswer) {
  struct Case {
    std::string From, Join, Where, Scan;
  };
  const Case cases[] = {
      // An inner join gives the WHERE condition what reads one table.
      {"t JOIN u ON t.k = u.k AND u.x = 5", "t.k = u.k", "u.x = 5", ""},
      {"t JOIN u ON t.k = u.k AND t.x = 1", "t.k = u.k", "t.x = 1", ""},
      {"t JOIN u ON 5 = u.x AND t.k = u.k", "t.k = u.k", "u.x = 5", ""},
      {"t JOIN u ON u.x IN (1, 2) AND t.k = u.k AND NOT u.y = 3", "t.k = u.k",
       "u.x IN (1 , 2) AND NOT u.y = 3", ""},
      {"t JOIN u ON u.x = 5", "", "u.x = 5", ""},
      // Inside OR nothing moves.
      {"t JOIN u ON t.k = u.k OR u.x = 5", "t.k = u.k OR u.x = 5", "", ""},
      // A left outer join keeps what its target's cursor can optimise, and
      // tests the rest on the target's rows.
      {"t LEFT JOIN u ON t.k = u.k AND u.x = 5", "t.k = u.k AND u.x = 5", "", ""},
      {"t LEFT JOIN w ON t.k = w.k AND w.x = 5", "t.k = w.k", "", "w.x = 5"},
      {"t LEFT JOIN u ON u.x = 5", "u.x = 5", "", ""},
      {"t LEFT JOIN w ON w.x = 5", "", "", "w.x = 5"},
      {"t LEFT JOIN u ON t.k = u.k AND (u.x = 1 AND u.y = 2)", "t.k = u.k AND u.x = 1", "", "u.y = 2"},
      // What mixes two tables in one value, or an OR over two tables, is
      // tested on the target's rows.
      {"t JOIN u ON t.k = u.k AND (t.a = 1 OR u.b = 2)", "t.k = u.k", "", "t.a = 1 OR u.b = 2"},
      {"t LEFT JOIN u ON t.k = u.k AND (t.a = 1 OR u.b = 2)", "t.k = u.k", "", "t.a = 1 OR u.b = 2"},
      {"t LEFT JOIN u ON t.k = u.k AND t.a + u.b = 3", "t.k = u.k", "", "t.a + u.b = 3"},
      {"t LEFT JOIN u ON t.k = u.k AND u.s LIKE t.p", "t.k = u.k", "", "u.s LIKE t.p"},
      {"t JOIN u ON UPPER(t.s) = UPPER(u.s) AND t.j = u.j", "UPPER(t.s) = UPPER(u.s) AND t.j = u.j", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From);
    TVDBQueryManager& query = Prepare(c.From);
    query.ReduceAllJoins();
    const TVDBJoin& join = *Table(query, 0).Join(0);
    EXPECT_EQ(Text(join.GetJoinTokens()), c.Join);
    EXPECT_EQ(Text(query.FWhereExpressionTokens.get()), c.Where);
    EXPECT_EQ(query.FHasWhereExpression, !c.Where.empty());
    EXPECT_EQ(Text(join.FTargetTable->FJoinScanTokens.get()), c.Scan);
    EXPECT_EQ(Table(query, 0).FJoinScanTokens, nullptr);
  }
}

TEST_F(JoinsTest, FlippingMirrorsEveryComparisonThroughNotAndOr) {
  TVDBQueryManager& query = Prepare("t JOIN u ON NOT (t.a < u.b) AND (t.x >= u.x OR t.k = u.k + 1)");
  TVDBJoin& join = *Table(query, 0).Join(0);
  const TVDBExprTree before = vdb::expressions::CopyExpression(join.GetJoinTokens());
  join.FlipJoinTokens();
  EXPECT_EQ(Text(join.GetJoinTokens()), "NOT u.b > t.a AND u.x <= t.x OR u.k + 1 = t.k");
  join.FlipJoinTokens();
  EXPECT_TRUE(vdb::expressions::ExpressionsEqual(before.get(), join.GetJoinTokens()));
}

TEST_F(JoinsTest, TheTablesAConditionReads) {
  struct Merge {
    std::string First, Second, Result;
    bool Differ;
  };
  const Merge merges[] = {
      {"", "t", "t", false},        {"t", "", "t", false},       {"t", "T", "t", false},
      {"t", "u", "t;u", true},      {"t;u", "u", "t;u", false},  {"u", "t;u", "t;u", false},
      {"t;u", "U;t", "t;u", false}, {"t;u", "v", "t;u;v", true}, {"t;u", "u;v", "t;u;v", true},
  };
  for (const Merge& m : merges) {
    SCOPED_TRACE(m.First + " + " + m.Second);
    AnsiString result = "left over";
    EXPECT_EQ(TVDBQueryManager::MergeTableLists(m.First, m.Second, result), m.Differ);
    EXPECT_EQ(result, m.Result);
  }

  struct Case {
    std::string Condition, Tables;
    bool Joins;
  };
  const Case cases[] = {
      {"t.a = 1", "t", false},
      {"a = 1", "t", false},
      {"1 = 1", "", false},
      {"t.a = u.a", "t;u", false},
      {"NOT t.a = u.a", "t;u", false},
      {"UPPER(t.s) = UPPER(u.s)", "t;u", false},
      {"t.a = 1 AND t.b = 2", "t", false},
      {"t.a IN (1, 2)", "t", false},
      {"t.a + u.a = 1", "t;u", true},
      {"t.a = 1 AND u.a = 2", "t;u", true},
      {"t.a IN (u.a, 2)", "t;u", true},
      {"t.a = u.a AND u.a = v.k", "t;u;v", true},
      {"t.a = u.a AND t.b = u.b", "t;u", false},
  };
  TVDBQueryManager& query = Prepare("t, u, v");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Condition);
    const TVDBExprTree condition = Condition(query, c.Condition);
    AnsiString tables = "left over";
    EXPECT_EQ(query.GetExpressionTables(tables, condition.get()), c.Joins);
    EXPECT_EQ(tables, c.Tables);
  }
  // IN with a sub-select reads tables no single table can evaluate.
  Statements.push_back(std::make_unique<TVDBStatementManager>(&Db.Database()));
  ASSERT_EQ(vdbtest::ToString(
                vdbtest::PrepareText(*Statements.back(), "SELECT * FROM t WHERE t.a IN (SELECT x FROM u)")),
            "ok");
  TVDBQueryManager& sub = *Statements.back()->QueryManager();
  AnsiString tables;
  EXPECT_TRUE(sub.GetExpressionTables(tables, sub.FWhereExpressionTokens.get()));
  EXPECT_EQ(tables, "t");
}

TEST_F(JoinsTest, TheJoinListLinksTurnsAndOrdersTheTables) {
  TVDBQueryManager& query = Prepare("t, u, v");
  TVDBSourceTable& t = Table(query, 0);
  TVDBSourceTable& u = Table(query, 1);
  TVDBSourceTable& v = Table(query, 2);
  // The cartesian links from each table to the next.
  ASSERT_EQ(t.JoinCount(), 1);
  ASSERT_EQ(u.JoinCount(), 1);
  EXPECT_EQ(v.JoinCount(), 0);
  EXPECT_TRUE(t.IsJoinedTo(jtNone, &u));
  EXPECT_TRUE(u.IsJoinedTo(jtNone, &v));
  EXPECT_FALSE(t.IsJoinedTo(jtNone, &v));

  // A condition for the link takes it over; one of the same type joins it;
  // another type makes a join of its own.
  t.AddJoin(jtInner, Condition(query, "t.k = u.k"), &u);
  t.AddJoin(jtInner, Condition(query, "t.a = u.a"), &u);
  t.AddJoin(jtLeftOuter, Condition(query, "t.b = u.b"), &u);
  ASSERT_EQ(t.JoinCount(), 2);
  EXPECT_EQ(t.GetJoin(jtInner, &u), t.Join(0));
  EXPECT_EQ(Text(t.Join(0)->GetJoinTokens()), "t.k = u.k AND t.a = u.a");
  EXPECT_EQ(t.GetJoin(jtLeftOuter, &u), t.Join(1));
  EXPECT_EQ(t.GetJoin(jtNone, &u), nullptr);
  EXPECT_EQ(t.GetJoin(jtInner, &v), nullptr);
  // A join without a condition changes nothing of the join it meets.
  t.Join(0)->AddJoinTokens(jtLeftOuter, nullptr);
  EXPECT_EQ(t.Join(0)->FJoinType, jtInner);

  // u's join to v, once typed, depends upon u; through it, t's joins to u
  // depend upon v.
  u.AddJoin(jtInner, Condition(query, "u.j = v.j"), &v);
  EXPECT_TRUE(u.Join(0)->DependsUpon(&u));
  EXPECT_TRUE(t.Join(0)->DependsUpon(&v));
  EXPECT_FALSE(u.Join(0)->DependsUpon(&t));
  EXPECT_EQ(t.GetJoinPosition(*u.Join(0)), 2);
  EXPECT_EQ(u.GetJoinPosition(*t.Join(0)), 1);
  EXPECT_EQ(v.GetJoinPosition(*u.Join(0)), 0);

  // The typed joins set the reading order below a table.
  t.FJoinOrder = 1;
  u.FJoinOrder = 7;
  v.FJoinOrder = 4;
  t.BumpJoinOrders();
  EXPECT_EQ(u.FJoinOrder, 2);
  EXPECT_EQ(v.FJoinOrder, 3);

  // The list in join order, numbered from 1 again.
  t.FJoinOrder = 9;
  u.FJoinOrder = 3;
  v.FJoinOrder = 5;
  query.SortSourceTablesByJoinOrder();
  query.RenumberJoinOrders();
  EXPECT_EQ(query.MasterSourceTable(), &u);
  EXPECT_EQ(&Table(query, 1), &v);
  EXPECT_EQ(&Table(query, 2), &t);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(Table(query, i).FJoinOrder, i + 1);
}

TEST_F(JoinsTest, AJoinConditionMustBeBoolean) {
  TVDBQueryManager& query = Prepare("t JOIN u ON t.k + u.k");
  const vdbtest::PrepareOutcome outcome = [&] {
    try {
      query.VerifyAllJoins(false, false);
    } catch (const vdb::dataset::EVDBEngineError& E) {
      return vdbtest::PrepareOutcome{E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
    }
    return vdbtest::PrepareOutcome{};
  }();
  EXPECT_EQ(vdbtest::ToString(outcome),
            "11949 Expected Boolean expression but instead found + in SELECT SQL statement @1:31");
  TVDBQueryManager& boolean = Prepare("t JOIN u ON t.k = u.k");
  EXPECT_NO_THROW(boolean.VerifyAllJoins(false, false));
}

TEST_F(JoinsTest, TheJoinsDescriptionNamesEachJoinItsTypeAndItsCondition) {
  struct Case {
    std::string From;
    std::vector<std::string> Paragraphs;
  };
  const Case cases[] = {
      {"t JOIN u ON t.k = u.k LEFT OUTER JOIN v ON u.j = v.j, w",
       {"The driver table is the t table (t)",
        "The t table (t) is joined to the u table (u) with the INNER JOIN expression:", "t.k = u.k",
        "The u table (u) is joined to the v table (v) with the LEFT OUTER JOIN expression:", "u.j = v.j",
        "The v table (v) is joined to the w table (w) with a CARTESIAN JOIN"}},
      // The target's scan condition follows the join's condition, or
      // stands alone when the reduction moved the whole condition.
      {"t x LEFT JOIN w ON x.k = w.k AND w.x = 5",
       {"The driver table is the t table (x)",
        "The t table (x) is joined to the w table (w) with the LEFT OUTER JOIN expression:",
        "x.k = w.k AND w.x = 5"}},
      {"t LEFT JOIN w y ON y.x = 5",
       {"The driver table is the t table (t)",
        "The t table (t) is joined to the w table (y) with the LEFT OUTER JOIN expression:", "y.x = 5"}},
      {"t JOIN u ON u.x = 5",
       {"The driver table is the t table (t)", "The t table (t) is joined to the u table (u)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From);
    TVDBQueryManager& query = Prepare(c.From);
    query.ReduceAllJoins();
    std::string expected;
    for (const std::string& paragraph : c.Paragraphs)
      expected += (expected.empty() ? "" : "\r\n\r\n") + paragraph;
    EXPECT_EQ(query.DescribeJoins(), expected);
  }
}

TEST_F(JoinsTest, EachJoinFilterWritesItsPlanLines) {
  TVDBCursor& w = *Db.NewCursor("w");
  w.OpenCursor();
  const std::string cost = std::to_string(w.PhysicalRecordsUsed() * w.PhysicalRecordSize());
  w.CloseCursor(false);
  const std::string note =
      "NOTE: Using a NOT operator will force an optimized condition to be partially-\r\n"
      "optimized due to the need for an additional record scan to remove deleted\r\n"
      "records";
  struct Case {
    std::string From;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"t JOIN u ON t.k = u.k", {"The expression:", "", "t.k = u.k", "", "is OPTIMIZED", ""}},
      {"t LEFT JOIN w ON t.k = w.k AND w.x = 5 JOINOPTIMIZECOSTS",
       {"The expression:", "", "t.k = w.k", "",
        "is UN-OPTIMIZED and is estimated to cost " + cost + " bytes per candidate row", "",
        "The expression:", "", "w.x = 5", "", "is UN-OPTIMIZED", ""}},
      {"t LEFT JOIN u ON t.k = u.k AND NOT u.x = 5",
       {note, "", "The expression:", "", "t.k = u.k AND NOT u.x = 5", "", "is PARTIALLY-OPTIMIZED", ""}},
      // One filter for each join with a condition, in the tables' order.
      {"t JOIN u ON t.k = u.k, v", {"The expression:", "", "t.k = u.k", "", "is OPTIMIZED", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From);
    TVDBQueryManager& query = Prepare(c.From);
    query.ReduceAllJoins();
    Statements.back()->SetGeneratePlan(true);
    query.BuildAllJoinFilters();
    std::vector<std::string> lines;
    for (int i = 0; i < Statements.back()->Plan()->Count(); ++i)
      lines.push_back(Statements.back()->Plan()->Strings(i));
    EXPECT_EQ(lines, c.Lines);
    // Built once: a second build adds nothing.
    query.BuildAllJoinFilters();
    EXPECT_EQ(Statements.back()->Plan()->Count(), static_cast<int>(c.Lines.size()));
  }
}

TEST_F(JoinsTest, AFailureWhileTheFiltersAreBuiltLeavesNoFilterOnAnyCursor) {
  const auto filters = [](const TVDBQueryManager& Query) {
    std::vector<Integer> counts;
    for (Integer i = 0; i < Query.FSourceTables.Count(); ++i) {
      const TVDBSourceTable& table = Table(Query, i);
      counts.push_back(table.FCursor->Filters().Count());
      for (Integer j = 0; j < table.JoinCount(); ++j) EXPECT_EQ(table.Join(j)->FJoinFilterHandle, 0);
    }
    return counts;
  };
  for (const char* failing : {"u", "v"}) {
    SCOPED_TRACE(failing);
    TVDBQueryManager& query = Prepare("t JOIN u ON t.k = u.k JOIN v ON u.j = v.j");
    {
      vdbtest::ScopedValue hook(TVDBCursor::AddFilterHook,
                                std::function<void(const AnsiString&)>([&](const AnsiString& Table) {
                                  if (Table == failing) throw std::runtime_error("injected");
                                }));
      EXPECT_THROW(query.BuildAllJoinFilters(), std::runtime_error);
      EXPECT_EQ(filters(query), (std::vector<Integer>{0, 0, 0}));
    }
    // Nothing of the failed build is in the way of the next.
    query.BuildAllJoinFilters();
    EXPECT_EQ(Table(query, 1).FCursor->Filters().Count(), 1);
    EXPECT_EQ(Table(query, 2).FCursor->Filters().Count(), 1);
    EXPECT_EQ(vdbtest::ReadJoinedRows(query).size(), 3u);
  }
  // The statements and their filters go under the sanitizer's eye.
  Statements.clear();
  EXPECT_EQ(Db.Database().CursorList().Count(), 0);
}

}  // namespace
