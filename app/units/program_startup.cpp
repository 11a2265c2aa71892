#include "app/units/program_startup.h"

#include <memory>

namespace vdb::app {

namespace {
std::unique_ptr<TDatabasesDM> TheDatabasesDM;
}

TDatabasesDM* DatabasesDM() { return TheDatabasesDM.get(); }

void OpenDatabasesAtStartup() {
  TheDatabasesDM = std::make_unique<TDatabasesDM>(nullptr);
  TheDatabasesDM->Open(false, false);
  TheDatabasesDM->tblJobTest().Close();
  TheDatabasesDM->tblLibTest().Close();
}

void CloseDatabasesAtShutdown() {
  if (!TheDatabasesDM) return;
  try {
    TheDatabasesDM->Close();
  } catch (...) {
    TheDatabasesDM.reset();
    throw;
  }
  TheDatabasesDM.reset();
}

}  // namespace vdb::app
