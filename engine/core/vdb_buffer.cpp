#include "engine/core/vdb_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_system.h"

namespace vdb::core {

namespace {
// Longest content that IsEqualTo compares.
constexpr Integer MaxCompareBytes = 65535;
}  // namespace

TVDBBuffer::TVDBBuffer(TVDBBufferedFile* Owner) : FBufferedFile(Owner) {
  if (FBufferedFile != nullptr) SetSize(FBufferedFile->BufferSize());
}

TVDBBuffer::~TVDBBuffer() {
  FreeBufferAndNil(FBuffer);
}

void TVDBBuffer::SetBufferSize(Integer NewSize) {
  if (NewSize <= 0) {
    FreeBufferAndNil(FBuffer);
    FBufferSize = 0;
    FSize = 0;
    return;
  }
  if (NewSize > FBufferSize) GrowZeroedBuffer(NewSize, FBuffer, FBufferSize, false);
}

void TVDBBuffer::SetSize(Integer Value) {
  if (Value == FSize) return;
  if (Value < 0) Value = 0;
  if (Value > FBufferSize) SetBufferSize(Value);
  FSize = Value;
}

Integer TVDBBuffer::TransferSize() const {
  if (FBufferedFile == nullptr) return FBufferSize;
  return std::min(FBufferSize, FBufferedFile->TransferSize());
}

void TVDBBuffer::Copy(const TVDBBuffer& ToCopy) {
  FIsDirty = ToCopy.FIsDirty;
  FNumber = ToCopy.FNumber;
  const Integer n = std::min(FSize, ToCopy.FSize);
  if (n > 0) std::memcpy(FBuffer, ToCopy.FBuffer, static_cast<std::size_t>(n));
}

void TVDBBuffer::CopyBuffer(const void* BufferToCopy) {
  if (FSize > 0) std::memcpy(FBuffer, BufferToCopy, static_cast<std::size_t>(FSize));
  FIsDirty = true;
}

void TVDBBuffer::CopyToBuffer(void* BufferToCopyTo) const {
  if (FSize > 0) std::memcpy(BufferToCopyTo, FBuffer, static_cast<std::size_t>(FSize));
}

void TVDBBuffer::Initialize(Byte /*DefinitionPos*/) {
  if (FBufferSize > 0) std::memset(FBuffer, 0, static_cast<std::size_t>(FBufferSize));
  FWriteFlag = false;
  FReadFlag = false;
  FIsDirty = false;
}

void TVDBBuffer::Read(Byte* ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  const Integer n = TransferSize();
  if (n > 0) std::memcpy(FBuffer, ReadBuffer, static_cast<std::size_t>(n));
  FIsDirty = false;
}

void TVDBBuffer::Write(Byte* WriteBuffer) {
  const Integer n = TransferSize();
  if (n > 0) std::memcpy(WriteBuffer, FBuffer, static_cast<std::size_t>(n));
  FWriteFlag = false;
  FIsDirty = false;
}

bool TVDBBuffer::IsEqualTo(const TVDBBuffer& ToCompare) const {
  const Integer n = std::min(FSize, MaxCompareBytes);
  if (n <= 0) return true;
  // The other buffer must hold those bytes at all.
  if (ToCompare.FBufferSize < n) return false;
  return CompareByteBuffers(FBuffer, ToCompare.FBuffer, static_cast<Word>(n), false) == 0;
}

bool TVDBBuffer::IsEqualToBuffer(const void* BufferToCompare) const {
  const Integer n = std::min(FSize, MaxCompareBytes);
  if (n <= 0) return true;
  return CompareByteBuffers(FBuffer, BufferToCompare, static_cast<Word>(n), false) == 0;
}


}  // namespace vdb::core
