#include "support/memory_dataset.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/db_error.h"

namespace vdbtest {

using namespace vdb::platform;

namespace {

// The record info behind the calculated-field area: the record number
// (32-bit) and the bookmark flag (one byte).
constexpr Integer InfoSize = 5;

}  // namespace

// --- MemoryRecordSource --------------------------------------------------------

MemoryRecordSource::MemoryRecordSource(std::vector<Column> Columns) : columns_(std::move(Columns)) {
  for (std::size_t I = 0; I < columns_.size(); ++I) {
    offsets_.push_back(record_size_);
    record_size_ += 1 + ValueSize(static_cast<int>(I));
  }
}

Integer MemoryRecordSource::ValueSize(int Index) const {
  const Column& C = columns_[static_cast<std::size_t>(Index)];
  switch (C.Type) {
    case ftString: return C.Size + 1;
    case ftSmallint: return 2;
    default: return 4;
  }
}

std::int32_t MemoryRecordSource::AppendRow() {
  ids_.push_back(next_id_);
  images_.resize(images_.size() + static_cast<std::size_t>(record_size_), 0);
  return next_id_++;
}

void MemoryRecordSource::SetInteger(std::int32_t RowId, int Column, std::int32_t Value) {
  Byte* Place = images_.data() + static_cast<std::size_t>(IndexOf(RowId)) * record_size_ + Offset(Column);
  Place[0] = 1;
  std::memcpy(Place + 1, &Value, sizeof Value);
}

void MemoryRecordSource::SetText(std::int32_t RowId, int Column, const std::string& Value) {
  Byte* Place = images_.data() + static_cast<std::size_t>(IndexOf(RowId)) * record_size_ + Offset(Column);
  const std::size_t Room = static_cast<std::size_t>(ValueSize(Column));
  Place[0] = 1;
  std::memset(Place + 1, 0, Room);
  std::memcpy(Place + 1, Value.data(), std::min(Value.size(), Room - 1));
}

void MemoryRecordSource::Delete(std::int32_t RowId) {
  const int Index = IndexOf(RowId);
  if (Index < 0) return;
  ids_.erase(ids_.begin() + Index);
  const auto Start = images_.begin() + static_cast<std::ptrdiff_t>(Index) * record_size_;
  images_.erase(Start, Start + record_size_);
}

int MemoryRecordSource::IndexOf(std::int32_t RowId) const {
  const auto It = std::lower_bound(ids_.begin(), ids_.end(), RowId);
  return It != ids_.end() && *It == RowId ? static_cast<int>(It - ids_.begin()) : -1;
}

int MemoryRecordSource::IndexAfter(std::int32_t RowId) const {
  const auto It = std::upper_bound(ids_.begin(), ids_.end(), RowId);
  return It != ids_.end() ? static_cast<int>(It - ids_.begin()) : -1;
}

int MemoryRecordSource::IndexBefore(std::int32_t RowId) const {
  const auto It = std::lower_bound(ids_.begin(), ids_.end(), RowId);
  return It != ids_.begin() ? static_cast<int>(It - ids_.begin()) - 1 : -1;
}

const Byte* MemoryRecordSource::ImageAt(int Index) const {
  return images_.data() + static_cast<std::size_t>(Index) * record_size_;
}

std::unique_ptr<MemoryRecordSource> NumberedRows(int Count) {
  auto Source = std::make_unique<MemoryRecordSource>(std::vector<MemoryRecordSource::Column>{
      {u"ID", ftInteger, 0}, {u"Value", ftInteger, 0}, {u"Name", ftString, 20}});
  for (int I = 1; I <= Count; ++I) {
    const std::int32_t Id = Source->AppendRow();
    Source->SetInteger(Id, 0, Id);
    Source->SetInteger(Id, 1, Id * 10);
    Source->SetText(Id, 2, "Row " + std::to_string(Id));
  }
  return Source;
}

// --- MemoryDataSet -------------------------------------------------------------

MemoryDataSet::MemoryDataSet(MemoryRecordSource* Source, TComponent* Owner) : TDataSet(Owner), source_(Source) {}

MemoryDataSet::~MemoryDataSet() { CloseOnDestroy(); }

void MemoryDataSet::Layout() {
  info_offset_ = source_->RecordSize() + CalcFieldsSize();
  bookmark_offset_ = info_offset_ + InfoSize;
  SetBookmarkSize(4 + padding_);
  buffer_size_ = bookmark_offset_ + BookmarkSize();
}

void MemoryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const auto& C : source_->Columns()) FieldDefs().Add(C.Name, C.Type, C.Size, false);
}

