// VDB's rows against SQLite's: the reference of the query language's
// tests. A test runs the same statements (or the same changes) in both
// engines and compares the rows each gives back.
//
// SQLite runs in memory, with case_sensitive_like on (VDB's LIKE is case
// sensitive); versions below 3.39 are refused. VDB's rows are read from a
// table or a cursor into the same typed values: integers (every integer
// type, booleans as 0 and 1, dates as day numbers with 1 January of year 1
// as day 1, times as milliseconds since midnight), reals (floats, money,
// decimals, timestamps as milliseconds), text (strings, memos; bytes and
// BLOBs as their bytes), and NULL for a blank field. NULL equals only
// NULL; an integer and a real are equal when their values are. Rows compare
// as multisets unless the order is asked for.
//
// The rules that keep the comparison exact, for every table a test builds:
// - SQLite is the reference. A difference goes to the report of the change
//   that shows it, never into a looser comparison; the engine's own rules
//   get cases of their own.
// - VDB compares two-valued (blank equals blank, NULL <> 1 is true): NULLs
//   stand only in columns that no compared condition or join reads (IS
//   NULL aside).
// - No empty text and no text with leading or trailing blanks.
// - Small integers and no integer division; amounts in whole quarters;
//   AVG over floats only.
// - ASCII text; VDB's locale 0 against SQLite's BINARY collation.
// - Order and TOP compared only under an ORDER BY that is unique in the
//   result.
// - UPDATE ... FROM only on a unique key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

struct sqlite3;

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdbtest {

// One value as both engines give it.
struct SqlValue {
  enum TKind { Null, Integer, Real, Text };

  static SqlValue Of(std::int64_t Value) { return {Integer, Value, 0, {}}; }
  static SqlValue OfReal(double Value) { return {Real, 0, Value, {}}; }
  static SqlValue Of(std::string Value) { return {Text, 0, 0, std::move(Value)}; }
  static SqlValue Of(const char* Value) { return Of(std::string(Value)); }

  TKind Kind = Null;
  std::int64_t IntegerValue = 0;
  double RealValue = 0;
  std::string TextValue;
};

// NULL only to NULL; numbers by value; text byte by byte.
bool operator==(const SqlValue& A, const SqlValue& B);
// A total order: NULL, numbers by value, text.
bool operator<(const SqlValue& A, const SqlValue& B);
std::string ToString(const SqlValue& Value);

using SqlRow = std::vector<SqlValue>;
using SqlRows = std::vector<SqlRow>;
std::string ToString(const SqlRows& Rows);

// An in-memory SQLite database.
class SQLiteReference {
 public:
  // std::runtime_error when the library is older than 3.39 or the database
  // cannot be opened.
  SQLiteReference();
  ~SQLiteReference();
  SQLiteReference(const SQLiteReference&) = delete;
  SQLiteReference& operator=(const SQLiteReference&) = delete;

  // Runs statements that give no rows; std::runtime_error with SQLite's
  // message on failure.
  void Execute(const std::string& Sql);
  // The rows of one statement.
  SqlRows Query(const std::string& Sql);
  // Inserts Rows into Table in one transaction, each value as ToString
  // writes it.
  void Insert(const std::string& Table, const SqlRows& Rows);

 private:
  sqlite3* FDatabase = nullptr;
};

// The fields of one record image of Cursor's table, in field order.
SqlRow ReadRecordRow(vdb::cursor::TVDBCursor& Cursor, vdb::core::Byte* RecordBuffer);
// Every record of an open cursor in its current order, within its range
// and filters, from the first; the cursor ends after the last.
SqlRows ReadCursorRows(vdb::cursor::TVDBCursor& Cursor);
// Every record of the table Table of Database in the order of its primary
// index, through a cursor of its own opened (shared, read-only) for the
// read.
SqlRows ReadTableRows(vdb::core::TVDBDatabaseManager& Database, const std::string& Table);

// Appends Row through the open cursor, value i into field i: integers into
// the integer, boolean, date and time fields, reals into float fields, text
// into string fields, NULL as a blank field; the fields after the row's
// values keep their defaults. A value a field cannot take is
// std::invalid_argument. Engine errors of the append pass on.
void AppendCursorRow(vdb::cursor::TVDBCursor& Cursor, const SqlRow& Row);

// Reference and Actual hold the same rows: as multisets, or in order when
// Ordered. The failure lists both.
::testing::AssertionResult SameRows(const SqlRows& Reference, const SqlRows& Actual, bool Ordered = false);

}  // namespace vdbtest
