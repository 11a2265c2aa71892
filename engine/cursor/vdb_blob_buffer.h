// The in-memory value of one open BLOB field of a cursor.
//
// A cursor opens a BLOB value into a TVDBBlobBuffer registered in its BLOB
// handle table; the record buffer's field then holds the negated handle
// until the last open is freed. The buffer holds the value as the caller
// sees it, except right after it was written to its block chain, when it
// holds the stored (compressed) bytes. It belongs to one cursor and is used
// by that cursor's thread only.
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
  // With a compression level on the field and a value, the buffer is
  // replaced by the engine's compressed (decompressed) form of it.
  void CompressBuffer();
  void DecompressBuffer();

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

 private:
  // Replaces the value by Bytes bytes of the engine's heap block Data and
  // frees the block.
  void TakeHeapBlock(void*& Data, core::Integer Bytes);
};

}  // namespace vdb::cursor
