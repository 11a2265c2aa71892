#include "support/demo_database_copy.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/demo/demo_database.h"

namespace vdbtest {

namespace fs = std::filesystem;

namespace {

// The template of a kind, built on first use and removed as the program
// ends; its lock file is left out of the copies.
const TempDir& Template(vdb::app::TDatabaseKind Kind) {
  static std::unique_ptr<TempDir> templates[2];
  std::unique_ptr<TempDir>& made = templates[Kind == vdb::app::dkJobs ? 0 : 1];
  if (!made) {
    auto dir = std::make_unique<TempDir>("vdb_demo_template");
    vdb::app::demo::BuildDemoDatabase(dir->Path() + "/", Kind, vdb::app::demo::dsSmall,
                                      DemoDatabaseCopy::Password());
    std::error_code ignored;
    fs::remove(dir->Path() + "/vdb.lck", ignored);
    made = std::move(dir);
  }
  return *made;
}

}  // namespace

DemoDatabaseCopy::DemoDatabaseCopy(vdb::app::TDatabaseKind Kind) : FDir("vdb_demo_copy") {
  if (::chmod(FDir.Path().c_str(), 02770) != 0) throw std::runtime_error("cannot share the demo copy's folder");
  for (const fs::directory_entry& entry : fs::directory_iterator(Template(Kind).Path()))
    fs::copy_file(entry.path(), fs::path(FDir.Path()) / entry.path().filename());
}

}  // namespace vdbtest
