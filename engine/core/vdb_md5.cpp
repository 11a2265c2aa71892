#include "engine/core/vdb_md5.h"

#include <algorithm>
#include <cstring>

// The lane words of the side-by-side digests are wider than the registers
// the build may assume; they never cross a call of another unit, so how
// such values would be passed between units does not matter here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vdb::core {

namespace {

// The step functions work on a word, or on a set of words of independent
// messages (one a lane) alike.
template <class W>
inline W RotateLeft(W X, int N) {
  return (X << N) | (X >> (32 - N));
}

template <class W>
inline W F(W X, W Y, W Z) {
  return (X & Y) | (~X & Z);
}
template <class W>
inline W G(W X, W Y, W Z) {
  return (X & Z) | (Y & ~Z);
}
template <class W>
inline W H(W X, W Y, W Z) {
  return X ^ Y ^ Z;
}
template <class W>
inline W I(W X, W Y, W Z) {
  return Y ^ (X | ~Z);
}

// Additive constants of the 64 steps: floor(abs(sin(i + 1)) * 2^32).
// clang-format off
constexpr Cardinal Constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
// clang-format on

inline Cardinal LoadLE(const Byte* P) {
  return Cardinal(P[0]) | (Cardinal(P[1]) << 8) | (Cardinal(P[2]) << 16) | (Cardinal(P[3]) << 24);
}

inline void StoreLE(Cardinal V, Byte* P) {
  P[0] = Byte(V);
  P[1] = Byte(V >> 8);
  P[2] = Byte(V >> 16);
  P[3] = Byte(V >> 24);
}

// One step: A := B + ((A + Fn(B, C, D) + X[K] + T) <<< S).
#define MD5_STEP(Fn, A, B, C, D, K, S, T) \
  A += Fn(B, C, D) + X[K] + (T);          \
  A = RotateLeft(A, S) + B

// The 64 steps on the message words X, added into State.
template <class W>
inline void TransformWords(W State[4], const W X[16]) {
  W a = State[0], b = State[1], c = State[2], d = State[3];

  // Round 1: X[i].
  for (int i = 0; i < 16; i += 4) {
    MD5_STEP(F, a, b, c, d, i, 7, Constants[i]);
    MD5_STEP(F, d, a, b, c, i + 1, 12, Constants[i + 1]);
    MD5_STEP(F, c, d, a, b, i + 2, 17, Constants[i + 2]);
    MD5_STEP(F, b, c, d, a, i + 3, 22, Constants[i + 3]);
  }
  // Round 2: X[(5i + 1) mod 16].
  for (int i = 16; i < 32; i += 4) {
    MD5_STEP(G, a, b, c, d, (5 * i + 1) & 15, 5, Constants[i]);
    MD5_STEP(G, d, a, b, c, (5 * i + 6) & 15, 9, Constants[i + 1]);
    MD5_STEP(G, c, d, a, b, (5 * i + 11) & 15, 14, Constants[i + 2]);
    MD5_STEP(G, b, c, d, a, (5 * i + 16) & 15, 20, Constants[i + 3]);
  }
  // Round 3: X[(3i + 5) mod 16].
  for (int i = 32; i < 48; i += 4) {
    MD5_STEP(H, a, b, c, d, (3 * i + 5) & 15, 4, Constants[i]);
    MD5_STEP(H, d, a, b, c, (3 * i + 8) & 15, 11, Constants[i + 1]);
    MD5_STEP(H, c, d, a, b, (3 * i + 11) & 15, 16, Constants[i + 2]);
    MD5_STEP(H, b, c, d, a, (3 * i + 14) & 15, 23, Constants[i + 3]);
  }
  // Round 4: X[7i mod 16].
  for (int i = 48; i < 64; i += 4) {
    MD5_STEP(I, a, b, c, d, (7 * i) & 15, 6, Constants[i]);
    MD5_STEP(I, d, a, b, c, (7 * i + 7) & 15, 10, Constants[i + 1]);
    MD5_STEP(I, c, d, a, b, (7 * i + 14) & 15, 15, Constants[i + 2]);
    MD5_STEP(I, b, c, d, a, (7 * i + 21) & 15, 21, Constants[i + 3]);
  }
  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
}

#undef MD5_STEP

void Transform(Cardinal State[4], const Byte* Block) {
  Cardinal X[16];
  for (int i = 0; i < 16; ++i) X[i] = LoadLE(Block + 4 * i);
  TransformWords(State, X);
}

// Eight independent messages digested at once, one a lane: the steps of
// one message depend on each other, those of different messages do not, so
// the lanes keep the processor's units busy. Where the processor has no
// registers this wide the compiler splits each operation in two.
using TLaneWords = Cardinal __attribute__((vector_size(MD5Lanes * sizeof(Cardinal))));

// Blocks[l] the 64-byte block of lane l.
void TransformLanes(TLaneWords State[4], const Byte* const Blocks[MD5Lanes]) {
  alignas(TLaneWords) Cardinal words[16][MD5Lanes];
  for (std::size_t l = 0; l < MD5Lanes; ++l) {
    for (int i = 0; i < 16; ++i) words[i][l] = LoadLE(Blocks[l] + 4 * i);
  }
  TLaneWords X[16];
  std::memcpy(X, words, sizeof(X));
  TransformWords(State, X);
}

}  // namespace

void MD5Init(TMD5Context& Context) {
  Context = TMD5Context{};
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xEFCDAB89;
  Context.State[2] = 0x98BADCFE;
  Context.State[3] = 0x10325476;
}

