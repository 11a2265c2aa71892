// The statement manager: one statement of the query language on one open
// database.
//
// A statement registers itself with its database manager when it is created
// and unregisters itself when it is destroyed. The database's statement list
// owns its statements, so freeing the database manager frees them; resetting
// the database resets every statement, which then holds no prepared state
// and can only be destroyed.
#pragma once

#include <memory>

#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::expressions {
class TVDBExprParser;
}

namespace vdb::core {
class TVDBDatabaseManager;
class TVDBSessionManager;
}  // namespace vdb::core

namespace vdb::sql {

class TVDBQueryManager;

class TVDBStatementManager : public core::TVDBHandleObject {
 public:
  // Creates the parameter list, the query manager, the expression parser
  // (owned by the statement, itself its owner) and the plan list and
  // registers the
  // statement with Owner (AddStatementManager), whose list then owns it.
  explicit TVDBStatementManager(core::TVDBDatabaseManager* Owner);
  // Unregisters the statement from its database (RemoveStatementManager),
  // then resets it.
  ~TVDBStatementManager() override;

  TVDBStatementManager(const TVDBStatementManager&) = delete;
  TVDBStatementManager& operator=(const TVDBStatementManager&) = delete;

  // Drops the statement's prepared state: frees the query manager, the
  // expression parser, the plan list and the list of parameter tokens and
  // leaves them empty, so that the statement must be
  // prepared again before it runs. Fails in no way of its own.
  void Reset();

  core::TVDBDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  // The database's session.
  core::TVDBSessionManager* SessionManager() const;
  // The database's name as error messages show it.
  core::AnsiString ProperDatabaseName() const;
  // The parameter tokens in the order the "?" markers appear (not owned: the
  // tokens belong to the statement's expression trees); nil after Reset.
  core::TVDBObjectList* ConstantParameters() const { return FConstantParameters.get(); }
  // The query the statement parses into; nil after Reset.
  TVDBQueryManager* QueryManager() const { return FQueryManager.get(); }
  // The parser shared by the statement and its queries; nil after Reset.
  expressions::TVDBExprParser* ExpressionParser() const { return FExpressionParser.get(); }
  // The lines of the execution plan; nil after Reset.
  platform::TStringList* Plan() const { return FPlan.get(); }

  // The database the statement runs in; not owned.
  core::TVDBDatabaseManager* FDatabaseManager = nullptr;
  std::unique_ptr<core::TVDBObjectList> FConstantParameters;
  std::unique_ptr<TVDBQueryManager> FQueryManager;
  std::unique_ptr<expressions::TVDBExprParser> FExpressionParser;
  std::unique_ptr<platform::TStringList> FPlan;
};

}  // namespace vdb::sql
