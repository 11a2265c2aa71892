// The VDB side of the comparison: one database folder with the table "Rows"
// (a primary index on the key; secondary indexes on the name, without regard
// to case under locale 0, on the category and on the day), written and read
// through one table cursor of a session of the process's engine, as an
// application would: records built with the cursor's field access, keys
// built by the cursor from a record buffer.
//
// The cursor is opened shared, as in multi-user use; the maintenance tasks
// close it and work through an exclusive cursor of their own: verify and
// repair with every index rebuilt (RepairTable), optimise on the primary
// index without backup files (OptimizeTable, as VACUUM leaves none), and
// an index on the amount added (AddSecondaryIndex). The lookups set beside
// SQLite's in one read transaction are the same lookups: VDB has no read
// transaction.
#pragma once

#include <memory>
#include <string>

#include "bench/compare/compare_engine.h"

namespace vdb::core {
class TVDBSessionManager;
class TVDBDatabaseManager;
}  // namespace vdb::core
namespace vdb::cursor {
class TVDBCursor;
}

namespace vdbcompare {

// Appends the data set's rows to the open cursor on a table of the fields
// of "Rows" (Key, Name, Amount, Day, Category, Note, in that order) in one
// transaction of Database, committed with a forced flush; the rows
// appended. Rolled back on failure, whose error passes on.
std::int64_t AppendCompareRows(vdb::core::TVDBDatabaseManager& Database, vdb::cursor::TVDBCursor& Cursor,
                               const TCompareDataSet& Data);

class TVDBCompareEngine : public TCompareEngine {
 public:
  // Creates the table in Folder, which must exist and be empty.
  // StrictChangeDetection: the session's reads each take the table's read
  // lock and look for other users' commits (what a reader that must see
  // them uses); otherwise they do so only where the cache misses.
  explicit TVDBCompareEngine(const std::string& Folder, bool StrictChangeDetection = false);
  ~TVDBCompareEngine() override;

  std::string Name() const override { return "VDB"; }
  std::vector<std::string> Settings() const override;
  bool Available(TCompareTask) const override { return true; }
  std::int64_t FileBytes() const override;

  // Drops the index AddIndex added, through an exclusive cursor, so that
  // the task runs again.
  void DropAddedIndex();

  // The bytes of the caches of one table's data and index files.
  static std::int64_t TableCacheBytes();
  // The caches of the tables opened from now on: DataBytes for a table's
  // data file, IndexBytes for its index file (the buffer counts do not
  // limit them further).
  static void SetTableCaches(std::int64_t DataBytes, std::int64_t IndexBytes);

 private:
  // The shared cursor on the table, opened when it is not.
  vdb::cursor::TVDBCursor& Cursor();
  void CloseCursor();
  // A new closed exclusive cursor on the table, the shared one closed: what
  // the maintenance tasks start from.
  std::unique_ptr<vdb::cursor::TVDBCursor> ClosedExclusiveCursor();

  TCompareAnswer Insert(const TCompareDataSet& Data) override;
  TCompareAnswer Lookups(const TCompareDataSet& Data) override;
  TCompareAnswer LookupsInTransaction(const TCompareDataSet& Data) override;
  TCompareAnswer Range(const TCompareDataSet& Data) override;
  TCompareAnswer Scan() override;
  // The rows of the cursor's view through the filter text: counted, amounts
  // summed.
  TCompareAnswer Filtered(const std::string& Filter);
  TCompareAnswer DayFilter(const TCompareDataSet& Data) override;
  TCompareAnswer AmountFilter(const TCompareDataSet& Data) override;
  TCompareAnswer Verify() override;
  TCompareAnswer QuickCheck() override;
  TCompareAnswer Repair() override;
  TCompareAnswer RepairQuick() override;
  TCompareAnswer Optimise() override;
  TCompareAnswer AddIndex() override;

  std::string FFolder;
  vdb::core::TVDBSessionManager* FSession = nullptr;
  vdb::core::TVDBDatabaseManager* FDatabase = nullptr;
  std::unique_ptr<vdb::cursor::TVDBCursor> FCursor;
};

}  // namespace vdbcompare
