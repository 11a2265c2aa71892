// Table passwords and the engine manager's encryption hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/core/vdb_blowfish.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_password.h"
#include "engine/dataset/vdb_engine_error.h"

using namespace vdb::core;

namespace {

// The digest a table header stores: the password's digest enciphered with
// the password's own context.
TMD5Digest StoredDigest(const TVDBPassword& P) {
  Byte bytes[16];
  MD5DigestToBytes(P.FDigest, bytes);
  GetEngineManager().Encrypt(P.FData, bytes, 16);
  TMD5Digest stored;
  MD5DigestFromBytes(bytes, stored);
  return stored;
}

std::unique_ptr<TVDBPassword> MakePassword(const AnsiString& Text) {
  auto p = std::make_unique<TVDBPassword>(nullptr);
  p->Initialize(Text);
  return p;
}

// Clears the engine manager's encryption events when a test ends.
class CryptoHooks : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBEngineManager& em = GetEngineManager();
    em.FOnCryptoInit = nullptr;
    em.FOnEncryptBlock = nullptr;
    em.FOnDecryptBlock = nullptr;
    em.FOnCryptoReset = nullptr;
  }
};

}  // namespace

TEST(Password, InitializeKeysTheContextWithTheDigest) {
  auto p = MakePassword("Secret");
  TMD5Digest expect;
  MD5OfString("Secret", expect);
  EXPECT_TRUE(MD5DigestsEqual(p->FDigest, expect));
  EXPECT_EQ(p->FPassword, "Secret");
  ASSERT_NE(p->FData, nullptr);
  EXPECT_EQ(p->FDataSize, 4184);

  // The built-in context is Blowfish keyed with the 16 digest bytes and a
  // zero IV.
  Byte key[16];
  MD5DigestToBytes(expect, key);
  auto reference = std::make_unique<TBlowfishContext>();
  BlowfishInit(*reference, key, 16, nullptr);
  EXPECT_EQ(std::memcmp(reference.get(), p->FData, sizeof(TBlowfishContext)), 0);
}

TEST(Password, CompareDigestMatchesOnlyTheRightPassword) {
  auto right = MakePassword("Secret");
  auto wrong = MakePassword("secret");
  const TMD5Digest stored = StoredDigest(*right);
  EXPECT_TRUE(right->CompareDigest(stored));
  EXPECT_TRUE(right->CompareDigest(stored));  // the chain was reset in between
  EXPECT_FALSE(wrong->CompareDigest(stored));
  EXPECT_FALSE(right->CompareDigest(StoredDigest(*wrong)));
  // The plain digest is not what a header stores.
  EXPECT_FALSE(right->CompareDigest(right->FDigest));
  // Nothing initialised: no context, no match.
  TVDBPassword blank(nullptr);
  EXPECT_FALSE(blank.CompareDigest(stored));
}

TEST(Password, ComparePasswordIsExactAndCaseSensitive) {
  auto p = MakePassword("Secret");
  EXPECT_TRUE(p->ComparePassword("Secret"));
  EXPECT_FALSE(p->ComparePassword("secret"));
  EXPECT_FALSE(p->ComparePassword("Secret "));
  EXPECT_FALSE(p->ComparePassword(""));
}

TEST(Password, CopyBorrowsTheContextAndLeavesTheSourceUsable) {
  auto source = MakePassword("Secret");
  const TMD5Digest stored = StoredDigest(*source);
  {
    TVDBPassword copy(nullptr);
    copy.Copy(*source);
    EXPECT_EQ(copy.FData, source->FData);
    EXPECT_EQ(copy.FDataSize, 0);
    EXPECT_EQ(copy.FPassword, "Secret");
    EXPECT_TRUE(copy.CompareDigest(stored));
  }
  EXPECT_TRUE(source->CompareDigest(stored));

  // Copying onto an object with a context of its own releases that context
  // (no leak) and does not make the copy an owner of the borrowed one (no
  // double free when both are destroyed).
  {
    auto other = MakePassword("Other");
    other->Copy(*source);
    EXPECT_EQ(other->FDataSize, 0);
    EXPECT_TRUE(other->CompareDigest(stored));
    other->Copy(*other);
    EXPECT_TRUE(other->CompareDigest(stored));
  }
  EXPECT_TRUE(source->CompareDigest(stored));

  // Re-initialising releases the previous context.
  source->Initialize("Again");
  EXPECT_FALSE(source->CompareDigest(stored));
  EXPECT_TRUE(source->CompareDigest(StoredDigest(*source)));
}

