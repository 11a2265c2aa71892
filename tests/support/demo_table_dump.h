// A dump of every table of a demo database through cursors: per table, one
// line per record in primary order with each field's value (the stored
// bytes of a field, the bytes of a memo), so that two databases compare
// row for row and value for value.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/units/database_schema.h"
#include "engine/core/vdb_database_manager.h"

namespace vdbtest {

// By table name, the table's rows; the session of Database must hold the
// table password.
std::map<std::string, std::vector<std::string>> DumpDemoTables(vdb::core::TVDBDatabaseManager& Database,
                                                               vdb::app::TDatabaseKind Kind);

}  // namespace vdbtest
