// START TRANSACTION, ROLLBACK and COMMIT run end to end on two tables
// written through the cursor between the statements: what a rollback
// leaves, what another process reads after a commit, a transaction
// restricted to its WITH list, the errors that change nothing, the SQL
// trigger, and table names that would mean something to a shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/sql_differential.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

const bool TablePeerLinked = vdbtest::LinkTablePeerChild();

using namespace vdb::core;
using namespace vdb::sql;
using vdb::cursor::TVDBCursor;
using vdb::dataset::EVDBEngineError;

const std::vector<vdbtest::TestField> kFields{
    {.Name = "ID", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
};

class TransactionStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) vdbtest::CreateTestTable(Db.Database(), name, kFields);
    A = Open("a");
    B = Open("b");
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
  }
  void TearDown() override {
    GetEngineManager().FOnSQLTrigger = nullptr;
    TVDBQueryManager::TickCountHook = nullptr;
  }

  TVDBCursor* Open(const std::string& Name) {
    TVDBCursor* cursor = Db.NewCursor(Name);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    return cursor;
  }
  // Rows First to First + Count - 1, each its number and a name.
  static void Append(TVDBCursor* Cursor, Integer First, Integer Count) {
    std::vector<Byte> record(Cursor->RecordSize());
    for (Integer id = First; id < First + Count; ++id) {
      Cursor->InitRecord(record.data());
      const std::string name = "n" + std::to_string(id);
      Cursor->PutField(1, record.data(), &id);
      Cursor->PutField(2, record.data(), name.c_str());
      Cursor->AppendRecord(record.data(), true);
    }
  }
  static vdbtest::SqlRows Rows(Integer First, Integer Count) {
    vdbtest::SqlRows rows;
    for (Integer id = First; id < First + Count; ++id)
      rows.push_back(
          {vdbtest::SqlValue::Of(std::int64_t{id}), vdbtest::SqlValue::Of("n" + std::to_string(id))});
    return rows;
  }
  // Prepares and executes Sql on the fixture's statement.
  void Run(const std::string& Sql) {
    Statement->PrepareStatement(Sql.c_str(), 1, 1);
    TVDBCursor* result = nullptr;
    AnsiString plan;
    Statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    EXPECT_EQ(result, nullptr);
  }
  // The engine error Run raises: its code, message, database and table.
  std::vector<std::string> RunError(const std::string& Sql) {
    try {
      Run(Sql);
    } catch (const EVDBEngineError& E) {
      return {std::to_string(E.ErrorCode()), E.ErrorMessage(), E.ErrorDatabaseName(), E.ErrorTableName(),
              std::to_string(E.ErrorLine()) + ":" + std::to_string(E.ErrorColumn())};
    }
    return {};
  }

  vdbtest::CursorDatabase Db;
  TVDBCursor* A = nullptr;
  TVDBCursor* B = nullptr;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(TransactionStatementsTest, RollbackLeavesTheEarlierRowsAndACommitReachesAnotherProcess) {
  struct Case {
    const char* End;
    bool Kept;
  };
  const Case cases[] = {
      {"ROLLBACK", false}, {"rollback work", false}, {"COMMIT", true}, {"COMMIT WORK FLUSH", true}};
  Integer next = 1;
  Integer kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.End);
    Append(A, next, 5);
    kept += 5;
    next += 5;
    Run("START TRANSACTION");
    EXPECT_TRUE(Db.Database().InTransaction());
    Append(A, next, 100);
    Run(c.End);
    EXPECT_FALSE(Db.Database().InTransaction());
    if (c.Kept) kept += 100;
    next += 100;
    EXPECT_EQ(static_cast<Integer>(vdbtest::ReadCursorRows(*A).size()), kept);
    // Another process reads exactly what the transaction left.
    vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "a"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    peer.Send("count");
    EXPECT_EQ(peer.ReadLine(), "ok " + std::to_string(kept));
    peer.Send("quit");
    EXPECT_EQ(peer.Wait(), 0);
  }
  // Each rollback dropped its hundred rows, each commit kept them.
  vdbtest::SqlRows expected = Rows(1, 5);
  for (const auto& more : {Rows(106, 5), Rows(211, 5), Rows(216, 100), Rows(316, 5), Rows(321, 100)})
    expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_TRUE(vdbtest::SameRows(expected, vdbtest::ReadCursorRows(*A)));
}

