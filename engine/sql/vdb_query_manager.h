// The query manager: one query of a statement (the statement itself, each
// sub-select, the SELECT of INSERT ... SELECT, each query joined by a set
// operation) with everything the statement names in it.
//
// A query manager belongs to a statement manager, which owns the top-level
// query; every nested query is owned by the query that created it (its
// sub-query or merge-query list), so freeing the top-level query frees the
// whole tree once. A query owns its source tables (which own their cursors
// and joins), its result columns, ORDER BY and GROUP BY items, the columns,
// values and clauses of the other statements, its condition trees, the
// definitions built for a table statement, and its result cursor unless
// that cursor is the first source table's own (a result read in place).
//
// The statement parser is a recursive descent made of the query manager's
// methods; it reads tokens from the statement's expression parser and
// leaves every expression to that parser. The parsers fill the fields, the
// preparation checks and completes them and the execution works on them.
// The fields are the model's properties: public, with the names the query
// language's units share.
//
// The implementation is split by what each file holds:
// - vdb_query_manager.cpp: the object, its lists and the properties it
//   takes from its statement;
// - vdb_statement_parser.cpp: the statement dispatch and the clauses that
//   several statements share;
// - vdb_select_parser.cpp: the SELECT statement and the clauses UPDATE
//   and DELETE share with it (the from-list, the joins, WHERE);
// - vdb_insert_update_delete_parser.cpp: INSERT, UPDATE and DELETE;
// - vdb_name_resolution.cpp: the look-ups of tables by correlation name,
//   of the table a column reads and of result columns, and the verifier's
//   field callbacks;
// - vdb_result_columns.cpp: the select list made the result columns, and
//   the ORDER BY, GROUP BY and DISTINCT lists checked against them;
// - vdb_where_clause.cpp: which tables a condition reads, and the WHERE
//   condition parts are added to;
// - vdb_query_joins.cpp: the query's joins as a whole: linking, ordering,
//   reducing, verifying and filtering them, and their plan description;
// - vdb_transaction_parser.cpp: START TRANSACTION, ROLLBACK and COMMIT;
// - vdb_table_statement_parser.cpp: CREATE TABLE, CREATE INDEX and ALTER
//   TABLE, their column and index clauses and the table options, and the
//   maintenance statements (EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY,
//   REPAIR, UPGRADE, DROP and RENAME TABLE, DROP INDEX);
// - vdb_query_preparation.cpp: the preparation of a parsed query, the
//   opening of its source tables and the resolution of its target table;
// - vdb_select_rows.cpp: what reading a SELECT's rows shares: the field
//   callback through which the evaluator reads the source tables' columns;
// - vdb_table_definitions.cpp: the field and index definitions a table
//   statement builds from its clauses;
// - vdb_query_execution.cpp: running a prepared query, its plan's head and
//   foot, and the transaction statements;
// - vdb_table_statement_execution.cpp: the execution of the table, index
//   and maintenance statements and the events they forward from the
//   cursor.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/sql/vdb_query_objects.h"
#include "engine/sql/vdb_source_table.h"
#include "platform/string_list.h"

namespace vdb::core {
class TVDBDatabaseManager;
class TVDBSessionManager;
}  // namespace vdb::core

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::expressions {
class TVDBExprParser;
class TVDBExprVerifier;
}  // namespace vdb::expressions

namespace vdb::sql {

class TVDBStatementManager;

// The statement types, as the query's FQueryType and the statement's
// StatementType number them (0: not yet known).
enum TVDBStatementTypes : Byte {
  sqlNone = 0,
  sqlSelect = 1,
  sqlInsert = 2,
  sqlUpdate = 3,
  sqlDelete = 4,
  sqlCreateTable = 5,
  sqlAlterTable = 6,
  sqlEmptyTable = 7,
  sqlOptimizeTable = 8,
  sqlExportTable = 9,
  sqlImportTable = 10,
  sqlVerifyTable = 11,
  sqlRepairTable = 12,
  sqlUpgradeTable = 13,
  sqlDropTable = 14,
  sqlRenameTable = 15,
  sqlCreateIndex = 16,
  sqlDropIndex = 17,
  sqlStartTransaction = 18,
  sqlRollback = 19,
  sqlCommit = 20,
};

// The name a statement type is known by ("CREATE TABLE"); empty for 0 and
// unknown numbers.
AnsiString StatementTypeName(Byte StatementType);

// Most field definitions a table statement builds (numbered from 1), and
// the index definition slots (0 the primary index, 31 the text index).
inline constexpr Word MaxQueryFieldDefinitions = 1024;
inline constexpr Byte QueryIndexDefinitionSlots = 32;
inline constexpr Byte QueryTextIndexSlot = 31;

class TVDBQueryManager : public core::TVDBBaseObject {
 public:
  // A query of StatementManager with the defaults of every clause.
  explicit TVDBQueryManager(TVDBStatementManager* StatementManager);
  // Frees what the query holds in a fixed order: the joins of every source
  // table go before the tables they refer to, the result is closed before
  // its columns go, the nested queries go last. Raises nothing.
  ~TVDBQueryManager() override;

  // --- Object model (vdb_query_manager.cpp) ------------------------------

  // Append a nested query; the list owns it.
  void AddSubQuery(TVDBQueryManager* SubQuery);
  void AddMergeQuery(TVDBQueryManager* MergeQuery);
  Integer SubQueryCount() const { return FSubQueries.Count(); }
  TVDBQueryManager* SubQuery(Integer Index) const { return FSubQueries.Get<TVDBQueryManager>(Index); }
  Integer MergeQueryCount() const { return FMergeQueries.Count(); }
  TVDBQueryManager* MergeQuery(Integer Index) const { return FMergeQueries.Get<TVDBQueryManager>(Index); }

