// A copy of a small demo database for one test: the template is built
// once per test program (the demo builder, through the dataset), and each
// copy is a new folder shared with the group (mode 2770, as the product's
// database folders are) holding the template's table files. A demo session
// on the copy (app/demo/demo_session.h) opens it with the password.
#pragma once

#include <string>

#include "app/units/database_schema.h"
#include "support/temp_dir.h"

namespace vdbtest {

class DemoDatabaseCopy {
 public:
  explicit DemoDatabaseCopy(vdb::app::TDatabaseKind Kind);

  // The folder, with a trailing "/".
  std::string Folder() const { return FDir.Path() + "/"; }
  // The password of every table of the demo databases.
  static const char* Password() { return "Kx7w2Qp"; }

 private:
  TempDir FDir;
};

}  // namespace vdbtest
