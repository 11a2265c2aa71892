// What a table statement's parser recorded, as text: for tests that list
// statement texts with the clauses each must give.
#pragma once

#include <string>

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdb::sql {
class TVDBQueryManager;
class TVDBStatementManager;
}  // namespace vdb::sql

namespace vdbtest {

// Parses Text on the statement's query as its preparation does, without
// preparing it (the tables the statement names need not exist). Engine
// errors pass on.
void ParseOnly(vdb::sql::TVDBStatementManager& Statement, const std::string& Text);

// The clause objects and options a parse recorded, one line each; only
// what a clause gave is shown. The first line holds the table, its flags
// and the maintenance statements' settings that differ from their
// defaults; then one line per column clause ("col", "add", "redefine",
// "drop"), index clause ("index", "addkey", "redefinekey", "dropkey"), the
// text index and the table options.
std::string DumpClauses(const vdb::sql::TVDBQueryManager& Query);

// Text parsed (ParseOnly) on a statement of its own on Database, dumped.
std::string ParsedClauses(vdb::core::TVDBDatabaseManager& Database, const std::string& Text);

}  // namespace vdbtest
