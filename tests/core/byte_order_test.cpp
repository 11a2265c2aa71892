#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/core/vdb_byte_order.h"

using namespace vdb::core;

namespace {

std::vector<Byte> Bytes(std::initializer_list<int> Values) {
  std::vector<Byte> v;
  for (int b : Values) v.push_back(static_cast<Byte>(b));
  return v;
}

}  // namespace

// Each width writes least significant byte first and reads back the same
// value, at an unaligned offset, leaving the neighbouring bytes alone.
TEST(ByteOrder, FieldsAreLittleEndianAtAnyOffset) {
  std::vector<Byte> buf(16, 0xAA);
  TVDBByteSpan s(buf);

  PutWord(s, 3, 0x1234);
  EXPECT_EQ(std::vector<Byte>(buf.begin() + 2, buf.begin() + 6), Bytes({0xAA, 0x34, 0x12, 0xAA}));
  EXPECT_EQ(GetWord(s, 3), 0x1234);

  PutSmallInt(s, 3, -2);
  EXPECT_EQ(std::vector<Byte>(buf.begin() + 3, buf.begin() + 5), Bytes({0xFE, 0xFF}));
  EXPECT_EQ(GetSmallInt(s, 3), -2);

  PutInteger(s, 5, -2147483647 - 1);
  EXPECT_EQ(std::vector<Byte>(buf.begin() + 5, buf.begin() + 9), Bytes({0, 0, 0, 0x80}));
  EXPECT_EQ(GetInteger(s, 5), -2147483647 - 1);
  PutCardinal(s, 5, 0xDEADBEEFu);
  EXPECT_EQ(std::vector<Byte>(buf.begin() + 5, buf.begin() + 9), Bytes({0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(GetCardinal(s, 5), 0xDEADBEEFu);

  PutInt64(s, 1, 0x0102030405060708LL);
  EXPECT_EQ(std::vector<Byte>(buf.begin() + 1, buf.begin() + 9), Bytes({8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(GetInt64(s, 1), 0x0102030405060708LL);
  PutInt64(s, 1, std::numeric_limits<Int64>::min());
  EXPECT_EQ(GetInt64(s, 1), std::numeric_limits<Int64>::min());

  // 1.0 is 0x3FF0000000000000.
  PutDouble(s, 7, 1.0);
  EXPECT_EQ(std::vector<Byte>(buf.begin() + 7, buf.begin() + 15), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(GetDouble(s, 7), 1.0);
  PutDouble(s, 7, -693594.25);
  EXPECT_EQ(GetDouble(s, 7), -693594.25);
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[15], 0xAA);

  PutBoolean(s, 0, true);
  EXPECT_EQ(buf[0], 1);
  buf[0] = 0x7F;  // any nonzero byte reads as true
  EXPECT_TRUE(GetBoolean(s, 0));
  PutBoolean(s, 0, false);
  EXPECT_FALSE(GetBoolean(s, 0));
}

TEST(ByteOrder, DigestKeepsItsStoredByteOrder) {
  std::vector<Byte> buf(20, 0);
  TMD5Digest d;
  d.A = 0x04030201u;
  d.B = 0x08070605u;
  d.C = 0x0C0B0A09u;
  d.D = 0x100F0E0Du;
  PutDigest(TVDBByteSpan(buf), 2, d);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[2 + i], i + 1);
  TMD5Digest back;
  GetDigest(TVDBConstByteSpan(buf), 2, back);
  EXPECT_TRUE(MD5DigestsEqual(d, back));
}

// A field that does not lie wholly inside the buffer raises and leaves the
// buffer as it was, including offsets that would overflow.
TEST(ByteOrder, AccessOutsideTheBufferRaisesAndWritesNothing) {
  // Exactly sized heap block, so that an overrun shows under the sanitizer.
  auto block = std::make_unique<Byte[]>(8);
  for (int i = 0; i < 8; ++i) block[i] = 0x55;
  TVDBByteSpan s(block.get(), 8);
  const std::size_t huge = std::numeric_limits<std::size_t>::max();

  EXPECT_NO_THROW(PutInt64(s, 0, -1));
  for (int i = 0; i < 8; ++i) block[i] = 0x55;
  EXPECT_THROW(PutInt64(s, 1, -1), std::out_of_range);
  EXPECT_THROW(PutInteger(s, 5, -1), std::out_of_range);
  EXPECT_THROW(PutWord(s, huge, 1), std::out_of_range);
  EXPECT_THROW(PutWord(s, huge - 1, 1), std::out_of_range);
  EXPECT_THROW(PutByte(s, 8, 1), std::out_of_range);
  EXPECT_THROW(PutZeros(s, 4, 5), std::out_of_range);
  EXPECT_THROW(PutBytes(s, 7, "ab", 2), std::out_of_range);
  EXPECT_THROW(PutShortString(s, 0, 8, "x"), std::out_of_range);
  EXPECT_THROW(PutDigest(s, 0, TMD5Digest{}), std::out_of_range);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0x55) << i;

  TVDBConstByteSpan c(block.get(), 8);
  EXPECT_THROW(GetDouble(c, 1), std::out_of_range);
  EXPECT_THROW(GetCardinal(c, 6), std::out_of_range);
  EXPECT_THROW(GetByte(c, huge), std::out_of_range);
  EXPECT_THROW(GetShortString(c, 0, 7 + 1), std::out_of_range);
  Byte out[4];
  EXPECT_THROW(GetBytes(c, huge - 2, out, 4), std::out_of_range);
  EXPECT_NO_THROW(GetBytes(c, 8, out, 0));  // an empty field at the end is inside

  EXPECT_TRUE(FitsInBuffer(8, 0, 8));
  EXPECT_TRUE(FitsInBuffer(8, 8, 0));
  EXPECT_FALSE(FitsInBuffer(8, 9, 0));
  EXPECT_FALSE(FitsInBuffer(8, 1, huge));
}

// Short strings: the text cut to the capacity, zeros behind it; reading
// takes at most the capacity whatever the length byte says.
TEST(ByteOrder, ShortStrings) {
  std::vector<Byte> buf(8, 0xEE);
  TVDBByteSpan s(buf);
  PutShortString(s, 1, 5, "ab");
  EXPECT_EQ(buf, Bytes({0xEE, 2, 'a', 'b', 0, 0, 0, 0xEE}));
  EXPECT_EQ(GetShortString(TVDBConstByteSpan(buf), 1, 5), "ab");

  PutShortString(s, 1, 5, "abcdefgh");
  EXPECT_EQ(buf, Bytes({0xEE, 5, 'a', 'b', 'c', 'd', 'e', 0xEE}));
  EXPECT_EQ(GetShortString(TVDBConstByteSpan(buf), 1, 5), "abcde");

  PutShortString(s, 1, 5, "");
  EXPECT_EQ(buf, Bytes({0xEE, 0, 0, 0, 0, 0, 0, 0xEE}));
  EXPECT_EQ(GetShortString(TVDBConstByteSpan(buf), 1, 5), "");

  // A corrupt length byte is cut to the capacity; characters may be any byte.
  buf = Bytes({255, 'x', 0, 'y', 0xEE});
  EXPECT_EQ(GetShortString(TVDBConstByteSpan(buf), 0, 4), AnsiString("x\0y\xEE", 4));
}
