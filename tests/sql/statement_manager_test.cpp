// The statement manager's life with its database: a reset of the database
// releases a prepared statement, which can then only be freed; the last
// close of the database frees every statement it still holds, once.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::core;
using namespace vdb::sql;
using vdb::dataset::EVDBEngineError;

int gStatementsFreed = 0;

class CountedStatement : public TVDBStatementManager {
 public:
  using TVDBStatementManager::TVDBStatementManager;
  ~CountedStatement() override { ++gStatementsFreed; }
};

class StatementLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gStatementsFreed = 0;
    GetEngineManager().StartSession(Session);
    Database = Session->OpenDatabase("Main", Dir.Path(), false, false, false);
  }
  void TearDown() override { GetEngineManager().CloseSession(Session); }

  static void Execute(TVDBStatementManager& Statement) {
    vdb::cursor::TVDBCursor* result = nullptr;
    AnsiString plan;
    Statement.ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
  }

  vdbtest::TempDir Dir;
  TVDBSessionManager* Session = nullptr;
  TVDBDatabaseManager* Database = nullptr;
};

TEST_F(StatementLifecycleTest, AResetOfTheDatabaseReleasesAPreparedStatement) {
  auto statement = std::make_unique<CountedStatement>(Database);
  statement->PrepareStatement("START TRANSACTION", 1, 1);
  Execute(*statement);
  ASSERT_TRUE(Database->InTransaction());
  Database->Reset(false);
  // The transaction is rolled back and the statement holds nothing.
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_EQ(statement->QueryManager(), nullptr);
  EXPECT_EQ(statement->ExpressionParser(), nullptr);
  EXPECT_EQ(statement->ExpressionVerifier(), nullptr);
  EXPECT_EQ(statement->Plan(), nullptr);
  EXPECT_EQ(statement->ConstantParameters(), nullptr);
  EXPECT_EQ(statement->ResultCursor(), nullptr);
  // It can neither run nor be prepared again, and says so.
  for (int step = 0; step < 2; ++step) {
    try {
      if (step == 0)
        Execute(*statement);
      else
        statement->PrepareStatement("COMMIT", 1, 1);
      ADD_FAILURE() << "step " << step << " ran";
    } catch (const EVDBEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), SQLExecutionError);
    }
  }
  statement.reset();
  EXPECT_EQ(gStatementsFreed, 1);
  EXPECT_EQ(Database->StatementManagerList().Count(), 0);
}

TEST_F(StatementLifecycleTest, TheLastCloseFreesEveryStatementOnce) {
  // One prepared, one released by a reset, one never prepared.
  auto* prepared = new CountedStatement(Database);
  prepared->PrepareStatement("COMMIT WORK", 1, 1);
  auto* released = new CountedStatement(Database);
  released->PrepareStatement("ROLLBACK", 1, 1);
  released->Reset();
  new CountedStatement(Database);
  // A second open of the same folder shares the database: only the last
  // close frees it.
  TVDBDatabaseManager* again = Session->OpenDatabase("Main", Dir.Path(), false, false, false);
  ASSERT_EQ(again, Database);
  Session->CloseDatabase(again, false);
  EXPECT_EQ(gStatementsFreed, 0);
  EXPECT_EQ(Database->StatementManagerList().Count(), 3);
  Session->CloseDatabase(Database, false);
  EXPECT_EQ(gStatementsFreed, 3);
}

}  // namespace
