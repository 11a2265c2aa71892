// The engine set-up of the demo builder's work: a private folder of its own
// under the per-user temporary folder, and a session component of its own
// with one database component open on the database folder and a table
// password known to it, on which the builder makes its table components.
//
// The private folder is made with mode 0700 and goes again, with everything
// in it, when its object goes. The session keeps its temporary tables in a
// private folder of its own, so that builds running side by side never meet
// there; it takes an automatic name, so that it never meets another session
// of the process. It is closed, with the database and every cursor of it,
// when its object goes: free the table components made on it first.
#pragma once

#include <memory>
#include <string>

#include "app/units/database_schema.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_types.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"

namespace vdb::app::demo {

class TPrivateFolder {
 public:
  // Raises platform::Exception with the system's reason when the folder
  // cannot be made.
  TPrivateFolder();
  ~TPrivateFolder();
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  // The folder, with a trailing "/".
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

class TDemoSession {
 public:
  // Folder: the database folder (the file system's bytes), which must exist.
  // Engine errors pass on; the dataset layer's engine instance must be
  // active.
  TDemoSession(const std::string& Folder, const core::AnsiString& Password);
  ~TDemoSession();
  TDemoSession(const TDemoSession&) = delete;
  TDemoSession& operator=(const TDemoSession&) = delete;
  dataset::TVDBSession& Session() const { return *FSession; }
  // The engine database of the open database component.
  core::TVDBDatabaseManager& Database() const { return *FDatabase->Handle(); }
  // A closed table component on the table of that name in the database.
  std::unique_ptr<dataset::TVDBTable> NewTable(const std::string& TableName) const;

 private:
  TPrivateFolder FPrivate;
  std::unique_ptr<dataset::TVDBSession> FSession;
  // Owned by the session.
  dataset::TVDBDatabase* FDatabase = nullptr;
};

// The extensions of table data and index files (the file system's bytes)
// as the active engine instance names them.
std::string DemoTableDataExtension();
std::string DemoTableIndexExtension();

}  // namespace vdb::app::demo
