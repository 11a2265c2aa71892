// The small demo databases for tests that work on real application data:
// each kind built once per test program (through the demo program's own
// build, encrypted with DemoDatabasePassword), and a fresh copy of it for
// each test, so that a test may change what it likes.
#pragma once

#include <string>

#include "app/units/database_schema.h"

namespace vdbtest {

// The password the demo tables are encrypted with; a session must hold it
// to open them.
const char* DemoDatabasePassword();

// Copies the small demo database of Kind into the folder Folder, made
// anew (it must not exist). The lock file is left out: the first open
// makes one.
void CopyDemoDatabase(vdb::app::TDatabaseKind Kind, const std::string& Folder);

}  // namespace vdbtest
