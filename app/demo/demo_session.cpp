// The private folder and the session of the demo builder.
#include "app/demo/demo_session.h"

#include "engine/core/vdb_os_files.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::app::demo {

namespace {

// The name of the database component in the builder's session.
const platform::String DemoDatabaseName = u"Demo";

}  // namespace

TPrivateFolder::TPrivateFolder() {
  std::string folder;
  if (!core::OSCreateUniqueFolder(core::GetTempDirectory() + "demo-", folder)) {
    throw platform::Exception(u"A private folder cannot be made in <" +
                              platform::PathToHost(core::GetTempDirectory()) +
                              u">: " + platform::PathToHost(core::OSErrorText(core::OSLastError())));
  }
  FPath = folder + "/";
}

TPrivateFolder::~TPrivateFolder() { core::OSRemoveFolderTree(FPath); }

TDemoSession::TDemoSession(const std::string& Folder, const core::AnsiString& Password)
    : FSession(std::make_unique<dataset::TVDBSession>(nullptr)) {
  FSession->SetAutoSessionName(true);
  FSession->SetPrivateDir(platform::PathToHost(FPrivate.Path()));
  FSession->Open();
  FSession->AddPassword(platform::AnsiToHost(Password));
  // The session owns its database component and frees it with itself.
  FDatabase = new dataset::TVDBDatabase(FSession.get());
  FDatabase->SetDatabaseName(DemoDatabaseName);
  FDatabase->SetDirectory(platform::PathToHost(Folder));
  FDatabase->Open();
}

TDemoSession::~TDemoSession() = default;

std::unique_ptr<dataset::TVDBTable> TDemoSession::NewTable(const std::string& TableName) const {
  auto table = std::make_unique<dataset::TVDBTable>(nullptr);
  table->SetSessionName(FSession->SessionName());
  table->SetDatabaseName(DemoDatabaseName);
  table->SetTableName(platform::AnsiToHost(TableName));
  return table;
}

std::string DemoTableDataExtension() {
  return platform::HostToPath(dataset::GetEngineInstance()->TableDataExtension());
}

std::string DemoTableIndexExtension() {
  return platform::HostToPath(dataset::GetEngineInstance()->TableIndexExtension());
}

}  // namespace vdb::app::demo
