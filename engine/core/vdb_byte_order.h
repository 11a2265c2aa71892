// Little-endian fields of the on-disk structures (file headers, field and
// index definitions, records, pages, blocks), read from and written to a
// byte buffer one field at a time.
//
// Every structure on disk is serialised field by field through these
// routines, never by casting a packed struct onto a buffer. Each access is
// checked against the buffer it names: a field that does not lie wholly
// inside the buffer raises std::out_of_range and touches nothing. Callers that
// take an offset or a length from disk test it with FitsInBuffer first and
// raise the engine error of the corruption they found; the checks here are
// the last line against an overrun, not the report of one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

using TVDBByteSpan = std::span<Byte>;
using TVDBConstByteSpan = std::span<const Byte>;

// Whether Width bytes at Offset lie inside a buffer of BufferSize bytes
// (no overflow for any argument values).
constexpr bool FitsInBuffer(std::size_t BufferSize, std::size_t Offset, std::size_t Width) {
  return Offset <= BufferSize && Width <= BufferSize - Offset;
}

// Raises std::out_of_range unless FitsInBuffer(BufferSize, Offset, Width).
void CheckByteRange(std::size_t BufferSize, std::size_t Offset, std::size_t Width);
// The error of CheckByteRange.
[[noreturn]] void RaiseByteRange(std::size_t BufferSize, std::size_t Offset, std::size_t Width);

// The fixed-width fields are read and written inline: records and pages
// take several per block, in every scan.
namespace byte_order_detail {

template <class T>
inline T ReadLittle(TVDBConstByteSpan Buffer, std::size_t Offset) {
  if (!FitsInBuffer(Buffer.size(), Offset, sizeof(T))) [[unlikely]]
    RaiseByteRange(Buffer.size(), Offset, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) {
    T value;
    std::memcpy(&value, Buffer.data() + Offset, sizeof(T));
    return value;
  } else {
    std::uint64_t value = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) value = (value << 8) | Buffer[Offset + i - 1];
    return static_cast<T>(value);
  }
}

template <class T>
inline void WriteLittle(TVDBByteSpan Buffer, std::size_t Offset, T Value) {
  if (!FitsInBuffer(Buffer.size(), Offset, sizeof(T))) [[unlikely]]
    RaiseByteRange(Buffer.size(), Offset, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Buffer.data() + Offset, &Value, sizeof(T));
  } else {
    auto value = static_cast<std::uint64_t>(Value);
    for (std::size_t i = 0; i < sizeof(T); ++i, value >>= 8) Buffer[Offset + i] = static_cast<Byte>(value & 0xFFu);
  }
}

}  // namespace byte_order_detail

// --- Reading ------------------------------------------------------------------

inline Byte GetByte(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return byte_order_detail::ReadLittle<Byte>(Buffer, Offset);
}
// Any nonzero byte is true.
inline bool GetBoolean(TVDBConstByteSpan Buffer, std::size_t Offset) { return GetByte(Buffer, Offset) != 0; }
inline Word GetWord(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return byte_order_detail::ReadLittle<Word>(Buffer, Offset);
}
inline SmallInt GetSmallInt(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<SmallInt>(GetWord(Buffer, Offset));
}
inline Cardinal GetCardinal(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return byte_order_detail::ReadLittle<Cardinal>(Buffer, Offset);
}
inline Integer GetInteger(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Integer>(GetCardinal(Buffer, Offset));
}
inline Int64 GetInt64(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return static_cast<Int64>(byte_order_detail::ReadLittle<std::uint64_t>(Buffer, Offset));
}
// An 8-byte IEEE double, its bits little-endian.
inline double GetDouble(TVDBConstByteSpan Buffer, std::size_t Offset) {
  return std::bit_cast<double>(byte_order_detail::ReadLittle<std::uint64_t>(Buffer, Offset));
}
// Count bytes at Offset into Dest.
void GetBytes(TVDBConstByteSpan Buffer, std::size_t Offset, void* Dest, std::size_t Count);
// 16 bytes in the digest's stored order.
void GetDigest(TVDBConstByteSpan Buffer, std::size_t Offset, TMD5Digest& Digest);
// A short string of capacity Capacity: a length byte followed by Capacity
// bytes of characters (Capacity + 1 bytes in all). The text is the first
// length-byte characters, cut to Capacity when the length byte says more.
AnsiString GetShortString(TVDBConstByteSpan Buffer, std::size_t Offset, std::size_t Capacity);

// --- Writing ------------------------------------------------------------------

inline void PutByte(TVDBByteSpan Buffer, std::size_t Offset, Byte Value) {
  byte_order_detail::WriteLittle<Byte>(Buffer, Offset, Value);
}
// 1 for true, 0 for false.
inline void PutBoolean(TVDBByteSpan Buffer, std::size_t Offset, bool Value) { PutByte(Buffer, Offset, Value ? 1 : 0); }
inline void PutWord(TVDBByteSpan Buffer, std::size_t Offset, Word Value) {
  byte_order_detail::WriteLittle<Word>(Buffer, Offset, Value);
}
inline void PutSmallInt(TVDBByteSpan Buffer, std::size_t Offset, SmallInt Value) {
  PutWord(Buffer, Offset, static_cast<Word>(Value));
}
inline void PutCardinal(TVDBByteSpan Buffer, std::size_t Offset, Cardinal Value) {
  byte_order_detail::WriteLittle<Cardinal>(Buffer, Offset, Value);
}
inline void PutInteger(TVDBByteSpan Buffer, std::size_t Offset, Integer Value) {
  PutCardinal(Buffer, Offset, static_cast<Cardinal>(Value));
}
inline void PutInt64(TVDBByteSpan Buffer, std::size_t Offset, Int64 Value) {
  byte_order_detail::WriteLittle<std::uint64_t>(Buffer, Offset, static_cast<std::uint64_t>(Value));
}
inline void PutDouble(TVDBByteSpan Buffer, std::size_t Offset, double Value) {
  byte_order_detail::WriteLittle<std::uint64_t>(Buffer, Offset, std::bit_cast<std::uint64_t>(Value));
}
void PutBytes(TVDBByteSpan Buffer, std::size_t Offset, const void* Source, std::size_t Count);
void PutDigest(TVDBByteSpan Buffer, std::size_t Offset, const TMD5Digest& Digest);
// Count zero bytes at Offset.
void PutZeros(TVDBByteSpan Buffer, std::size_t Offset, std::size_t Count);
// Writes Value as a short string of capacity Capacity (see GetShortString):
// the text cut to Capacity characters, its length byte, and zeros after the
// characters up to the end of the capacity. Capacity is at most 255.
void PutShortString(TVDBByteSpan Buffer, std::size_t Offset, std::size_t Capacity,
                    const AnsiString& Value);

}  // namespace vdb::core
