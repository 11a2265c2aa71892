// The engine manager's compression hooks and the zlib wrappers behind them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_crypto_hooks.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_system.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/engine_error_code.h"
#include "support/random_bytes.h"

using namespace vdb::core;
using vdbtest::ErrorCodeOf;
using vdbtest::RandomBytes;

namespace {

// A heap block handed out by the hooks, freed as the engine frees it.
struct Block {
  void* Data = nullptr;
  Integer Bytes = 0;
  ~Block() { FreeBufferAndNil(Data); }
  const Byte* begin() const { return static_cast<const Byte*>(Data); }
};

// Text-like data that deflate shrinks well.
std::vector<Byte> Compressible(std::size_t N) {
  static const char Words[] = "the quick brown fox jumps over the lazy dog 0123456789 ";
  std::vector<Byte> v(N);
  for (std::size_t i = 0; i < N; ++i) v[i] = Byte(Words[(i * 7 / 5) % (sizeof(Words) - 1)]);
  return v;
}

std::vector<Byte> ZlibCompress(const std::vector<Byte>& In, int Level = 9) {
  uLongf n = compressBound(uLong(In.size()));
  std::vector<Byte> out(n);
  EXPECT_EQ(compress2(out.data(), &n, In.data(), uLong(In.size()), Level), Z_OK);
  out.resize(n);
  return out;
}

std::string PlainErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::runtime_error& E) {
    return E.what();
  }
  return "";
}

class Compression : public ::testing::Test {
 protected:
  void TearDown() override {
    GetEngineManager().FOnCompress = nullptr;
    GetEngineManager().FOnDecompress = nullptr;
  }
  TVDBEngineManager& EM() { return GetEngineManager(); }
};

}  // namespace

TEST_F(Compression, RoundTripsFromEmptyToOneMebibyte) {
  const std::size_t sizes[] = {0, 1, 8, 255, 256, 1000, 65535, 65536, 65537, 200000, 1 << 20};
  unsigned seed = 1;
  for (std::size_t size : sizes) {
    for (bool random : {true, false}) {
      const std::vector<Byte> in = random ? RandomBytes(size, seed++) : Compressible(size);
      for (Byte level : {Byte(0), Byte(1), Byte(6), Byte(9)}) {
        if (size == (1u << 20) && level != 6) continue;  // keep the sanitised run short
        SCOPED_TRACE(testing::Message() << size << (random ? " random" : " text") << " level " << int(level));
        Block packed;
        EM().Compress(in.data(), Integer(in.size()), level, packed.Data, packed.Bytes);
        ASSERT_NE(packed.Data, nullptr);
        ASSERT_GT(packed.Bytes, 0);

        // A standard zlib stream of the whole input.
        std::vector<Byte> check(size + 1);
        uLongf n = uLongf(check.size());
        ASSERT_EQ(uncompress(check.data(), &n, packed.begin(), uLong(packed.Bytes)), Z_OK);
        ASSERT_EQ(n, size);
        if (!random && size > 1000 && level > 0) {
          EXPECT_LT(packed.Bytes, Integer(size / 4));
        }

        Block unpacked;
        EM().Decompress(packed.Data, packed.Bytes, unpacked.Data, unpacked.Bytes);
        ASSERT_EQ(unpacked.Bytes, Integer(size));
        if (size == 0) {
          EXPECT_EQ(unpacked.Data, nullptr);
        } else {
          EXPECT_EQ(std::memcmp(unpacked.Data, in.data(), size), 0);
        }
      }
    }
  }
}