  // Closes (as its owner) and frees the result cursor unless the result is
  // read in place, then closes the result database when one was opened.
  void CloseResultCursor();
  // Free the definitions a table statement built and clear every slot.
  void FreeFieldDefinitions();
  void FreeIndexDefinitions();

  // The statement's execution error (engine error 11950).
  [[noreturn]] void ExecuteError(const AnsiString& ErrorMessage) const;

  TVDBStatementManager* StatementManager() const { return FStatementManager; }
  // The statement's session and database.
  core::TVDBSessionManager* SessionManager() const;
  core::TVDBDatabaseManager* DatabaseManager() const;
  // Whether the statement's execution writes a plan.
  bool GeneratePlan() const;
  // The session's progress step in percent.
  Word ProgressPercent() const;
  // The first source table; nullptr when there is none.
  TVDBSourceTable* MasterSourceTable() const;
  bool IsLiveResult() const { return FLiveResult; }
  // This query's own statement text as people see it: a password written
  // in it (ENCRYPTED WITH) shown as '********'.
  AnsiString DisplayedStatementText() const;

  // --- Statement parser (vdb_statement_parser.cpp) -------------------------
  // Each reads from the current token of the statement's expression parser
  // and raises its errors there (engine error 11949 at the token's line and
  // column).

  // Parses one statement: its leading keywords fix the query type and the
  // error context, then the statement's own parser runs. CallingQuery is
  // the enclosing query of a nested statement, nullptr at the top. Nothing
  // when the query is open. The enclosing statement's mark is back in place
  // on every exit.
  void ParseQuery(TVDBQueryManager* CallingQuery);
  // A table reference: a name, or a database and a table name separated by
  // "\" or "/" (given back joined by "/").
  void ParseTableName(AnsiString& TableName);
  // A table reference that the statement may use (vdb_table_reference.h):
  // one whose folder is none of Memory, the statement's own database and a
  // database its session holds open fails at the reference, before
  // anything is opened.
  void ParseTableReference(AnsiString& TableName);
  // An integer token (no sign) of at most Max, read; else expected-error
  // "Integer".
  Integer ParseInteger(Integer Max = std::numeric_limits<Integer>::max());
  // LOCALE CODE integer, or LOCALE and a locale constant: FLocaleID.
  void ParseLocale();
  // ENCRYPTED WITH string: the password, which displayed forms of the
  // statement text and error messages never show.
  void ParseEncrypted();
  // IF EXISTS and IF NOT EXISTS, each optional: the statement's flag, or
  // the flag given (a column clause's).
  void ParseIfExists();
  void ParseIfNotExists();
  void ParseIfExists(bool& Given);
  void ParseIfNotExists(bool& Given);
  // The optional COMMIT [INTERVAL n] [FLUSH] clause of the data-changing
  // statements.
  void ParseCommit();
  // Each accepts its one optional keyword and sets its flag.
  void ParseNoJoinOptimize();
  void ParseJoinOptimizeCosts();
  void ParseNoWhereJoins();
  // The clauses after INSERT, UPDATE and DELETE.
  void ParseInsertOptions();
  void ParseUpdateOptions();
  void ParseDeleteOptions();
  // The end of the text, or a ";" (the text after it is not read).
  void ParseEndOfStatement();
  // Skips the "(" before a table of a FROM list, counting them.
  void SkipOpenParentheses(Word& Count);

  // --- Statements' parsers ---------------------------------------------------

