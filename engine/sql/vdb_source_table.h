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
#include "engine/sql/vdb_table_reference.h"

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

  // --- Names (nothing while the cursor is open) --------------------------------

  // A table reference (vdb_table_reference.h): the table name is its last
  // part without the data extension; the database "Memory" for the
  // in-memory database (named, or the statement's own), else the folder
  // part, or the statement's database folder for a bare name (without the
  // trailing delimiter). The correlation name becomes the table name while
  // there is none.
  void SetTableName(const AnsiString& Value);
  void SetAliasName(const AnsiString& Value);

  // --- Opening --------------------------------------------------------------------

  // Opens the table's database (Memory by name, its folder first asked of
  // the session's path hook; any other by folder, as the statement's own
  // database keeps its tables) and a cursor on the table: read-only unless
  // WantLive, exclusive when asked, marked as a source-table cursor; sizes
  // the current record and reads the first record into it. A database the
  // statement may not name is refused before anything is opened. A failure
  // leaves neither the cursor nor the database behind.
  void Open(bool WantLive);
  // Closes and frees the cursor and the record buffer, then ends the
  // database's use. Raises nothing.
  void Close();
  // The cursor's physical field number of SourceFieldName (case ignored);
  // 0 when the table has no such field or is not open.
  Word FindField(const AnsiString& SourceFieldName) const;

  // --- Reading this table alone ---------------------------------------------------
  // Each moves until a record is live and passes the scan condition, or
  // the table ends: forward (8706 sets FEndOfTable) or backward (8705 sets
  // FBeginOfTable). True when a record was found; it is then the current
  // record. A damaged status byte is the cursor's error 8962. The table
  // must be open.

  // From the start, forward.
  bool FirstRecord();
  // From the end, backward.
  bool LastRecord();
  // Forward from the current position.
  bool NextRecord();
  // Backward from the current position.
  bool PriorRecord();
  // Forward from the current position, after the filters changed.
  bool RefreshRecord();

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

 private:
  // Reads records in one direction until one qualifies.
  bool ReadQualifying(bool Forward);

  // The reference SetTableName was given, its name part as FTableName:
  // what Open opens.
  TVDBTableReference FReference;
};

// Source-table orders: by FOutputOrder (the order written) and by
// FJoinOrder (the order read), each compared as an unsigned 16-bit value.
Integer CompareSourceTableOutputOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second);
Integer CompareSourceTableJoinOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second);

}  // namespace vdb::sql
