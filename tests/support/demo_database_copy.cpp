#include "support/demo_database_copy.h"

#include <filesystem>

#include "app/demo/demo_database.h"
#include "support/desktop_folders.h"
#include "support/temp_dir.h"

namespace vdbtest {

namespace fs = std::filesystem;

namespace {

// The two databases, built on first use and removed when the program ends.
struct DemoTemplates {
  TempDir Dir{"vdb_demo_template"};
  bool Built[2] = {false, false};

  // The folder of Kind's database, built the first time.
  std::string Ensure(vdb::app::TDatabaseKind Kind) {
    const std::string path = Dir / (Kind == vdb::app::dkJobs ? "jobs" : "library");
    if (!Built[Kind]) {
      MakeFolders(path);
      vdb::app::demo::BuildDemoDatabase(path + "/", Kind, vdb::app::demo::dsSmall, DemoDatabasePassword());
      fs::remove(path + "/vdb.lck");
      Built[Kind] = true;
    }
    return path;
  }
};

DemoTemplates& Templates() {
  static DemoTemplates templates;
  return templates;
}

}  // namespace

const char* DemoDatabasePassword() {
  return "Lq4rT8wz";
}

void CopyDemoDatabase(vdb::app::TDatabaseKind Kind, const std::string& Folder) {
  fs::copy(Templates().Ensure(Kind), Folder);
}

}  // namespace vdbtest
