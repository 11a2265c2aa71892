#include "support/sql_differential.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/currency.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

namespace {

// SQLite 3.39 is the oldest whose answers the tests were written against.
constexpr int OldestSQLite = 3039000;

bool IsNumber(const SqlValue& V) {
  return V.Kind == SqlValue::Integer || V.Kind == SqlValue::Real;
}

double NumberOf(const SqlValue& V) {
  return V.Kind == SqlValue::Integer ? static_cast<double>(V.IntegerValue) : V.RealValue;
}

// The rank of a value's kind in the total order.
int Rank(const SqlValue& V) {
  return V.Kind == SqlValue::Null ? 0 : IsNumber(V) ? 1 : 2;
}

template <class T>
T Stored(const std::vector<Byte>& Field) {
  T value{};
  std::memcpy(&value, Field.data(), sizeof(T));
  return value;
}

// The whole value of BLOB field Field of Record.
std::string BlobValue(TVDBCursor& Cursor, Word Field, Byte* Record) {
  Integer size = 0;
  Cursor.OpenBlob(Field, Record, 1, false, false, size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  Integer read = 0;
  try {
    if (size > 0) Cursor.GetBlob(Field, Record, 0, bytes.data(), size, read, false);
  } catch (...) {
    Cursor.FreeBlob(Field, Record, false, false);
    throw;
  }
  Cursor.FreeBlob(Field, Record, false, false);
  bytes.resize(static_cast<std::size_t>(read));
  return bytes;
}

SqlValue FieldValue(TVDBCursor& Cursor, Word Field, Byte* Record) {
  const TVDBFieldDefinition& definition = *Cursor.GetFieldDefinition(Field);
  std::vector<Byte> value(std::max<std::size_t>(definition.DataSize, 8) + 1, 0);
  bool blank = true;
  Cursor.GetField(Field, Record, value.data(), blank);
  if (blank) return {};
  switch (definition.DataType) {
    case dtString:
      return SqlValue::Of(std::string(reinterpret_cast<const char*>(value.data())));
    case dtBoolean:
      return SqlValue::Of(std::int64_t{Stored<Word>(value) != 0});
    case dtSmallInt:
      return SqlValue::Of(std::int64_t{Stored<SmallInt>(value)});
    case dtWord:
      return SqlValue::Of(std::int64_t{Stored<Word>(value)});
    case dtDate:
    case dtTime:
    case dtInteger:
      return SqlValue::Of(std::int64_t{Stored<Integer>(value)});
    case dtLargeInt:
      return SqlValue::Of(std::int64_t{Stored<Int64>(value)});
    case dtFloat:
    case dtTimeStamp:
      return SqlValue::OfReal(Stored<double>(value));
    case dtBCD:
      return SqlValue::OfReal(vdb::platform::CurrencyToDouble(vdb::platform::BcdFieldToCurr(value.data())));
    case dtBytes:
    case dtVarBytes:
      return SqlValue::Of(std::string(reinterpret_cast<const char*>(value.data()), definition.DataSize));
    case dtBlob:
      return SqlValue::Of(BlobValue(Cursor, Field, Record));
    default:
      throw std::runtime_error("No comparison for the data type of " + definition.FieldName);
  }
}

}  // namespace

bool operator==(const SqlValue& A, const SqlValue& B) {
  if (A.Kind == SqlValue::Null || B.Kind == SqlValue::Null) return A.Kind == B.Kind;
  if (IsNumber(A) && IsNumber(B)) {
    if (A.Kind == SqlValue::Integer && B.Kind == SqlValue::Integer) return A.IntegerValue == B.IntegerValue;
    return NumberOf(A) == NumberOf(B);
  }
  return A.Kind == B.Kind && A.TextValue == B.TextValue;
}

bool operator<(const SqlValue& A, const SqlValue& B) {
  if (Rank(A) != Rank(B)) return Rank(A) < Rank(B);
  if (A.Kind == SqlValue::Null) return false;
  if (IsNumber(A)) {
    if (A.Kind == SqlValue::Integer && B.Kind == SqlValue::Integer) return A.IntegerValue < B.IntegerValue;
    return NumberOf(A) < NumberOf(B);
  }
  return A.TextValue < B.TextValue;
}

std::string ToString(const SqlValue& Value) {
  switch (Value.Kind) {
    case SqlValue::Null:
      return "NULL";
    case SqlValue::Integer:
      return std::to_string(Value.IntegerValue);
    case SqlValue::Real: {
      std::ostringstream text;
      text.precision(17);
      text << Value.RealValue;
      return text.str();
    }
    case SqlValue::Text:
      return "'" + Value.TextValue + "'";
  }
  return "?";
}

std::string ToString(const SqlRows& Rows) {
  std::string text;
  for (const SqlRow& row : Rows) {
    text += "  (";
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? ", " : "") + ToString(row[i]);
    text += ")\n";
  }
  return text.empty() ? "  (no rows)\n" : text;
}

