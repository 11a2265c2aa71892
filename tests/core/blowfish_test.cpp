#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_blowfish.h"

using namespace vdb::core;

namespace {

std::vector<Byte> FromHex(const std::string& Hex) {
  std::vector<Byte> out;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2)
    out.push_back(Byte(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const Byte* P, std::size_t N) {
  static const char D[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < N; ++i) {
    s += D[P[i] >> 4];
    s += D[P[i] & 15];
  }
  return s;
}

std::unique_ptr<TBlowfishContext> Keyed(const std::vector<Byte>& Key, const void* IV = nullptr) {
  auto c = std::make_unique<TBlowfishContext>();
  BlowfishInit(*c, Key.data(), Integer(Key.size()), IV);
  return c;
}

}  // namespace

// Published known-answer vectors of the cipher (single blocks, 8-byte keys).
TEST(Blowfish, KnownAnswerBlocks) {
  struct Case {
    const char *Key, *Plain, *Cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
  };
  for (const Case& c : cases) {
    auto ctx = Keyed(FromHex(c.Key));
    std::vector<Byte> block = FromHex(c.Plain);
    Byte out[8];
    BlowfishEncryptBlock(*ctx, block.data(), out);
    EXPECT_EQ(ToHex(out, 8), c.Cipher) << "key " << c.Key;
    BlowfishDecryptBlock(*ctx, out, out);  // in place
    EXPECT_EQ(ToHex(out, 8), c.Plain) << "key " << c.Key;
  }
}

// The published CBC vector: a 16-byte key (used cyclically for the 18
// P-array words, as with the engine's MD5-digest keys) and an explicit IV.
TEST(Blowfish, PublishedCbcVectorAndReset) {
  const std::vector<Byte> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<Byte> iv = FromHex("FEDCBA9876543210");
  auto ctx = Keyed(key, iv.data());
  Byte data[32] = {};
  std::memcpy(data, "7654321 Now is the time for ", 29);
  Byte plain[32];
  std::memcpy(plain, data, 32);
  for (int i = 0; i < 4; ++i) BlowfishEncryptCBC(*ctx, data + 8 * i);
  EXPECT_EQ(ToHex(data, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  // Without a reset the chain still holds the last ciphertext block, so the
  // first block decrypts wrongly and only the later ones come out right.
  Byte wrong[32];
  std::memcpy(wrong, data, 32);
  for (int i = 0; i < 4; ++i) BlowfishDecryptCBC(*ctx, wrong + 8 * i);
  EXPECT_NE(std::memcmp(wrong, plain, 8), 0);
  EXPECT_EQ(std::memcmp(wrong + 8, plain + 8, 24), 0);

  BlowfishResetIV(*ctx);
  for (int i = 0; i < 4; ++i) BlowfishDecryptCBC(*ctx, data + 8 * i);
  EXPECT_EQ(std::memcmp(data, plain, 32), 0);
}

// A run deciphered at once gives the bytes and the chain of deciphering its
// blocks one by one, for every split of the run into the groups deciphered
// side by side, a tail that is no whole block, and a chain that is not the IV.
TEST(Blowfish, RunDecipheringMatchesBlockByBlock) {
  const std::vector<Byte> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<Byte> iv = FromHex("FEDCBA9876543210");
  auto ctx = Keyed(key, iv.data());
  for (const std::size_t length : {0, 5, 8, 13, 16, 31, 32, 56, 64, 72, 100, 104, 120, 128, 200, 4099}) {
    std::vector<Byte> cipher(length);
    for (std::size_t i = 0; i < length; ++i) cipher[i] = Byte(i * 37 + length);
    for (const bool fromIV : {true, false}) {
      BlowfishResetIV(*ctx);
      if (!fromIV) std::memcpy(ctx->Chain, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
      Byte start[8];
      std::memcpy(start, ctx->Chain, 8);
      std::vector<Byte> one = cipher;
      for (std::size_t i = 0; i + 8 <= length; i += 8) BlowfishDecryptCBC(*ctx, one.data() + i);
      Byte chainOne[8];
      std::memcpy(chainOne, ctx->Chain, 8);
      std::memcpy(ctx->Chain, start, 8);
      std::vector<Byte> run = cipher;
      BlowfishDecryptCBCRun(*ctx, run.data(), run.size());
      EXPECT_EQ(run, one) << length << " bytes";
      EXPECT_EQ(std::memcmp(ctx->Chain, chainOne, 8), 0) << length << " bytes";
    }
  }
  // The published vector, deciphered as a run.
  Byte data[32];
  const std::vector<Byte> cipher = FromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  std::memcpy(data, cipher.data(), 32);
  BlowfishResetIV(*ctx);
  BlowfishDecryptCBCRun(*ctx, data, 32);
  EXPECT_EQ(std::memcmp(data, "7654321 Now is the time for ", 29), 0);
}

TEST(Blowfish, ChainingWithNullIV) {
  const std::vector<Byte> key = FromHex("00112233445566778899AABBCCDDEEFF");
  auto ctx = Keyed(key);
  Byte zero[8] = {};
  EXPECT_EQ(std::memcmp(ctx->IV, zero, 8), 0);
  EXPECT_EQ(std::memcmp(ctx->Chain, zero, 8), 0);

  // Two equal 16-byte buffers, each from the IV, give equal ciphertext; in
  // one buffer the second block depends on the first.
  Byte a[16], b[16];
  std::memset(a, 0x5A, 16);
  std::memset(b, 0x5A, 16);
  BlowfishEncryptCBC(*ctx, a);
  BlowfishEncryptCBC(*ctx, a + 8);
  BlowfishResetIV(*ctx);
  BlowfishEncryptCBC(*ctx, b);
  BlowfishEncryptCBC(*ctx, b + 8);
  BlowfishResetIV(*ctx);
  EXPECT_EQ(std::memcmp(a, b, 16), 0);
  EXPECT_NE(std::memcmp(a, a + 8, 8), 0);
  // With a zero IV the first CBC block is the plain block encryption.
  Byte ecb[8];
  std::memset(ecb, 0x5A, 8);
  BlowfishEncryptBlock(*ctx, ecb, ecb);
  EXPECT_EQ(std::memcmp(a, ecb, 8), 0);
}

TEST(Blowfish, KeyScheduleUsesKeyCyclicallyUpTo72Bytes) {
  // A key and its repetition give the same schedule: the key is used
  // cyclically. Bytes beyond 72 are ignored.
  std::vector<Byte> key16 = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");
  std::vector<Byte> key32 = key16;
  key32.insert(key32.end(), key16.begin(), key16.end());
  EXPECT_EQ(std::memcmp(Keyed(key16).get(), Keyed(key32).get(), sizeof(TBlowfishContext)), 0);

  std::vector<Byte> long72(72), long80(80);
  for (std::size_t i = 0; i < long80.size(); ++i) long80[i] = Byte(i * 7 + 1);
  std::copy(long80.begin(), long80.begin() + 72, long72.begin());
  EXPECT_EQ(std::memcmp(Keyed(long72).get(), Keyed(long80).get(), sizeof(TBlowfishContext)), 0);
  long80[71] ^= 1;
  EXPECT_NE(std::memcmp(Keyed(long72).get(), Keyed(long80).get(), sizeof(TBlowfishContext)), 0);
}

TEST(Blowfish, EmptyKeyIsHarmless) {
  auto ctx = std::make_unique<TBlowfishContext>();
  BlowfishInit(*ctx, nullptr, 0, nullptr);
  Byte block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BlowfishEncryptCBC(*ctx, block);
  BlowfishResetIV(*ctx);
  BlowfishDecryptCBC(*ctx, block);
  const Byte expect[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(block, expect, 8), 0);
}

TEST(Blowfish, XorBuffers) {
  const Byte a[5] = {0x00, 0xFF, 0x0F, 0xAA, 0x12};
  const Byte b[5] = {0xFF, 0xFF, 0xF0, 0x55, 0x00};
  Byte out[5];
  XorBuffers(a, b, out, 5);
  const Byte expect[5] = {0xFF, 0x00, 0xFF, 0xFF, 0x12};
  EXPECT_EQ(std::memcmp(out, expect, 5), 0);
}
