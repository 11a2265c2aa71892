#include "engine/core/vdb_key_encodings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/core/vdb_conversions.h"
#include "platform/string_list.h"

using namespace vdb::core;

namespace {

template <class T, size_t N, class Encode>
void ExpectOrderPreserved(T A, T B, Encode encode) {
  std::array<Byte, N> ka{}, kb{};
  encode(A, ka.data());
  encode(B, kb.data());
  const int c = std::memcmp(ka.data(), kb.data(), N);
  const int expected = A < B ? -1 : (A > B ? 1 : 0);
  ASSERT_EQ((c > 0) - (c < 0), expected) << A << " vs " << B;
}

template <class T, size_t N, class Encode>
void CheckRandomPairs(Encode encode, std::mt19937_64& rng) {
  const T edges[] = {std::numeric_limits<T>::min(), T(std::numeric_limits<T>::min() + 1), T(-1),
                     T(0), T(1), T(std::numeric_limits<T>::max() - 1),
                     std::numeric_limits<T>::max()};
  for (T a : edges)
    for (T b : edges) ExpectOrderPreserved<T, N>(a, b, encode);
  for (int i = 0; i < 20000; ++i) {
    const T a = static_cast<T>(rng()), b = static_cast<T>(rng());
    ExpectOrderPreserved<T, N>(a, b, encode);
    ExpectOrderPreserved<T, N>(a, static_cast<T>(a + 1 > a ? a + 1 : a), encode);
  }
}

std::array<Byte, 8> DoubleKey(double V) {
  std::array<Byte, 8> k{};
  EncodeDoubleKey(V, k.data());
  return k;
}

}  // namespace

TEST(KeyEncodings, IntegerFormsOrderAsTheValues) {
  std::mt19937_64 rng(42);
  CheckRandomPairs<Integer, 4>([](Integer v, Byte* d) { EncodeIntegerKey(v, d); }, rng);
  CheckRandomPairs<SmallInt, 2>([](SmallInt v, Byte* d) { EncodeSmallIntKey(v, d); }, rng);
  CheckRandomPairs<Word, 2>([](Word v, Byte* d) { EncodeWordKey(v, d); }, rng);
  CheckRandomPairs<Int64, 8>([](Int64 v, Byte* d) { EncodeLargeIntKey(v, d); }, rng);

  Byte k[4];
  EncodeIntegerKey(-1, k);
  EXPECT_EQ(std::memcmp(k, "\x7F\xFF\xFF\xFF", 4), 0);
  EncodeIntegerKey(0, k);
  EXPECT_EQ(std::memcmp(k, "\x80\x00\x00\x00", 4), 0);
  EncodeWordKey(0x1234, k);
  EXPECT_EQ(std::memcmp(k, "\x12\x34", 2), 0);
}

TEST(KeyEncodings, DoubleFormOrdersAsTheValues) {
  EXPECT_EQ(DoubleKey(-0.0), DoubleKey(0.0));
  const std::array<Byte, 8> zero{0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DoubleKey(0.0), zero);
  EXPECT_LT(DoubleKey(-std::numeric_limits<double>::denorm_min()), zero);
  EXPECT_GT(DoubleKey(std::numeric_limits<double>::denorm_min()), zero);
  EXPECT_LT(DoubleKey(-std::numeric_limits<double>::infinity()),
            DoubleKey(std::numeric_limits<double>::lowest()));
  EXPECT_GT(DoubleKey(std::numeric_limits<double>::infinity()),
            DoubleKey(std::numeric_limits<double>::max()));

  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> small(-1000.0, 1000.0);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns cover every exponent; skip the NaNs.
    double a, b;
    std::uint64_t ba = rng(), bb = rng();
    std::memcpy(&a, &ba, 8);
    std::memcpy(&b, &bb, 8);
    if (std::isnan(a) || std::isnan(b)) continue;
    ExpectOrderPreserved<double, 8>(a, b, [](double v, Byte* d) { EncodeDoubleKey(v, d); });
    const double c = small(rng), e = small(rng);
    ExpectOrderPreserved<double, 8>(c, e, [](double v, Byte* d) { EncodeDoubleKey(v, d); });
  }
}

TEST(KeyEncodings, CountersAndSigns) {
  EXPECT_EQ(NextCounterValue(2147483647), 1);
  EXPECT_EQ(NextCounterValue(0), 1);
  EXPECT_EQ(NextCounterValue(-5), -4);
  EXPECT_EQ(NegateInt(7), -7);
  EXPECT_EQ(NegateInt(-2147483647 - 1), -2147483647 - 1);
}

