// MD5 message digest (RFC 1321) and the digest record the engine stores in
// file headers, backups, streams and record hashes.
#pragma once

#include <cstddef>

#include "engine/core/vdb_types.h"

namespace vdb::core {

// The four state words after finalisation, in RFC 1321 order. On disk the
// digest is these 16 bytes as little-endian words, which is the standard
// digest byte order.
struct TMD5Digest {
  Cardinal A = 0;
  Cardinal B = 0;
  Cardinal C = 0;
  Cardinal D = 0;
};
static_assert(sizeof(TMD5Digest) == 16);

inline constexpr std::size_t MD5DigestSize = 16;

// Streaming state: the four state words, the 64-bit bit count (low word
// first) and the 64-byte input buffer (88 bytes).
struct TMD5Context {
  Cardinal State[4] = {};
  Cardinal Count[2] = {};
  Byte Buffer[64] = {};
};
static_assert(sizeof(TMD5Context) == 88);

// Zero-fills the context and loads the initial state.
void MD5Init(TMD5Context& Context);
// Adds Count bytes of Buffer to the message.
void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count);
// Pads, writes the digest and zero-fills the context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);

// Init, update and final in one call.
void MD5OfBuffer(const void* Buffer, std::size_t Count, TMD5Digest& Digest);
// Messages a call of MD5OfEqualBuffers digests side by side.
inline constexpr std::size_t MD5Lanes = 8;
// The digests of Count messages of Length bytes each, Buffers[i] the bytes
// of message i: the same digests as MD5OfBuffer gives one by one, computed
// up to MD5Lanes at a time.
void MD5OfEqualBuffers(const Byte* const* Buffers, std::size_t Count, std::size_t Length, TMD5Digest* Digests);
// The digest of the text's bytes (its length, no terminator).
void MD5OfString(const AnsiString& Text, TMD5Digest& Digest);

// True when all four words are equal.
bool MD5DigestsEqual(const TMD5Digest& D1, const TMD5Digest& D2);
// 32 upper-case hexadecimal characters, two per byte in byte order.
AnsiString MD5DigestToHex(const TMD5Digest& Digest);

// The 16 bytes of a digest as stored on disk, and back.
void MD5DigestToBytes(const TMD5Digest& Digest, Byte* Bytes);
void MD5DigestFromBytes(const Byte* Bytes, TMD5Digest& Digest);

}  // namespace vdb::core
