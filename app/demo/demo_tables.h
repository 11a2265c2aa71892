// The tables of a demo database written at the engine level: every table
// created from its definitions, encrypted with the given password, and the
// demo rows appended through a cursor each (the values in their stored
// forms, memos through the BLOB calls), in row order. Tests below the
// dataset layer make their demo tables with it.
#pragma once

#include <string>

#include "app/demo/demo_rows.h"
#include "engine/core/vdb_database_manager.h"

namespace vdb::app::demo {

// The session of Database must hold Password.
void CreateDemoTables(core::TVDBDatabaseManager& Database, TDatabaseKind Kind, TDemoSize Size,
                      const std::string& Password);

}  // namespace vdb::app::demo
