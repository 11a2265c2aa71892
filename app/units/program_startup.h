// The program's databases between start-up and shut-down: the one
// databases data module, created and opened at start-up with its test
// tables closed again, closed and freed at shut-down.
#pragma once

#include "app/units/databases_dm.h"

namespace vdb::app {

// The databases data module, or null before start-up opened it.
TDatabasesDM* DatabasesDM();
// Creates the module, opens it (the Jobs database need not be read-only
// to be accepted, the tables are accessed) and closes its test tables.
// An exception of the open passes on; the module stays for the shut-down.
void OpenDatabasesAtStartup();
// Closes and frees the module when it exists.
void CloseDatabasesAtShutdown();

}  // namespace vdb::app
