// Tables made and altered by the query language's CREATE and ALTER
// statements, for tests that need a table as a statement defines it: the
// statement is prepared (its definitions built, its target resolved) and
// its definitions are handed to the target table's cursor the way the
// statement's execution does.
#pragma once

#include <string>
#include <vector>

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdbtest {

// Runs one CREATE TABLE or CREATE [UNIQUE] [NOCASE] INDEX statement of
// Text on a statement of Database. CREATE TABLE: nothing when IF NOT
// EXISTS finds the table, else the cursor creates it (exclusive, never over
// an existing table). CREATE INDEX: nothing when IF NOT EXISTS finds an
// index of that name, else the table is opened exclusively and the index
// added, with a data-lost handler that stops at the first duplicate key, so
// that a unique index over duplicates fails with 9729 and no record is
// purged. Engine errors pass on; the statement and its cursor are released
// on every exit. Any other statement is std::invalid_argument.
void CreateTableFromSql(vdb::core::TVDBDatabaseManager& Database, const std::string& Text);

// Runs one ALTER TABLE statement of Text on a statement of Database: when
// its preparation found a change, the target's cursor (exclusive) alters
// the table with the built definitions and properties, SuppressBackups
// from NOBACKUP, the text index's parameters only when the statement gave
// any; otherwise nothing is touched. A value the new structure cannot
// take is dropped (no data-lost handler). Engine errors pass on; the
// statement and its cursor are released on every exit. Any other statement
// is std::invalid_argument.
void AlterTableFromSql(vdb::core::TVDBDatabaseManager& Database, const std::string& Text);

// The CREATE statements that the application's schema updates run, in
// their order, as the application writes them: the Jobs database's
// "bqfiles" script split at ";" (its CR LF line ends kept), then the
// Library database's tables and indexes. The indexes on "Groups" and
// "supplier" need those tables; "supplier" is no table these statements
// create.
const std::vector<std::string>& SchemaUpdateCreateStatements();

// One ALTER statement of the application's schema updates and the database
// it runs in.
struct SchemaUpdateAlter {
  enum TDatabase { Jobs, Library } Database;
  std::string Text;
};

// The ALTER statements that the application's schema updates run, in their
// order, as the application writes them (the widening of Description and
// Code formatted for each table of its lists).
const std::vector<SchemaUpdateAlter>& SchemaUpdateAlterStatements();

}  // namespace vdbtest
