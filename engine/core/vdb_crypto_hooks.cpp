#include "engine/core/vdb_crypto_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/core/vdb_blowfish.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_system.h"

namespace vdb::core {

namespace {

struct HeapDeleter {
  void operator()(void* P) const noexcept { std::free(P); }
};
using HeapBlock = std::unique_ptr<void, HeapDeleter>;

// Resizes Block to NewSize bytes (NewSize > 0); the old block stays valid and
// owned when the allocation fails.
void ResizeBlock(HeapBlock& Block, std::size_t NewSize) {
  void* p = std::realloc(Block.get(), NewSize);
  if (!p) throw std::bad_alloc();
  (void)Block.release();
  Block.reset(p);
}

[[noreturn]] void ZlibFailure(const char* Prefix, int Result) {
  throw std::runtime_error(std::string(Prefix) + zError(Result));
}

[[noreturn]] void ZlibFailure(const char* Prefix, const char* Text) {
  throw std::runtime_error(std::string(Prefix) + Text);
}

constexpr const char* CompressionError = "Compression error: ";
constexpr const char* DecompressionError = "Decompression error: ";

// Room added per step when the compression estimate was too small.
constexpr std::size_t CompressGrowth = 256;
// First size of the decompression buffer; it then doubles.
constexpr std::size_t DecompressInitial = 65536;

}  // namespace

// --- Built-in cipher ---------------------------------------------------------

void BuiltInCryptoInit(const void* Key, Integer KeyLen, void*& OutData, Integer& OutDataBytes) {
  HeapBlock block(std::malloc(sizeof(TBlowfishContext)));
  if (!block) throw std::bad_alloc();
  BlowfishInit(*static_cast<TBlowfishContext*>(block.get()), Key, KeyLen, nullptr);
  OutDataBytes = BlowfishContextSize;
  OutData = block.release();
}

void BuiltInEncryptBlock(void* Data, void* BlockBuffer) {
  BlowfishEncryptCBC(*static_cast<TBlowfishContext*>(Data), BlockBuffer);
}

void BuiltInDecryptBlock(void* Data, void* BlockBuffer) {
  BlowfishDecryptCBC(*static_cast<TBlowfishContext*>(Data), BlockBuffer);
}

void BuiltInCryptoReset(void* Data) {
  BlowfishResetIV(*static_cast<TBlowfishContext*>(Data));
}

// --- zlib wrappers -----------------------------------------------------------

void CompressBuf(const void* InBuffer, Integer InBytes, Byte Level, Integer& OutBytes, void*& OutBuffer) {
  if (InBytes < 0 || (InBytes > 0 && !InBuffer)) ZlibFailure(CompressionError, Z_STREAM_ERROR);

  // The estimate (input + 10% + 12) rounded to a multiple of 256 after adding
  // 255; computed wide so that a huge input cannot overflow it.
  const Int64 estimate = ((Int64(InBytes) + InBytes / 10 + 12) + 255) & ~Int64(255);
  if (estimate > MaxDecompressedBytes) ZlibFailure(CompressionError, Z_MEM_ERROR);
  std::size_t capacity = std::size_t(estimate);
  HeapBlock out(std::malloc(capacity));
  if (!out) throw std::bad_alloc();

  z_stream stream{};
  int rc = deflateInit(&stream, Level);
  if (rc != Z_OK) ZlibFailure(CompressionError, rc);
  struct DeflateEnd {
    z_stream& S;
    ~DeflateEnd() { deflateEnd(&S); }
  } endDeflate{stream};

  stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuffer));
  stream.avail_in = uInt(InBytes);
  stream.next_out = static_cast<Bytef*>(out.get());
  stream.avail_out = uInt(capacity);
  for (;;) {
    rc = deflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc < 0) ZlibFailure(CompressionError, rc);
    if (capacity + CompressGrowth > std::size_t(MaxDecompressedBytes))
      ZlibFailure(CompressionError, Z_MEM_ERROR);
    capacity += CompressGrowth;
    ResizeBlock(out, capacity);
    stream.next_out = static_cast<Bytef*>(out.get()) + stream.total_out;
    stream.avail_out = uInt(CompressGrowth);
  }

  const std::size_t total = stream.total_out;
  if (total < capacity) ResizeBlock(out, total);  // a zlib stream is never empty
  OutBytes = Integer(total);
  OutBuffer = out.release();
}

void DecompressBuf(const void* InBuffer, Integer InBytes, void*& OutBuffer, Integer& OutBytes,
                   Integer MaxOutBytes) {
  if (InBytes < 0 || (InBytes > 0 && !InBuffer)) ZlibFailure(DecompressionError, Z_STREAM_ERROR);
  const std::size_t limit = std::size_t(std::max<Integer>(MaxOutBytes, 0));

  z_stream stream{};
  int rc = inflateInit(&stream);
  if (rc != Z_OK) ZlibFailure(DecompressionError, rc);
  struct InflateEnd {
    z_stream& S;
    ~InflateEnd() { inflateEnd(&S); }
  } endInflate{stream};

  std::size_t capacity = std::min(DecompressInitial, limit);
  HeapBlock out;
  if (capacity > 0) {
    out.reset(std::malloc(capacity));
    if (!out) throw std::bad_alloc();
  }

  stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuffer));
  stream.avail_in = uInt(InBytes);
  stream.next_out = static_cast<Bytef*>(out.get());
  stream.avail_out = uInt(capacity);

  // Once the buffer holds the bound, one spare byte tells whether the stream
  // would produce more: then it is refused rather than grown.
  Byte spare = 0;
  bool atLimit = false;
  for (;;) {
    if (stream.avail_out == 0) {
      if (capacity < limit) {
        capacity = capacity > limit / 2 ? limit : std::max(capacity * 2, DecompressInitial);
        capacity = std::min(capacity, limit);
        ResizeBlock(out, capacity);
        stream.next_out = static_cast<Bytef*>(out.get()) + stream.total_out;
        stream.avail_out = uInt(capacity - stream.total_out);
      } else {
        atLimit = true;
        stream.next_out = &spare;
        stream.avail_out = 1;
      }
    }
    rc = inflate(&stream, Z_NO_FLUSH);
    if (atLimit && stream.avail_out == 0) ZlibFailure(DecompressionError, "output exceeds its bound");
    if (rc == Z_STREAM_END) break;
    // Anything but progress is a failure: an error, a stream that needs a
    // preset dictionary, or input that ends before the stream does.
    if (rc != Z_OK) ZlibFailure(DecompressionError, rc);
  }

  const std::size_t total = stream.total_out;
  if (total == 0) {
    out.reset();
  } else if (total < capacity) {
    ResizeBlock(out, total);
  }
  OutBytes = Integer(total);
  OutBuffer = out.release();
}

