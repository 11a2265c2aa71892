// A database for table managers in tests: a folder on disk (or the in-memory
// database) with a session of its own and the folder's lock file, plus a
// small table layout and record helpers that write through the data file's
// primitives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_lock_owner.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/core/vdb_types.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"

namespace vdb::core {
class TVDBSessionManager;
}

namespace vdbtest {

class TestTableDatabase : public vdb::core::TVDBTableManagerOwner, public vdb::core::TVDBLockManagerOwner {
public:
  // Folder is a folder on disk (a delimiter is appended); with InMemory the
  // in-memory database in that folder name. Starts a session and opens the
  // lock file.
  explicit TestTableDatabase(const std::string& Folder, bool InMemory = false);
  // Closes the lock file and the session. Free the table managers first.
  ~TestTableDatabase() override;

  const vdb::core::AnsiString& Directory() const override { return FDirectory; }
  bool InMemory() const override { return FInMemory; }
  vdb::core::AnsiString ProperDatabaseName() const override;
  vdb::core::TVDBSessionManager* SessionManager() const override { return FSession; }
  vdb::core::TVDBDatabaseLockManager* LockManager() const override { return FLockManager.get(); }
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  bool RestrictedTransaction() const override { return FRestrictedTransaction; }
  void ListTableNames(vdb::platform::TStringList& TableNameList, bool PartialDirectory) override;

  // A new table manager of this database, not yet open.
  std::unique_ptr<vdb::core::TVDBTableManager> NewTableManager(const vdb::core::AnsiString& TableName,
                                                               bool Exclusive = false);

  vdb::core::AnsiString FDirectory;
  bool FInMemory = false;
  vdb::core::TVDBSessionManager* FSession = nullptr;
  std::unique_ptr<vdb::core::TVDBDatabaseLockManager> FLockManager;
  bool FKeepTablesOpen = false;
  bool FRestrictedTransaction = true;
};

// Three fields, ID (integer), Name (string of 20) and, unless WithoutBlob,
// Notes (memo); secondary indexes "ByName" and "ByID". Slots 0 and 31 are
// left nil (the automatic primary index and the default text index).
struct TestTableLayout {
  explicit TestTableLayout(bool WithBlob = true);

  // Creates the table through Table (open afterwards with one use).
  void Create(vdb::core::TVDBTableManager& Table, bool Encrypted = false,
              const vdb::core::AnsiString& Password = "", vdb::core::Integer LocaleID = 0,
              const vdb::core::AnsiString& Description = "Test table") const;

  std::vector<vdb::core::TVDBFieldDefinition> Fields;
  std::vector<vdb::core::TVDBIndexDefinition> Secondary;
};

// Appends a record whose ID field holds Value through the data file's
// primitives and counts it; nothing is flushed. Result: its number.
vdb::core::Integer AppendRecord(vdb::core::TVDBTableManager& Table, vdb::core::Integer Value);
// The ID field of record RecordNum.
vdb::core::Integer ReadRecordValue(vdb::core::TVDBTableManager& Table, vdb::core::Integer RecordNum);
// Gives record RecordNum the value Value (dirty in the cache).
void SetRecordValue(vdb::core::TVDBTableManager& Table, vdb::core::Integer RecordNum, vdb::core::Integer Value);
// Appends an empty page to the index (slot 0), dirty; nothing is flushed.
void AppendIndexPage(vdb::core::TVDBTableManager& Table);

// A second process on a table: the child "table_peer" (arguments: the
// database folder and the table name) opens the table shared and answers
// one line per command with "ok", "ok <value>" or "E<engine error code>":
//   settings <retries> <wait>   the session's lock retries and wait
//   translocktimeout <seconds>  the engine's transaction lock time-out
//   lock <n> / unlock <n>       record locks (the read lock taken for a
//                               record lock is released again)
//   locktable / unlocktable     the table lock
//   count                       the record count read under the read lock
//   append <value>              a record appended and flushed under the
//                               write lock
//   start / commit / rollback   a restricted transaction on the table
//   quit                        ends the child
// It first writes "ready" (or the error of the open).
// Defined beside the child, so that a program naming it links the child.
extern const char* const TablePeerChild;

}  // namespace vdbtest