  // SELECT (vdb_select_parser.cpp), after its keyword: @@IDENTITY, or
  // [ALL] [DISTINCT] items [INTO table] FROM from-list [WHERE] [GROUP BY]
  // [HAVING] [ORDER BY] options, then (unless this query is itself joined
  // by a set operation) the set operations and, at the top, the end of the
  // statement.
  void ParseSelect();
  // INTO table: only in the statement's top-level query; withdraws the
  // live result.
  void ParseInto();
  // The entries of a FROM list, each a table and its joins, separated by
  // ",". NotAliases: the keywords that end an entry where a correlation
  // name could stand. With Target (UPDATE's FROM), the first entry names
  // that table again rather than a new one.
  void ParseFromList(std::span<const char* const> NotAliases, TVDBSourceTable* Target = nullptr);
  // One table of a FROM list or a join: a new source table with the next
  // output order, its reference, its correlation name (AS and a name, or a
  // name that is none of NotAliases), EXCLUSIVE, and the duplicate-name
  // check.
  TVDBSourceTable& ParseSourceTable(std::span<const char* const> NotAliases);
  // [INNER] JOIN, LEFT [OUTER] JOIN and RIGHT [OUTER] JOIN, each a table
  // and its ON condition; the ")" of OpenParentheses are taken after each
  // condition. FULL joins are refused.
  void ParseJoins(Word& OpenParentheses);
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  // ORDER BY item [ASC | DESC], ... [NOCASE]; without ORDER, a sub-select
  // of a condition is ordered by its first column.
  void ParseOrderBy();
  void ParseTop();
  // [TOP] [LOCALE] [ENCRYPTED] [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS]
  // [NOWHEREJOINS], each optional, in this order.
  void ParseSelectOptions();
  // UNION, INTERSECT and EXCEPT [ALL | DISTINCT] select, repeated, each a
  // merge query parsed with itself as the parser's object context (the
  // context is back on this query however that parse ends); then ORDER BY
  // and the options of the merged result.
  void ParseMerges();
  // INSERT INTO table [[AS] alias] [EXCLUSIVE] [(column, ...)] VALUES
  // (value, ...) or a SELECT, and the commit clause; UPDATE table [[AS]
  // alias] [EXCLUSIVE] SET column = value, ... [FROM from-list] [WHERE]
  // and the update options; DELETE FROM from-list [WHERE] and the delete
  // options (vdb_insert_update_delete_parser.cpp). The target table is
  // source table 1.
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  // START TRANSACTION [WITH table, ...], ROLLBACK [WORK], COMMIT [WORK]
  // [FLUSH] (vdb_transaction_parser.cpp).
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommitTransaction();
  // CREATE TABLE [IF NOT EXISTS] table (column, ... [[,] key clause]
  // [table options]) and CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS]
  // name ON table (index column, ...) [COMPRESS ...] [NOKEYSTATS]
  // (vdb_table_statement_parser.cpp).
  void ParseCreateTable();
  void ParseCreateIndex();
  // ALTER TABLE [IF EXISTS] table, then items while one begins with ADD,
  // REDEFINE or DROP, each after a ",": ADD or REDEFINE of a key clause;
  // ADD [COLUMN] [IF NOT EXISTS] column [AT n] [attributes]; REDEFINE
  // [COLUMN] [IF EXISTS] name [type] [new name [type]] [AT n]
  // [attributes]; DROP [CONSTRAINT name] PRIMARY KEY; DROP [COLUMN] [IF
  // EXISTS] name. Then the table options and NOBACKUP.
  void ParseAlterTable();
  // The table options of CREATE TABLE, then NOBACKUP.
  void ParseAlterTableOptions();
  // The maintenance statements, each after [IF EXISTS] and its table
  // reference: EMPTY, VERIFY, UPGRADE and DROP TABLE take nothing more;
  // OPTIMIZE [ON index] [NOBACKUP]; REPAIR [FORCEINDEXREBUILD]; RENAME ...
  // TO table, a name in the table's own folder; DROP INDEX table.index
  // (the "." and the name required); EXPORT ... [EXCLUSIVE] TO file and
  // IMPORT ... [EXCLUSIVE] FROM file, then [DELIMITER c] [WITH HEADERS]
  // [COLUMNS (name, ...)] [DATE 'format'] [TIME 'format'] [DECIMAL c].
  void ParseEmptyTable() { ParseTargetOnly(); }
  void ParseOptimizeTable();
  void ParseExportTable();
  void ParseImportTable();
  void ParseVerifyTable() { ParseTargetOnly(); }
  void ParseRepairTable();
  void ParseUpgradeTable() { ParseTargetOnly(); }
  void ParseDropTable() { ParseTargetOnly(); }
  void ParseRenameTable();
  void ParseDropIndex();
  // The value of DEFAULT, MIN and MAX: a CURRENT_ keyword, TRUE, FALSE, a
  // string (without its quotes), a number, or a sign and one more token;
  // else expected-error Expected.
  AnsiString ParseColumnValue(const char* Expected);
  // TEXT INDEX (with STOP WORDS, SPACE CHARS, INCLUDE CHARS), DESCRIPTION,
  // INDEX PAGE SIZE, BLOB BLOCK SIZE, LOCALE, ENCRYPTED WITH, USER MAJOR
  // and MINOR VERSION (twice), LAST AUTOINC; each optional, in this order.
  void ParseCreateTableOptions();

  // --- Name resolution (vdb_name_resolution.cpp) ------------------------------

  // Refuses AliasName when a source table other than Table already has it
  // (without regard to case): "Duplicate table or table correlation name
  // <name>" at the line and column of that other table.
  void CheckDuplicateAlias(const AnsiString& AliasName, const TVDBSourceTable* Table);
  // The source table a column token reads, among the tables of its own
  // query (its source object, else this one): its data source when that is
  // one of them, else the table of its correlation name, else the first
  // open table with a field of its name; nullptr when none.
  TVDBSourceTable* FindColumnTable(const expressions::TVDBExprToken& Column) const;
  // The source table of a column (correlation name and column name
  // compared without regard to case), with the column's field number: with
  // a correlation name the table of that name, without one the first table
  // in the list's order that has the column. "*", or an empty name with
  // AllowStar, gives the table itself (field number 0). nullptr when none.
  TVDBSourceTable* FindColumn(const AnsiString& AliasName, const AnsiString& ColumnName, Word& FieldNum,
                              bool AllowStar) const;
  // The table of that correlation name, or the first table for an empty
  // name; nullptr when none.
  TVDBSourceTable* FindSourceTable(const AnsiString& AliasName) const;
  // The first result column, hidden ones included, that matches Name, with
  // its result number: with a correlation name one whose correlation and
  // column names match; without one, one whose column name matches or any
  // column whose result name does. Aggregates match by correlation or
  // column name only when IncludeAggregates. nullptr when none.
  TVDBResultField* FindResultColumn(bool IncludeAggregates, const AnsiString& Name, Word& ResultNum,
                                    const AnsiString& AliasName) const;
  // The first result column whose expression equals Expression.
  TVDBResultField* FindResultColumnByExpression(const expressions::TVDBExprToken& Expression) const;
  // The verifier's field callbacks (false: the column is unknown).
  // A column of the token's own query's tables: the token takes the table,
  // field number, correlation name and the field's type.
  bool ResolveSourceColumn(expressions::TVDBExprToken& Token);
  // As ResolveSourceColumn; a column of an IN sub-select whose result is a
  // table of its own reads that result's one column.
  bool ResolveQueryColumn(expressions::TVDBExprToken& Token);
  // HAVING against the tables: only the arguments of aggregate calls.
  bool ResolveHavingSourceColumn(expressions::TVDBExprToken& Token);
  // HAVING against the result columns, aggregates included.
  bool ResolveHavingResultColumn(expressions::TVDBExprToken& Token);
  // Verifies Expression through the statement's verifier with Resolve as
  // its field callback; the callback the verifier had is back on every
  // exit.
  void VerifyWithColumns(expressions::TVDBExprToken& Expression,
                         bool (TVDBQueryManager::*Resolve)(expressions::TVDBExprToken&),
                         bool TransformBooleans, bool AllowUnknownTypes, bool SetupParameters);

  // --- Result columns (vdb_result_columns.cpp) ---------------------------------
  // Every error is the verifier's (engine error 11949 at the token named).

