// The editing operations of the dataset over a table cursor.
#include <cstring>
#include <vector>

#include "engine/core/vdb_field_types.h"

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_dataset.h"

namespace vdb::dataset {

using platform::TDataSetState;

void TVDBDataSet::Post() {
  TVDBBaseDataSet::Post();
  if (State() == platform::dsSetKey) PostKeyBuffer(true);
}

void TVDBDataSet::Cancel() {
  TVDBBaseDataSet::Cancel();
  if (State() == platform::dsSetKey) PostKeyBuffer(false);
}

void TVDBDataSet::InternalEdit() {
  if (FHandle == nullptr) return;
  const TRecordBuffer buffer = ActiveBuffer();
  FEditReadLost = false;
  const Word code = FHandle->GetCurrentRecord(buffer, true);
  std::memcpy(FOldRecordBuffer, buffer, FRecordSize);
  FHandle->CheckError(code);
}

void TVDBDataSet::InternalPost() {
  TVDBBaseDataSet::InternalPost();
  if (FHandle == nullptr) return;
  if (State() != platform::dsEdit) {
    FHandle->AppendRecord(ActiveBuffer(), true, true, false, false, false);
    if (FCachingUpdates) FCachedUpdatesModified = true;
    return;
  }
  // A failed write leaves the cursor without the record the edit read:
  // before the next try the edit's lock is given up and the record read
  // and locked again as the edit read it (8708 when it changed meanwhile).
  if (FEditReadLost) {
    std::vector<Byte> asRead(FOldRecordBuffer, FOldRecordBuffer + FRecordSize);
    FHandle->CancelRecord();
    CursorPosChanged();
    UpdateCursorPos();
    FHandle->CheckError(FHandle->GetCurrentRecord(asRead.data(), true));
    FEditReadLost = false;
  }
  try {
    FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
  } catch (...) {
    FEditReadLost = true;
    throw;
  }
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVDBDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  // The cursor places a new row by its index: insert and append are one.
  (void)Append;
  if (FHandle == nullptr) return;
  FHandle->AppendRecord(Buffer, true, true, false, false, false);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVDBDataSet::InternalCancel() {
  if (FHandle == nullptr) return;
  try {
    if (State() == platform::dsEdit) FHandle->CancelRecord();
    if (const TRecordBuffer buffer = ActiveBuffer()) FHandle->CancelAllBlobs(buffer);
  } catch (...) {
    if (!IsDestroying()) throw;
  }
}

void TVDBDataSet::DoBeforeDelete() {
  if (const TRecordBuffer buffer = ActiveBuffer()) std::memcpy(FOldRecordBuffer, buffer, FRecordSize);
  TVDBBaseDataSet::DoBeforeDelete();
}

void TVDBDataSet::InternalDelete() {
  if (FHandle == nullptr) return;
  InternalCancel();
  FreeFieldBuffers();
  FHandle->DeleteRecord(ActiveBuffer(), true);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVDBDataSet::DoBeforeInsert() {
  FCopySource.clear();
  if (FCopyOnAppend) FCopySource = Bookmark();
  TVDBBaseDataSet::DoBeforeInsert();
}

void TVDBDataSet::DoOnNewRecord() {
  const TRecordBuffer buffer = ActiveBuffer();
  platform::TBookmark source = std::move(FCopySource);
  FCopySource.clear();
  if (FHandle && buffer) {
    if (FCopyOnAppend && !source.empty()) {
      // The cursor goes to the row that was current and is forgotten
      // there: the ring puts it back when it is next needed.
      CursorPosChanged();
      FHandle->SetToBookmark(source.data(), false, false);
      FHandle->CheckError(FHandle->CloneCurrentRecord(buffer));
      CopyBlobsOfCurrentRecord(buffer);
      std::memcpy(FOldRecordBuffer, buffer, FRecordSize);
    } else {
      FHandle->ClearRecord(FOldRecordBuffer);
    }
  }
  TVDBBaseDataSet::DoOnNewRecord();
}

void TVDBDataSet::CopyBlobsOfCurrentRecord(TRecordBuffer Buffer) {
  std::vector<Byte> source(FRecordSize);
  bool read = false;
  std::vector<Byte> bytes;
  for (Word field = 1; field <= FHandle->FieldCount(); ++field) {
    const core::TVDBFieldDefinition* definition = FHandle->GetFieldDefinition(field);
    if (definition == nullptr || definition->DataType != core::dtBlob || definition->ExpressionField) continue;
    if (!read) {
      FHandle->CheckError(FHandle->GetCurrentRecord(source.data(), false));
      read = true;
    }
    Integer size = 0;
    FHandle->OpenBlob(field, source.data(), 1, false, false, size);
    Integer copied = 0;
    try {
      bytes.resize(static_cast<std::size_t>(size));
      if (size > 0) FHandle->GetBlob(field, source.data(), 0, bytes.data(), size, copied, false);
    } catch (...) {
      FHandle->FreeBlob(field, source.data(), false, false);
      throw;
    }
    FHandle->FreeBlob(field, source.data(), false, false);
    if (copied == 0) continue;
    Integer opened = 0;
    FHandle->OpenBlob(field, Buffer, 2, false, false, opened);
    FHandle->PutBlob(field, Buffer, 0, bytes.data(), copied, false);
  }
}

}  // namespace vdb::dataset
