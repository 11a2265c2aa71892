// The in-memory value of one open BLOB field of a cursor.
//
// A cursor opens a BLOB value into a TVDBBlobBuffer registered in its BLOB
// handle table; the record buffer's field then holds the negated handle
// until the last open is freed. The buffer always holds the value as the
// caller sees it; the stored (compressed) form is made in scratch space when
// the value is written. It belongs to one cursor and is used by that
// cursor's thread only.
//
// The field value of an open buffer is the negated field handle: the
// buffer's number in the handle table in the low 16 bits and its generation
// above them, so that a number reused by a later buffer does not name it.
#pragma once

#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_types.h"

namespace vdb::cursor {

class TVDBCursor;

// Open modes of a BLOB value.
inline constexpr core::Byte BlobOpenRead = 1;
inline constexpr core::Byte BlobOpenReadWrite = 2;
// A private copy (for triggers): never written back.
inline constexpr core::Byte BlobOpenCopy = 3;

// Bits of a field handle that hold the handle table number.
inline constexpr int BlobHandleBits = 16;
// Generations run from 1 to this value and then start again at 1.
inline constexpr core::Integer MaxBlobGeneration = 0x7FFF;

class TVDBBlobBuffer : public core::TVDBHandleObject {
 public:
  // Not dirty, size 0, old size 0.
  explicit TVDBBlobBuffer(TVDBCursor* Owner);
  ~TVDBBlobBuffer() override = default;

  // Resizes the value (new bytes zero, shrinking allowed); a change of size
  // makes the buffer dirty.
  void SetSize(core::Integer Value);
  void IncUseCount();
  // Never below 0.
  void DecUseCount();
  // Keeps a copy of the current value as the old value.
  void SaveBuffer();
  // With a compression level on the field and a value, Stored receives the
  // engine's compressed form of the value and true is returned; otherwise
  // false (the value itself is stored). The buffer is not changed.
  bool CompressBuffer(std::vector<core::Byte>& Stored) const;
  // With a compression level on the field and a value, the buffer is
  // replaced by the engine's decompressed form of it.
  void DecompressBuffer();
  // The positive handle whose negation the record field holds.
  core::Integer FieldHandle() const { return (FGeneration << BlobHandleBits) | Handle(); }

  TVDBCursor* Cursor() const { return FCursor; }
  bool IsDirty() const { return FIsDirty; }
  core::Integer Signature() const { return FSignature; }
  core::TVDBFieldDefinition* FieldDefinition() const { return FFieldDefinition; }
  core::Integer BlockNumber() const { return FBlockNumber; }
  core::Integer RecordNumber() const { return FRecordNumber; }
  core::Byte* Buffer() { return FBuffer.data(); }
  const core::Byte* Buffer() const { return FBuffer.data(); }
  const core::Byte* OldBuffer() const { return FOldBuffer.data(); }
  core::Integer Size() const { return FSize; }
  core::Integer OldSize() const { return FOldSize; }
  core::Byte OpenMode() const { return FOpenMode; }
  core::Word UseCount() const { return FUseCount; }
  bool EngineAllocated() const { return FEngineAllocated; }

  // The cursor's BLOB code sets the fields directly.
  TVDBCursor* FCursor = nullptr;
  bool FIsDirty = false;
  core::Integer FSignature = 0;
  core::TVDBFieldDefinition* FFieldDefinition = nullptr;
  core::Integer FBlockNumber = 0;
  core::Integer FRecordNumber = 0;
  std::vector<core::Byte> FBuffer;
  std::vector<core::Byte> FOldBuffer;
  core::Integer FSize = 0;
  core::Integer FOldSize = 0;
  core::Byte FOpenMode = BlobOpenRead;
  core::Word FUseCount = 0;
  bool FEngineAllocated = false;
  core::Integer FGeneration = 1;
};

}  // namespace vdb::cursor
