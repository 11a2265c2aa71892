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
//
// Reading a joined row means: position the source, reset the filter of
// each of its joins with the source's current values and read the first
// target row that passes, and so on down the tree of joins. A table that
// has no current row (it ran off its end, or it is the target of an outer
// join that found no match, or it hangs from such a table) reads NULL in
// every column and is never advanced, so that no other row's values show
// through it.
//
// The implementation is split by what each file holds:
// - vdb_source_table.cpp: naming, opening and reading one table, its list
//   of joins and the joined reading;
// - vdb_join.cpp: the join's condition (its reduction, its turning round)
//   and the filter it becomes on the target.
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

namespace vdb::expressions {
class TVDBFilter;
}

namespace vdb::sql {

class TVDBSourceTable;

class TVDBJoin : public core::TVDBBaseObject {
 public:
  // Takes the condition NextJoinToken (which may be empty); no filter yet.
  TVDBJoin(TVDBSourceTable* Owner, TVDBSourceTable* TargetTable, expressions::TVDBExprTree NextJoinToken,
           TVDBJoinType JoinType);
  // Drops the filter from the target's cursor; the condition goes with the
  // join. Raises nothing.
  ~TVDBJoin() override;

  // --- The condition (vdb_join.cpp) ------------------------------------------

  expressions::TVDBExprToken* GetJoinTokens() const { return FJoinTokens.get(); }
  // With a condition: the join takes JoinType and the condition is ANDed
  // to its own. Without one nothing changes.
  void AddJoinTokens(TVDBJoinType JoinType, expressions::TVDBExprTree NextJoinToken);
  // Swaps the operands of every comparison (= to <=) reached through NOT,
  // AND, OR and the other binary operators, mirroring its operator: the
  // condition as read from the target's side.
  void FlipJoinTokens();
  // Moves the parts of the condition that need not be join conditions out
  // of it: to the query's WHERE condition, or to the target's scan
  // condition when they read several tables in a way no filter can or when
  // an outer join's target cannot optimise them. Whatever moved is gone
  // from the condition; when all of it moved, the join has none left.
  void ReduceJoinExpression();
  // Whether the condition compares a column of ParentTable (through NOT,
  // AND and OR), or a join of the target depends upon it.
  bool DependsUpon(const TVDBSourceTable* ParentTable) const;

  // --- The filter (vdb_join.cpp) ---------------------------------------------

  // Condition as a filter expression on the target's cursor: the target's
  // columns read by the filter, every value of the other tables a constant
  // evaluated now from their current rows and again at each reset (its
  // parameter expression is its part of Condition, which must outlive the
  // filter). Comparisons come out with the target's side on the left.
  expressions::TVDBExprTree JoinFilterExpression(expressions::TVDBExprToken* Condition) const;
  // Adds the condition as a filter of the target's cursor when the join
  // has a condition and no filter yet (costs counted with
  // JOINOPTIMIZECOSTS), to be built at its first reset; with a plan, the
  // filter's lines. A failure adds nothing.
  void BuildJoinFilter();
  // Drops the filter from the target's cursor (handle 0).
  void ResetJoinFilter();
  // Reads the target's first row (Forward) or its last for the source's
  // current row: the filter takes the source's values (its record set is
  // built again when a value changed, or at the first reset), then the
  // target and the tables joined to it are read in that direction. True
  // when a row was found, and also for a left outer join without a match
  // (the target then has no current row).
  bool InitializeJoin(bool Forward = true);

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

 private:
  TVDBQueryManager& Query() const;
  // The reduction's walk over one part (owned on entry): what of it stays
  // in the join, nullptr when all of it moved.
  expressions::TVDBExprTree ReducePart(expressions::TVDBExprTree Part, bool InsideOr, bool Top);
  // Whether the target's cursor could answer Part as a filter from an
  // index, partly at least.
  bool TargetCanOptimize(expressions::TVDBExprToken* Part) const;
  // A re-evaluated constant of Expression, typed as Reference.
  expressions::TVDBExprTree OuterValue(expressions::TVDBExprToken& Expression,
                                       const expressions::TVDBExprToken& Reference) const;
  // Whether Expression reads a column of the target, or of another table.
  bool ReadsTarget(const expressions::TVDBExprToken* Expression) const;
  bool ReadsOtherTable(const expressions::TVDBExprToken* Expression) const;
  // The plan lines of a new filter.
  void WriteFilterPlan(const expressions::TVDBFilter& Filter);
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
  // The number and name of the table's first physical field; 0 and an
  // empty name when the table is not open.
  void FindFirstFieldName(Word& FieldNum, AnsiString& FieldName) const;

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