SQLiteReference::SQLiteReference() {
  if (sqlite3_libversion_number() < OldestSQLite)
    throw std::runtime_error("SQLite " + std::string(sqlite3_libversion()) + " is older than 3.39");
  if (sqlite3_open_v2(":memory:", &FDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(FDatabase);
    throw std::runtime_error("SQLite cannot open an in-memory database");
  }
  Execute("PRAGMA case_sensitive_like = ON");
}

SQLiteReference::~SQLiteReference() {
  sqlite3_close(FDatabase);
}

void SQLiteReference::Execute(const std::string& Sql) {
  char* error = nullptr;
  if (sqlite3_exec(FDatabase, Sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
  const std::string message = error != nullptr ? error : "unknown error";
  sqlite3_free(error);
  throw std::runtime_error("SQLite: " + message + " in " + Sql);
}

void SQLiteReference::Insert(const std::string& Table, const SqlRows& Rows) {
  Execute("BEGIN");
  for (const SqlRow& row : Rows) {
    std::string values;
    for (const SqlValue& value : row) values += (values.empty() ? "" : ", ") + ToString(value);
    Execute("INSERT INTO " + Table + " VALUES (" + values + ")");
  }
  Execute("COMMIT");
}

SqlRows SQLiteReference::Query(const std::string& Sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(FDatabase, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error("SQLite: " + std::string(sqlite3_errmsg(FDatabase)) + " in " + Sql);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> held(statement, sqlite3_finalize);
  SqlRows rows;
  for (;;) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW)
      throw std::runtime_error("SQLite: " + std::string(sqlite3_errmsg(FDatabase)) + " in " + Sql);
    SqlRow row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_NULL:
          row.emplace_back();
          break;
        case SQLITE_INTEGER:
          row.push_back(SqlValue::Of(static_cast<std::int64_t>(sqlite3_column_int64(statement, c))));
          break;
        case SQLITE_FLOAT:
          row.push_back(SqlValue::OfReal(sqlite3_column_double(statement, c)));
          break;
        default: {
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
          const int size = sqlite3_column_bytes(statement, c);
          row.push_back(
              SqlValue::Of(bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : ""));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

SqlRow ReadRecordRow(TVDBCursor& Cursor, Byte* RecordBuffer) {
  SqlRow row;
  for (Word field = 1; field <= Cursor.FieldCount(); ++field)
    row.push_back(FieldValue(Cursor, field, RecordBuffer));
  return row;
}

SqlRows ReadCursorRows(TVDBCursor& Cursor) {
  SqlRows rows;
  std::vector<Byte> record(Cursor.RecordSize(), 0);
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK)
    rows.push_back(ReadRecordRow(Cursor, record.data()));
  return rows;
}

void AppendCursorRow(TVDBCursor& Cursor, const SqlRow& Row) {
  std::vector<Byte> record(Cursor.RecordSize(), 0);
  Cursor.InitRecord(record.data());
  for (std::size_t i = 0; i < Row.size(); ++i) {
    const Word field = static_cast<Word>(i + 1);
    const SqlValue& value = Row[i];
    const TVDBFieldDefinition& definition = *Cursor.GetFieldDefinition(field);
    const auto put = [&](const auto Stored) { Cursor.PutField(field, record.data(), &Stored); };
    const bool integer = value.Kind == SqlValue::Integer;
    if (value.Kind == SqlValue::Null) {
      Cursor.PutField(field, record.data(), nullptr);
    } else if (value.Kind == SqlValue::Text && definition.DataType == dtString) {
      Cursor.PutField(field, record.data(), value.TextValue.c_str());
    } else if (integer && (definition.DataType == dtInteger || definition.DataType == dtDate ||
                           definition.DataType == dtTime)) {
      put(static_cast<Integer>(value.IntegerValue));
    } else if (integer && (definition.DataType == dtBoolean || definition.DataType == dtWord)) {
      put(static_cast<Word>(value.IntegerValue));
    } else if (integer && definition.DataType == dtSmallInt) {
      put(static_cast<SmallInt>(value.IntegerValue));
    } else if (integer && definition.DataType == dtLargeInt) {
      put(static_cast<Int64>(value.IntegerValue));
    } else if ((integer || value.Kind == SqlValue::Real) && definition.DataType == dtFloat) {
      put(integer ? static_cast<double>(value.IntegerValue) : value.RealValue);
    } else {
      throw std::invalid_argument("No value of that kind for " + definition.FieldName);
    }
  }
  Cursor.AppendRecord(record.data(), true);
}

SqlRows ReadTableRows(TVDBDatabaseManager& Database, const std::string& Table) {
  // The database owns the cursor; deleting it unregisters it.
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  SqlRows rows;
  try {
    rows = ReadCursorRows(*cursor);
  } catch (...) {
    cursor->CloseCursor(false);
    throw;
  }
  cursor->CloseCursor(false);
  return rows;
}

::testing::AssertionResult SameRows(const SqlRows& Reference, const SqlRows& Actual, bool Ordered) {
  SqlRows expected = Reference;
  SqlRows actual = Actual;
  if (!Ordered) {
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
  }
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (Ordered ? "in order" : "as multisets") << ", SQLite gives\n"
                                       << ToString(Reference) << "and VDB gives\n"
                                       << ToString(Actual);
}

}  // namespace vdbtest
