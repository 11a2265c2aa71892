#include "engine/sql/vdb_statement_manager.h"

#include "engine/core/vdb_database_manager.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"
#include "platform/string_list.h"

namespace vdb::sql {

TVDBStatementManager::TVDBStatementManager(core::TVDBDatabaseManager* Owner)
    : FDatabaseManager(Owner),
      FConstantParameters(std::make_unique<core::TVDBObjectList>(false)),
      FQueryManager(std::make_unique<TVDBQueryManager>(this)),
      FExpressionParser(std::make_unique<expressions::TVDBExprParser>(this)),
      FPlan(std::make_unique<platform::TStringList>()) {
  if (FDatabaseManager != nullptr) FDatabaseManager->AddStatementManager(this);
}

TVDBStatementManager::~TVDBStatementManager() {
  // The session's notification runs application code; what it raises
  // cannot leave a destructor, and the statement is unregistered all the
  // same.
  if (FDatabaseManager != nullptr) {
    try {
      FDatabaseManager->RemoveStatementManager(this);
    } catch (...) {
    }
  }
  Reset();
}

void TVDBStatementManager::Reset() {
  // The query's trees hold the parameter tokens: they go before the list.
  FQueryManager.reset();
  FExpressionParser.reset();
  FPlan.reset();
  FConstantParameters.reset();
}

core::TVDBSessionManager* TVDBStatementManager::SessionManager() const {
  return FDatabaseManager != nullptr ? FDatabaseManager->SessionManager() : nullptr;
}

core::AnsiString TVDBStatementManager::ProperDatabaseName() const {
  return FDatabaseManager != nullptr ? FDatabaseManager->ProperDatabaseName() : core::AnsiString();
}

}  // namespace vdb::sql
