// A small database-bound dataset for the dataset tests: it opens a cursor
// on a named table of its database, on the primary index or in physical
// order, and opens up the protected interface of the dataset classes that
// the tests drive directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/vdb_db_dataset.h"

namespace vdbtest {

class TestTableDataSet : public vdb::dataset::TVDBDBDataSet {
 public:
  explicit TestTableDataSet(vdb::platform::TComponent* Owner = nullptr) : TVDBDBDataSet(Owner) {}
  ~TestTableDataSet() override { CloseOnDestroy(); }

  std::string TableName;
  bool PhysicalOrder = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  // Runs on the cursor right after it opened (for a test to change the
  // cursor's own field definitions).
  std::function<void(vdb::cursor::TVDBCursor&)> AfterCursorOpen;

  // Selects the index (empty: the primary one) and fills the ring again
  // around the record the cursor is on.
  void SelectIndex(const std::string& IndexName);

  // The record buffer layout.
  vdb::core::Word RecordSizeOf() const { return FRecordSize; }
  vdb::core::Word RecInfoOfs() const { return FRecInfoOfs; }
  vdb::core::Word BookmarkOfs() const { return FBookmarkOfs; }
  vdb::core::Word RecBufSize() const { return FRecBufSize; }
  vdb::core::Integer BookmarkBytes() const { return BookmarkSize(); }
  // Whether the use flag is set.
  using TVDBDBDataSet::DBFlag;

  using TVDBDBDataSet::ActiveBuffer;
  using TVDBDBDataSet::FFilterBuffer;
  using TVDBDBDataSet::BufferCount;
  using TVDBDBDataSet::GetKeyBuffer;
  using TVDBDBDataSet::GetRecord;
  using TVDBDBDataSet::IsSequenced;
  using TVDBDBDataSet::PostKeyBuffer;
  using TVDBDBDataSet::ResetCursorRange;
  using TVDBDBDataSet::RestoreKeyBuffers;
  using TVDBDBDataSet::SaveKeyBuffers;
  using TVDBDBDataSet::SetBufferCount;
  using TVDBDBDataSet::SetCursorRange;
  using TVDBDBDataSet::SetKeyBuffer;
  using TVDBDBDataSet::SetKeyFields;
  using TVDBDBDataSet::SetLinkRanges;
  using TVDBDBDataSet::SetState;
  using TVDBDBDataSet::SwitchToIndex;

 protected:
  vdb::cursor::TVDBCursor* CreateHandle() override;
};

}  // namespace vdbtest
