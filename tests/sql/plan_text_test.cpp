// The execution plan: the head and foot of a statement's plan with the
// clock held still, no plan when none is asked for, and the wrapping of
// long plan lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_plan_text.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Int64;

class PlanTest : public ::testing::Test {
 protected:
  PlanTest() : Statement(std::make_unique<TVDBStatementManager>(&Db.Database())) {}
  void TearDown() override { TVDBQueryManager::TickCountHook = nullptr; }

  std::string Run(const std::string& Sql, bool GenPlan) {
    Statement->PrepareStatement(Sql.c_str(), 1, 1);
    vdb::cursor::TVDBCursor* result = nullptr;
    AnsiString plan = "left over";
    Statement->ExecuteStatement(result, 0, nullptr, nullptr, GenPlan, plan, false, false, false);
    return plan;
  }

  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(PlanTest, AStatementsPlanHasItsHeadAndFoot) {
  TVDBQueryManager::TickCountHook = [] { return Int64{123456}; };
  Run("START TRANSACTION", false);
  const std::string rule(80, '=');
  const std::vector<std::string> lines{
      rule, "SQL statement (Executed with 1.00 Build 1)", rule, "", "COMMIT  WORK", "",
      rule, ">>>>> 0 rows affected in 0 seconds",         rule};
  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i) expected += (i > 0 ? "\r\n" : "") + lines[i];
  // The text is trimmed of blanks and control characters at both ends.
  EXPECT_EQ(Run(" \t COMMIT  WORK\r\n", true), expected);
  ASSERT_EQ(Statement->Plan()->Count(), static_cast<int>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Statement->Plan()->Strings(static_cast<int>(i)), lines[i]);
  EXPECT_TRUE(Statement->GeneratePlan());
  EXPECT_EQ(Statement->ExecutionTime(), 0);

  // No plan asked for: an empty text, and the earlier plan is gone.
  Run("START TRANSACTION", false);
  EXPECT_EQ(Statement->Plan()->Count(), 0);
  EXPECT_EQ(Run("ROLLBACK", false), "");
  EXPECT_FALSE(Statement->GeneratePlan());
  EXPECT_EQ(Statement->Plan()->Count(), 0);
}

TEST_F(PlanTest, TheFootGivesTheSecondsTheStatementTook) {
  Run("START TRANSACTION", false);
  Int64 now = 1000;
  TVDBQueryManager::TickCountHook = [&now] { return now += 15, now - 15; };
  const std::string plan = Run("COMMIT", true);
  EXPECT_NE(plan.find("\r\n>>>>> 0 rows affected in 0.015 seconds\r\n"), std::string::npos) << plan;
  EXPECT_DOUBLE_EQ(Statement->ExecutionTime(), 0.015);
  // A clock that went back counts as no time.
  Run("START TRANSACTION", false);
  TVDBQueryManager::TickCountHook = [&now] { return now -= 20; };
  Run("COMMIT", false);
  EXPECT_EQ(Statement->ExecutionTime(), 0);
}

// The rows of one wrapped item.
std::vector<std::string> RowsOf(const std::string& Item) {
  std::vector<std::string> rows{""};
  for (std::size_t i = 0; i < Item.size(); ++i) {
    if (Item[i] == '\r' || Item[i] == '\n') {
      if (Item[i] == '\r' && i + 1 < Item.size() && Item[i + 1] == '\n') ++i;
      rows.emplace_back();
    } else {
      rows.back() += Item[i];
    }
  }
  return rows;
}

// Item without its line breaks and blanks: what wrapping may not lose.
std::string Printing(const std::string& Item) {
  std::string text;
  for (char c : Item)
    if (c != '\r' && c != '\n' && c != ' ') text += c;
  return text;
}

TEST(PlanTextTest, LongLinesWrapAtEightyColumnsIntoOneItem) {
  struct Case {
    std::string Name, Line;
    std::vector<std::size_t> Rows;  // the lengths of the rows
    std::string Item;               // the whole item, when given
  };
  const std::string a(200, 'a');
  const std::string b(200, 'b');
  const std::string words = [] {
    std::string s;
    for (int i = 0; s.size() < 200; ++i) s += "word" + std::to_string(i) + " ";
    return s.substr(0, 200);
  }();
  const Case cases[] = {
      {"exactly eighty", a.substr(0, 80), {80}, a.substr(0, 80)},
      {"no break character", a, {80, 80, 40}, {}},
      {"blanks", words, {}, {}},
      {"commas", a.substr(0, 70) + "," + b.substr(0, 129), {71, 80, 49}, {}},
      {"hyphens", a.substr(0, 79) + "-" + b.substr(0, 120), {80, 80, 40}, {}},
      {"a blank at the width",
       a.substr(0, 80) + " " + b.substr(0, 119),
       {80, 80, 39},
       a.substr(0, 80) + "\r\n" + b.substr(0, 80) + "\r\n" + b.substr(0, 39)},
      // The line's own breaks end rows and stay as written.
      {"line feeds",
       a.substr(0, 50) + "\n" + b.substr(0, 149),
       {50, 80, 69},
       a.substr(0, 50) + "\n" + b.substr(0, 80) + "\r\n" + b.substr(0, 69)},
      {"carriage returns",
       a.substr(0, 79) + "\r" + b.substr(0, 120),
       {79, 80, 40},
       a.substr(0, 79) + "\r" + b.substr(0, 80) + "\r\n" + b.substr(0, 40)},
      {"CR LF",
       a.substr(0, 100) + "\r\n" + b.substr(0, 98),
       {80, 20, 80, 18},
       a.substr(0, 80) + "\r\n" + a.substr(0, 20) + "\r\n" + b.substr(0, 80) + "\r\n" + b.substr(0, 18)},
      {"empty", "", {0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string item = WrapPlanLine(c.Line);
    const std::vector<std::string> rows = RowsOf(item);
    for (const std::string& row : rows) EXPECT_LE(row.size(), 80u) << row;
    EXPECT_EQ(Printing(item), Printing(c.Line));
    if (!c.Item.empty() || c.Line.empty()) {
      EXPECT_EQ(item, c.Item);
    }
    if (c.Rows.empty()) continue;
    std::vector<std::size_t> lengths;
    for (const std::string& row : rows) lengths.push_back(row.size());
    EXPECT_EQ(lengths, c.Rows);
  }
  // Rows of words break between words, never inside one.
  const std::vector<std::string> rows = RowsOf(WrapPlanLine(words));
  EXPECT_GT(rows.size(), 2u);
  std::size_t from = 0;
  for (const std::string& row : rows) {
    const std::size_t at = words.find(row, from);
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_TRUE(at == 0 || words[at - 1] == ' ') << row;
    EXPECT_TRUE(at + row.size() == words.size() || words[at + row.size()] == ' ') << row;
    from = at + row.size();
  }
}

TEST(PlanTextTest, EachLineIsOneItemOfThePlan) {
  TVDBStatementManager statement(nullptr);
  TVDBQueryManager& query = *statement.QueryManager();
  query.AddPlanLine(std::string(200, 'x'));
  query.AddPlanLine("");
  query.AddPlanLine("short");
  ASSERT_EQ(statement.Plan()->Count(), 3);
  EXPECT_EQ(statement.Plan()->Strings(0),
            std::string(80, 'x') + "\r\n" + std::string(80, 'x') + "\r\n" + std::string(40, 'x'));
  EXPECT_EQ(statement.Plan()->Strings(1), "");
  EXPECT_EQ(statement.Plan()->Strings(2), "short");
}

}  // namespace
