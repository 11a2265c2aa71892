#include "engine/core/vdb_byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vdb::core {

namespace {

// Width bytes at Offset as an unsigned little-endian number.
std::uint64_t ReadLittleEndian(TVDBConstByteSpan Buffer, std::size_t Offset, std::size_t Width) {
  // The range is tested here, the error raised out of line.
  if (!FitsInBuffer(Buffer.size(), Offset, Width)) [[unlikely]]
    CheckByteRange(Buffer.size(), Offset, Width);
  std::uint64_t value = 0;
  for (std::size_t i = Width; i > 0; --i) value = (value << 8) | Buffer[Offset + i - 1];
  return value;
}

void WriteLittleEndian(TVDBByteSpan Buffer, std::size_t Offset, std::size_t Width,
                       std::uint64_t Value) {
  CheckByteRange(Buffer.size(), Offset, Width);
  for (std::size_t i = 0; i < Width; ++i) {
    Buffer[Offset + i] = static_cast<Byte>(Value & 0xFFu);
    Value >>= 8;
  }
}

}  // namespace

void CheckByteRange(std::size_t BufferSize, std::size_t Offset, std::size_t Width) {
  if (!FitsInBuffer(BufferSize, Offset, Width))
    throw std::out_of_range("byte range " + std::to_string(Offset) + "+" + std::to_string(Width) +
                            " outside a buffer of " + std::to_string(BufferSize) + " bytes");
}

// --- Reading ------------------------------------------------------------------

Byte GetByte(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Byte>(ReadLittleEndian(Buffer, Offset, 1));
}

bool GetBoolean(TVDBConstByteSpan Buffer, std::size_t Offset) { return GetByte(Buffer, Offset) != 0; }

Word GetWord(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Word>(ReadLittleEndian(Buffer, Offset, 2));
}

SmallInt GetSmallInt(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<SmallInt>(GetWord(Buffer, Offset));
}

Cardinal GetCardinal(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Cardinal>(ReadLittleEndian(Buffer, Offset, 4));
}

Integer GetInteger(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Integer>(GetCardinal(Buffer, Offset));
}

Int64 GetInt64(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Int64>(ReadLittleEndian(Buffer, Offset, 8));
}

double GetDouble(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return std::bit_cast<double>(ReadLittleEndian(Buffer, Offset, 8));
}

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

void PutByte(TVDBByteSpan Buffer, std::size_t Offset, Byte Value) {
  WriteLittleEndian(Buffer, Offset, 1, Value);
}

void PutBoolean(TVDBByteSpan Buffer, std::size_t Offset, bool Value) {
  PutByte(Buffer, Offset, Value ? 1 : 0);
}

void PutWord(TVDBByteSpan Buffer, std::size_t Offset, Word Value) {
  WriteLittleEndian(Buffer, Offset, 2, Value);
}

void PutSmallInt(TVDBByteSpan Buffer, std::size_t Offset, SmallInt Value) {
  PutWord(Buffer, Offset, static_cast<Word>(Value));
}

void PutCardinal(TVDBByteSpan Buffer, std::size_t Offset, Cardinal Value) {
  WriteLittleEndian(Buffer, Offset, 4, Value);
}

void PutInteger(TVDBByteSpan Buffer, std::size_t Offset, Integer Value) {
  PutCardinal(Buffer, Offset, static_cast<Cardinal>(Value));
}

void PutInt64(TVDBByteSpan Buffer, std::size_t Offset, Int64 Value) {
  WriteLittleEndian(Buffer, Offset, 8, static_cast<std::uint64_t>(Value));
}

void PutDouble(TVDBByteSpan Buffer, std::size_t Offset, double Value) {
  WriteLittleEndian(Buffer, Offset, 8, std::bit_cast<std::uint64_t>(Value));
}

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