  // The select list made the result columns: aggregate calls classified
  // and their hidden columns appended after the visible ones, "*" and t.*
  // expanded, every column typed, bound to its table and named, the
  // aggregate references of expressions replaced, and the limits checked
  // (1024 columns, strings of 512 characters, Bytes of 512 bytes), then the
  // rules of IN sub-selects and of the queries joined by set operations.
  void ResolveResultColumns();
  // Inserts a result column for each field of Table that is not hidden, in
  // field order, from Position on (which moves past them); each has a
  // column token at Line and Column.
  void AddTableColumns(TVDBSourceTable& Table, Integer& Position, Integer Line, Integer Column);
  // The unique name of the result column at Position (0-based): the
  // explicit name (its last 60 characters), else the one its column name
  // (HasColumnName) and calculation give; "_1", "_2", ... added while it
  // clashes with RecordID, RecordHash or a column before it.
  AnsiString MakeResultName(bool HasColumnName, const AnsiString& ColumnName, const AnsiString& ExplicitName,
                            Integer Position, Byte Calculation) const;
  // Name + "_" + Suffix within 60 characters (Name cut at its front).
  static AnsiString AppendNameSuffix(const AnsiString& Name, const AnsiString& Suffix);
  // A hidden result column for each aggregate call of an expression over
  // aggregates, which the call's token then names; a column outside the
  // calls is refused.
  void CollectAggregateCalls(expressions::TVDBExprToken& Expression);
  // The calculation and flags of Field, whose expression is an aggregate
  // call (written as Literal).
  void SetAggregateCalculation(TVDBResultField& Field, const AnsiString& Literal);
  // Each aggregate call of Expression becomes a column token naming its
  // hidden result column by number.
  void ReplaceAggregateReferences(expressions::TVDBExprToken& Expression);
  // Each aggregate call of HAVING becomes a column token of the result
  // column whose expression equals it.
  void ReplaceHavingAggregates();
  // The ORDER BY, GROUP BY and DISTINCT lists checked against the result
  // columns; an item by name takes its column's number.
  void ValidateOrderBy();
  void ValidateGroupBy();
  void ValidateDistinct();
  // The visible result columns (those before the hidden ones).
  Integer VisibleResultColumnCount() const;
  TVDBResultField* ResultColumn(Integer Index) const { return FResultFields.Get<TVDBResultField>(Index); }

  // --- The WHERE clause (vdb_where_clause.cpp) ---------------------------------

  // The correlation names Expression reads, joined by ";", into TableList;
  // true when it combines tables in a way that no single table can
  // evaluate (a comparison of two columns of two tables is a join and
  // gives false; arithmetic or a function over two tables gives true, and
  // so does IN with a sub-select).
  bool GetExpressionTables(AnsiString& TableList, const expressions::TVDBExprToken* Expression) const;
  // The union of two table lists into Result (which may be either of
  // them); true when they differ, i.e. neither holds the other. Names
  // compare without regard to case.
  static bool MergeTableLists(const AnsiString& First, const AnsiString& Second, AnsiString& Result);
  // ANDs Condition into the WHERE condition.
  void AddWhereCondition(expressions::TVDBExprTree Condition);
  // Type-checks a join condition through the statement's verifier (its
  // columns resolved by ResolveQueryColumn) and requires a Boolean result.
  void VerifyJoinExpression(expressions::TVDBExprToken& Condition, bool AllowUnknownTypes,
                            bool SetupParameters);

  // --- Joins (vdb_query_joins.cpp) ------------------------------------------------

  // Links each source table to the next in list order by a join of type
  // jtNone.
  void AddCartesianJoins();
  // The list in join order, and the join orders 1, 2, ... from the list.
  void SortSourceTablesByJoinOrder();
  void RenumberJoinOrders();
  // Every source table's ReduceJoins and VerifyJoins.
  void ReduceAllJoins();
  void VerifyAllJoins(bool AllowUnknownTypes, bool SetupParameters);
  // The filters of every join that has none yet; when one fails, the ones
  // this call added are dropped again, so that no source cursor keeps a
  // filter of the failed build.
  void BuildAllJoinFilters();
  // The joins as the plan shows them: the driver table, then each join
  // with its type and condition.
  AnsiString DescribeJoins() const;

  // --- What the result is (vdb_live_result.cpp) --------------------------------

  // Whether the result can be the first table's own cursor: a live result
  // wanted, no INTO, DISTINCT, join, GROUP BY, HAVING, BLOB expression,
  // TOP, set operation or sub-query, ordered (if at all) by an existing
  // index without expressions; and a top-level query, an IN sub-select
  // without expressions, or the SELECT of an INSERT whose target is none
  // of its tables.
  bool CanUseLiveResult() const;
  // Every result column is an aggregate.
  bool IsSingleRowResult() const;
  // One result column over one table, without sub-queries: COUNT(*), or
  // MIN or MAX of a column an index leads with (that index's slot in
  // FSimpleFunctionIndexPos).
  bool IsSimpleFunctionResult();
  // Whether an index of the first table gives the ORDER BY (ORDER BY a, b
  // matches an index that starts with a, b): FOrderByExistingIndex and
  // FOrderByIndexPos; FOrderByContainsExpressions when an expression
  // orders.
  void FindOrderByIndex();
  // Whether one of this query's tables has Table's folder and name.
  bool IsSourceTable(const TVDBSourceTable& Table) const;
  // The select list installed as the field mapping of the first table's
  // cursor: a plain column a copy of its field with its origin, an
  // expression a calculated field; each with the result column's name and
  // number.
  void MapLiveResultFields();

  // --- Preparation (vdb_query_preparation.cpp) -------------------------------

