#include "engine/dataset/vdb_blob_stream.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_dataset.h"
#include "platform/db_error.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using core::Integer;
using platform::HostText;

namespace {

bool EditingState(platform::TDataSetState State) {
  return State == platform::dsEdit || State == platform::dsInsert || State == platform::dsSetKey;
}

// The cursor's BLOB offsets and counts are 32-bit.
Integer BlobCount(std::int64_t Count) {
  if (Count <= 0) return 0;
  return Count > std::numeric_limits<Integer>::max() ? std::numeric_limits<Integer>::max()
                                                     : static_cast<Integer>(Count);
}

}  // namespace

TVDBBlobStream::TVDBBlobStream(platform::TBlobField* Field, platform::TBlobStreamMode Mode)
    : FField(Field), FDataSet(dynamic_cast<TVDBBaseDataSet*>(Field->DataSet())), FFieldNo(Field->FieldNo()) {
  if (FDataSet == nullptr || !FDataSet->GetActiveRecordBuffer(FBuffer)) return;
  cursor::TVDBCursor* handle = FDataSet->Handle();
  if (handle == nullptr || FFieldNo <= 0) return;
  FPhysical = FDataSet->UsePhysicalFields();
  FNeedHandle = FField->Modified() && !handle->ValidBlobHandle(FieldNumber(), FBuffer, FPhysical);
  core::Byte openMode = 1;
  if (Mode != platform::bmRead) {
    if (FField->ReadOnly())
      platform::DatabaseErrorFmt(HostText("Field '%s' cannot be modified"), {FField->DisplayName()});
    if (EditingState(FDataSet->State())) {
      openMode = 2;
    } else if (dynamic_cast<TVDBDataSet*>(FDataSet) != nullptr) {
      platform::DatabaseError(HostText("Dataset is not in edit or insert mode"));
    } else {
      Mode = platform::bmRead;
    }
  }
  const bool owned = OwnsOpen();
  if (owned) {
    Integer size = 0;
    handle->OpenBlob(FieldNumber(), FBuffer, openMode, FPhysical, FDataSet->EngineOwnsBlobs(), size);
  }
  FOpened = true;
  FWritable = openMode == 2;
  if (Mode == platform::bmWrite) {
    try {
      handle->TruncateBlob(FieldNumber(), FBuffer, 0, FPhysical);
    } catch (...) {
      // No destructor runs for a stream that was never made: the BLOB it
      // opened goes back here.
      if (owned) {
        try {
          handle->FreeBlob(FieldNumber(), FBuffer, FPhysical, false);
        } catch (...) {
        }
      }
      throw;
    }
    FModified = true;
  }
}

bool TVDBBlobStream::OwnsOpen() const {
  const platform::TDataSetState state = FDataSet->State();
  return state == platform::dsFilter || state == platform::dsOldValue || !FField->Modified() || FNeedHandle;
}

TVDBBlobStream::~TVDBBlobStream() {
  if (FOpened) {
    try {
      if (FModified) FField->SetModified(true);
      if (OwnsOpen()) FDataSet->Handle()->FreeBlob(FieldNumber(), FBuffer, FPhysical, false);
    } catch (...) {
      FDataSet->InternalHandleException(std::current_exception());
    }
  }
  if (FModified) {
    try {
      FDataSet->DataEvent(platform::deFieldChange, reinterpret_cast<std::intptr_t>(FField));
    } catch (...) {
      FDataSet->InternalHandleException(std::current_exception());
    }
  }
}

std::int64_t TVDBBlobStream::Read(void* Buffer, std::int64_t Count) {
  // A BLOB ends before the 32-bit offsets do.
  if (!FOpened || FPosition >= std::numeric_limits<Integer>::max()) return 0;
  Integer copied = 0;
  FDataSet->Handle()->GetBlob(FieldNumber(), FBuffer, static_cast<Integer>(FPosition), Buffer,
                              BlobCount(Count), copied, FPhysical);
  FPosition += copied;
  return copied;
}

std::int64_t TVDBBlobStream::Write(const void* Buffer, std::int64_t Count) {
  if (!FOpened || !FWritable) return 0;
  // Nothing is written past the BLOB's 32-bit offsets: a write that would
  // reach beyond them writes what fits (a position beyond them, nothing).
  if (FPosition >= std::numeric_limits<Integer>::max()) return 0;
  const Integer count =
      BlobCount(std::min<std::int64_t>(Count, std::numeric_limits<Integer>::max() - FPosition));
  FDataSet->Handle()->PutBlob(FieldNumber(), FBuffer, static_cast<Integer>(FPosition), Buffer, count, FPhysical);
  FPosition += count;
  FModified = true;
  return count;
}

std::int64_t TVDBBlobStream::Seek(std::int64_t Offset, int Origin) {
  std::int64_t base = 0;
  switch (Origin) {
    case platform::soBeginning: base = 0; break;
    case platform::soCurrent: base = FPosition; break;
    case platform::soEnd: base = Size(); break;
    default: return FPosition;
  }
  std::int64_t position = 0;
  if (__builtin_add_overflow(base, Offset, &position) || position < 0)
    throw platform::EStreamError(u"Invalid stream position");
  FPosition = position;
  return FPosition;
}

std::int64_t TVDBBlobStream::Size() {
  if (!FOpened) return 0;
  Integer size = 0;
  FDataSet->Handle()->GetBlobSize(FieldNumber(), FBuffer, size, FPhysical);
  return size;
}

void TVDBBlobStream::SetSize(std::int64_t NewSize) {
  if (!FOpened || !FWritable) return;
  if (NewSize < 0 || NewSize > std::numeric_limits<Integer>::max())
    throw platform::EStreamError(u"Invalid stream position");
  const std::int64_t size = Size();
  if (NewSize == size) return;
  cursor::TVDBCursor* handle = FDataSet->Handle();
  if (NewSize > size)
    handle->PutBlob(FieldNumber(), FBuffer, static_cast<Integer>(NewSize), nullptr, 0, FPhysical);
  else
    handle->TruncateBlob(FieldNumber(), FBuffer, static_cast<Integer>(NewSize), FPhysical);
  FModified = true;
}

void TVDBBlobStream::Truncate() {
  if (!FOpened || !FWritable) return;
  if (FPosition > std::numeric_limits<Integer>::max())
    throw platform::EStreamError(u"Invalid stream position");
  FDataSet->Handle()->TruncateBlob(FieldNumber(), FBuffer, static_cast<Integer>(FPosition), FPhysical);
  FModified = true;
}

}  // namespace vdb::dataset