void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count) {
  if (Count == 0) return;
  const Byte* input = static_cast<const Byte*>(Buffer);

  // Bytes already waiting in the buffer.
  std::size_t index = (Context.Count[0] >> 3) & 0x3F;

  // The bit count is kept modulo 2^64, as RFC 1321 specifies.
  std::uint64_t bits = (std::uint64_t(Context.Count[1]) << 32) | Context.Count[0];
  bits += std::uint64_t(Count) << 3;
  Context.Count[0] = Cardinal(bits);
  Context.Count[1] = Cardinal(bits >> 32);

  std::size_t partLen = 64 - index;
  std::size_t i = 0;
  if (Count >= partLen) {
    std::memcpy(Context.Buffer + index, input, partLen);
    Transform(Context.State, Context.Buffer);
    for (i = partLen; i + 63 < Count; i += 64) Transform(Context.State, input + i);
    index = 0;
  }
  std::memcpy(Context.Buffer + index, input + i, Count - i);
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
  Byte bits[8];
  StoreLE(Context.Count[0], bits);
  StoreLE(Context.Count[1], bits + 4);

  // Pad to 56 mod 64: a single 1 bit, then zeros, then the 64-bit length.
  static const Byte Padding[64] = {0x80};
  std::size_t index = (Context.Count[0] >> 3) & 0x3F;
  std::size_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5Update(Context, Padding, padLen);
  MD5Update(Context, bits, 8);

  Digest.A = Context.State[0];
  Digest.B = Context.State[1];
  Digest.C = Context.State[2];
  Digest.D = Context.State[3];
  Context = TMD5Context{};
}

void MD5OfBuffer(const void* Buffer, std::size_t Count, TMD5Digest& Digest) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, Buffer, Count);
  MD5Final(context, Digest);
}

void MD5OfString(const AnsiString& Text, TMD5Digest& Digest) {
  MD5OfBuffer(Text.data(), Text.size(), Digest);
}

bool MD5DigestsEqual(const TMD5Digest& D1, const TMD5Digest& D2) {
  return D1.A == D2.A && D1.B == D2.B && D1.C == D2.C && D1.D == D2.D;
}

AnsiString MD5DigestToHex(const TMD5Digest& Digest) {
  static const char HexDigits[] = "0123456789ABCDEF";
  Byte bytes[MD5DigestSize];
  MD5DigestToBytes(Digest, bytes);
  AnsiString result(2 * MD5DigestSize, '0');
  for (std::size_t i = 0; i < MD5DigestSize; ++i) {
    result[2 * i] = HexDigits[bytes[i] >> 4];
    result[2 * i + 1] = HexDigits[bytes[i] & 0x0F];
  }
  return result;
}

void MD5DigestToBytes(const TMD5Digest& Digest, Byte* Bytes) {
  StoreLE(Digest.A, Bytes);
  StoreLE(Digest.B, Bytes + 4);
  StoreLE(Digest.C, Bytes + 8);
  StoreLE(Digest.D, Bytes + 12);
}

void MD5DigestFromBytes(const Byte* Bytes, TMD5Digest& Digest) {
  Digest.A = LoadLE(Bytes);
  Digest.B = LoadLE(Bytes + 4);
  Digest.C = LoadLE(Bytes + 8);
  Digest.D = LoadLE(Bytes + 12);
}

void MD5OfEqualBuffers(const Byte* const* Buffers, std::size_t Count, std::size_t Length, TMD5Digest* Digests) {
  while (Count > 0) {
    const std::size_t lanes = std::min(Count, MD5Lanes);
    // Lanes beyond the buffers repeat the first one; their digests are not
    // kept.
    const Byte* inputs[MD5Lanes];
    for (std::size_t l = 0; l < MD5Lanes; ++l) inputs[l] = Buffers[l < lanes ? l : 0];
    const TLaneWords none{};
    TLaneWords state[4] = {none + 0x67452301u, none + 0xEFCDAB89u, none + 0x98BADCFEu, none + 0x10325476u};
    const Byte* blocks[MD5Lanes];
    std::size_t at = 0;
    for (; at + 64 <= Length; at += 64) {
      for (std::size_t l = 0; l < MD5Lanes; ++l) blocks[l] = inputs[l] + at;
      TransformLanes(state, blocks);
    }
    // The rest, the 1 bit, zeros and the 64-bit bit count: one block or
    // two, the same for every lane as the lengths are equal.
    const std::size_t rest = Length - at;
    const std::size_t tail = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(Length) << 3;
    Byte last[MD5Lanes][128];
    for (std::size_t l = 0; l < MD5Lanes; ++l) {
      std::memset(last[l], 0, tail);
      std::memcpy(last[l], inputs[l] + at, rest);
      last[l][rest] = 0x80;
      StoreLE(Cardinal(bits), last[l] + tail - 8);
      StoreLE(Cardinal(bits >> 32), last[l] + tail - 4);
    }
    for (std::size_t block = 0; block < tail; block += 64) {
      for (std::size_t l = 0; l < MD5Lanes; ++l) blocks[l] = last[l] + block;
      TransformLanes(state, blocks);
    }
    Cardinal words[4][MD5Lanes];
    std::memcpy(words, state, sizeof(words));
    for (std::size_t l = 0; l < lanes; ++l) {
      Digests[l].A = words[0][l];
      Digests[l].B = words[1][l];
      Digests[l].C = words[2][l];
      Digests[l].D = words[3][l];
    }
    Buffers += lanes;
    Digests += lanes;
    Count -= lanes;
  }
}

}  // namespace vdb::core
