// The in-memory BLOB value: its size, use count, old copy and compression.
//
// The buffer assumes that its field definition outlives it (the cursor frees
// its BLOB buffers before its definitions) and that compression levels come
// from the field definition it was opened through.
#include "engine/cursor/vdb_blob_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_system.h"

namespace vdb::cursor {

using namespace vdb::core;

TVDBBlobBuffer::TVDBBlobBuffer(TVDBCursor* Owner) : FCursor(Owner) {}

void TVDBBlobBuffer::SetSize(Integer Value) {
  Value = std::max<Integer>(Value, 0);
  if (Value == FSize) return;
  FIsDirty = true;
  FBuffer.resize(static_cast<std::size_t>(Value), 0);
  if (Value == 0) FBuffer.shrink_to_fit();
  FSize = Value;
}

void TVDBBlobBuffer::IncUseCount() {
  if (FUseCount < 0xFFFF) ++FUseCount;
}

void TVDBBlobBuffer::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TVDBBlobBuffer::SaveBuffer() {
  FOldBuffer.assign(FBuffer.begin(), FBuffer.begin() + FSize);
  FOldSize = FSize;
}

namespace {

// Moves Bytes bytes of the engine's heap block Data into Into and frees the
// block, also when the copy fails.
void TakeHeapBlock(void*& Data, Integer Bytes, std::vector<Byte>& Into) {
  try {
    const Byte* bytes = static_cast<const Byte*>(Data);
    Into.assign(bytes, bytes + std::max<Integer>(Bytes, 0));
  } catch (...) {
    FreeBufferAndNil(Data);
    throw;
  }
  FreeBufferAndNil(Data);
}

}  // namespace

bool TVDBBlobBuffer::CompressBuffer(std::vector<Byte>& Stored) const {
  if (FFieldDefinition == nullptr || FFieldDefinition->Compression == 0 || FSize <= 0) return false;
  void* out = nullptr;
  Integer outBytes = 0;
  GetEngineManager().Compress(FBuffer.data(), FSize, FFieldDefinition->Compression, out, outBytes);
  TakeHeapBlock(out, outBytes, Stored);
  return true;
}

void TVDBBlobBuffer::DecompressBuffer() {
  if (FFieldDefinition == nullptr || FFieldDefinition->Compression == 0 || FSize <= 0) return;
  void* out = nullptr;
  Integer outBytes = 0;
  GetEngineManager().Decompress(FBuffer.data(), FSize, out, outBytes);
  std::vector<Byte> value;
  TakeHeapBlock(out, outBytes, value);
  FBuffer.swap(value);
  FSize = static_cast<Integer>(FBuffer.size());
}

}  // namespace vdb::cursor