TEST_F(TransactionStatementsTest, AWithListRestrictsTheTransactionToItsTables) {
  Append(A, 1, 3);
  Append(B, 1, 3);
  Run("START TRANSACTION WITH a");
  Append(A, 4, 10);
  Append(B, 4, 10);
  Run("ROLLBACK");
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 3), vdbtest::ReadCursorRows(*A)));
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 13), vdbtest::ReadCursorRows(*B)));

  // Both named; then the same statement prepared without WITH has an empty
  // list and starts a transaction over every table.
  Run("START TRANSACTION WITH a, \"b\"");
  const vdb::platform::TStringList* tables = Statement->QueryManager()->FTransactionTables.get();
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(tables->Count(), 2);
  EXPECT_EQ(tables->Strings(0), "a");
  EXPECT_EQ(tables->Strings(1), "b");
  Append(A, 4, 1);
  Append(B, 14, 1);
  Run("ROLLBACK WORK");
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 3), vdbtest::ReadCursorRows(*A)));
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 13), vdbtest::ReadCursorRows(*B)));

  Run("START TRANSACTION");
  tables = Statement->QueryManager()->FTransactionTables.get();
  EXPECT_TRUE(tables == nullptr || tables->Count() == 0);
  EXPECT_FALSE(Db.Database().RestrictedTransaction());
  Append(A, 4, 2);
  Append(B, 14, 2);
  Run("ROLLBACK");
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 3), vdbtest::ReadCursorRows(*A)));
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 13), vdbtest::ReadCursorRows(*B)));
}

TEST_F(TransactionStatementsTest, AStatementThatDoesNotFitTheTransactionStateChangesNothing) {
  const std::string database = Db.Database().ProperDatabaseName();
  const std::string none = "No transaction in progress for " + database + " database";
  // Outside a transaction.
  for (const char* text : {"COMMIT", "ROLLBACK", "COMMIT WORK FLUSH"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RunError(text), (std::vector<std::string>{"11950", none, database, "", "0:0"}));
    EXPECT_FALSE(Db.Database().InTransaction());
  }
  // Inside one: a second start leaves it running, with its rows.
  Append(A, 1, 2);
  Run("START TRANSACTION WITH a");
  Append(A, 3, 2);
  EXPECT_EQ(
      RunError("START TRANSACTION"),
      (std::vector<std::string>{"11950", "Transaction already in progress for " + database + " database",
                                database, "", "0:0"}));
  // A new statement on the same database sees the same transaction.
  TVDBStatementManager other(&Db.Database());
  other.PrepareStatement("START TRANSACTION WITH b", 1, 1);
  TVDBCursor* result = nullptr;
  AnsiString plan;
  EXPECT_THROW(other.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false),
               EVDBEngineError);
  EXPECT_TRUE(Db.Database().InTransaction());
  EXPECT_TRUE(Db.Database().RestrictedTransaction());
  Append(A, 5, 2);
  Run("ROLLBACK");
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 2), vdbtest::ReadCursorRows(*A)));
  EXPECT_EQ(RunError("ROLLBACK"), (std::vector<std::string>{"11950", none, database, "", "0:0"}));
}

TEST_F(TransactionStatementsTest, EachStatementReachesTheSQLTrigger) {
  struct Call {
    Byte Type;
    std::string SQL;
    double Time;
    Integer Rows;
    TVDBDatabaseManager* Database;
  };
  std::vector<Call> calls;
  GetEngineManager().FOnSQLTrigger = [&](TVDBSessionManager*, TVDBDatabaseManager* Database, Byte Type,
                                         const AnsiString& SQL, double Time, Integer Rows) {
    calls.push_back({Type, SQL, Time, Rows, Database});
  };
  TVDBQueryManager::TickCountHook = [] { return Int64{5000}; };
  const std::vector<std::pair<std::string, Byte>> statements{{"START TRANSACTION WITH a", 18},
                                                             {"ROLLBACK", 19},
                                                             {"start transaction", 18},
                                                             {" COMMIT WORK;  -- done", 20}};
  for (const auto& [text, type] : statements) Run(text);
  ASSERT_EQ(calls.size(), statements.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Type, statements[i].second);
    EXPECT_EQ(calls[i].SQL, statements[i].first);
    EXPECT_EQ(calls[i].Time, 0);
    EXPECT_EQ(calls[i].Rows, 0);
    EXPECT_EQ(calls[i].Database, &Db.Database());
  }
  // A statement that fails reaches no trigger.
  EXPECT_FALSE(RunError("COMMIT").empty());
  EXPECT_EQ(calls.size(), statements.size());
}

TEST_F(TransactionStatementsTest, TableNamesWithShellCharactersAreOnlyNames) {
  const auto before = vdbtest::FolderNames(Db.Folder());
  for (const char* name :
       {"x;touch pwned", "$(touch pwned)", "`touch pwned`", "a|touch pwned", "b && touch pwned"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> error =
        RunError("START TRANSACTION WITH a, \"" + std::string(name) + "\"");
    ASSERT_EQ(error.size(), 5u);
    EXPECT_EQ(error[0], "11010");
    EXPECT_EQ(error[3], name);
    EXPECT_FALSE(Db.Database().InTransaction());
    EXPECT_EQ(Db.Database().TransactionTableManagers().Count(), 0);
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), before);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
  }
  // The database takes the next transaction as before.
  Run("START TRANSACTION WITH a");
  Append(A, 1, 1);
  Run("COMMIT");
  EXPECT_TRUE(vdbtest::SameRows(Rows(1, 1), vdbtest::ReadCursorRows(*A)));
}

}  // namespace
