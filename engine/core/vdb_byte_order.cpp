#include "engine/core/vdb_byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vdb::core {

void RaiseByteRange(std::size_t BufferSize, std::size_t Offset, std::size_t Width) {
  throw std::out_of_range("byte range " + std::to_string(Offset) + "+" + std::to_string(Width) +
                          " outside a buffer of " + std::to_string(BufferSize) + " bytes");
}

void CheckByteRange(std::size_t BufferSize, std::size_t Offset, std::size_t Width) {
  if (!FitsInBuffer(BufferSize, Offset, Width)) RaiseByteRange(BufferSize, Offset, Width);
}

// --- Reading ------------------------------------------------------------------

void GetBytes(TVDBConstByteSpan Buffer, std::size_t Offset, void* Dest, std::size_t Count) {
  CheckByteRange(Buffer.size(), Offset, Count);
  if (Count > 0) std::memcpy(Dest, Buffer.data() + Offset, Count);
}

void GetDigest(TVDBConstByteSpan Buffer, std::size_t Offset, TMD5Digest& Digest) {
  CheckByteRange(Buffer.size(), Offset, MD5DigestSize);
  MD5DigestFromBytes(Buffer.data() + Offset, Digest);
}

AnsiString GetShortString(TVDBConstByteSpan Buffer, std::size_t Offset, std::size_t Capacity) {
  CheckByteRange(Buffer.size(), Offset, Capacity + 1);
  const std::size_t length = std::min<std::size_t>(Buffer[Offset], Capacity);
  return AnsiString(reinterpret_cast<const char*>(Buffer.data() + Offset + 1), length);
}

// --- Writing ------------------------------------------------------------------

void PutBytes(TVDBByteSpan Buffer, std::size_t Offset, const void* Source, std::size_t Count) {
  CheckByteRange(Buffer.size(), Offset, Count);
  if (Count > 0) std::memmove(Buffer.data() + Offset, Source, Count);
}

void PutDigest(TVDBByteSpan Buffer, std::size_t Offset, const TMD5Digest& Digest) {
  CheckByteRange(Buffer.size(), Offset, MD5DigestSize);
  MD5DigestToBytes(Digest, Buffer.data() + Offset);
}

void PutZeros(TVDBByteSpan Buffer, std::size_t Offset, std::size_t Count) {
  CheckByteRange(Buffer.size(), Offset, Count);
  if (Count > 0) std::memset(Buffer.data() + Offset, 0, Count);
}

void PutShortString(TVDBByteSpan Buffer, std::size_t Offset, std::size_t Capacity,
                    const AnsiString& Value) {
  if (Capacity > 255) throw std::invalid_argument("short string capacity above 255");
  CheckByteRange(Buffer.size(), Offset, Capacity + 1);
  const std::size_t length = std::min(Value.size(), Capacity);
  Buffer[Offset] = static_cast<Byte>(length);
  if (length > 0) std::memcpy(Buffer.data() + Offset + 1, Value.data(), length);
  if (Capacity > length) std::memset(Buffer.data() + Offset + 1 + length, 0, Capacity - length);
}

}  // namespace vdb::core
