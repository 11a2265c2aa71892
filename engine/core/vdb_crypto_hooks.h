// Built-in cipher and compressor behind the engine manager's crypto and
// compression hooks.
//
// The engine manager's hook routines (TVDBEngineManager::CryptoInit,
// EncryptBlock, DecryptBlock, CryptoReset, Encrypt, Decrypt, Compress and
// Decompress, declared with the manager) call the application's event when
// one is assigned and the routines below otherwise; they are defined in
// vdb_crypto_hooks.cpp.
//
// Every buffer handed out here (cipher contexts, compressed and decompressed
// output) is a block of the engine's heap (std::malloc), which its holder
// releases with FreeBufferAndNil.
#pragma once

#include <cstddef>

#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBEngineManager;

// The largest output a decompression may produce when the caller names no
// smaller bound: the largest byte count an Integer holds.
inline constexpr Integer MaxDecompressedBytes = 2147483647;

// Built-in cipher: the Blowfish context keyed with Key and a null IV.
// OutDataBytes := 4184, OutData := a new block of that size.
void BuiltInCryptoInit(const void* Key, Integer KeyLen, void*& OutData, Integer& OutDataBytes);
// One 8-byte block in place, CBC chained through the context.
void BuiltInEncryptBlock(void* Data, void* BlockBuffer);
void BuiltInDecryptBlock(void* Data, void* BlockBuffer);
// Chain := IV.
void BuiltInCryptoReset(void* Data);

// zlib stream (RFC 1950) of the whole input at Level (0 to 9). OutBuffer is
// a new block of exactly OutBytes bytes that the caller frees. Failures raise
// a plain std::runtime_error "Compression error: <zlib message>".
void CompressBuf(const void* InBuffer, Integer InBytes, Byte Level, Integer& OutBytes, void*& OutBuffer);

// Inflates a zlib stream. The output grows geometrically from 65536 bytes
// and may not exceed MaxOutBytes: a stream that would inflate beyond it is
// refused. OutBuffer is a new block of exactly OutBytes bytes that the caller
// frees (null when OutBytes is 0). Failures raise a plain std::runtime_error
// "Decompression error: <zlib message>" and leave no output allocated.
void DecompressBuf(const void* InBuffer, Integer InBytes, void*& OutBuffer, Integer& OutBytes,
                   Integer MaxOutBytes = MaxDecompressedBytes);

// The engine manager's Decompress hook with a bound on the output: the
// event when assigned (its output is held to the same bound), else
// DecompressBuf. Any failure, a refused bound included, is engine error 15002
// with no output left allocated. TVDBEngineManager::Decompress is this with
// MaxDecompressedBytes; a caller that knows a smaller bound (a file-copy
// chunk inflates to at most 65536 bytes) passes it here.
void DecompressLimited(TVDBEngineManager& EngineManager, const void* InBuffer, Integer InBytes,
                       void*& OutBuffer, Integer& OutBytes, Integer MaxOutBytes);

}  // namespace vdb::core