TEST_F(Compression, CorruptInputIs15002WithNothingAllocated) {
  const std::vector<Byte> text = Compressible(100000);
  const std::vector<Byte> good = ZlibCompress(text);
  std::vector<Byte> flipped = good;
  flipped[good.size() / 2] ^= 0x55;
  std::vector<Byte> badChecksum = good;
  badChecksum.back() ^= 1;
  // A valid header asking for a preset dictionary: zlib answers "need
  // dictionary", which is no error code but must not be retried forever.
  std::vector<Byte> withDictionary = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
  const std::vector<Byte> inputs[] = {
      {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b', '!', '!'},
      {},
      std::vector<Byte>(good.begin(), good.begin() + good.size() / 2),  // truncated
      std::vector<Byte>(good.begin(), good.end() - 1),                  // checksum cut
      flipped,
      badChecksum,
      withDictionary,
      RandomBytes(5000, 99),
  };
  int i = 0;
  for (const auto& in : inputs) {
    SCOPED_TRACE(i++);
    void* out = reinterpret_cast<void*>(1);  // must come back untouched
    Integer outBytes = -7;
    EXPECT_EQ(ErrorCodeOf([&] { EM().Decompress(in.data(), Integer(in.size()), out, outBytes); }), 15002);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(outBytes, -7);
  }
}

TEST_F(Compression, ZlibWrappersRaisePlainErrorsWithZlibsMessage) {
  const Byte garbage[10] = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b', '!', '!'};
  void* out = nullptr;
  Integer outBytes = 0;
  EXPECT_EQ(PlainErrorOf([&] { DecompressBuf(garbage, 10, out, outBytes); }),
            "Decompression error: data error");
  EXPECT_EQ(PlainErrorOf([&] { DecompressBuf(garbage, 0, out, outBytes); }),
            "Decompression error: buffer error");
  const Byte dictionary[] = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
  EXPECT_EQ(PlainErrorOf([&] { DecompressBuf(dictionary, 8, out, outBytes); }),
            "Decompression error: need dictionary");
  // Levels run from 0 to 9.
  EXPECT_EQ(PlainErrorOf([&] { CompressBuf(garbage, 10, 10, outBytes, out); }),
            "Compression error: stream error");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ErrorCodeOf([&] { EM().Compress(garbage, 10, 10, out, outBytes); }), 15001);
  EXPECT_EQ(ErrorCodeOf([&] { EM().Compress(garbage, -1, 6, out, outBytes); }), 15001);
  EXPECT_EQ(ErrorCodeOf([&] { EM().Decompress(garbage, -1, out, outBytes); }), 15002);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Compression, OutputIsBounded) {
  // 16 MiB of zeros deflate to about 16 KB: a small buffer that inflates
  // far beyond a copy chunk's 65536 bytes.
  const std::vector<Byte> zeros(16 << 20, 0);
  const std::vector<Byte> bomb = ZlibCompress(zeros);
  ASSERT_LT(bomb.size(), 20000u);

  void* out = nullptr;
  Integer outBytes = 0;
  EXPECT_EQ(
      ErrorCodeOf([&] { DecompressLimited(EM(), bomb.data(), Integer(bomb.size()), out, outBytes, 65536); }),
      15002);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(PlainErrorOf([&] { DecompressBuf(bomb.data(), Integer(bomb.size()), out, outBytes, 1 << 20); }),
            "Decompression error: output exceeds its bound");

  // Exactly at the bound is allowed; one byte over is refused.
  const std::vector<Byte> chunk = RandomBytes(65536, 5);
  const std::vector<Byte> packed = ZlibCompress(chunk, 1);
  {
    Block b;
    DecompressLimited(EM(), packed.data(), Integer(packed.size()), b.Data, b.Bytes, 65536);
    EXPECT_EQ(b.Bytes, 65536);
    EXPECT_EQ(std::memcmp(b.Data, chunk.data(), 65536), 0);
  }
  EXPECT_EQ(ErrorCodeOf([&] {
              DecompressLimited(EM(), packed.data(), Integer(packed.size()), out, outBytes, 65535);
            }),
            15002);
  // A bound of 0 still accepts the stream of an empty input.
  const std::vector<Byte> empty = ZlibCompress({});
  {
    Block b;
    DecompressLimited(EM(), empty.data(), Integer(empty.size()), b.Data, b.Bytes, 0);
    EXPECT_EQ(b.Bytes, 0);
    EXPECT_EQ(b.Data, nullptr);
  }

  // Without a smaller bound the whole 16 MiB inflates (the buffer doubles as
  // it fills).
  Block all;
  EM().Decompress(bomb.data(), Integer(bomb.size()), all.Data, all.Bytes);
  ASSERT_EQ(all.Bytes, Integer(zeros.size()));
  EXPECT_EQ(std::memcmp(all.Data, zeros.data(), zeros.size()), 0);
}

TEST_F(Compression, EventsReplaceTheBuiltInsAndAnyFailureIsMapped) {
  // An application compressor that stores its input as it is.
  EM().FOnCompress = [](const void* In, Integer InBytes, Byte, void*& Out, Integer& OutBytes) {
    Out = std::malloc(std::size_t(InBytes) + 1);
    std::memcpy(Out, In, std::size_t(InBytes));
    OutBytes = InBytes;
  };
  EM().FOnDecompress = [](const void* In, Integer InBytes, void*& Out, Integer& OutBytes) {
    Out = std::malloc(std::size_t(InBytes) + 1);
    std::memcpy(Out, In, std::size_t(InBytes));
    OutBytes = InBytes;
  };
  const Byte data[5] = {1, 2, 3, 4, 5};
  {
    Block packed, unpacked;
    EM().Compress(data, 5, 6, packed.Data, packed.Bytes);
    EXPECT_EQ(packed.Bytes, 5);
    EM().Decompress(packed.Data, packed.Bytes, unpacked.Data, unpacked.Bytes);
    ASSERT_EQ(unpacked.Bytes, 5);
    EXPECT_EQ(std::memcmp(unpacked.Data, data, 5), 0);
  }

  // The event's output is held to the caller's bound, and freed when refused.
  void* out = nullptr;
  Integer outBytes = 0;
  EXPECT_EQ(ErrorCodeOf([&] { DecompressLimited(EM(), data, 5, out, outBytes, 4); }), 15002);
  EXPECT_EQ(out, nullptr);

  // Whatever an event raises, engine errors included, becomes 15001 / 15002;
  // a block it allocated before failing is released.
  EM().FOnCompress = [](const void*, Integer, Byte, void*& Out, Integer&) {
    Out = std::malloc(64);
    throw 42;
  };
  EM().FOnDecompress = [](const void*, Integer, void*&, Integer&) { GetEngineManager().RaiseError(10015); };
  EXPECT_EQ(ErrorCodeOf([&] { EM().Compress(data, 5, 6, out, outBytes); }), 15001);
  EXPECT_EQ(ErrorCodeOf([&] { EM().Decompress(data, 5, out, outBytes); }), 15002);
  EXPECT_EQ(out, nullptr);
}
