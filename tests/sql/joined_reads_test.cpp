// Joined reading end to end: a SELECT's FROM clause is prepared, its tables
// linked and its ON conditions attached as the join planning will attach
// them, its joins reduced and their filters built, and the first table's
// joined rows read forward and backward. The rows equal SQLite's for the
// same FROM clause (keys and ON columns hold no NULL: VDB compares
// two-valued); backward they are the forward rows reversed, and the blank
// side of a left outer join reads NULL in every column. Small tables hold
// the engine's own rules: a NULL key joins a NULL key, with an index on it
// and without, and a table hanging from a blank side is blank too. The
// source rows of a joined UPDATE and DELETE, another process adding rows
// to a joined table while the statement stays prepared, and a damaged
// status byte met through a join filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/application_temp_extensions.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/sql_differential.h"
#include "support/sql_joins.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/table_file_editor.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;
using vdb::cursor::TVDBCursor;
using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

class JoinedReadsTest : public ::testing::Test {
 protected:
  // The table in both engines: VDB's from its CREATE statement (its types
  // are ones SQLite takes), its rows appended in order.
  void CreateTable(const std::string& Create, const std::string& Name, const SqlRows& Rows) {
    vdbtest::CreateTableFromSql(Db.Database(), Create);
    Sqlite.Execute(Create);
    Append(Name, Rows);
  }
  void Append(const std::string& Name, const SqlRows& Rows) {
    std::unique_ptr<TVDBCursor> cursor(Db.NewCursor(Name));
    cursor->OpenCursor();
    for (const SqlRow& row : Rows) vdbtest::AppendCursorRow(*cursor, row);
    cursor->CloseCursor(false);
    Sqlite.Insert(Name, Rows);
  }