TEST(KeyEncodings, CharacterClasses) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(IsIdentStartChar(ch), letter || c == '_' || (c >= 128 && c <= 254)) << c;
    EXPECT_EQ(IsDigitChar(ch), c >= '0' && c <= '9') << c;
    EXPECT_EQ(IsIdentChar(ch), IsIdentStartChar(ch) || IsDigitChar(ch)) << c;
    EXPECT_EQ(IsIdentExtraChar(ch), c == '!' || c == '$' || c == '@') << c;
  }
  int spaces = 0;
  for (int c = 33; c < 256; ++c) spaces += IsTextSpaceChar(static_cast<char>(c));
  EXPECT_EQ(spaces, 13);
  EXPECT_TRUE(IsTextSpaceChar('\\'));
  EXPECT_TRUE(IsTextSpaceChar('`'));
  EXPECT_FALSE(IsTextSpaceChar('!'));
}

TEST(KeyEncodings, FloatRoundingAndTruncation) {
  EXPECT_DOUBLE_EQ(double(TruncateToDecimals(2, 1.239)), 1.23);
  EXPECT_DOUBLE_EQ(double(TruncateToDecimals(2, -1.239)), -1.23);
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(1, 2.25)), 2.3);
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(1, -2.25)), -2.3);
  EXPECT_EQ(RoundToDecimals(5, 0.0), 0);
  EXPECT_EQ(TruncateToDecimals(5, 0.0), 0);
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(0, 2.5)), 3.0);
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(0, -2.5)), -3.0);
  EXPECT_DOUBLE_EQ(double(TruncateToDecimals(0, -2.9)), -2.0);
  // Decimal views of binary values: 1.23 truncated stays 1.23 and 1.005
  // rounds up, as the digits show.
  EXPECT_EQ(double(TruncateToDecimals(2, 1.23)), 1.23);
  EXPECT_EQ(double(RoundToDecimals(2, 1.005)), 1.01);
  EXPECT_EQ(double(RoundToDecimals(2, 9.995)), 10.0);
  // n above 20 is 20.
  EXPECT_EQ(RoundToDecimals(25, 1.0 / 3), RoundToDecimals(20, 1.0 / 3));
  EXPECT_EQ(TruncateToDecimals(25, 2.0 / 3), TruncateToDecimals(20, 2.0 / 3));
  // Extended values that are not doubles.
  const Extended third = 1.0L / 3;
  EXPECT_EQ(TruncateToDecimals(3, third), std::trunc(third * 1000) / 1000);
  EXPECT_TRUE(std::isinf(RoundToDecimals(2, std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(TruncateToDecimals(2, std::nan(""))));
}

TEST(KeyEncodings, CurrencyRoundingIsExact) {
  EXPECT_EQ(RoundCurrency(2, 12345), 12300);    // 1.2345 -> 1.23
  EXPECT_EQ(RoundCurrency(2, 12350), 12400);    // 1.235 -> 1.24
  EXPECT_EQ(RoundCurrency(2, -12350), -12400);  // half away from zero
  EXPECT_EQ(RoundCurrency(0, 25000), 30000);
  EXPECT_EQ(RoundCurrency(0, -25000), -30000);
  EXPECT_EQ(RoundCurrency(4, 12345), 12345);
  EXPECT_EQ(RoundCurrency(9, 12345), 12345);  // above 4 is 4
  EXPECT_EQ(RoundCurrency(3, 0), 0);
  EXPECT_EQ(TruncateCurrency(2, 12399), 12300);
  EXPECT_EQ(TruncateCurrency(2, -12399), -12300);
  EXPECT_EQ(TruncateCurrency(0, -19999), -10000);
  EXPECT_EQ(TruncateCurrency(7, 12399), 12399);
  // Large amounts: no 64-bit overflow in the scaling.
  const Int64 big = 922337203685477LL * 10000 + 4999;  // 922337203685477.4999
  EXPECT_EQ(RoundCurrency(0, big), 922337203685477LL * 10000);
  EXPECT_EQ(RoundCurrency(3, big), 922337203685477LL * 10000 + 5000);
  EXPECT_EQ(RoundCurrency(1, -big), -(922337203685477LL * 10000 + 5000));
  EXPECT_EQ(TruncateCurrency(1, big), 922337203685477LL * 10000 + 4000);
  // A result beyond the range is rounded toward zero instead.
  const Int64 max = std::numeric_limits<Int64>::max();  // ...5807
  EXPECT_EQ(RoundCurrency(0, max), max - 5807);
  EXPECT_EQ(RoundCurrency(2, std::numeric_limits<Int64>::min()),
            std::numeric_limits<Int64>::min() + 8);
}

TEST(KeyEncodings, BcdFieldRoundTrip) {
  Byte bcd[BcdFieldSize];
  std::mt19937_64 rng(3);
  for (int i = 0; i < 5000; ++i) {
    const Currency c = static_cast<Currency>(rng());
    CurrToBcdField(c, bcd, 4);
    ASSERT_EQ(BcdFieldToCurr(bcd), c);
  }
  const Currency edges[] = {0, 1, -1, std::numeric_limits<Int64>::max(),
                            std::numeric_limits<Int64>::min()};
  for (Currency c : edges) {
    CurrToBcdField(c, bcd, 4);
    EXPECT_EQ(BcdFieldToCurr(bcd), c);
  }
  CurrToBcdField(123456, bcd, 2);  // 12.3456 with 2 places: 12.35
  EXPECT_EQ(bcd[0], 32);
  EXPECT_EQ(bcd[1], 2);
  EXPECT_EQ(BcdFieldToCurr(bcd), 123500);
  CurrToBcdField(-123456, bcd, 0);
  EXPECT_EQ(bcd[1], 0x80);
  EXPECT_EQ(BcdFieldToCurr(bcd), -120000);
  CurrToBcdField(-1, bcd, 0);  // rounds to 0: no negative zero
  EXPECT_EQ(bcd[1], 0);
  EXPECT_EQ(BcdFieldToCurr(bcd), 0);

  Byte empty[BcdFieldSize] = {};
  empty[5] = 0x99;  // digits do not count when the precision is 0
  EXPECT_EQ(BcdFieldToCurr(empty), 0);
}

TEST(KeyEncodings, BcdFieldFromDiskIsChecked) {
  Byte bcd[BcdFieldSize] = {};
  // 6 digits, 5 places: 1.23456 -> 1.2346 (rounded).
  bcd[0] = 6;
  bcd[1] = 5;
  bcd[2] = 0x12;
  bcd[3] = 0x34;
  bcd[4] = 0x56;
  EXPECT_EQ(BcdFieldToCurr(bcd), 12346);
  Currency c;
  Byte bad[BcdFieldSize] = {};
  std::memcpy(bad, bcd, sizeof bcd);
  bad[3] = 0x3A;  // a digit above 9
  EXPECT_FALSE(TryBcdFieldToCurr(bad, c));
  EXPECT_THROW(BcdFieldToCurr(bad), EConvertError);
  std::memcpy(bad, bcd, sizeof bcd);
  bad[0] = 65;  // more digits than 32 bytes hold
  EXPECT_FALSE(TryBcdFieldToCurr(bad, c));
  std::memcpy(bad, bcd, sizeof bcd);
  bad[1] = 7;  // more places than digits
  EXPECT_FALSE(TryBcdFieldToCurr(bad, c));
  Byte huge[BcdFieldSize] = {};
  huge[0] = 64;  // 64 nines: far beyond the Currency range
  for (int i = 2; i < BcdFieldSize; ++i) huge[i] = 0x99;
  EXPECT_FALSE(TryBcdFieldToCurr(huge, c));
}

TEST(KeyEncodings, LegacyDecimals) {
  EXPECT_EQ(LegacyDecimalToCurr(12342), 123400);    // 12.34
  EXPECT_EQ(LegacyDecimalToCurr(-12342), -123400);  // -12.34
  EXPECT_EQ(LegacyDecimalToCurr(50), 50000);        // 5 with no places
  EXPECT_EQ(LegacyDecimalToCurr(53), 50);           // 0.005
  EXPECT_EQ(LegacyDecimalToCurr(0), 0);
  EXPECT_EQ(LegacyDecimalToCurr(123455), 1235);     // 0.12345 -> 0.1235
  EXPECT_EQ(LegacyDecimalToCurr(123456), 123);      // 0.012345 -> 0.0123
  EXPECT_EQ(LegacyDecimalToCurr(-1506), -2);        // -0.00015 -> -0.0002
  EXPECT_THROW(LegacyDecimalToCurr(std::numeric_limits<Int64>::max() - 7), EConvertError);
}

TEST(KeyEncodings, NumberTextsAndValidity) {
  EXPECT_EQ(IntToAnsiStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(Int64ToAnsiStr(std::numeric_limits<Int64>::min()), "-9223372036854775808");
  EXPECT_EQ(AnsiStrToInt(" -12"), -12);
  EXPECT_EQ(AnsiStrToInt("+7"), 7);
  EXPECT_THROW(AnsiStrToInt("12 "), EConvertError);
  EXPECT_THROW(AnsiStrToInt("2147483648"), EConvertError);
  try {
    AnsiStrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
  EXPECT_EQ(AnsiStrToInt64("-9223372036854775808"), std::numeric_limits<Int64>::min());
  TVDBFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(LocalFloatToAnsiStr(1.5L, comma), "1,5");
  EXPECT_EQ(LocalFloatToAnsiStr(1.5L, TVDBFormatSettings()), "1.5");

  struct Case {
    bool (*Test)(const AnsiString&);
    const char* Text;
    bool Valid;
  } cases[] = {
      {IsValidWordText, "65535", true},       {IsValidWordText, "65536", false},
      {IsValidWordText, "-1", false},         {IsValidSmallIntText, "-32768", true},
      {IsValidSmallIntText, "32768", false},  {IsValidIntegerText, "-2147483648", true},
      {IsValidIntegerText, "2147483648", false}, {IsValidIntegerText, "", false},
      {IsValidLargeIntText, "9223372036854775807", true},
      {IsValidLargeIntText, "9223372036854775808", false},
      {IsValidBooleanText, "tRuE", true},     {IsValidBooleanText, "yes", false},
      {IsValidFloatText, "1.5e3", true},      {IsValidFloatText, "1,5", false},
      {IsValidFloatText, "1e400", false},     {IsValidFloatText, "nan", false},
      {IsValidCurrencyText, "-12.3456", true}, {IsValidCurrencyText, "1e20", false},
      {IsValidDateText, "2020-02-29", true},  {IsValidDateText, "2021-02-29", false},
      {IsValidTimeText, "23:59:59.999", true}, {IsValidTimeText, "24:00", false},
      {IsValidTimeStampText, "2020-01-01 10:00", true},
      {IsValidTimeStampText, "2020-01-01 x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Test(c.Text), c.Valid) << c.Text;

  const TVDBFormatSettings settings;  // yyyy-mm-dd, hh:mm
  EXPECT_TRUE(IsValidFormattedDate("2021-03-04", settings));
  EXPECT_FALSE(IsValidFormattedDate("04/03/2021", settings));
  EXPECT_TRUE(IsValidFormattedTime("10:30", settings));
  EXPECT_TRUE(IsValidFormattedTime("10:30:15 pm", settings));
  EXPECT_FALSE(IsValidFormattedTime("13:30 PM", settings));
  EXPECT_TRUE(IsValidFormattedDateTime("2021-03-04 10:30", settings));
  EXPECT_FALSE(IsValidFormattedDateTime("2021-03-04 10:xx", settings));
  TVDBFormatSettings us;
  us.ShortDateFormat = "M/d/yyyy";
  us.DateSeparator = '/';
  EXPECT_TRUE(IsValidFormattedDate("3/4/2021", us));
  EXPECT_FALSE(IsValidFormattedDate("13/4/2021", us));
}

TEST(KeyEncodings, MinimumAndMaximum) {
  EXPECT_EQ(GreaterInteger(-3, 2), 2);
  EXPECT_EQ(LesserLargeInt(-3, 2), -3);
  EXPECT_EQ(GreaterWord(65535, 1), 65535);
  EXPECT_EQ(LesserSmallInt(-32768, 0), -32768);
  EXPECT_EQ(GreaterCurrency(5, 6), 6);
  EXPECT_EQ(LesserFloat(1.5L, -1.5L), -1.5L);
  EXPECT_EQ(GreaterByte(200, 100), 200);
}

TEST(KeyEncodings, ByteBuffers) {
  const Byte a[] = {1, 2, 3, 200};
  const Byte b[] = {1, 2, 3, 100};
  EXPECT_EQ(CompareByteBuffers(a, b, 0, false), 0);
  EXPECT_EQ(CompareByteBuffers(a, b, 3, false), 0);
  EXPECT_EQ(CompareByteBuffers(a, b, 4, false), 1);  // unsigned bytes
  EXPECT_EQ(CompareByteBuffers(b, a, 4, false), -1);
  EXPECT_EQ(CompareByteBuffers(a, b, 4, true), -1);
  EXPECT_EQ(CompareByteBuffers(nullptr, b, 4, false), 1);
  EXPECT_EQ(CompareByteBuffers(nullptr, b, 0, true), 1);

  Byte k1[300], k2[300];
  std::memset(k1, 7, sizeof k1);
  std::memset(k2, 7, sizeof k2);
  EXPECT_EQ(CommonPrefixLength(k1, k2, 300), 254);
  EXPECT_EQ(CommonPrefixLength(k1, k2, 10), 10);
  k2[5] = 8;
  EXPECT_EQ(CommonPrefixLength(k1, k2, 300), 5);

  Byte z[300] = {};
  z[0] = 1;
  EXPECT_EQ(TrailingZeroCount(&z[299], 300), 254);
  EXPECT_EQ(TrailingZeroCount(&z[299], 20), 20);
  EXPECT_EQ(TrailingZeroCount(&z[10], 300), 10);
  z[299] = 5;
  EXPECT_EQ(TrailingZeroCount(&z[299], 300), 0);

  Byte f[8];
  std::memset(f, 0xAA, sizeof f);
  ZeroFillBytes(f, 5);
  EXPECT_EQ(f[4], 0);
  EXPECT_EQ(f[5], 0xAA);
}

TEST(KeyEncodings, CharactersAndLists) {
  const char* text = "ab";
  AdvanceChar(true, text);
  EXPECT_EQ(*text, 'b');
  EXPECT_EQ(CompareCharLocale(0, 'a', 'b'), -1);
  EXPECT_EQ(CompareCharLocale(0, '\xE9', 'a'), 1);
  EXPECT_EQ(CompareCharMB(0, "b", "a"), 1);
  EXPECT_EQ(CompareCharMB(1033, "a", "a"), 0);

  vdb::platform::TStringList one, two;
  EXPECT_TRUE(LocaleStringListsEqual(1033, &one, &two));
  EXPECT_FALSE(LocaleStringListsEqual(1033, &one, nullptr));
  EXPECT_FALSE(LocaleStringListsEqual(1033, nullptr, &two));
  EXPECT_TRUE(LocaleStringListsEqual(1033, nullptr, nullptr));
  one.Add("THE");
  one.Add("and");
  two.Add("the");
  EXPECT_FALSE(LocaleStringListsEqual(1033, &one, &two));
  two.Add("AND");
  EXPECT_TRUE(LocaleStringListsEqual(1033, &one, &two));
  EXPECT_TRUE(LocaleStringListsEqual(0, &one, &two));
  two.SetString(1, "ANDY");
  EXPECT_FALSE(LocaleStringListsEqual(1033, &one, &two));
}

TEST(KeyEncodings, WildcardMasks) {
  EXPECT_TRUE(WildcardMatches("Items.dat", "*.dat", false, false, ""));
  EXPECT_TRUE(WildcardMatches("Items.dat", "*.DAT", false, false, ""));
  EXPECT_FALSE(WildcardMatches("Items.dat", "*.DAT", false, true, ""));
  EXPECT_TRUE(WildcardMatches("50%", "50!%", true, true, "!"));
  EXPECT_FALSE(WildcardMatches("500", "50!%", true, true, "!"));
  EXPECT_TRUE(WildcardMatches("500", "50%", true, true, "!"));
}

TEST(KeyEncodings, ScrambleBufferRestores) {
  Byte data[300];
  for (int i = 0; i < 300; ++i) data[i] = static_cast<Byte>(i * 7);
  Byte copy[300];
  std::memcpy(copy, data, sizeof data);
  ScrambleBuffer(data, 300, 250, 3);
  EXPECT_NE(std::memcmp(copy, data, sizeof data), 0);
  EXPECT_EQ(data[0], static_cast<Byte>(copy[0] ^ 3 ^ 250));
  EXPECT_EQ(data[1], static_cast<Byte>(copy[1] ^ 2 ^ 251));
  EXPECT_EQ(data[10], static_cast<Byte>(copy[10] ^ 249 ^ 4));  // both wrapped
  ScrambleBuffer(data, 300, 250, 3);
  EXPECT_EQ(std::memcmp(copy, data, sizeof data), 0);
}
