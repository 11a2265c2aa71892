// Tables made and altered by the query language's CREATE and ALTER
// statements, for tests that need a table as a statement defines it, and
// the one way the tests run a statement of the query language: prepared on
// a statement of the database and executed through ExecuteStatement, as
// the dataset layer runs it.
#pragma once

#include <string>
#include <vector>

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdbtest {

// Runs Text, one statement, on a statement of Database (prepared from line
// 1, column 1, executed without a plan). Result: the statement's rows
// affected. Engine errors pass on; the statement is released on every exit.
int ExecuteSql(vdb::core::TVDBDatabaseManager& Database, const std::string& Text);

// Runs one CREATE TABLE or CREATE [UNIQUE] [NOCASE] INDEX statement of
// Text through ExecuteSql: CREATE TABLE never over an existing table
// (13060), CREATE INDEX stopping at the first duplicate key of a unique
// index (9729, no record purged), IF NOT EXISTS doing nothing for an
// existing table or index. Any other statement is std::invalid_argument,
// before anything runs.
void CreateTableFromSql(vdb::core::TVDBDatabaseManager& Database, const std::string& Text);

// Runs one ALTER TABLE statement of Text through ExecuteSql: the table is
// altered only when the statement changes it; a value the new structure
// cannot take is dropped (no data-lost handler); backups stay unless
// NOBACKUP. Any other statement is std::invalid_argument, before anything
// runs.
void AlterTableFromSql(vdb::core::TVDBDatabaseManager& Database, const std::string& Text);

// The structure of the table Table of Database as text, one line per field
// ("name type/sub-type size" and " required" when it is) in field order,
// then one per index slot from 0 ("slot [name]", " unique", " nocase",
// " compress=" the key compression, ":" and the key's field numbers),
// read through a cursor of its own opened shared for the read.
std::string TableStructure(vdb::core::TVDBDatabaseManager& Database, const std::string& Table);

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
