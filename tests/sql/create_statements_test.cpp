// CREATE TABLE and CREATE INDEX end to end: the application's schema
// updates make their tables and run a second time without changing a byte,
// rows written through the cursor read back, an index built by a statement
// orders rows as SQLite's ORDER BY does, unique keys refuse what SQLite
// refuses and a unique index over duplicates changes nothing, and a
// password given in the statement encrypts the table without ever being
// shown.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/application_temp_extensions.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/sql_differential.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using namespace vdb::sql;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

SqlValue Int(std::int64_t Value) {
  return SqlValue::Of(Value);
}

class CreateStatementsTest : public ::testing::Test {
 protected:
  // A cursor on Table, opened shared; the database owns it.
  TVDBCursor& Open(const std::string& Table, const std::string& Index = "") {
    TVDBCursor& cursor = *Db.NewCursor(Table);
    cursor.OpenCursor();
    cursor.ReadUnlockTable();
    if (!Index.empty()) cursor.SetIndexName(Index);
    return cursor;
  }
  void Close(TVDBCursor& Cursor) {
    Cursor.CloseCursor(false);
    delete &Cursor;
  }
  std::string Structure(const std::string& Table) { return vdbtest::TableStructure(Db.Database(), Table); }
  // Every file of the database folder but the lock file, by name.
  std::map<std::string, std::vector<Byte>> Files() const {
    std::map<std::string, std::vector<Byte>> files;
    for (const std::string& name : vdbtest::FolderNames(Db.Folder()))
      if (name != "vdb.lck") files[name] = vdbtest::ReadFileBytes(Db.Folder() + "/" + name);
    return files;
  }
  void Append(const std::string& Table, const SqlRows& Rows) {
    TVDBCursor& cursor = Open(Table);
    for (const SqlRow& row : Rows) vdbtest::AppendCursorRow(cursor, row);
    Close(cursor);
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
};

TEST_F(CreateStatementsTest, TheSchemaUpdatesMakeTheirTablesAndASecondRunChangesNothing) {
  // The supplier table exists before the updates reach it.
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE TABLE supplier (ID AUTOINC, Name VARCHAR(80), Email VARCHAR(80), "
                              "ResType INTEGER, SectionID INTEGER)");
  for (const std::string& statement : vdbtest::SchemaUpdateCreateStatements()) {
    SCOPED_TRACE(statement);
    ASSERT_NO_THROW(vdbtest::CreateTableFromSql(Db.Database(), statement));
  }
  EXPECT_EQ(
      Structure("bqfiles"),
      "JobID 6/0 4 required\nFilename 1/31 251 required\nBeforeOrAfter 6/0 4 required\n"
      "DisplayOrder 6/0 4 required\nReportType 6/0 4 required\n"
      "0 [] unique compress=0: 65535\n1 [idxJobID] compress=0: 1\n2 [idxJobIDReportType] compress=0: 1 5\n");
  EXPECT_EQ(Structure("Groups"),
            "ID 6/29 4 required\nName 1/0 51 required\nGuid 1/0 39\n"
            "0 [] unique compress=0: 1\n1 [idxName] unique nocase compress=0: 2\n");
  EXPECT_EQ(
      Structure("LinkItemCatsGroups"),
      "GroupID 6/0 4 required\nCategoryId 6/0 4 required\nSortField 6/0 4\n0 [] unique compress=0: 1 2\n");
  EXPECT_EQ(
      Structure("supplier"),
      "ID 6/29 4\nName 1/0 81\nEmail 1/0 81\nResType 6/0 4\nSectionID 6/0 4\n0 [] unique compress=0: 65535\n"
      "1 [idxName] nocase compress=0: 2\n2 [UniqueNameResTypeIX] unique nocase compress=1: 3 2 4 5\n");
  EXPECT_EQ(Structure("CompositeLink"),
            "LinkID 6/29 4 required\nCompositeLibResID 6/0 4 required\nComponentResType 6/0 4 required\n"
            "ComponentLibResID 6/0 4 required\nFactor 7/0 8\nDisplayOrder 6/0 4\n0 [] unique compress=0: 1\n"
            "1 [idxComposite] compress=0: 2\n2 [idxComponent] compress=0: 3 4\n");

  // A thousand rows through the cursor read back as written.
  SqlRows files;
  SqlRows groups;
  for (std::int64_t i = 1; i <= 1000; ++i) {
    files.push_back(
        {Int(i % 37), SqlValue::Of("Report " + std::to_string(i) + ".pdf"), Int(i % 2), Int(i), Int(i % 5)});
    groups.push_back({Int(i), SqlValue::Of("Group " + std::to_string(i)),
                      SqlValue::Of("{" + std::string(36, static_cast<char>('0' + i % 10)) + "}")});
  }
  Append("bqfiles", files);
  Append("Groups", groups);
  EXPECT_TRUE(vdbtest::SameRows(files, vdbtest::ReadTableRows(Db.Database(), "bqfiles"), true));
  EXPECT_TRUE(vdbtest::SameRows(groups, vdbtest::ReadTableRows(Db.Database(), "Groups"), true));

  // The updates run again on an up-to-date database: not a byte changes.
  const auto before = Files();
  for (const std::string& statement : vdbtest::SchemaUpdateCreateStatements()) {
    SCOPED_TRACE(statement);
    ASSERT_NO_THROW(vdbtest::CreateTableFromSql(Db.Database(), statement));
  }
  EXPECT_EQ(Files(), before);
}

TEST_F(CreateStatementsTest, IfNotExistsLeavesAnExistingTableAndIndexAsTheyAre) {
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE INDEX i ON t (b)");
  Append("t", {{Int(1), SqlValue::Of("one")}, {Int(2), SqlValue::Of("two")}});
  const auto before = Files();
  // Other definitions under the same names change nothing.
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE IF NOT EXISTS t (x MEMO, PRIMARY KEY (x))");
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE UNIQUE INDEX IF NOT EXISTS I ON t (a, b)");
  EXPECT_EQ(Files(), before);
  // Without IF NOT EXISTS the table is refused and stays as it was.
  EXPECT_EQ(ErrorCodeOf([&] { vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (x INTEGER)"); }),
            13060);
  EXPECT_EQ(Files(), before);
}

// The rows of the ordering tests: a, b unique as a pair and never NULL,
// and names unique without regard to case, in ASCII letters and digits.
SqlRows OrderingRows() {
  SqlRows rows;
  const char* names[] = {"alpha", "Bravo",  "charlie", "DELTA", "echo", "Foxtrot",  "golf",  "Hotel",
                         "india", "JULIET", "kilo",    "Lima",  "mike", "November", "oscar", "Papa"};
  for (std::int64_t i = 0; i < 64; ++i) {
    const std::string name = std::string(names[i % 16]) + (i / 16 == 0 ? "" : std::to_string(i / 16));
    rows.push_back({Int((i * 7) % 13), Int((i * 5) % 9), SqlValue::Of(name)});
  }
  return rows;
}

TEST_F(CreateStatementsTest, AnIndexOfTheStatementOrdersRowsAsSQLitesOrderBy) {
  vdbtest::SQLiteReference sqlite;
  sqlite.Execute("CREATE TABLE t (a INTEGER NOT NULL, b INTEGER NOT NULL, name TEXT NOT NULL)");
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE TABLE t (a INTEGER NOT NULL, b INTEGER NOT NULL, name VARCHAR(20))");
  const SqlRows rows = OrderingRows();
  for (const SqlRow& row : rows)
    sqlite.Execute("INSERT INTO t VALUES (" + std::to_string(row[0].IntegerValue) + ", " +
                   std::to_string(row[1].IntegerValue) + ", '" + row[2].TextValue + "')");
  Append("t", rows);
  // The pairs are unique, so both orders are total.
  ASSERT_EQ(sqlite.Query("SELECT COUNT(DISTINCT a || ',' || b), COUNT(DISTINCT lower(name)) FROM t"),
            (SqlRows{{Int(64), Int(64)}}));

  vdbtest::CreateTableFromSql(Db.Database(), "CREATE INDEX ByBDescA ON t (b DESC, a)");
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE NOCASE INDEX ByName ON t (name)");
  struct Case {
    const char* Index;
    const char* OrderBy;
  };
  for (const Case& c : {Case{"ByBDescA", "b DESC, a"}, Case{"ByName", "name COLLATE NOCASE"}}) {
    SCOPED_TRACE(c.Index);
    TVDBCursor& cursor = Open("t", c.Index);
    EXPECT_TRUE(vdbtest::SameRows(sqlite.Query(std::string("SELECT a, b, name FROM t ORDER BY ") + c.OrderBy),
                                  vdbtest::ReadCursorRows(cursor), true));
    Close(cursor);
  }
}

TEST_F(CreateStatementsTest, AUniqueIndexOverDuplicatesIsRefusedAndChangesNothing) {
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  const SqlRows rows{{Int(1), SqlValue::Of("x")},
                     {Int(2), SqlValue::Of("y")},
                     {Int(3), SqlValue::Of("X")},
                     {Int(4), SqlValue::Of("y")}};
  Append("t", rows);
  const auto before = Files();
  for (const char* statement : {"CREATE UNIQUE INDEX u ON t (b)", "CREATE UNIQUE NOCASE INDEX u ON t (b)"}) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(ErrorCodeOf([&] { vdbtest::CreateTableFromSql(Db.Database(), statement); }), 9729);
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(vdbtest::SameRows(rows, vdbtest::ReadTableRows(Db.Database(), "t")));
  }
  // Unique without regard to case only where the case makes them so.
  EXPECT_EQ(
      ErrorCodeOf([&] { vdbtest::CreateTableFromSql(Db.Database(), "CREATE UNIQUE INDEX u ON t (a, b)"); }),
      0);
}

TEST_F(CreateStatementsTest, AKeyThatIsTakenIsRefusedAsSQLiteRefusesIt) {
  struct Case {
    const char* Create;
    SqlRow Refused;
  };
  const Case cases[] = {
      {"CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(10) UNIQUE, n INTEGER)",
       {Int(2), SqlValue::Of("new"), Int(0)}},
      {"CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(10) UNIQUE, n INTEGER)",
       {Int(9), SqlValue::Of("b"), Int(0)}},
      {"CREATE TABLE t (id INTEGER NOT NULL, code VARCHAR(10) NOT NULL, n INTEGER, PRIMARY KEY (id, code))",
       {Int(1), SqlValue::Of("a"), Int(5)}},
  };
  const SqlRows rows{{Int(1), SqlValue::Of("a"), Int(10)}, {Int(2), SqlValue::Of("b"), Int(20)}};
  const auto sqlText = [](const SqlRow& Row) {
    return "INSERT INTO t VALUES (" + std::to_string(Row[0].IntegerValue) + ", '" + Row[1].TextValue + "', " +
           std::to_string(Row[2].IntegerValue) + ")";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Create);
    vdbtest::CursorDatabase db;
    vdbtest::SQLiteReference sqlite;
    sqlite.Execute(c.Create);
    vdbtest::CreateTableFromSql(db.Database(), c.Create);
    TVDBCursor& cursor = *db.NewCursor("t");
    cursor.OpenCursor();
    cursor.ReadUnlockTable();
    for (const SqlRow& row : rows) {
      sqlite.Execute(sqlText(row));
      vdbtest::AppendCursorRow(cursor, row);
    }
    EXPECT_THROW(sqlite.Execute(sqlText(c.Refused)), std::runtime_error);
    EXPECT_EQ(ErrorCodeOf([&] { vdbtest::AppendCursorRow(cursor, c.Refused); }), 9729);
    EXPECT_TRUE(
        vdbtest::SameRows(sqlite.Query("SELECT id, code, n FROM t"), vdbtest::ReadCursorRows(cursor)));
    cursor.CloseCursor(false);
  }
}

TEST_F(CreateStatementsTest, APasswordEncryptsTheTableAndIsNeverShown) {
  const std::string text = "CREATE TABLE t (a INTEGER ENCRYPTED WITH 'se''cret')";
  {
    TVDBStatementManager statement(&Db.Database());
    statement.PrepareStatement(text.c_str(), 1, 1);
    EXPECT_EQ(statement.QueryManager()->FEncryptionPassword, "se'cret");
    EXPECT_TRUE(statement.QueryManager()->FEncrypted);
    EXPECT_EQ(statement.DisplayedText(), "CREATE TABLE t (a INTEGER ENCRYPTED WITH '********')");
    // What the parser reads is the text as given.
    EXPECT_EQ(statement.ExpressionParser()->Expression(), text);
    // The statement makes the table; its plan shows the displayed text.
    TVDBCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
    EXPECT_NE(plan.find("ENCRYPTED WITH '********')"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("se'cret"), std::string::npos);
  }
  // Creating the table gave the session its password; without it the
  // table does not open.
  EXPECT_TRUE(Db.Session().CheckForPassword("se'cret"));
  Db.Session().DeleteAllPasswords();
  EXPECT_EQ(ErrorCodeOf([&] { Close(Open("t")); }), 10498);
  Db.Session().AddPassword("se'cret");
  TVDBCursor& cursor = Open("t");
  TVDBDataHeader header;
  AnsiString password;
  cursor.GetDataHeader(header, password);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(password, "se'cret");
  Close(cursor);
}

}  // namespace