  // Prepares every sub-query, then every merge query, then this query by
  // its type. When the preparation fails, no table of the statement stays
  // open.
  void PrepareQuery();
  // A SELECT: DISTINCT goes when GROUP BY is given; the source tables
  // open; the result columns resolved; one aggregate row, the simple
  // function and the ORDER BY index decided; then a live result when one
  // may be had, else the GROUP BY or DISTINCT columns checked.
  void PrepareSelect();
  // The first table's cursor made the result, read in place: marked a
  // result set at the top, the select list mapped over its fields, on the
  // ORDER BY index (physical order for a sub-select or a set operation's
  // query).
  void PrepareLiveResult();
  // Numbers the source tables in FROM order (join order from 1) and opens
  // them, for writing when a live result is wanted; the first table's
  // locale becomes the query's unless LOCALE was given. A table that fails
  // to open leaves none of them open.
  void OpenSourceTables();
  // Closes every source table of this query and of its nested queries
  // (their cursors and databases); the parsed model stays.
  void CloseSourceTables();
  // Opens the tables LASTAUTOINC() and IDENT_CURRENT() name (read-only); a
  // table that fails to open leaves none of them open.
  void OpenExtraTables();
  // Refreshes those tables before an execution; one that is not open is
  // the execution error "Illegal use of LASTAUTOINC() or IDENT_CURRENT()
  // functions".
  void RefreshExtraTables();
  // Before an execution: every join filter reset, every filter of every
  // source cursor dropped, the sub-select filter forgotten, each table's
  // end mark cleared.
  void ResetSourceFilters();
  // Refreshes every source table; with a plan, the "Tables Involved"
  // section: each table with its correlation name, how it is opened and
  // its total number of rows, whatever filters it has.
  void WriteTablesInvolved();
  // Resolves FResultTableName into FResultDatabaseManager (one use) and a
  // new, unopened FResultCursor: the empty name a fresh temporary table of
  // the session's private folder (errors name it "query (<name>)"), a
  // reference with a folder the database it names, a plain name the
  // statement's own database. Releases an earlier result first.
  void OpenResultCursor();
  // The maintenance statements and DROP INDEX: the target resolved
  // (OpenResultCursor), its cursor left closed.
  void PrepareTableStatement();

  // --- Definitions (vdb_table_definitions.cpp) --------------------------------
  // Each frees the definitions of an earlier preparation, resolves the
  // target table and refuses clauses beyond the definition arrays before
  // it writes any slot.

  // Field definitions 1 to FFieldCount from the column clauses; slot 0 the
  // first index clause (else the automatic primary index on the RecordID),
  // the later clauses slots 1 to FIndexCount; slot 31 the text index.
  void BuildCreateTableDefinitions();
  // Slot 0 from the statement's index clause, its columns resolved against
  // the target table, which is opened exclusively (as a system open) for
  // the time it takes and closed on every exit.
  void BuildCreateIndexDefinition();
  // The target table's definitions with the statement's changes, and
  // FStructureAltered when they change anything at all. Nothing when IF
  // EXISTS finds no table; otherwise the table is opened exclusively (as a
  // system open) for the time it takes and closed on every exit. Properties
  // the statement does not give are the table's.
  void BuildAlterTableDefinitions();

  // --- Reading rows (vdb_select_rows.cpp) ------------------------------------

  // The evaluator's field callback for the source tables: the column of the
  // token's data source (a source table) from that table's current record.
  // A BLOB is read from the BLOB file (a memo with a terminating zero and a
  // size one larger, a blank memo as the empty text, any other blank BLOB
  // as an empty value), a string with its terminating zero (size = length
  // + 1), any other type as stored. A token without a source table is NULL,
  // and so is every column of a table without a current row (the blank side
  // of an outer join).
  // RecordData is not read.
  void ReadSourceColumn(const Byte* RecordData, expressions::TVDBExprToken& FieldToken);
  const expressions::TVDBEvaluateFieldEvent& SourceColumnReader() const { return FSourceColumnReader; }
  // Whether Condition, evaluated on the source tables' current records with
  // the query's locale, is true (NULL is not).
  bool ConditionHolds(expressions::TVDBExprToken& Condition);

  // --- Execution (vdb_query_execution.cpp) -----------------------------------

  // Runs the prepared query: the plan's head, the sub-queries and merge
  // queries, the statement itself, the execution time and the plan's foot.
  // ResultSet: the result cursor of a SELECT, else nullptr. False when a
  // nested query's production was aborted.
  bool ExecuteQuery(cursor::TVDBCursor*& ResultSet);
  // Appends one line to the statement's plan, wrapped at 80 columns into
  // one item.
  void AddPlanLine(const AnsiString& Line);
  // Test seam: when set, the clock the execution time is measured by, in
  // milliseconds.
  static inline std::function<core::Int64()> TickCountHook;

  // --- Table statements (vdb_table_statement_execution.cpp) ------------------
  // Each carries out its prepared statement through one maintenance
  // operation of the target's cursor (FResultCursor), opened as the
  // statement needs it: exclusively but for CREATE INDEX's first look and
  // EXPORT and IMPORT without EXCLUSIVE; never as a temporary table, a
  // result set or a system open. IF EXISTS on a missing table and IF NOT
  // EXISTS on an existing table or index do nothing, silently. The cursor
  // ends closed and without the handlers an executor gave it, on every
  // exit; errors pass on as the cursor raises them. FRowsAffected: EMPTY
  // the records the table held, OPTIMIZE those copied, EXPORT and IMPORT
  // the rows written or read, VERIFY and REPAIR 0 for a sound table and 1
  // for one with findings; the others leave it as it was.

