#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vdb_md5.h"

using namespace vdb::core;

namespace {

std::string Hex(const std::string& Text) {
  TMD5Digest digest;
  MD5OfString(Text, digest);
  return MD5DigestToHex(digest);
}

}  // namespace

// The test suite of RFC 1321, appendix A.5.
TEST(MD5, Rfc1321Suite) {
  struct Case {
    const char* Text;
    const char* Digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.Text), c.Digest) << '"' << c.Text << '"';
}

TEST(MD5, DigestWordsAreLittleEndianStateAndRoundTripAsBytes) {
  TMD5Digest digest;
  MD5OfString("", digest);
  // d41d8cd9... is the state word 0xD98C1DD4 stored little-endian.
  EXPECT_EQ(digest.A, 0xD98C1DD4u);
  Byte bytes[16];
  MD5DigestToBytes(digest, bytes);
  EXPECT_EQ(bytes[0], 0xD4);
  EXPECT_EQ(bytes[15], 0x7E);
  TMD5Digest back;
  MD5DigestFromBytes(bytes, back);
  EXPECT_TRUE(MD5DigestsEqual(digest, back));
}

// Feeding the message in pieces of every size around the 64-byte block and
// the 56-byte padding boundary gives the one-call digest.
TEST(MD5, StreamingInPiecesEqualsOneCall) {
  std::vector<Byte> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = Byte(i * 31 + 7);
  for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    TMD5Digest whole;
    MD5OfBuffer(data.data(), length, whole);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      TMD5Context context;
      MD5Init(context);
      for (std::size_t pos = 0; pos < length; pos += piece)
        MD5Update(context, data.data() + pos, std::min(piece, length - pos));
      TMD5Digest streamed;
      MD5Final(context, streamed);
      EXPECT_TRUE(MD5DigestsEqual(whole, streamed)) << length << " in pieces of " << piece;
      // Finalisation leaves nothing of the message in the context.
      const TMD5Context zero{};
      EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
    }
  }
}

// Messages digested side by side give each the digest of its own: every
// number of messages up to past two calls' worth of lanes, lengths around
// the block and padding boundaries, every message's bytes different.
TEST(MD5, EqualBuffersSideBySideEqualOneByOne) {
  const std::size_t messages = 2 * MD5Lanes + 3;
  for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 79u, 119u, 120u, 200u}) {
    std::vector<std::vector<Byte>> data(messages, std::vector<Byte>(length + 1));
    std::vector<const Byte*> buffers;
    for (std::size_t m = 0; m < messages; ++m) {
      for (std::size_t i = 0; i < data[m].size(); ++i) data[m][i] = Byte(i * 31 + m * 101 + 7);
      buffers.push_back(data[m].data());
    }
    for (std::size_t count = 1; count <= messages; ++count) {
      std::vector<TMD5Digest> digests(count + 1);
      MD5OfEqualBuffers(buffers.data(), count, length, digests.data());
      for (std::size_t m = 0; m < count; ++m) {
        TMD5Digest one;
        MD5OfBuffer(data[m].data(), length, one);
        EXPECT_TRUE(MD5DigestsEqual(one, digests[m])) << length << " bytes, message " << m << " of " << count;
      }
      // Nothing is written past the last digest.
      EXPECT_TRUE(MD5DigestsEqual(digests[count], TMD5Digest{}));
    }
  }
}

TEST(MD5, MillionAs) {
  TMD5Context context;
  MD5Init(context);
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) MD5Update(context, chunk.data(), chunk.size());
  TMD5Digest digest;
  MD5Final(context, digest);
  EXPECT_EQ(MD5DigestToHex(digest), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(MD5, DigestsEqualComparesEveryWord) {
  TMD5Digest a{1, 2, 3, 4};
  EXPECT_TRUE(MD5DigestsEqual(a, TMD5Digest{1, 2, 3, 4}));
  EXPECT_FALSE(MD5DigestsEqual(a, TMD5Digest{0, 2, 3, 4}));
  EXPECT_FALSE(MD5DigestsEqual(a, TMD5Digest{1, 0, 3, 4}));
  EXPECT_FALSE(MD5DigestsEqual(a, TMD5Digest{1, 2, 0, 4}));
  EXPECT_FALSE(MD5DigestsEqual(a, TMD5Digest{1, 2, 3, 0}));
}

TEST(MD5, TextBytesAboveAsciiAndEmbeddedZeros) {
  // The digest covers the text's length, embedded zeros and high bytes included.
  std::string text("a\0b\xE4", 4);
  TMD5Digest d1, d2;
  MD5OfString(text, d1);
  MD5OfBuffer(text.data(), 4, d2);
  EXPECT_TRUE(MD5DigestsEqual(d1, d2));
  MD5OfString("a", d2);
  EXPECT_FALSE(MD5DigestsEqual(d1, d2));
}