TEST_F(CryptoHooks, WholeBlocksOnlyAndTheChainResetAfterEveryBuffer) {
  auto p = MakePassword("Secret");
  TVDBEngineManager& em = GetEngineManager();
  for (Integer size : {0, 1, 7, 8, 15, 16, 20, 23, 64}) {
    std::vector<Byte> plain(size), buffer(size);
    for (Integer i = 0; i < size; ++i) plain[i] = buffer[i] = Byte(i + 1);
    em.Encrypt(p->FData, buffer.data(), size);
    const Integer whole = size / 8 * 8;
    for (Integer b = 0; b < whole; b += 8)
      EXPECT_NE(std::memcmp(&buffer[b], &plain[b], 8), 0) << size << " block " << b;
    EXPECT_TRUE(std::equal(buffer.begin() + whole, buffer.end(), plain.begin() + whole)) << size;
    em.Decrypt(p->FData, buffer.data(), size);
    EXPECT_EQ(buffer, plain) << size;
  }
  // Equal buffers, enciphered separately, give equal ciphertext; within one
  // buffer equal blocks differ (CBC).
  Byte a[16], b[16];
  std::memset(a, 0x33, 16);
  std::memset(b, 0x33, 16);
  em.Encrypt(p->FData, a, 16);
  em.Encrypt(p->FData, b, 16);
  EXPECT_EQ(std::memcmp(a, b, 16), 0);
  EXPECT_NE(std::memcmp(a, a + 8, 8), 0);
}

TEST_F(CryptoHooks, EventsReplaceTheBuiltInCipher) {
  TVDBEngineManager& em = GetEngineManager();
  int resets = 0;
  Byte context = 0;
  em.FOnCryptoInit = [&](const void*, Integer KeyLen, void*& OutData, Integer& OutDataBytes) {
    EXPECT_EQ(KeyLen, 16);
    OutData = &context;  // the application's own context, not the engine's heap
    OutDataBytes = 0;
  };
  em.FOnEncryptBlock = [](void*, void* Block) {
    for (int i = 0; i < 8; ++i) static_cast<Byte*>(Block)[i] ^= 0xFF;
  };
  em.FOnDecryptBlock = [](void*, void* Block) {
    for (int i = 0; i < 8; ++i) static_cast<Byte*>(Block)[i] ^= 0xFF;
  };
  em.FOnCryptoReset = [&](void* Data) {
    EXPECT_EQ(Data, &context);
    ++resets;
  };
  {
    auto p = MakePassword("Secret");
    EXPECT_EQ(p->FData, &context);
    Byte buffer[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    em.Encrypt(p->FData, buffer, 10);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[7], 0xF8);
    EXPECT_EQ(buffer[8], 8);
    EXPECT_EQ(resets, 1);
    em.Decrypt(p->FData, buffer, 3);  // nothing to decipher, still a reset
    EXPECT_EQ(resets, 2);
  }  // FDataSize 0: the application's context is not freed by the engine

  // A failing block still ends with a reset, and the failure passes on.
  em.FOnEncryptBlock = [](void*, void*) { throw std::runtime_error("cipher failed"); };
  Byte buffer[16] = {};
  EXPECT_THROW(em.Encrypt(&context, buffer, 16), std::runtime_error);
  EXPECT_EQ(resets, 3);
}
