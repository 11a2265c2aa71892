// The blank-database ZIPs ("BlankJobs.zip", "BlankLibrary.zip"): for every
// table of a database's physical check list, one member named after the
// table with the extension ".IDX" and no folder part, holding the index file
// of that table created empty, with all its index definitions and the
// database's password. A repair that reconstructs index files puts such a
// member in place of a table's index file and rebuilds the indexes from the
// records.
//
// The tables are made in a private folder of their own (mode 0700, under
// the per-user temporary folder), with a session of their own, and the
// folder goes again on every exit. The ZIP is written there first and then
// moved to its name, which it never replaces: a failure leaves no ZIP and
// no part of one behind.
#pragma once

#include <string>

#include "app/units/database_schema.h"
#include "engine/core/vdb_types.h"

namespace vdb::app::demo {

// Writes the database's blank-database ZIP as ZipFileName (a path in the
// file system's bytes; its folder must exist). An existing file of that
// name, or a failure of the ZIP library or of the move, raises
// platform::Exception naming the file; engine errors of the tables' creation
// pass on. The password appears in no message.
void WriteBlankDatabaseZip(TDatabaseKind Kind, const core::AnsiString& Password, const std::string& ZipFileName);

}  // namespace vdb::app::demo
