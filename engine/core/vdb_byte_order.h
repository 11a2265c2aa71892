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

#include <cstddef>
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

// --- Reading ------------------------------------------------------------------

Byte GetByte(TVDBConstByteSpan Buffer, std::size_t Offset);
// Any nonzero byte is true.
bool GetBoolean(TVDBConstByteSpan Buffer, std::size_t Offset);
Word GetWord(TVDBConstByteSpan Buffer, std::size_t Offset);
SmallInt GetSmallInt(TVDBConstByteSpan Buffer, std::size_t Offset);
Integer GetInteger(TVDBConstByteSpan Buffer, std::size_t Offset);
Cardinal GetCardinal(TVDBConstByteSpan Buffer, std::size_t Offset);
Int64 GetInt64(TVDBConstByteSpan Buffer, std::size_t Offset);
// An 8-byte IEEE double, its bits little-endian.
double GetDouble(TVDBConstByteSpan Buffer, std::size_t Offset);
// Count bytes at Offset into Dest.
void GetBytes(TVDBConstByteSpan Buffer, std::size_t Offset, void* Dest, std::size_t Count);
// 16 bytes in the digest's stored order.
void GetDigest(TVDBConstByteSpan Buffer, std::size_t Offset, TMD5Digest& Digest);
// A short string of capacity Capacity: a length byte followed by Capacity
// bytes of characters (Capacity + 1 bytes in all). The text is the first
// length-byte characters, cut to Capacity when the length byte says more.
AnsiString GetShortString(TVDBConstByteSpan Buffer, std::size_t Offset, std::size_t Capacity);

// --- Writing ------------------------------------------------------------------

void PutByte(TVDBByteSpan Buffer, std::size_t Offset, Byte Value);
// 1 for true, 0 for false.
void PutBoolean(TVDBByteSpan Buffer, std::size_t Offset, bool Value);
void PutWord(TVDBByteSpan Buffer, std::size_t Offset, Word Value);
void PutSmallInt(TVDBByteSpan Buffer, std::size_t Offset, SmallInt Value);
void PutInteger(TVDBByteSpan Buffer, std::size_t Offset, Integer Value);
void PutCardinal(TVDBByteSpan Buffer, std::size_t Offset, Cardinal Value);
void PutInt64(TVDBByteSpan Buffer, std::size_t Offset, Int64 Value);
void PutDouble(TVDBByteSpan Buffer, std::size_t Offset, double Value);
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
