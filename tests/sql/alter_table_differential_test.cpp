// ALTER TABLE against SQLite: the same change on the same rows in both
// engines gives the same columns, in the same order, holding the same
// values, row by row by key.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "support/sql_differential.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

// 500 rows: k unique, a and b small and repeating.
SqlRows TheRows() {
  SqlRows rows;
  for (std::int64_t k = 1; k <= 500; ++k)
    rows.push_back({SqlValue::Of(k), SqlValue::Of((k * 7) % 23), SqlValue::Of("b" + std::to_string(k % 31))});
  return rows;
}

std::vector<std::string> VDBColumns(vdbtest::CursorDatabase& Db) {
  std::unique_ptr<vdb::cursor::TVDBCursor> cursor(new vdb::cursor::TVDBCursor(&Db.Database()));
  cursor->SetTableName("t");
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  std::vector<std::string> names;
  for (vdb::core::Word i = 1; i <= cursor->PhysicalFieldCount(); ++i)
    names.push_back(cursor->GetPhysicalFieldDefinitionByPos(i)->FieldName);
  cursor->CloseCursor(false);
  return names;
}

std::vector<std::string> SQLiteColumns(vdbtest::SQLiteReference& Sqlite) {
  std::vector<std::string> names;
  for (const SqlRow& row : Sqlite.Query("PRAGMA table_info(t)")) names.push_back(row[1].TextValue);
  return names;
}

TEST(AlterTableDifferentialTest, TheAlteredRowsAreSQLites) {
  const std::string create = "CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, a INTEGER, b VARCHAR(10))";
  struct Case {
    std::vector<std::string> SQLite;
    std::string VDB;
  };
  const Case cases[] = {
      {{"ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 5"}, "ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 5"},
      {{"ALTER TABLE t ADD COLUMN v VARCHAR(20)"}, "ALTER TABLE t ADD COLUMN v VARCHAR(20)"},
      {{"ALTER TABLE t DROP COLUMN b"}, "ALTER TABLE t DROP COLUMN b"},
      {{"ALTER TABLE t DROP COLUMN a"}, "ALTER TABLE t DROP a"},
      {{"ALTER TABLE t RENAME COLUMN a TO z"}, "ALTER TABLE t REDEFINE a z"},
      {{"ALTER TABLE t RENAME COLUMN b TO z"}, "ALTER TABLE t REDEFINE b z VARCHAR(10)"},
      // A column added under the name of one the statement drops is a new
      // column: it does not take the dropped one's values.
      {{"ALTER TABLE t DROP COLUMN a", "ALTER TABLE t ADD COLUMN a INTEGER"},
       "ALTER TABLE t DROP a, ADD a INTEGER"},
      {{"ALTER TABLE t DROP COLUMN b", "ALTER TABLE t ADD COLUMN b VARCHAR(10) DEFAULT 'none'"},
       "ALTER TABLE t DROP b, ADD b VARCHAR(10) DEFAULT 'none'"},
      {{"ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 5", "ALTER TABLE t RENAME COLUMN a TO z",
        "ALTER TABLE t DROP COLUMN b", "ALTER TABLE t ADD COLUMN v VARCHAR(20)"},
       "ALTER TABLE t ADD c INTEGER DEFAULT 5, REDEFINE a z, DROP b, ADD v VARCHAR(20)"},
  };
  const SqlRows rows = TheRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.VDB);
    vdbtest::SQLiteReference sqlite;
    sqlite.Execute(create);
    for (const SqlRow& row : rows)
      sqlite.Execute("INSERT INTO t VALUES (" + std::to_string(row[0].IntegerValue) + ", " +
                     std::to_string(row[1].IntegerValue) + ", '" + row[2].TextValue + "')");
    vdbtest::CursorDatabase db;
    vdbtest::CreateTableFromSql(db.Database(), create);
    {
      std::unique_ptr<vdb::cursor::TVDBCursor> cursor(new vdb::cursor::TVDBCursor(&db.Database()));
      cursor->SetTableName("t");
      cursor->OpenCursor();
      cursor->ReadUnlockTable();
      for (const SqlRow& row : rows) vdbtest::AppendCursorRow(*cursor, row);
      cursor->CloseCursor(false);
    }
    for (const std::string& statement : c.SQLite) sqlite.Execute(statement);
    ASSERT_NO_THROW(vdbtest::AlterTableFromSql(db.Database(), c.VDB));
    EXPECT_EQ(VDBColumns(db), SQLiteColumns(sqlite));
    // The primary index is on k: both in the order of k.
    EXPECT_TRUE(vdbtest::SameRows(sqlite.Query("SELECT * FROM t ORDER BY k"),
                                  vdbtest::ReadTableRows(db.Database(), "t"), true));
  }
}

}  // namespace
