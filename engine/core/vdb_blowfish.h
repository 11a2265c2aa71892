// Blowfish block cipher (64-bit blocks, 16 rounds) with the engine's CBC
// chaining, whose chain the callers reset to the IV after every buffer.
#pragma once

#include <cstddef>

#include "engine/core/vdb_types.h"

namespace vdb::core {

// The cipher context (4184 bytes). Blocks are read and written as two
// big-endian 32-bit halves.
//   offset    0: initial chaining value (IV), 8 bytes
//   offset    8: current chaining value, 8 bytes
//   offset   16: the four S-boxes, 256 words each
//   offset 4112: the P-array, 18 words
struct TBlowfishContext {
  Byte IV[8];
  Byte Chain[8];
  Cardinal S[4][256];
  Cardinal P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

inline constexpr Integer BlowfishContextSize = sizeof(TBlowfishContext);
inline constexpr Integer BlowfishBlockSize = 8;

// Loads the standard initial S-boxes and P-array, sets both chaining values
// to IV (8 bytes; zeros when IV is null) and runs the standard key schedule
// over Key (used cyclically; bytes beyond 72 are ignored). A key of length 0
// leaves the P-array unmixed before the schedule's encryptions.
void BlowfishInit(TBlowfishContext& Context, const void* Key, Integer KeyLength, const void* IV);

// One 8-byte block; In and Out may be the same buffer.
void BlowfishEncryptBlock(const TBlowfishContext& Context, const void* In, void* Out);
void BlowfishDecryptBlock(const TBlowfishContext& Context, const void* In, void* Out);

// One 8-byte block in place in CBC mode:
//   encrypt: Block := Encrypt(Block xor chain); chain := Block
//   decrypt: Block := Decrypt(Block) xor chain; chain := the ciphertext
void BlowfishEncryptCBC(TBlowfishContext& Context, void* Block);
void BlowfishDecryptCBC(TBlowfishContext& Context, void* Block);

// The whole 8-byte blocks of Count bytes in place in CBC mode, as that many
// calls of BlowfishDecryptCBC (the tail stays as it is); several blocks are
// deciphered at once.
void BlowfishDecryptCBCRun(TBlowfishContext& Context, void* Buffer, std::size_t Count);

// chain := IV.
void BlowfishResetIV(TBlowfishContext& Context);

// Out[i] := A[i] xor B[i] for Count bytes (Out may be A or B).
void XorBuffers(const void* A, const void* B, void* Out, std::size_t Count);

}  // namespace vdb::core
