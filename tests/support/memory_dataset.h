// An in-memory record source and a dataset over it, for the tests and the
// benchmark of the dataset base.
//
// The source is a list of rows in the order of their row ids (which grow and
// are never used again); each row is a record image: per column a null-flag
// byte (1 = a value) and the column's native bytes. The dataset's cursor is
// before the first row, on a row (by its id, which may meanwhile be gone) or
// after the last; the next and prior rows follow from the id, as an engine
// cursor's do. A record buffer holds the record image, the calculated-field
// area, the record info (record number and bookmark flag) and the bookmark
// (the row id, then as many padding bytes as the layout asks for).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dataset.h"

namespace vdbtest {

class MemoryRecordSource {
 public:
  struct Column {
    vdb::platform::String Name;
    vdb::platform::TFieldType Type;
    vdb::platform::Integer Size;  // of a string, else 0
  };

  explicit MemoryRecordSource(std::vector<Column> Columns);

  const std::vector<Column>& Columns() const { return columns_; }
  vdb::platform::Integer RecordSize() const { return record_size_; }
  // Where the null flag of column Index lies in a record image, and the
  // bytes of its value.
  vdb::platform::Integer Offset(int Index) const { return offsets_[static_cast<std::size_t>(Index)]; }
  vdb::platform::Integer ValueSize(int Index) const;

  // A new row with every column null; the result is its id.
  std::int32_t AppendRow();
  void SetInteger(std::int32_t RowId, int Column, std::int32_t Value);
  void SetText(std::int32_t RowId, int Column, const std::string& Value);
  void Delete(std::int32_t RowId);

  int RowCount() const { return static_cast<int>(ids_.size()); }
  // Position (from 0) of the row in the order, -1 when it is gone.
  int IndexOf(std::int32_t RowId) const;
  // The first row after / before the id (which need not exist), -1 for
  // none.
  int IndexAfter(std::int32_t RowId) const;
  int IndexBefore(std::int32_t RowId) const;
  std::int32_t IdAt(int Index) const { return ids_[static_cast<std::size_t>(Index)]; }
  const vdb::platform::Byte* ImageAt(int Index) const;

 private:
  std::vector<Column> columns_;
  std::vector<vdb::platform::Integer> offsets_;
  vdb::platform::Integer record_size_ = 0;
  std::vector<std::int32_t> ids_;
  std::vector<vdb::platform::Byte> images_;  // RowCount x RecordSize
  std::int32_t next_id_ = 1;
};

// Rows 1 to Count with the columns "ID" (integer, the row's number), "Value"
// (integer, ID x 10) and "Name" (string of 20, "Row <ID>").
std::unique_ptr<MemoryRecordSource> NumberedRows(int Count);

class MemoryDataSet : public vdb::platform::TDataSet {
 public:
  explicit MemoryDataSet(MemoryRecordSource* Source, vdb::platform::TComponent* Owner = nullptr);
  ~MemoryDataSet() override;

  // --- For the tests ---
  // The row ids of the filled ring buffers in ring order, and of the active
  // one (-1 for none).
  std::vector<std::int32_t> RingRows() const;
  std::int32_t ActiveRow() const;
  std::int32_t CursorRow() const { return cursor_ == Where::OnRow ? cursor_row_ : -1; }
  // Deletes the row the active record shows, with the cursor moving to the
  // row after it, as a source's own delete does.
  void DeleteActiveRow();
  // Changes the bookmark padding (a longer bookmark makes every buffer
  // longer) by remaking the buffers, then re-reads the ring.
  void ChangeLayout(vdb::platform::Integer BookmarkPadding);
  // Allocations left before AllocRecordBuffer fails (-1: never); live
  // buffers and the size of the last one made.
  int AllocationsLeft = -1;
  int LiveBuffers() const { return live_buffers_; }
  vdb::platform::Integer BufferSize() const { return buffer_size_; }
  // Runs before each row is read into a buffer (it may raise).
  std::function<void(std::int32_t RowId)> OnRead;
  // Made public for the tests.
  using TDataSet::ActiveBuffer;
  using TDataSet::ActiveRecord;
  using TDataSet::BookmarkSize;
  using TDataSet::BufferCount;
  using TDataSet::FilledBuffers;
  using TDataSet::SetTempState;
  using TDataSet::RestoreState;
  using TDataSet::GetNextRecords;

  // --- TAbstractDataSet ---
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(vdb::platform::TField* Field, void* Buffer) override;
  void SetFieldData(vdb::platform::TField* Field, const void* Buffer) override;
  vdb::platform::Integer GetBlobFieldData(vdb::platform::Integer FieldNo,
                                          vdb::platform::TBlobByteData& Buffer) override;
  std::unique_ptr<vdb::platform::TStream> CreateBlobStream(vdb::platform::TField* Field,
                                                           vdb::platform::TBlobStreamMode Mode) override;
  bool GetCurrentRecord(vdb::platform::TRecordBuffer Buffer) override;
  bool BookmarkValid(const vdb::platform::TBookmark& Bookmark) override;
  int CompareBookmarks(const vdb::platform::TBookmark& Bookmark1,
                       const vdb::platform::TBookmark& Bookmark2) override;

 protected:
  vdb::platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(vdb::platform::TRecordBuffer& Buffer) override;
  vdb::platform::TGetResult GetRecord(vdb::platform::TRecordBuffer Buffer, vdb::platform::TGetMode GetMode,
                                      bool DoCheck) override;
  vdb::platform::Integer GetRecordSize() override { return source_->RecordSize(); }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalFirst() override { cursor_ = Where::BeforeFirst; }
  void InternalLast() override { cursor_ = Where::AfterLast; }
  void InternalSetToRecord(vdb::platform::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const void* Bookmark) override;
  vdb::platform::TBookmarkFlag GetBookmarkFlag(vdb::platform::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(vdb::platform::TRecordBuffer Buffer, vdb::platform::TBookmarkFlag Value) override;
  void GetBookmarkData(vdb::platform::TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(vdb::platform::TRecordBuffer Buffer, const void* Data) override;
  int GetRecNo() override;
  int GetRecordCount() override;
  void ClearCalcFields(vdb::platform::TRecordBuffer Buffer) override;

 private:
  enum class Where { BeforeFirst, OnRow, AfterLast };
  // The position of the cursor's row in the order (-1 when it is gone),
  // and of the rows after and before it.
  int CursorIndex() const;
  int IndexAfterCursor() const;
  int IndexBeforeCursor() const;
  // The buffer field access works on in the current state, or null.
  vdb::platform::TRecordBuffer FieldBuffer() const;
  void Layout();
  std::int32_t BufferRow(vdb::platform::TRecordBuffer Buffer) const;

  MemoryRecordSource* source_;
  bool open_ = false;
  Where cursor_ = Where::BeforeFirst;
  std::int32_t cursor_row_ = 0;
  // Where cursor_row_ was in the order when the cursor went there; a row
  // added or deleted since sends the search to the ids.
  int cursor_index_ = -1;
  vdb::platform::Integer padding_ = 0;
  vdb::platform::Integer info_offset_ = 0;
  vdb::platform::Integer bookmark_offset_ = 0;
  vdb::platform::Integer buffer_size_ = 0;
  int live_buffers_ = 0;
};

}  // namespace vdbtest