  // CREATE TABLE from the built definitions, never over an existing table
  // (13060).
  void ExecuteCreateTable();
  // CREATE INDEX: the built definition added to the table. A unique index
  // over records that share a key drops a record only when the statement's
  // OnDataLost handler lets it: without a handler the build stops at the
  // first (9729) and the table stays as it was.
  void ExecuteCreateIndex();
  // ALTER TABLE with the built definitions and properties, only when the
  // preparation found a change; values the new structure cannot take go to
  // OnDataLost (without a handler they are dropped); backup files stay
  // unless NOBACKUP.
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  // In the order of the ON index (the primary index without ON).
  void ExecuteOptimizeTable();
  // The table to or from the text file, which must lie in the database's
  // folder or the session's private folder (vdb_transfer_file.h; 11950
  // before anything is opened or made otherwise). The columns are those of
  // COLUMNS (looked up without regard to case; 9985 for an unknown one), in
  // that order, else every field in field order; an IMPORT WITH HEADERS
  // takes them from the file's first line. An EXPORT writes a new file that
  // takes the old one's place once complete; an IMPORT that fails keeps
  // the rows before the failing line (11309 at its line and column).
  void ExecuteExportTable();
  void ExecuteImportTable();
  // VERIFY and REPAIR [FORCEINDEXREBUILD] through the cursor's repair,
  // UPGRADE through its upgrade; their log lines go to OnLog, their steps to
  // OnSteppedProgress.
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  // To the name part of FNewResultTableName, in the table's own folder.
  void ExecuteRenameTable();
  // The index named, or the primary index by the name PRIMARY (any case;
  // with IF EXISTS only a user-defined one); an empty name is no index
  // (10022), never the primary index.
  void ExecuteDropIndex();

  // Each calls the statement's event of its kind when a handler is
  // assigned. The executors make the last four the cursor's handlers.
  void DoAbortProgress(Word PercentDone, bool& Abort) const;
  void DoProgress(Word PercentDone) const;
  void DoSteppedProgress(const AnsiString& Step, Word PercentDone) const;
  void DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) const;
  void DoLog(const AnsiString& LogMessage) const;

  // --- The model -------------------------------------------------------------