  // "SELECT * FROM " From prepared, its joins set up, reduced, what the
  // reduction gave the WHERE condition made a scan condition, and the
  // join filters built.
  TVDBQueryManager& PrepareJoined(const std::string& From) {
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    const std::string text = "SELECT * FROM " + From;
    Statement->PrepareStatement(text.c_str(), 1, 1);
    TVDBQueryManager& query = *Statement->QueryManager();
    vdbtest::AttachJoinConditions(query);
    query.ReduceAllJoins();
    if (query.FWhereExpressionTokens)
      vdbtest::AddScanCondition(query, query.FWhereExpressionTokens.release());
    query.BuildAllJoinFilters();
    return query;
  }
  // Forward and backward rows of From, after checking that backward are
  // the forward ones reversed.
  SqlRows ReadBothWays(const std::string& From) {
    TVDBQueryManager& query = PrepareJoined(From);
    const SqlRows forward = vdbtest::ReadJoinedRows(query);
    SqlRows backward = vdbtest::ReadJoinedRows(query, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_TRUE(vdbtest::SameRows(forward, backward, true));
    return forward;
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
  vdbtest::SQLiteReference Sqlite;
  std::unique_ptr<TVDBStatementManager> Statement;
};

// Rows of a table id, k, j, s, n: keys k from KeyFrom to KeyTo, j from 0 to
// JMax, a name whose letter case depends on the table, and a small n.
SqlRows KeyedRows(std::mt19937& Random, int Count, int KeyFrom, int KeyTo, int JMax, bool Upper) {
  const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  const auto below = [&](int N) { return static_cast<std::int64_t>(Random() % static_cast<unsigned>(N)); };
  SqlRows rows;
  for (std::int64_t id = 1; id <= Count; ++id) {
    std::string s = words[below(8)];
    if (Upper)
      std::transform(s.begin(), s.end(), s.begin(), [](char C) { return static_cast<char>(C - 32); });
    rows.push_back({SqlValue::Of(id), SqlValue::Of(KeyFrom + below(KeyTo - KeyFrom + 1)),
                    SqlValue::Of(below(JMax + 1)), SqlValue::Of(s), SqlValue::Of(below(6))});
  }
  return rows;
}

TEST_F(JoinedReadsTest, JoinedRowsAreSQLitesForwardAndBackward) {
  std::mt19937 random(67);
  // Keys that find no partner on either side: t's below 10, u's above 69.
  CreateTable("CREATE TABLE t (id INTEGER, k INTEGER, j INTEGER, s VARCHAR(10), n INTEGER)", "t",
              KeyedRows(random, 200, 0, 69, 9, false));
  CreateTable("CREATE TABLE u (id INTEGER, k INTEGER, j INTEGER, s VARCHAR(10), n INTEGER)", "u",
              KeyedRows(random, 60, 10, 79, 14, true));
  CreateTable("CREATE TABLE v (id INTEGER, k INTEGER, j INTEGER, s VARCHAR(10), n INTEGER)", "v",
              KeyedRows(random, 20, 5, 25, 9, false));
  // u's key is indexed (an optimised join filter), v's columns are not.
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE INDEX uk ON u (k)");

  struct Case {
    std::string From;
    // SQLite's spelling where the engine's reading differs from SQL's.
    std::string Reference = "";
  };
  const Case cases[] = {
      {"t JOIN u ON t.k = u.k"},
      {"t INNER JOIN u ON u.k = t.k"},
      {"t LEFT OUTER JOIN u ON t.k = u.k"},
      {"t, u"},
      {"t JOIN u ON t.k = u.k JOIN v ON u.j = v.j"},
      {"t LEFT JOIN u ON t.k = u.k LEFT JOIN v ON u.j = v.j"},
      {"t JOIN u ON t.k = u.k LEFT JOIN v ON u.j = v.k"},
      // A table joined to the target of an outer join is read as part of
      // that target: t's rows without a u that has a v are kept blank.
      {"t LEFT JOIN u ON t.k = u.k JOIN v ON u.j = v.j", "t LEFT JOIN (u JOIN v ON u.j = v.j) ON t.k = u.k"},
      {"t JOIN u ON t.k = u.k AND t.j = u.j"},
      {"t JOIN u ON UPPER(t.s) = UPPER(u.s) AND t.n = u.n"},
      {"t JOIN u ON t.k = u.k AND u.n = 3"},
      {"t LEFT JOIN u ON t.k = u.k AND u.n = 3"},
      {"t LEFT JOIN u ON t.k = u.k AND t.n = 2"},
      {"t JOIN u ON t.k < u.k AND u.n = 1 AND t.j = 4"},
      {"t LEFT JOIN u ON t.k = u.k AND (u.n = 1 OR t.n = 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From);
    const std::string tables = c.From.find(" v ") != std::string::npos ? "t.*, u.*, v.*" : "t.*, u.*";
    const SqlRows reference =
        Sqlite.Query("SELECT " + tables + " FROM " + (c.Reference.empty() ? c.From : c.Reference));
    EXPECT_FALSE(reference.empty());
    EXPECT_TRUE(vdbtest::SameRows(reference, ReadBothWays(c.From)));
  }
}

TEST_F(JoinedReadsTest, ANullKeyJoinsANullKeyWithAnIndexAndWithout) {
  // The engine's own rule: blank equals blank in a join as in a filter.
  const SqlRows keys = {
      {SqlValue::Of(1), SqlValue::Of(1)}, {SqlValue::Of(2), {}}, {SqlValue::Of(3), SqlValue::Of(2)}};
  const SqlRows partners = {
      {SqlValue::Of(10), {}}, {SqlValue::Of(11), SqlValue::Of(1)}, {SqlValue::Of(12), {}}};
  CreateTable("CREATE TABLE a (id INTEGER, k INTEGER)", "a", keys);
  CreateTable("CREATE TABLE b (id INTEGER, k INTEGER)", "b", partners);
  CreateTable("CREATE TABLE bi (id INTEGER, k INTEGER)", "bi", partners);
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE INDEX bik ON bi (k)");
  for (const char* partner : {"b", "bi"}) {
    for (const char* join : {"JOIN", "LEFT JOIN"}) {
      const std::string from = std::string("a ") + join + " " + partner + " ON a.k = " + partner + ".k";
      SCOPED_TRACE(from);
      // SQLite's IS compares as the engine does.
      const std::string reference = std::string("a ") + join + " " + partner + " ON a.k IS " + partner + ".k";
      EXPECT_TRUE(vdbtest::SameRows(
          Sqlite.Query("SELECT a.*, " + std::string(partner) + ".* FROM " + reference), ReadBothWays(from)));
    }
  }
}

TEST_F(JoinedReadsTest, ATableBelowABlankSideIsBlankToo) {
  // p has no partner for a's second row; q holds a row whose key is NULL,
  // which the blank side of p must not reach.
  CreateTable("CREATE TABLE a (id INTEGER, k INTEGER)", "a",
              {{SqlValue::Of(1), SqlValue::Of(1)}, {SqlValue::Of(2), SqlValue::Of(2)}});
  CreateTable("CREATE TABLE p (id INTEGER, k INTEGER, j INTEGER)", "p",
              {{SqlValue::Of(10), SqlValue::Of(1), SqlValue::Of(5)}});
  CreateTable("CREATE TABLE q (id INTEGER, j INTEGER)", "q",
              {{SqlValue::Of(20), SqlValue::Of(5)}, {SqlValue::Of(21), {}}, {SqlValue::Of(22), {}}});
  const SqlValue null;
  const SqlRows expected = {
      {SqlValue::Of(1), SqlValue::Of(1), SqlValue::Of(10), SqlValue::Of(1), SqlValue::Of(5), SqlValue::Of(20),
       SqlValue::Of(5)},
      {SqlValue::Of(2), SqlValue::Of(2), null, null, null, null, null},
  };
  EXPECT_TRUE(
      vdbtest::SameRows(expected, ReadBothWays("a LEFT JOIN p ON a.k = p.k LEFT JOIN q ON p.j = q.j"), true));

  // The statement's own column reader gives NULL for both blank sides,
  // though q's record buffer still holds the row it read for a's first row.
  TVDBQueryManager& query = PrepareJoined("a LEFT JOIN p ON a.k = p.k LEFT JOIN q ON p.j = q.j");
  ASSERT_TRUE(query.MasterSourceTable()->FirstRecordRead(jtNone));
  ASSERT_TRUE(query.MasterSourceTable()->NextRecordRead());
  for (Integer i = 1; i < query.FSourceTables.Count(); ++i) {
    TVDBSourceTable& blank = *query.FSourceTables.Get<TVDBSourceTable>(i);
    SCOPED_TRACE(blank.FAliasName);
    for (vdb::core::Word field = 1; field <= blank.FCursor->FieldCount(); ++field) {
      vdb::expressions::TVDBExprToken column;
      column.FDataSource = &blank;
      column.FFieldNumber = field;
      column.SetDataSize(blank.FCursor->GetPhysicalFieldDefinition(field)->DataSize);
      query.ReadSourceColumn(nullptr, column);
      EXPECT_TRUE(column.FIsNull);
    }
  }
}

TEST_F(JoinedReadsTest, TheSourceRowsOfAJoinedUpdateAndDeleteAreSQLites) {
  std::mt19937 random(6);
  CreateTable("CREATE TABLE t (id INTEGER, k INTEGER, j INTEGER, s VARCHAR(10), n INTEGER)", "t",
              KeyedRows(random, 80, 0, 30, 5, false));
  // u's keys are unique, as an UPDATE ... FROM needs.
  SqlRows unique;
  for (std::int64_t k = 5; k <= 40; k += 2)
    unique.push_back(
        {SqlValue::Of(k * 10), SqlValue::Of(k), SqlValue::Of(k % 4), SqlValue::Of("x"), SqlValue::Of(k % 3)});
  CreateTable("CREATE TABLE u (id INTEGER, k INTEGER, j INTEGER, s VARCHAR(10), n INTEGER)", "u", unique);
  struct Case {
    std::string Statement, Where;
  };
  const Case cases[] = {
      {"UPDATE t SET n = u.n FROM t, u WHERE t.k = u.k", "t.k = u.k"},
      {"UPDATE t x SET n = 1 FROM t x, u WHERE x.k = u.k AND u.j = 1", "t.k = u.k AND u.j = 1"},
      {"DELETE FROM t, u WHERE t.k = u.k AND u.n > 0", "t.k = u.k AND u.n > 0"},
      {"DELETE FROM t, u WHERE t.j = u.j AND t.k > u.k", "t.j = u.j AND t.k > u.k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    // Parsed; the statement's own preparation is not part of the engine
    // yet, so its steps run here: the tables opened (for writing, as a
    // statement that changes rows opens them) and linked, the WHERE
    // condition a scan condition.
    EXPECT_EQ(vdbtest::PrepareText(*Statement, c.Statement).Code, 11950);
    TVDBQueryManager& query = *Statement->QueryManager();
    ASSERT_EQ(query.FSourceTables.Count(), 2);
    query.OpenSourceTables();
    EXPECT_FALSE(query.MasterSourceTable()->FCursor->ReadOnly());
    query.AddCartesianJoins();
    vdbtest::AddScanCondition(query, query.FWhereExpressionTokens.release());
    EXPECT_TRUE(vdbtest::SameRows(Sqlite.Query("SELECT t.*, u.* FROM t, u WHERE " + c.Where),
                                  vdbtest::ReadJoinedRows(query)));
  }
}

TEST_F(JoinedReadsTest, RowsAnotherProcessAddsToAJoinedTableAreReadAtTheNextPass) {
  // The layout the second process writes: an integer ID first, which is
  // the join key here.
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (ID INTEGER, Name VARCHAR(20))");
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE u (ID INTEGER, Name VARCHAR(20))");
  std::unique_ptr<TVDBCursor> cursor(Db.NewCursor("t"));
  cursor->OpenCursor();
  for (int id : {1, 2}) vdbtest::AppendCursorRow(*cursor, {SqlValue::Of(id), SqlValue::Of("t")});
  cursor->CloseCursor(false);
  cursor.reset(Db.NewCursor("u"));
  cursor->OpenCursor();
  vdbtest::AppendCursorRow(*cursor, {SqlValue::Of(1), SqlValue::Of("u")});
  cursor->CloseCursor(false);

  TVDBQueryManager& query = PrepareJoined("t LEFT JOIN u ON t.ID = u.ID");
  const auto ids = [&] {
    // As an execution does before it reads, the tables catch up with
    // other processes' changes.
    for (Integer i = 0; i < query.FSourceTables.Count(); ++i)
      query.FSourceTables.Get<TVDBSourceTable>(i)->FCursor->Refresh();
    SqlRows rows;
    for (const SqlRow& row : vdbtest::ReadJoinedRows(query)) rows.push_back({row[0], row[2]});
    return rows;
  };
  const SqlValue null;
  EXPECT_TRUE(vdbtest::SameRows({{SqlValue::Of(1), SqlValue::Of(1)}, {SqlValue::Of(2), null}}, ids(), true));

  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "u"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  // One row for a key that had none, one more for a key whose filter
  // holds its value already.
  for (const char* command : {"append 2", "append 1"}) {
    peer.Send(command);
    EXPECT_EQ(peer.ReadLine(), "ok");
  }
  EXPECT_TRUE(vdbtest::SameRows({{SqlValue::Of(1), SqlValue::Of(1)},
                                 {SqlValue::Of(1), SqlValue::Of(1)},
                                 {SqlValue::Of(2), SqlValue::Of(2)}},
                                ids()));
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(JoinedReadsTest, ADamagedStatusByteInAJoinedTableIsReported) {
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (ID INTEGER, Name VARCHAR(20))");
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE u (ID INTEGER, Name VARCHAR(20))");
  for (const char* table : {"t", "u"}) {
    std::unique_ptr<TVDBCursor> cursor(Db.NewCursor(table));
    cursor->OpenCursor();
    for (int id : {1, 2, 3}) vdbtest::AppendCursorRow(*cursor, {SqlValue::Of(id), SqlValue::Of(table)});
    cursor->CloseCursor(false);
  }
  vdbtest::TableFileEditor editor(Db.Folder(), "u");
  editor.SetRecordStatus(2, 0x5A);
  for (const char* from : {"t JOIN u ON t.ID = u.ID", "t LEFT JOIN u ON t.ID = u.ID", "t, u"}) {
    SCOPED_TRACE(from);
    TVDBQueryManager& query = PrepareJoined(from);
    // Neither skipped nor read as a blank side.
    EXPECT_EQ(vdbtest::EngineErrorCode([&] { vdbtest::ReadJoinedRows(query); }), 8962);
  }
}

}  // namespace
