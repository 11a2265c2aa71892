#include "support/test_table_dataset.h"

#include <memory>

#include "engine/cursor/vdb_cursor.h"
#include "platform/host_string.h"

namespace vdbtest {

void TestTableDataSet::SelectIndex(const std::string& IndexName) {
  SwitchToIndex(vdb::platform::AnsiToHost(IndexName));
  Resync({});
}

vdb::cursor::TVDBCursor* TestTableDataSet::CreateHandle() {
  vdb::core::TVDBDatabaseManager* database = DBHandle();
  if (database == nullptr) return nullptr;
  // The database owns the cursor until it is freed here on failure or by
  // the dataset's close.
  std::unique_ptr<vdb::cursor::TVDBCursor> cursor(new vdb::cursor::TVDBCursor(database));
  cursor->SetTableName(TableName);
  cursor->SetExclusive(Exclusive);
  cursor->SetReadOnly(ReadOnly);
  cursor->OpenCursor();
  if (PhysicalOrder) cursor->SetIndexPos(vdb::core::NoIndexPos);
  if (AfterCursorOpen) AfterCursorOpen(*cursor);
  return cursor.release();
}

}  // namespace vdbtest
