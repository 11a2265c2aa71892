// The query manager: one SELECT of a statement, with the queries nested in
// it.
//
// This is the small form the expression parser needs for IN sub-selects:
// a query manager belongs to a statement manager, owns its sub-queries, and
// parses one SELECT from the statement's shared expression parser (its
// select list, FROM table names and WHERE condition). Planning and running
// a query, its source tables and its result set come with the query
// language itself, which replaces the parsing below with its own.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::sql {

class TVDBStatementManager;

enum TVDBSubSelectType : core::Byte { stNone, stInsertSelect, stSubSelect };

class TVDBQueryManager : public core::TVDBBaseObject {
 public:
  explicit TVDBQueryManager(TVDBStatementManager* StatementManager);
  ~TVDBQueryManager() override;

  // Appends SubQuery to the sub-queries; the list owns it.
  void AddSubQuery(TVDBQueryManager* SubQuery);
  core::Integer SubQueryCount() const { return FSubQueries.Count(); }
  TVDBQueryManager* SubQuery(core::Integer Index) const { return FSubQueries.Get<TVDBQueryManager>(Index); }

  // Parses one SELECT at the current token (the word SELECT) of the
  // statement's expression parser and returns with the first token after
  // it current; FStatementText receives its text. Syntax errors are raised
  // through that parser. CallingQuery is the enclosing query, if any.
  void ParseQuery(TVDBQueryManager* CallingQuery);

  TVDBStatementManager* StatementManager() const { return FStatementManager; }

  TVDBStatementManager* FStatementManager = nullptr;
  TVDBQueryManager* FCallingQuery = nullptr;
  bool FWantLiveResult = false;
  TVDBSubSelectType FSubSelectType = stNone;
  core::AnsiString FStatementText;
  // Source tables read besides the FROM tables; owned.
  core::TVDBObjectList FExtraTables{true};
  // The cursor over the query's result; none until the query runs.
  cursor::TVDBCursor* FResultCursor = nullptr;

  // What ParseQuery read.
  std::vector<expressions::TVDBExprTree> FSelectExpressions;
  std::vector<core::AnsiString> FFromTableNames;
  expressions::TVDBExprTree FWhereExpression;

 private:
  core::TVDBObjectList FSubQueries{true};
};

}  // namespace vdb::sql