// --- The engine manager's hook routines --------------------------------------

void TVDBEngineManager::CryptoInit(const void* Key, Integer KeyLen, void*& OutData, Integer& OutDataBytes) {
  if (FOnCryptoInit)
    FOnCryptoInit(Key, KeyLen, OutData, OutDataBytes);
  else
    BuiltInCryptoInit(Key, KeyLen, OutData, OutDataBytes);
}

void TVDBEngineManager::EncryptBlock(void* Data, void* BlockBuffer) {
  if (FOnEncryptBlock)
    FOnEncryptBlock(Data, BlockBuffer);
  else
    BuiltInEncryptBlock(Data, BlockBuffer);
}

void TVDBEngineManager::DecryptBlock(void* Data, void* BlockBuffer) {
  if (FOnDecryptBlock)
    FOnDecryptBlock(Data, BlockBuffer);
  else
    BuiltInDecryptBlock(Data, BlockBuffer);
}

void TVDBEngineManager::CryptoReset(void* Data) {
  if (FOnCryptoReset)
    FOnCryptoReset(Data);
  else
    BuiltInCryptoReset(Data);
}

void TVDBEngineManager::Encrypt(void* Data, void* Buffer, Integer BufferSize) {
  // Whole blocks only; the last BufferSize mod 8 bytes stay as they are. The
  // chain goes back to the IV afterwards in every case, so that the next
  // buffer is enciphered on its own.
  try {
    Byte* block = static_cast<Byte*>(Buffer);
    for (Integer n = BufferSize / BlowfishBlockSize; n > 0; --n, block += BlowfishBlockSize)
      EncryptBlock(Data, block);
  } catch (...) {
    CryptoReset(Data);
    throw;
  }
  CryptoReset(Data);
}

void TVDBEngineManager::Decrypt(void* Data, void* Buffer, Integer BufferSize) {
  // The built-in cipher deciphers the whole run at once, several blocks side
  // by side: the same bytes as block by block.
  if (!FOnDecryptBlock && !FOnCryptoReset) {
    auto& context = *static_cast<TBlowfishContext*>(Data);
    BlowfishDecryptCBCRun(context, Buffer, static_cast<std::size_t>(std::max<Integer>(BufferSize, 0)));
    BlowfishResetIV(context);
    return;
  }
  try {
    Byte* block = static_cast<Byte*>(Buffer);
    for (Integer n = BufferSize / BlowfishBlockSize; n > 0; --n, block += BlowfishBlockSize)
      DecryptBlock(Data, block);
  } catch (...) {
    CryptoReset(Data);
    throw;
  }
  CryptoReset(Data);
}

void TVDBEngineManager::Compress(const void* InBuffer, Integer InBytes, Byte Level, void*& OutBuffer,
                                 Integer& OutBytes) {
  void* out = nullptr;
  Integer outBytes = 0;
  bool failed = false;
  try {
    if (FOnCompress)
      FOnCompress(InBuffer, InBytes, Level, out, outBytes);
    else
      CompressBuf(InBuffer, InBytes, Level, outBytes, out);
    if (outBytes < 0 || (outBytes > 0 && !out)) failed = true;
  } catch (...) {
    failed = true;
  }
  if (failed) {
    FreeBufferAndNil(out);
    RaiseError(15001);
  }
  OutBuffer = out;
  OutBytes = outBytes;
}

void TVDBEngineManager::Decompress(const void* InBuffer, Integer InBytes, void*& OutBuffer,
                                   Integer& OutBytes) {
  DecompressLimited(*this, InBuffer, InBytes, OutBuffer, OutBytes, MaxDecompressedBytes);
}

void DecompressLimited(TVDBEngineManager& EngineManager, const void* InBuffer, Integer InBytes,
                       void*& OutBuffer, Integer& OutBytes, Integer MaxOutBytes) {
  void* out = nullptr;
  Integer outBytes = 0;
  bool failed = false;
  try {
    if (EngineManager.FOnDecompress) {
      EngineManager.FOnDecompress(InBuffer, InBytes, out, outBytes);
      // An application's decompressor is held to the same bound.
      if (outBytes < 0 || outBytes > MaxOutBytes || (outBytes > 0 && !out)) failed = true;
    } else {
      DecompressBuf(InBuffer, InBytes, out, outBytes, MaxOutBytes);
    }
  } catch (...) {
    failed = true;
  }
  if (failed) {
    FreeBufferAndNil(out);
    EngineManager.RaiseError(15002);
  }
  OutBuffer = out;
  OutBytes = outBytes;
}

}  // namespace vdb::core
