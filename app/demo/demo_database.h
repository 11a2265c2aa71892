// Building one demo database: every table of the database's definitions
// created in an existing folder through a table component, encrypted with
// the database's password, and filled with the demo rows of the chosen size
// through the dataset. This is the one place that decides how the rows are
// written; the demo program builds through it alone.
#pragma once

#include <string>

#include "app/demo/demo_rows.h"
#include "engine/core/vdb_types.h"

namespace vdb::app::demo {

// Folder: the database folder (the file system's bytes, with a trailing
// "/"), which must exist and hold none of the tables. The session the build
// opens is closed again on every exit, so the tables are closed when it
// returns. Engine and dataset errors pass on; the tables and rows made
// before a failure stay.
void BuildDemoDatabase(const std::string& Folder, TDatabaseKind Kind, TDemoSize Size,
                       const core::AnsiString& Password);

// Appends Count items to the first job with items of the Jobs database that
// BuildDemoDatabase built in Folder with that size, once: the rows of
// DemoMoreItemRows after the job's last item, made and written Batch rows at
// a time, so that memory stays bounded however many there are. Errors pass
// on as for the build.
void AppendDemoItems(const std::string& Folder, TDemoSize Size, const core::AnsiString& Password,
                     platform::Integer Count, platform::Integer Batch = 10000);

}  // namespace vdb::app::demo
