// The stream over a BLOB field (memo, graphic, binary) of the active record
// of a dataset over a table cursor.
//
// The stream keeps no copy of the data: every read, write, seek and size
// change goes to the cursor's BLOB operations on the record buffer that was
// active when the stream was made (by the field definitions the dataset
// lays its buffers out by), which hold the bytes in a BLOB buffer of
// the cursor attached to that buffer's field. A BLOB written through a
// stream stays open on the record buffer until the row is posted or
// cancelled, so that later streams on the same buffer see the written bytes;
// the field is marked modified meanwhile (TBlobField::Modified). Over a
// buffer of the engine's own (a record view) the BLOB is opened as the
// engine's, which frees it with the record.
#pragma once

#include <cstdint>

#include "engine/core/vdb_types.h"
#include "platform/dataset.h"
#include "platform/field_classes.h"
#include "platform/field_types.h"
#include "platform/stream.h"

namespace vdb::dataset {

class TVDBBaseDataSet;

class TVDBBlobStream : public platform::TStream {
 public:
  // A stream on Field's BLOB in its dataset's active record buffer; without
  // one the stream stays unopened (reads give 0, writes and size changes do
  // nothing). bmRead opens the BLOB for reading. bmWrite and bmReadWrite
  // open it for writing: "Field '%s' cannot be modified" for a read-only
  // field, and "Dataset is not in edit or insert mode" outside dsEdit,
  // dsInsert and dsSetKey (a dataset of the layer that is no TVDBDataSet
  // opens for reading there instead). bmWrite empties the BLOB.
  TVDBBlobStream(platform::TBlobField* Field, platform::TBlobStreamMode Mode);
  // Marks the field modified when the stream changed the BLOB and releases
  // the BLOB unless it stays open for the row being edited; then tells the
  // dataset's links of the change (an error of theirs goes to the
  // dataset's exception handling).
  ~TVDBBlobStream() override;

  // A stream opened for reading writes nothing: Write gives 0, and size
  // changes and Truncate do nothing. The position is 64-bit and may lie
  // past the BLOB's end; a BLOB's offsets are 32-bit, so a read there gives
  // 0 and a write stops at the last offset (it writes fewer bytes, or
  // none).
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // Origin 0, 1 or 2 (from the end of the BLOB); another origin leaves the
  // position. A position before the beginning (or past the 64-bit range)
  // is refused ("Invalid stream position").
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  // A larger size extends the BLOB with zeros, a smaller one cuts it; a
  // size past the 32-bit offsets is refused ("Invalid stream position").
  void SetSize(std::int64_t NewSize) override;
  std::int64_t Size() override;
  // Cuts the BLOB at the position (a position past the 32-bit offsets is
  // refused as SetSize refuses it).
  void Truncate();

 private:
  core::Word FieldNumber() const { return static_cast<core::Word>(FFieldNo); }
  // The BLOB is opened and released by this stream (not left to the row's
  // edit).
  bool OwnsOpen() const;

  platform::TBlobField* FField;
  TVDBBaseDataSet* FDataSet;
  platform::TRecordBuffer FBuffer = nullptr;
  core::Integer FFieldNo;
  // The BLOB is addressed by the data file's field definitions.
  bool FPhysical = false;
  bool FNeedHandle = false;
  bool FOpened = false;
  bool FWritable = false;
  bool FModified = false;
  std::int64_t FPosition = 0;
};

}  // namespace vdb::dataset
