// The files the physical check of a database works with besides its
// tables: the blank-database ZIP whose index files restore a table's lost
// index definitions, and the index file a blank one replaces.
#pragma once

#include "app/units/path_utils.h"

namespace vdb::app {

// The full name of the blank-database ZIP of the database of that kind (0
// Jobs, 1 Library; empty for any other) whose folder is DBPath (ending in
// "/"). A database on a network share ("//host/share/...", only valid path
// characters) looks in the "DBZips" folder beside its own folder; any other
// in GetDBZipsFolder.
String GetBlankZipFileName(int Kind, const String& DBPath);

// The bare name of the file of the folder DBPath that the blank index file
// of table TableName replaces: the table's index file, found without regard
// to case; when it has none, the name of its data file, found the same
// way, with the index extension; when it has neither, the table name with
// the index extension. Never a name taken from an archive.
String BlankIndexTargetName(const String& DBPath, const String& TableName);

}  // namespace vdb::app