void MemoryDataSet::InternalOpen() {
  open_ = true;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  Layout();
  cursor_ = Where::BeforeFirst;
}

void MemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

TRecordBuffer MemoryDataSet::AllocRecordBuffer() {
  if (AllocationsLeft == 0) throw std::bad_alloc();
  if (AllocationsLeft > 0) --AllocationsLeft;
  auto* Buffer = new Byte[static_cast<std::size_t>(buffer_size_)];
  ++live_buffers_;
  return Buffer;
}

void MemoryDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
  --live_buffers_;
}

int MemoryDataSet::CursorIndex() const {
  if (cursor_index_ >= 0 && cursor_index_ < source_->RowCount() && source_->IdAt(cursor_index_) == cursor_row_)
    return cursor_index_;
  return source_->IndexOf(cursor_row_);
}

int MemoryDataSet::IndexAfterCursor() const {
  if (const int Index = CursorIndex(); Index >= 0) return Index + 1 < source_->RowCount() ? Index + 1 : -1;
  return source_->IndexAfter(cursor_row_);
}

int MemoryDataSet::IndexBeforeCursor() const {
  if (const int Index = CursorIndex(); Index >= 0) return Index - 1;
  return source_->IndexBefore(cursor_row_);
}

TGetResult MemoryDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  int Index = -1;
  switch (GetMode) {
    case gmCurrent:
      if (cursor_ == Where::OnRow) Index = CursorIndex();
      if (Index < 0) {
        if (DoCheck) DatabaseError(u"No current record", this);
        return grError;
      }
      break;
    case gmNext:
      if (cursor_ == Where::AfterLast) return grEOF;
      Index = cursor_ == Where::BeforeFirst ? (source_->RowCount() > 0 ? 0 : -1) : IndexAfterCursor();
      if (Index < 0) {
        cursor_ = Where::AfterLast;
        return grEOF;
      }
      break;
    case gmPrior:
      if (cursor_ == Where::BeforeFirst) return grBOF;
      Index = cursor_ == Where::AfterLast ? source_->RowCount() - 1 : IndexBeforeCursor();
      if (Index < 0) {
        cursor_ = Where::BeforeFirst;
        return grBOF;
      }
      break;
  }
  const std::int32_t Row = source_->IdAt(Index);
  if (OnRead) OnRead(Row);
  std::memcpy(Buffer, source_->ImageAt(Index), static_cast<std::size_t>(source_->RecordSize()));
  const std::int32_t RecNo = Index + 1;
  std::memcpy(Buffer + info_offset_, &RecNo, sizeof RecNo);
  Buffer[info_offset_ + 4] = static_cast<Byte>(bfCurrent);
  std::memcpy(Buffer + bookmark_offset_, &Row, sizeof Row);
  if (padding_ > 0) std::memset(Buffer + bookmark_offset_ + sizeof Row, 0, static_cast<std::size_t>(padding_));
  cursor_ = Where::OnRow;
  cursor_row_ = Row;
  cursor_index_ = Index;
  GetCalcFields(Buffer);
  return grOK;
}

std::int32_t MemoryDataSet::BufferRow(TRecordBuffer Buffer) const {
  std::int32_t Row;
  std::memcpy(&Row, Buffer + bookmark_offset_, sizeof Row);
  return Row;
}

void MemoryDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  cursor_ = Where::OnRow;
  cursor_row_ = BufferRow(Buffer);
  // The record number is where the row was when it was read.
  std::int32_t RecNo;
  std::memcpy(&RecNo, Buffer + info_offset_, sizeof RecNo);
  cursor_index_ = RecNo - 1;
}

void MemoryDataSet::InternalGotoBookmark(const void* Bookmark) {
  cursor_ = Where::OnRow;
  std::memcpy(&cursor_row_, Bookmark, sizeof cursor_row_);
}

TBookmarkFlag MemoryDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[info_offset_ + 4]);
}

void MemoryDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[info_offset_ + 4] = static_cast<Byte>(Value);
}

void MemoryDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + bookmark_offset_, static_cast<std::size_t>(BookmarkSize()));
}

void MemoryDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + bookmark_offset_, Data, static_cast<std::size_t>(BookmarkSize()));
}

bool MemoryDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!open_ || Bookmark.size() != static_cast<std::size_t>(BookmarkSize())) return false;
  std::int32_t Row;
  std::memcpy(&Row, Bookmark.data(), sizeof Row);
  return source_->IndexOf(Row) >= 0;
}

int MemoryDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.size() < 4 || Bookmark2.size() < 4) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  std::int32_t A, B;
  std::memcpy(&A, Bookmark1.data(), sizeof A);
  std::memcpy(&B, Bookmark2.data(), sizeof B);
  return A < B ? -1 : A > B ? 1 : 0;
}

int MemoryDataSet::GetRecNo() {
  CheckActive();
  const TRecordBuffer Buffer = State() == dsCalcFields ? CalcBuffer() : FieldBuffer();
  if (Buffer == nullptr) return -1;
  std::int32_t RecNo;
  std::memcpy(&RecNo, Buffer + info_offset_, sizeof RecNo);
  return RecNo;
}

int MemoryDataSet::GetRecordCount() {
  CheckActive();
  return source_->RowCount();
}

void MemoryDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + source_->RecordSize(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

bool MemoryDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (ActiveRecord() >= FilledBuffers() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return GetRecord(Buffer, gmCurrent, false) == grOK;
}

TRecordBuffer MemoryDataSet::FieldBuffer() const {
  switch (State()) {
    case dsCalcFields: return CalcBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsInactive:
    case dsBrowse:
    case dsBlockRead: return ActiveRecord() < FilledBuffers() ? ActiveBuffer() : nullptr;
    default: return nullptr;
  }
}

bool MemoryDataSet::GetFieldData(TField* Field, void* Buffer) {
  const TRecordBuffer Record = FieldBuffer();
  if (Record == nullptr) return false;
  if (Field->FieldNo() <= 0) return GetCalcFieldData(Record + source_->RecordSize(), Field, Buffer);
  const int Column = Field->FieldNo() - 1;
  const Byte* Place = Record + source_->Offset(Column);
  if (Place[0] == 0) return false;
  if (Buffer) std::memcpy(Buffer, Place + 1, static_cast<std::size_t>(source_->ValueSize(Column)));
  return true;
}

void MemoryDataSet::SetFieldData(TField* Field, const void* Buffer) {
  // The rows are read-only here: only the calculated fields take values,
  // while they are computed.
  if (State() != dsCalcFields || Field->FieldNo() > 0)
    DatabaseError(u"Dataset is not in edit or insert mode", this);
  SetCalcFieldData(CalcBuffer() + source_->RecordSize(), Field, Buffer);
}

Integer MemoryDataSet::GetBlobFieldData(Integer, TBlobByteData&) { return 0; }

std::unique_ptr<TStream> MemoryDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  DatabaseError(u"The rows hold no BLOBs", this);
}

// --- For the tests -------------------------------------------------------------

std::vector<std::int32_t> MemoryDataSet::RingRows() const {
  std::vector<std::int32_t> Rows;
  for (int I = 0; I < FilledBuffers(); ++I) Rows.push_back(BufferRow(Buffers(I)));
  return Rows;
}

std::int32_t MemoryDataSet::ActiveRow() const {
  return ActiveRecord() < FilledBuffers() ? BufferRow(ActiveBuffer()) : -1;
}

void MemoryDataSet::DeleteActiveRow() {
  const std::int32_t Row = ActiveRow();
  const int After = source_->IndexAfter(Row);
  source_->Delete(Row);
  if (After < 0) {
    cursor_ = Where::AfterLast;
  } else {
    cursor_ = Where::OnRow;
    cursor_row_ = source_->IdAt(After - 1);
  }
  CursorPosChanged();
}

void MemoryDataSet::ChangeLayout(Integer BookmarkPadding) {
  UpdateCursorPos();
  RemakeBuffers([&] {
    padding_ = BookmarkPadding;
    Layout();
  });
  Resync({});
}

}  // namespace vdbtest
