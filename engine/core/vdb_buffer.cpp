#include "engine/core/vdb_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_key_encodings.h"

namespace vdb::core {

namespace {
// Longest content that IsEqualTo compares.
constexpr Integer MaxCompareBytes = 65535;

// Copying and zero-filling a block: small blocks (records of a few dozen
// bytes, read and recycled by the hundred in a scan) with a few wide moves of
// fixed size instead of a library call each, larger ones with the library.
// The fixed-size moves of the two halves may overlap in the middle.
void CopyBlock(void* To, const void* From, std::size_t Count) {
  auto* to = static_cast<Byte*>(To);
  const auto* from = static_cast<const Byte*>(From);
  if (Count > 64) {
    std::memcpy(to, from, Count);
  } else if (Count >= 32) {
    std::memcpy(to, from, 32);
    std::memcpy(to + Count - 32, from + Count - 32, 32);
  } else if (Count >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + Count - 16, from + Count - 16, 16);
  } else if (Count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + Count - 8, from + Count - 8, 8);
  } else {
    for (std::size_t i = 0; i < Count; ++i) to[i] = from[i];
  }
}

void ZeroBlock(void* To, std::size_t Count) {
  static constexpr Byte Zeros[32] = {};
  auto* to = static_cast<Byte*>(To);
  if (Count > 64) {
    std::memset(to, 0, Count);
  } else if (Count >= 32) {
    std::memcpy(to, Zeros, 32);
    std::memcpy(to + Count - 32, Zeros, 32);
  } else {
    for (std::size_t i = 0; i < Count; ++i) to[i] = 0;
  }
}

}  // namespace

TVDBBuffer::TVDBBuffer(TVDBBufferedFile* Owner) : FBufferedFile(Owner) {
  if (FBufferedFile != nullptr) SetSize(FBufferedFile->BufferSize());
}

TVDBBuffer::~TVDBBuffer() {
  FreeBufferMemory(FBuffer, static_cast<std::size_t>(FBufferSize));
}

TVDBBuffer* TVDBBuffer::PrevBuffer() const {
  return FBufferedFile == nullptr ? nullptr : FBufferedFile->PrevBuffer(this);
}

TVDBBuffer* TVDBBuffer::NextBuffer() const {
  return FBufferedFile == nullptr ? nullptr : FBufferedFile->NextBuffer(this);
}

void TVDBBuffer::SetBufferSize(Integer NewSize) {
  if (NewSize <= 0) {
    FreeBufferMemory(FBuffer, static_cast<std::size_t>(FBufferSize));
    FBuffer = nullptr;
    FBufferSize = 0;
    FSize = 0;
    return;
  }
  if (NewSize <= FBufferSize) return;
  // The bytes kept, the new ones zero.
  auto* grown = static_cast<Byte*>(AllocateBufferMemory(static_cast<std::size_t>(NewSize)));
  if (FBufferSize > 0) std::memcpy(grown, FBuffer, static_cast<std::size_t>(FBufferSize));
  FreeBufferMemory(FBuffer, static_cast<std::size_t>(FBufferSize));
  FBuffer = grown;
  FBufferSize = NewSize;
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
  if (FBufferSize > 0) ZeroBlock(FBuffer, static_cast<std::size_t>(FBufferSize));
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
  if (n > 0) CopyBlock(FBuffer, ReadBuffer, static_cast<std::size_t>(n));
  FIsDirty = false;
}

void TVDBBuffer::Write(Byte* WriteBuffer) {
  const Integer n = TransferSize();
  if (n > 0) CopyBlock(WriteBuffer, FBuffer, static_cast<std::size_t>(n));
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
