#include "support/shared_folder_user.h"

#include <exception>
#include <filesystem>

#include "engine/core/vdb_os_files.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/shared_group.h"

namespace vdbtest {

namespace {

constexpr char ChildName[] = "shared-folder-user";

using vdb::platform::PathToHost;
using vdb::platform::Utf8ToHost;

// args: folder, group or "-", action, password.
int SharedFolderUser(const std::vector<std::string>& Args) {
  const auto User = FindUnprivilegedUser();
  std::vector<gid_t> Groups;
  if (Args.at(1) != "-") Groups.push_back(static_cast<gid_t>(std::stoul(Args.at(1))));
  if (!User || !BecomeUser(*User, Groups)) {
    ChildWriteLine("no-user");
    ChildWriteLine("done");
    return 0;
  }
  auto* Session = vdb::dataset::GetDefaultSession();
  // The user's own private folder, as a process started as that user has.
  Session->SetPrivateDir(PathToHost(vdb::core::GetTempDirectory()));
  Session->Open();
  Session->AddPassword(Utf8ToHost(Args.at(3)));
  vdb::dataset::TVDBDatabase Db(nullptr);
  Db.SetDatabaseName(u"Shared");
  Db.SetDirectory(PathToHost(Args.at(0)));
  const bool Open = Args.at(2) == "open";
  for (const std::string& Name : Open ? TableNamesIn(Args.at(0)) : std::vector<std::string>{"Items"}) {
    vdb::dataset::TVDBTable Table(nullptr);
    Table.SetDatabaseName(u"Shared");
    Table.SetTableName(Utf8ToHost(Name));
    try {
      if (Open) {
        Table.SetReadOnly(false);
        Table.Open();
        ChildWriteLine(Name + (Table.ReadOnly() ? " ro" : " rw"));
        Table.Close();
      } else {
        Table.SetExclusive(true);
        Table.OptimizeTable(u"DisplayOrderIX", false);
        ChildWriteLine("optimised");
      }
    } catch (const std::exception& E) {
      ChildWriteLine(Name + " " + E.what());
    }
  }
  Db.Close();
  Session->RemoveAllPasswords();
  ChildWriteLine("done");
  return 0;
}

}  // namespace

bool RegisterSharedFolderUserChild() { return RegisterChild(ChildName, SharedFolderUser); }

std::vector<std::string> RunSharedFolderUser(const std::string& Folder, const std::string& Group,
                                             const std::string& Action, const std::string& Password) {
  Child User(ChildName, {Folder, Group, Action, Password});
  std::vector<std::string> Lines;
  for (std::string Line; (Line = User.ReadLine()) != "done" && !Line.empty();) Lines.push_back(Line);
  User.Wait();
  return Lines;
}

std::vector<std::string> TableNamesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".dat") Names.push_back(Entry.path().stem());
  return Names;
}

}  // namespace vdbtest