  // --- Joins ------------------------------------------------------------------------

  Integer JoinCount() const { return FJoins.Count(); }
  TVDBJoin* Join(Integer Index) const { return FJoins.Get<TVDBJoin>(Index); }
  // A join to NewTargetTable of the same type or of type jtNone takes the
  // condition (ANDed to its own) and JoinType; otherwise a new join is
  // appended.
  void AddJoin(TVDBJoinType JoinType, expressions::TVDBExprTree NextJoinToken,
               TVDBSourceTable* NewTargetTable);
  // The target of every typed join is read right after this table (join
  // order one higher), and the same below it.
  void BumpJoinOrders();
  // ReduceJoinExpression, the condition's verification (a Boolean result
  // required) and BuildJoinFilter of each join with a condition;
  // ResetJoinFilter of each join.
  void ReduceJoins();
  void VerifyJoins(bool AllowUnknownTypes, bool SetupParameters);
  void BuildJoinFilters();
  void ResetJoinFilters();
  // The 1-based position of the last join whose target ExistingJoin
  // depends upon; 0 when none.
  Integer GetJoinPosition(const TVDBJoin& ExistingJoin) const;
  // ANDs the condition into the scan condition.
  void AddJoinScanTokens(expressions::TVDBExprTree NextJoinToken);
  // Whether there is a join of that type to that target, and which (nullptr
  // when none).
  bool IsJoinedTo(TVDBJoinType NewJoinType, const TVDBSourceTable* NewTargetTable) const;
  TVDBJoin* GetJoin(TVDBJoinType NewJoinType, const TVDBSourceTable* NewTargetTable) const;

  // --- Reading this table with the tables joined to it ----------------------------
  // True when a row of this table was found with a row of every table
  // joined to it (or none, for a left outer join without a match). The
  // join type is that of the join that reads this table (jtNone for the
  // first table); the reading is the same for every type. When this table
  // runs off its end, the tables joined to it are left without a row.

  // This table's first row (every join initialised for it, even after one
  // failed), and its next while the joins fail.
  bool FirstRecordRead(TVDBJoinType JoinType);
  // The same from the end, backward.
  bool LastRecordRead(TVDBJoinType JoinType);
  // The next joined row: the joins advance first, from the last; when
  // none can, this table moves on and its joins start again (in order,
  // stopping at the first that fails).
  bool NextRecordRead();
  // The same backward.
  bool PriorRecordRead();
  // From the current position, after the filters changed.
  bool RefreshRecordRead();
  // Advance the target of the join at position JoinPos (0-based), or else
  // the joins before it and then restart this one; false below position 0.
  bool PriorJoinReadNext(Integer JoinPos);
  bool PriorJoinReadPrior(Integer JoinPos);
  // The tables joined to this one (and those below them) have no current
  // row.
  void ClearJoinedRows();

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
  // The record buffer holds no row of this table: its columns read NULL.
  bool FNoCurrentRow = false;

 private:
  // Reads records in one direction until one qualifies.
  bool ReadQualifying(bool Forward);
  // Initialises every join for a reading in one direction (all of them, or
  // up to the first that fails); true when all succeeded.
  bool InitializeJoins(bool StopAtFailure, bool Forward);
  // From a row Found (or none) on: the first row, moving in one direction,
  // whose joins all succeed; none leaves the joined tables without a row.
  bool ReadJoinedRow(bool Found, bool Forward, bool InitializeAll);

  // The reference SetTableName was given, its name part as FTableName:
  // what Open opens.
  TVDBTableReference FReference;
};

// A table reference as a source table keeps it: its delimiters made "/",
// split at the last one, and the name part without the data extension,
// cut as the cursor cuts table names.
TVDBTableReference SourceTableReference(const AnsiString& Reference);

// Source-table orders: by FOutputOrder (the order written) and by
// FJoinOrder (the order read), each compared as an unsigned 16-bit value.
Integer CompareSourceTableOutputOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second);
Integer CompareSourceTableJoinOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second);

}  // namespace vdb::sql
