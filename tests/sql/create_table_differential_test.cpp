// CREATE TABLE against SQLite: the same statement, in the part of the
// language both engines read alike, gives the same columns in the same
// order, the same not-null flags and defaults, and the same unique keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/sql_differential.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using vdb::core::RecordIDFieldNum;
using vdb::core::Word;
using vdbtest::SqlRows;

// One table as both engines describe it.
struct TableShape {
  // Per column in order: name, "not null" or "null", default ("-" for none).
  std::vector<std::string> Columns;
  // The column lists of the unique keys, each as "a,b".
  std::set<std::string> UniqueKeys;

  bool operator==(const TableShape&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TableShape& Shape) {
  for (const std::string& c : Shape.Columns) Out << "[" << c << "] ";
  Out << "keys:";
  for (const std::string& k : Shape.UniqueKeys) Out << " (" << k << ")";
  return Out;
}

std::string Describe(const std::string& Name, bool NotNull, const std::string& Default) {
  return Name + " " + (NotNull ? "not null" : "null") + " " + (Default.empty() ? "-" : Default);
}

// SQLite's default as written in the statement, a string's quotes taken
// off (VDB keeps the value, not the literal).
std::string Unquoted(const vdbtest::SqlValue& Default) {
  if (Default.Kind == vdbtest::SqlValue::Null) return "";
  std::string text = Default.TextValue;
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      inner += text[i];
      if (text[i] == '\'') ++i;  // a doubled quote stands for one
    }
    return inner;
  }
  return text;
}

std::string Joined(const std::vector<std::string>& Names) {
  std::string joined;
  for (const std::string& n : Names) joined += (joined.empty() ? "" : ",") + n;
  return joined;
}

TableShape SQLiteShape(vdbtest::SQLiteReference& Sqlite) {
  TableShape shape;
  std::vector<std::pair<std::int64_t, std::string>> primary;
  for (const vdbtest::SqlRow& row : Sqlite.Query("PRAGMA table_info(t)")) {
    // cid, name, type, notnull, dflt_value, pk
    shape.Columns.push_back(Describe(row[1].TextValue, row[3].IntegerValue != 0, Unquoted(row[4])));
    if (row[5].IntegerValue > 0) primary.emplace_back(row[5].IntegerValue, row[1].TextValue);
  }
  std::sort(primary.begin(), primary.end());
  std::vector<std::string> primaryNames;
  for (const auto& p : primary) primaryNames.push_back(p.second);
  if (!primaryNames.empty()) shape.UniqueKeys.insert(Joined(primaryNames));
  // seq, name, unique, origin, partial
  for (const vdbtest::SqlRow& index : Sqlite.Query("PRAGMA index_list(t)")) {
    if (index[2].IntegerValue == 0) continue;
    std::vector<std::string> names;
    for (const vdbtest::SqlRow& column : Sqlite.Query("PRAGMA index_info('" + index[1].TextValue + "')"))
      names.push_back(column[2].TextValue);  // seqno, cid, name, in key order
    shape.UniqueKeys.insert(Joined(names));
  }
  return shape;
}

TableShape VDBShape(vdbtest::CursorDatabase& Db) {
  TableShape shape;
  vdb::cursor::TVDBCursor& cursor = *Db.NewCursor("t");
  cursor.OpenCursor();
  cursor.ReadUnlockTable();
  std::vector<std::string> names;
  for (Word i = 1; i <= cursor.PhysicalFieldCount(); ++i) {
    const vdb::core::TVDBFieldDefinition& f = *cursor.GetPhysicalFieldDefinitionByPos(i);
    shape.Columns.push_back(Describe(f.FieldName, f.Required, f.Default));
    names.push_back(f.FieldName);
  }
  for (vdb::core::Byte slot = 0; slot <= cursor.IndexCount(); ++slot) {
    const vdb::core::TVDBIndexDefinition& x = *cursor.GetIndexDefinition(slot);
    if (!x.KeyUnique) continue;
    std::vector<std::string> key;
    for (std::size_t k = 0; k < x.KeyFieldCount; ++k)
      key.push_back(x.KeyFields[k] == RecordIDFieldNum ? "RecordID" : names.at(x.KeyFields[k] - 1));
    // The record number's own key is VDB's, for a table without one.
    if (key != std::vector<std::string>{"RecordID"}) shape.UniqueKeys.insert(Joined(key));
  }
  cursor.CloseCursor(false);
  delete &cursor;
  return shape;
}

TEST(CreateTableDifferentialTest, TheDefinitionsAreSQLites) {
  const char* statements[] = {
      "CREATE TABLE t (a INTEGER)",
      "CREATE TABLE t (a INTEGER, b VARCHAR(20), c FLOAT, d BOOLEAN)",
      "CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(5) NOT NULL, c FLOAT)",
      "CREATE TABLE t (a INTEGER DEFAULT 7, b INTEGER DEFAULT -5, c FLOAT DEFAULT 1.25, d FLOAT DEFAULT "
      "-0.5)",
      "CREATE TABLE t (a VARCHAR(10) DEFAULT 'abc', b VARCHAR(10) DEFAULT 'it''s', c VARCHAR(10) DEFAULT 'x "
      "y')",
      "CREATE TABLE t (a BOOLEAN DEFAULT TRUE, b BOOLEAN DEFAULT FALSE, c BOOLEAN NOT NULL DEFAULT FALSE)",
      "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30))",
      "CREATE TABLE t (id INTEGER NOT NULL, name VARCHAR(30), PRIMARY KEY (id))",
      // A key does not make its columns required.
      "CREATE TABLE t (a VARCHAR(4) PRIMARY KEY, b INTEGER DEFAULT 0)",
      "CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(8) NOT NULL, c FLOAT, PRIMARY KEY (a, b))",
      "CREATE TABLE t (b VARCHAR(8) NOT NULL, a INTEGER NOT NULL, PRIMARY KEY (a, b))",
      "CREATE TABLE t (a INTEGER UNIQUE, b VARCHAR(12))",
      "CREATE TABLE t (a INTEGER NOT NULL PRIMARY KEY, b INTEGER UNIQUE, c VARCHAR(4) UNIQUE)",
      "CREATE TABLE t (a INTEGER NOT NULL PRIMARY KEY, b INTEGER NOT NULL UNIQUE DEFAULT 0)",
      "CREATE TABLE t (x FLOAT NOT NULL DEFAULT 0, y FLOAT NOT NULL DEFAULT 0, z BOOLEAN, PRIMARY KEY (x, "
      "y))",
      "CREATE TABLE t (Seq INTEGER NOT NULL PRIMARY KEY, Code VARCHAR(3) NOT NULL UNIQUE, "
      "Name VARCHAR(40) NOT NULL DEFAULT 'none', Rate FLOAT DEFAULT 1.5, Active BOOLEAN NOT NULL DEFAULT "
      "TRUE)",
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    vdbtest::SQLiteReference sqlite;
    sqlite.Execute(statement);
    vdbtest::CursorDatabase db;
    ASSERT_NO_THROW(vdbtest::CreateTableFromSql(db.Database(), statement));
    EXPECT_EQ(VDBShape(db), SQLiteShape(sqlite));
  }
}

}  // namespace