  // The statement this query belongs to; not owned.
  TVDBStatementManager* FStatementManager = nullptr;
  // The enclosing query of a nested query, nullptr at the top.
  TVDBQueryManager* FParentQuery = nullptr;
  // Queries of sub-selects and of the SELECT of INSERT ... SELECT; owned.
  core::TVDBObjectList FSubQueries{true};
  // Queries joined by UNION, INTERSECT and EXCEPT; owned.
  core::TVDBObjectList FMergeQueries{true};
  // A SELECT's result is open: parsing again does nothing.
  bool FIsOpen = false;
  Byte FQueryType = sqlNone;
  // CREATE NOCASE, CREATE UNIQUE.
  bool FNoCaseIndex = false;
  bool FUniqueIndex = false;
  // The SELECT began with "(".
  bool FUsingParentheses = false;
  // Seconds of the last execution.
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  // Rows affected, or rows in the result.
  Integer FRowsAffected = 0;
  // Row limit of the result, -1 for none.
  Integer FMaxNumOfRows = -1;
  bool FDistinctResult = false;
  bool FHasAggregateCalcs = false;
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  // The select list holds expressions; some of BLOB type.
  bool FHasExpressions = false;
  bool FHasBlobExpressions = false;
  // Conditions evaluated row by row, for good or for one execution.
  bool FHasScanExpressions = false;
  bool FHasTempScanExpressions = false;
  // More than one source table.
  bool FJoinedResult = false;
  // NOJOINOPTIMIZE, JOINOPTIMIZECOSTS, NOWHEREJOINS.
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FNoWhereJoins = false;
  bool FHasWhereExpression = false;
  bool FHasHavingExpression = false;
  // ORDER BY present; added on its own (ORDER BY 1 of a sub-select).
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;
  // An existing index of the first table gives the order; its slot (255:
  // physical order); the order holds expressions.
  bool FOrderByExistingIndex = false;
  Byte FOrderByIndexPos = 0;
  bool FOrderByContainsExpressions = false;
  // TVDBOrderByField; owned.
  core::TVDBObjectList FOrderByFields{true};
  // ORDER BY ... NOCASE.
  bool FOrderByCaseInsensitive = false;
  // GROUP BY present, or the result is one aggregate row.
  bool FGroupedResult = false;
  // TVDBGroupByField; owned.
  core::TVDBObjectList FGroupByFields{true};
  // Only aggregates are selected (one row); a single aggregate over one
  // column that an index answers, and that index.
  bool FSingleRowResult = false;
  bool FSimpleFunctionResult = false;
  Byte FSimpleFunctionIndexPos = 0;
  // HAVING present; the result is live; it is read in place from the
  // first table.
  bool FHavingResult = false;
  bool FLiveResult = false;
  bool FInPlaceResult = false;
  TVDBSubSelectType FSubSelectType = stNone;
  TVDBMergeType FMergeType = mtNone;
  // The target table of INTO and of the table statements; RENAME's new
  // name.
  AnsiString FResultTableName;
  AnsiString FNewResultTableName;
  // EXPORT and IMPORT ... EXCLUSIVE.
  bool FResultExclusive = false;
  // The index of OPTIMIZE ... ON and DROP INDEX; the file of EXPORT and
  // IMPORT.
  AnsiString FResultIndexName;
  AnsiString FResultFile;
  // The text file's delimiter; WITH HEADERS.
  char FDelimiter = '\0';
  bool FHeaders = false;
  // COLUMNS of EXPORT and IMPORT; created on use.
  std::unique_ptr<platform::TStringList> FFields;
  // The text file's date and time formats.
  AnsiString FDateFormat;
  AnsiString FTimeFormat;
  // The text file's decimal separator; REPAIR ... FORCEINDEXREBUILD.
  char FDecSeparator = '\0';
  bool FForceIndexRebuild = false;
  // The database opened for the result or target table.
  core::TVDBDatabaseManager* FResultDatabaseManager = nullptr;
  // The result cursor of a SELECT, or the cursor on a table statement's
  // target table.
  cursor::TVDBCursor* FResultCursor = nullptr;
  bool FHasBlobFields = false;
  // TVDBSourceTable of FROM, JOIN, INSERT INTO and UPDATE; owned.
  core::TVDBObjectList FSourceTables{true};
  // TVDBSourceTable named as text in LASTAUTOINC() and IDENTCURRENT();
  // owned.
  core::TVDBObjectList FExtraTables{true};
  // The tables the join-order optimiser has chosen already.
  core::TVDBObjectList FLastSmallestTable{false};
  // TVDBJoinExpression: the ON conditions as parsed; owned.
  core::TVDBObjectList FJoinExpressions{true};
  // TVDBResultField: the select items (and the hidden ones after the
  // preparation); owned.
  core::TVDBObjectList FResultFields{true};
  // The aggregate parts of select items, added to the result fields by the
  // preparation.
  core::TVDBObjectList FHiddenResultFields{false};
  // TVDBUpdateField and TVDBUpdateValue of INSERT and UPDATE; owned.
  core::TVDBObjectList FUpdateFields{true};
  core::TVDBObjectList FUpdateValues{true};
  // TVDBCreateField and TVDBCreateIndex of CREATE TABLE, ALTER TABLE and
  // CREATE INDEX; owned.
  core::TVDBObjectList FCreateFields{true};
  core::TVDBObjectList FCreateIndexes{true};
  // The TEXT INDEX clause.
  std::unique_ptr<TVDBCreateIndex> FCreateTextIndex;
  // The estimated cost of the WHERE condition is known, and its value.
  bool FWhereCostSet = false;
  core::Int64 FTotalWhereCost = 0;
  // The conditions.
  expressions::TVDBExprTree FWhereExpressionTokens;
  expressions::TVDBExprTree FHavingExpressionTokens;
  expressions::TVDBExprTree FScanExpressionTokens;
  expressions::TVDBExprTree FTempScanExpressionTokens;
  // The filter that applies a sub-select condition to the result.
  Integer FSubSelectFilterHandle = 0;
  // Encryption of the result or target table.
  bool FEncrypted = false;
  AnsiString FEncryptionPassword;
  // 0 until given or taken from the first table.
  Integer FLocaleID = 0;
  Integer FIndexPageSize = 4096;
  Integer FBlobBlockSize = 512;
  // The table description.
  AnsiString FDescription;
  // The table's user version.
  SmallInt FUserMajorVersion = 1;
  Word FUserMinorVersion = 0;
  // LAST AUTOINC, -1: unchanged.
  Integer FLastAutoInc = -1;
  // NOBACKUP.
  bool FNoBackups = false;
  // COMMIT INTERVAL, FLUSH.
  Integer FCommitInterval = 0;
  bool FCommitFlush = false;
  // Which options the statement gave.
  bool FEncryptedSet = false;
  bool FLocaleIDSet = false;
  bool FIndexPageSizeSet = false;
  bool FBlobBlockSizeSet = false;
  bool FDescriptionSet = false;
  bool FUserMajorVersionSet = false;
  bool FUserMinorVersionSet = false;
  bool FCommitIntervalSet = false;
  // TOP n, -1: none.
  Integer FTopRows = -1;
  // A row range, -1 each; no statement sets them.
  Integer FRangeStart = -1;
  Integer FRangeEnd = -1;
  // IF EXISTS, IF NOT EXISTS.
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  // The text index's stop words.
  std::unique_ptr<platform::TStringList> FStopWords;
  bool FStopWordsSet = false;
  // The text index's space and include characters.
  core::TVDBCharSet FSpaceChars{};
  bool FSpaceCharsSet = false;
  core::TVDBCharSet FIncludeChars{};
  bool FIncludeCharsSet = false;
  // The select list is "*".
  bool FSelectAllColumns = false;
  // START TRANSACTION WITH; created on use.
  std::unique_ptr<platform::TStringList> FTransactionTables;
  // Field definitions built for a table statement, numbered from 1 (slot
  // n - 1 holds number n).
  Word FFieldCount = 0;
  std::array<std::unique_ptr<core::TVDBFieldDefinition>, MaxQueryFieldDefinitions> FFieldDefinitions;
  // Index definitions built for a table statement: slot 0 the primary
  // index, 1 to FIndexCount the secondary indexes, 31 the text index.
  Byte FIndexCount = 0;
  std::array<std::unique_ptr<core::TVDBIndexDefinition>, QueryIndexDefinitionSlots> FIndexDefinitions;
  // The text of this query's statement.
  AnsiString FStatementText;
  // SELECT @@IDENTITY.
  bool FIdentityOnly = false;
  // ALTER TABLE changes the table's structure.
  bool FStructureAltered = false;
  // The select list holds plain columns; aggregate calculations.
  bool FContainsNonCalcFields = false;
  bool FContainsCalcFields = false;

