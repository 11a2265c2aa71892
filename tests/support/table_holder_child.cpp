#include "support/table_holder_child.h"

#include <string>
#include <vector>

#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"
#include "support/child_process.h"

namespace vdbtest {

bool RegisterTableHolderChild() {
  return RegisterChild(TableHolderChild, [](const std::vector<std::string>& Args) {
    auto* Session = vdb::dataset::GetDefaultSession();
    Session->Open();
    Session->AddPassword(vdb::platform::Utf8ToHost(Args[2]));
    vdb::dataset::TVDBDatabase Db(nullptr);
    Db.SetDatabaseName(u"Held");
    Db.SetDirectory(vdb::platform::PathToHost(Args[0]));
    vdb::dataset::TVDBTable Table(nullptr);
    Table.SetDatabaseName(u"Held");
    Table.SetTableName(vdb::platform::Utf8ToHost(Args[1]));
    Table.SetExclusive(true);
    Table.Open();
    ChildWriteLine("locked");
    ChildReadLine();
    Table.Close();
    Db.Close();
    return 0;
  });
}

}  // namespace vdbtest
