// What a database lock manager needs of the database that owns it.
//
// The database manager implements this interface (its own getters of the same
// names and signatures override these); tests implement it with a small owner
// of their own. The lock manager only reads the database's
// folder, whether it is the in-memory database, the name for error messages,
// and the list of its tables (to build the lock file of a new folder).
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::core {

class TVDBLockManagerOwner {
 public:
  virtual ~TVDBLockManagerOwner() = default;

  // The database folder with its trailing delimiter; may be empty for the
  // in-memory database. The lock file is this folder followed by the
  // engine's lock file name.
  virtual const AnsiString& Directory() const = 0;
  // Whether the database is the in-memory database: its lock file is then a
  // memory file.
  virtual bool InMemory() const = 0;
  // The name used in every error message about the database.
  virtual AnsiString ProperDatabaseName() const = 0;
  // Clears TableNameList, then adds the name of every table of the database
  // (without extension), in the order they are to receive their ids.
  virtual void ListTableNames(vdb::platform::TStringList& TableNameList, bool PartialDirectory) = 0;
};

}  // namespace vdb::core