 private:
  // The statement's parser and verifier.
  expressions::TVDBExprParser& Parser() const;
  expressions::TVDBExprVerifier& Verifier() const;
  // The leading keywords of ParseQuery (vdb_statement_parser.cpp).
  void ParseLeadingKeywords();
  // The transaction statements' execution (vdb_query_execution.cpp).
  void ExecuteTransactionStatement();
  // A SELECT's execution: the filters reset, the tables refreshed, and
  // for a result read in place its plan lines; the result cursor in
  // ResultSet.
  void ExecuteSelect(cursor::TVDBCursor*& ResultSet);
  // The plan's line for a result ordered by an index of Table (or in its
  // physical order, slot 255).
  AnsiString ResultOrderLine(const TVDBSourceTable& Table, Byte IndexPos) const;
  // The table statements' execution by type (vdb_table_statement_execution.cpp).
  void ExecuteTableStatement();
  // The target's cursor as the executors open it: exclusive as given,
  // neither a temporary table nor a result set nor a system open.
  cursor::TVDBCursor& StatementTarget(bool Exclusive);
  // IF EXISTS was given and the target table does not exist.
  bool TargetMissing() const;
  // Whether the statement gave any parameter of the text index.
  bool GivesTextParameters() const;
  void ExecuteTextTransfer(bool Export);
  void ExecuteRepair(bool VerifyOnly);
  // An error at the current token that shows '********' in place of the
  // token's text (the token may be a password): "Expected " Expected " but
  // instead found '********'", or the "Missing" form at the end of the text.
  [[noreturn]] void ExpectedHidingTokenError(const char* Expected);
  // The value of a verified constant text expression (an empty text for
  // NULL); a column in it fails with expected-error "constant value", a
  // value of another type with expected-error "String".
  AnsiString EvaluateConstantText(expressions::TVDBExprToken& Expression);
  // The table statements' clauses (vdb_table_statement_parser.cpp).
  // A column name read at the primary level: a column token, else
  // expected-error "column name".
  expressions::TVDBExprTree ParseColumnName();
  // A new column clause, appended to FCreateFields.
  TVDBCreateField& AddColumnClause();
  // A column's name, as written and as a token, into Field.
  void ParseColumnNameOf(TVDBCreateField& Field);
  // A column's name and its required data type into Field.
  void ParseColumnDefinition(TVDBCreateField& Field);
  // A data type read onto Column (required or not) gives Field its type,
  // length and decimals; false when none stands there.
  bool ParseColumnType(TVDBCreateField& Field, expressions::TVDBExprToken& Column, bool Required);
  // REDEFINE's name, optional type and optional new name with its type.
  void ParseRedefinedColumn(TVDBCreateField& Field);
  // One item of ALTER TABLE.
  void ParseAlterItem();
  // [IF EXISTS] and the table reference of a maintenance statement; with
  // nothing after them.
  void ParseTableTarget();
  void ParseTargetOnly();
  // A symbol (a name, quoted or bracketed), read; else expected-error
  // Expected.
  AnsiString ParseSymbolText(const char* Expected);
  // The rest of EXPORT (Direction "TO") and IMPORT ("FROM").
  void ParseTextTransfer(const char* Direction);
  // A constant text at the primary level: its first character ('\0' for
  // an empty text).
  char ParseConstantCharacter();
  // A column's attributes, each optional, in their order.
  void ParseColumnAttributes(TVDBCreateField& Field);
  // A new index clause at the current token, appended to FCreateIndexes.
  TVDBCreateIndex& AddIndexClause();
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (index column, ...)
  // [index compression] [NOKEYSTATS], appended to FCreateIndexes.
  TVDBCreateIndex& ParseKeyClause();
  // "(" index column, ... ")": a column name and ASC or DESC.
  void ParseIndexColumns(TVDBCreateIndex& Index);
  // COMPRESS FULL, DUPBYTE, TRAILBYTE or NONE, then NOKEYSTATS.
  void ParseIndexOptions(TVDBCreateIndex& Index);
  void ParseTextIndex();
  void ParseUserVersion();
  // The definition building's parts (vdb_table_definitions.cpp).
  // The target's cursor opened exclusively, as a system open, for the
  // caller to close.
  cursor::TVDBCursor& OpenTargetExclusively();
  void CheckDefinitionLimits();
  void CheckKeyColumnLimits();
  // ALTER TABLE's steps over the open target.
  bool TakeTableProperties(cursor::TVDBCursor& Target);
  void ApplyColumnClauses(cursor::TVDBCursor& Target);
  void ApplyIndexClauses(cursor::TVDBCursor& Target);
  // The name an index clause without one takes in secondary slot Slot.
  AnsiString SecondaryIndexName(Integer Slot) const;
  void BuildIndexDefinition(const TVDBCreateIndex& Clause,
                            std::span<const core::TVDBFieldDefinition* const> Fields,
                            core::TVDBIndexDefinition& Definition);
  // The reserved file of a fresh temporary result table while the result
  // has not yet made a table of it (OpenResultCursor, CloseResultCursor).
  AnsiString FReservedResultFile;
  // Where FStatementText starts in the statement's text.
  Integer FStatementTextOffset = 0;
  // The select list's items (vdb_select_parser.cpp).
  void ParseSelectItems();
  // Whether a correlation name stands at the current token (AS, read, and
  // a name, else expected-error "table correlation name"; or a name that
  // is none of NotAliases); the name stays current.
  bool AtCorrelationName(std::span<const char* const> NotAliases);
  // A correlation name after a table: AS and a name, or a name that is
  // none of NotAliases.
  void ParseCorrelationName(TVDBSourceTable& Table, std::span<const char* const> NotAliases);
  // The statements that change rows (vdb_insert_update_delete_parser.cpp).
  // A target column of INSERT or UPDATE, appended to FUpdateFields.
  void ParseUpdateField();
  // An INSERT's value (no table qualifiers) or an UPDATE's, appended to
  // FUpdateValues.
  void ParseUpdateValue(bool AllowTableQualifier);
  // The one update field "*" (every column), at the current token.
  void AddAllColumnsField();
  // The SELECT of INSERT ... SELECT, a sub-query parsed with itself as the
  // parser's object context.
  void ParseInsertSelect();
  // UPDATE's first FROM entry, which names Target again: its name (without
  // folder and data extension) and correlation name must be Target's;
  // EXCLUSIVE marks Target.
  void ParseTargetAgain(TVDBSourceTable& Target, std::span<const char* const> NotAliases);
  // A GROUP BY or ORDER BY item, appended to List: a column or an integer
  // constant (a select-item position).
  template <class TItem>
  TItem& ParseColumnItem(core::TVDBObjectList& List);
  // ReadSourceColumn as the evaluator's callback, made once.
  expressions::TVDBEvaluateFieldEvent FSourceColumnReader{
      [this](const Byte* RecordData, expressions::TVDBExprToken& FieldToken) {
        ReadSourceColumn(RecordData, FieldToken);
      }};
  // The plan's head and foot.
  void AddPlanHead();
  void AddPlanFoot();
};

}  // namespace vdb::sql
