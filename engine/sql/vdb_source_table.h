// Source tables and joins: every table a statement names, with its own
// cursor, and the links between tables read together.
//
// A source table belongs to one query manager, whose source-table list (or
// extra-table list) owns it. It owns its cursor, its current record buffer,
// its scan condition and the joins that lead from it to the tables read
// after it, and it closes the database it opened for itself. A join
// belongs to the table read first (its source) and names the table read
// next (its target, not owned), its type and its condition; a join
// condition becomes a filter on the target's cursor, which the join drops
// when it goes.
//
// Joins refer to other source tables of the same query: the query manager
// clears every table's joins before it frees the tables.
#pragma once

#include <memory>

#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/sql/vdb_query_objects.h"

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::sql {

class TVDBSourceTable;

class TVDBJoin : public core::TVDBBaseObject {
 public:
  // Takes the condition NextJoinToken (which may be empty); no filter yet.
  TVDBJoin(TVDBSourceTable* Owner, TVDBSourceTable* TargetTable, expressions::TVDBExprTree NextJoinToken,
           TVDBJoinType JoinType);
  // Drops the filter from the target's cursor; the condition goes with the
  // join.
  ~TVDBJoin() override;

  // The table read first; owns the join.
  TVDBSourceTable* FSourceTable = nullptr;
  TVDBJoinType FJoinType = jtNone;
  // The table read next; not owned.
  TVDBSourceTable* FTargetTable = nullptr;
  expressions::TVDBExprTree FJoinTokens;
  // Handle of the condition's filter on the target's cursor, 0 for none.
  Integer FJoinFilterHandle = 0;
  // The filter's bitmap must be built again at its next reset.
  bool FJoinFilterReset = false;
  Byte FJoinOptimizeLevel = 0;
};

class TVDBSourceTable : public core::TVDBBaseObject {
 public:
  explicit TVDBSourceTable(TVDBQueryManager* Owner);
  // Frees the scan condition, the joins and the record buffer, closes and
  // frees the cursor, then closes the table's database. Raises nothing.
  ~TVDBSourceTable() override;

  TVDBQueryManager* FQueryManager = nullptr;
  // The database opened for this table; closed with it.
  core::TVDBDatabaseManager* FDatabaseManager = nullptr;
  // The table's cursor; owned.
  std::unique_ptr<cursor::TVDBCursor> FCursor;
  // Position in reading order (1: read first).
  Word FJoinOrder = 0;
  // Position in the statement (1: written first).
  SmallInt FOutputOrder = 0;
  // A folder or "Memory"; the table without path and data extension; the
  // correlation name.
  AnsiString FDatabaseName;
  AnsiString FTableName;
  AnsiString FAliasName;
  bool FExclusive = false;
  Word FRecordSize = 0;
  // The table's current record.
  std::unique_ptr<Byte[]> FCurRecordBuffer;
  // The joins to the tables read after this one (TVDBJoin); owned.
  core::TVDBObjectList FJoins{true};
  // The last move ran off the start or the end of the table.
  bool FBeginOfTable = false;
  bool FEndOfTable = false;
  // Conditions checked on each row of this table as it is read.
  expressions::TVDBExprTree FJoinScanTokens;
  // Where the table's name stands in the statement, for errors.
  Integer FLine = 0;
  Integer FColumn = 0;
};

// Source-table orders: by FOutputOrder (the order written) and by
// FJoinOrder (the order read), each compared as an unsigned 16-bit value.
Integer CompareSourceTableOutputOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second);
Integer CompareSourceTableJoinOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second);

}  // namespace vdb::sql
