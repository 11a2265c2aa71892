#include "support/program_connection.h"

#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "app/units/path_utils.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"

namespace vdbtest {

ProgramConnection::ProgramConnection(const std::string& ComputerName) {
  vdb::app::SetHostNameReader([ComputerName](std::string& HostName) {
    HostName = ComputerName;
    return true;
  });
  vdb::app::InitSettingsPaths();
  vdb::app::ResolveDatabaseFolders();
  databases_ = std::make_unique<vdb::app::TDatabasesDM>(nullptr);
  databases_->Open(false, false);
}

ProgramConnection::~ProgramConnection() {
  try {
    databases_->Close();
  } catch (...) {
  }
  databases_.reset();
  vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  vdb::app::SetHostNameReader(nullptr);
  vdb::app::InitSettingsPaths();
}

}  // namespace vdbtest
