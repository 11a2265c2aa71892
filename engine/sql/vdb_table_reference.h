// The rule by which a statement's table reference names a database: one
// rule for every place a statement names a table (the target of the table
// statements, INTO, FROM and JOIN, the targets of INSERT, UPDATE and
// DELETE, RENAME's new name, which names the renamed table's own folder
// or none).
//
// A reference is a table name, or a folder part and a table name: "/", "\"
// and ":" (which the engine's file names treat as path characters too)
// end the folder part. A statement may name only three kinds of folder:
// the in-memory database "Memory" (any case), the folder of its own
// database, and a folder its session already holds open as a database;
// folders compare by their resolved real paths (links, "." and ".."
// resolved). Any other folder is refused before anything is opened or
// created, so that no statement text reaches files outside the databases
// the session works on. The table-name part is then checked as the cursor
// checks every table file name.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdb::sql {

struct TVDBTableReference {
  // The text up to and including the last delimiter ("Memory/", "/db/",
  // "/"); empty for a bare name.
  core::AnsiString Folder;
  // The text after the last delimiter: the table name.
  core::AnsiString Name;

  bool HasFolder() const { return !Folder.empty(); }
  // The folder part names the in-memory database.
  bool InMemory() const;
};

// Splits Reference at its last "/", "\" or ":".
TVDBTableReference SplitTableReference(const core::AnsiString& Reference);

// Whether a statement of Database may name the reference: a bare name,
// Memory, Database's own folder or a folder Database's session holds open
// as a database. Without a database only bare names and Memory pass.
bool TableReferenceAllowed(const TVDBTableReference& Reference, const core::TVDBDatabaseManager* Database);

// Whether Target, the new name of the table Source that a statement of
// Database renames, stays in Source's folder: a bare name, or a folder
// part that resolves to that folder (Memory for a table of the in-memory
// database). A renamed table never leaves its folder.
bool SameTableFolder(const TVDBTableReference& Target, const TVDBTableReference& Source,
                     const core::TVDBDatabaseManager* Database);

// The text of the error that refuses Reference (as the statement wrote it).
core::AnsiString OutsideDatabaseMessage(const core::AnsiString& Reference);

// Opens the database an allowed reference names for a statement of
// Database: for a bare name Database itself, for Memory the in-memory
// database (its folder first asked of the session's path hook), for a
// folder that folder as a database without a name, shared with the open
// database of that folder. Each call is one use, which the caller ends
// with the session's CloseDatabase.
core::TVDBDatabaseManager* OpenReferencedDatabase(const TVDBTableReference& Reference,
                                                  core::TVDBDatabaseManager& Database);

}  // namespace vdb::sql
