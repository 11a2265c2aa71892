// Transactions against SQLite: the same sequences of begin, inserts,
// deletes, commit and rollback run in both engines, and after every step
// both hold the same rows. The comparison's own rules come first: they are
// what every later comparison relies on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/sql_differential.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

TEST(SqlComparisonTest, ValuesCompareAsTheReferenceDoes) {
  const SqlValue null;
  EXPECT_EQ(null, SqlValue());
  EXPECT_FALSE(null == SqlValue::Of(std::int64_t{0}));
  EXPECT_FALSE(null == SqlValue::Of(""));
  EXPECT_EQ(SqlValue::Of(std::int64_t{3}), SqlValue::OfReal(3.0));
  EXPECT_FALSE(SqlValue::Of(std::int64_t{3}) == SqlValue::OfReal(3.25));
  EXPECT_FALSE(SqlValue::Of("3") == SqlValue::Of(std::int64_t{3}));
  EXPECT_FALSE(SqlValue::Of("a") == SqlValue::Of("A"));

  const SqlRows one{
      {SqlValue::Of(std::int64_t{1})}, {SqlValue::Of(std::int64_t{2})}, {SqlValue::Of(std::int64_t{2})}};
  const SqlRows turned{
      {SqlValue::Of(std::int64_t{2})}, {SqlValue::Of(std::int64_t{1})}, {SqlValue::Of(std::int64_t{2})}};
  const SqlRows fewer{{SqlValue::Of(std::int64_t{1})}, {SqlValue::Of(std::int64_t{2})}};
  EXPECT_TRUE(vdbtest::SameRows(one, turned));
  EXPECT_FALSE(vdbtest::SameRows(one, turned, true));
  EXPECT_FALSE(vdbtest::SameRows(one, fewer));
}

TEST(SqlComparisonTest, BothEnginesReadTheSameTypedRows) {
  vdbtest::SQLiteReference sqlite;
  // SQLite's LIKE is case sensitive, as VDB's is.
  EXPECT_TRUE(vdbtest::SameRows({{SqlValue::Of(std::int64_t{0}), SqlValue::Of(std::int64_t{1})}},
                                sqlite.Query("SELECT 'a' LIKE 'A', 'a' LIKE 'a'")));

  vdbtest::CursorDatabase db;
  vdbtest::CreateTestTable(db.Database(), "t",
                           {{.Name = "I", .DataType = dtInteger},
                            {.Name = "S", .DataType = dtString, .Length = 10},
                            {.Name = "D", .DataType = dtDate},
                            {.Name = "B", .DataType = dtBoolean},
                            {.Name = "F", .DataType = dtFloat},
                            {.Name = "M", .DataType = dtBlob, .SubType = sdtMemo}});
  TVDBCursor* cursor = db.NewCursor("t");
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  std::vector<Byte> record(cursor->RecordSize());
  cursor->InitRecord(record.data());
  const Integer i = 7;
  const Integer day = 738000;
  const Word yes = 1;
  const double amount = 2.75;
  cursor->PutField(1, record.data(), &i);
  cursor->PutField(2, record.data(), "abc");
  cursor->PutField(3, record.data(), &day);
  cursor->PutField(4, record.data(), &yes);
  cursor->PutField(5, record.data(), &amount);
  Integer size = 0;
  cursor->OpenBlob(6, record.data(), 2, false, false, size);
  cursor->PutBlob(6, record.data(), 0, "memo text", 9, false);
  cursor->AppendRecord(record.data(), true);
  while (cursor->ValidBlobHandle(6, record.data(), false)) cursor->FreeBlob(6, record.data(), false, false);
  // A record of blanks reads as NULLs.
  cursor->InitRecord(record.data());
  cursor->AppendRecord(record.data(), true);

  sqlite.Execute("CREATE TABLE t(i INTEGER, s TEXT, d INTEGER, b INTEGER, f REAL, m TEXT)");
  sqlite.Execute(
      "INSERT INTO t VALUES (7, 'abc', 738000, 1, 2.75, 'memo text'), (NULL, NULL, NULL, NULL, NULL, NULL)");
  EXPECT_TRUE(vdbtest::SameRows(sqlite.Query("SELECT * FROM t"), vdbtest::ReadCursorRows(*cursor)));
  cursor->CloseCursor(false);
  EXPECT_TRUE(vdbtest::SameRows(sqlite.Query("SELECT * FROM t"), vdbtest::ReadTableRows(db.Database(), "t")));
  EXPECT_FALSE(vdbtest::SameRows(sqlite.Query("SELECT i + 1, s, d, b, f, m FROM t"),
                                 vdbtest::ReadTableRows(db.Database(), "t")));
}

// One step of a sequence: a statement of both engines, or a row change.
struct Step {
  enum TKind { Begin, Insert, Delete, Commit, Rollback };
  TKind Kind;
  Integer ID = 0;
};

class TransactionDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(
        Db.Database(), "t",
        {{.Name = "ID", .DataType = dtInteger}, {.Name = "Name", .DataType = dtString, .Length = 20}},
        {{"ByID", {1}, true}});
    Cursor = Db.NewCursor("t");
    Cursor->OpenCursor();
    Cursor->ReadUnlockTable();
    Sqlite.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    Statement = std::make_unique<vdb::sql::TVDBStatementManager>(&Db.Database());
  }

  void RunVdb(const std::string& Sql) {
    Statement->PrepareStatement(Sql.c_str(), 1, 1);
    TVDBCursor* result = nullptr;
    AnsiString plan;
    Statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
  }
  void Insert(Integer ID) {
    const std::string name = "row " + std::to_string(ID);
    std::vector<Byte> record(Cursor->RecordSize());
    Cursor->InitRecord(record.data());
    Cursor->PutField(1, record.data(), &ID);
    Cursor->PutField(2, record.data(), name.c_str());
    Cursor->AppendRecord(record.data(), true);
    Sqlite.Execute("INSERT INTO t VALUES (" + std::to_string(ID) + ", '" + name + "')");
  }
  void Delete(Integer ID) {
    std::vector<Byte> record(Cursor->RecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
      Integer value = 0;
      bool blank = true;
      Cursor->GetField(1, record.data(), &value, blank);
      if (value != ID) continue;
      Cursor->DeleteRecord(record.data(), true);
      break;
    }
    Sqlite.Execute("DELETE FROM t WHERE id = " + std::to_string(ID));
  }
  void Apply(const Step& S, const std::string& Begin) {
    switch (S.Kind) {
      case Step::Begin:
        RunVdb(Begin);
        Sqlite.Execute("BEGIN");
        break;
      case Step::Insert:
        Insert(S.ID);
        break;
      case Step::Delete:
        Delete(S.ID);
        break;
      case Step::Commit:
        RunVdb("COMMIT");
        Sqlite.Execute("COMMIT");
        break;
      case Step::Rollback:
        RunVdb("ROLLBACK WORK");
        Sqlite.Execute("ROLLBACK");
        break;
    }
  }

  vdbtest::CursorDatabase Db;
  vdbtest::SQLiteReference Sqlite;
  TVDBCursor* Cursor = nullptr;
  std::unique_ptr<vdb::sql::TVDBStatementManager> Statement;
};

TEST_F(TransactionDifferentialTest, SequencesOfChangesLeaveTheSameRows) {
  using S = Step;
  struct Sequence {
    std::string Name;
    std::string Begin;
    std::vector<Step> Steps;
  };
  const Sequence sequences[] = {
      {"inserts rolled back",
       "START TRANSACTION",
       {{S::Insert, 1}, {S::Begin}, {S::Insert, 2}, {S::Insert, 3}, {S::Rollback}}},
      {"inserts committed",
       "START TRANSACTION WITH t",
       {{S::Begin}, {S::Insert, 4}, {S::Insert, 5}, {S::Commit}, {S::Insert, 6}}},
      {"deletes rolled back",
       "START TRANSACTION WITH t",
       {{S::Begin}, {S::Delete, 4}, {S::Delete, 1}, {S::Rollback}}},
      {"deletes committed", "START TRANSACTION", {{S::Begin}, {S::Delete, 5}, {S::Insert, 7}, {S::Commit}}},
      {"an insert and its delete rolled back",
       "START TRANSACTION",
       {{S::Begin}, {S::Insert, 8}, {S::Delete, 8}, {S::Delete, 6}, {S::Insert, 9}, {S::Rollback}}},
      {"a deleted key inserted again and committed",
       "start transaction with T",
       {{S::Begin},
        {S::Delete, 7},
        {S::Insert, 7},
        {S::Delete, 1},
        {S::Insert, 10},
        {S::Commit},
        {S::Delete, 4}}},
  };
  for (const Sequence& sequence : sequences) {
    for (std::size_t i = 0; i < sequence.Steps.size(); ++i) {
      SCOPED_TRACE(sequence.Name + ", step " + std::to_string(i + 1));
      Apply(sequence.Steps[i], sequence.Begin);
      ASSERT_TRUE(
          vdbtest::SameRows(Sqlite.Query("SELECT id, name FROM t"), vdbtest::ReadCursorRows(*Cursor)));
    }
    EXPECT_FALSE(Db.Database().InTransaction());
  }
  // What was committed is in the files: a cursor of its own reads it.
  EXPECT_TRUE(
      vdbtest::SameRows(Sqlite.Query("SELECT id, name FROM t"), vdbtest::ReadTableRows(Db.Database(), "t")));
}

}  // namespace
