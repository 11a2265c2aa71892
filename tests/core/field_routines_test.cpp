#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_object_list.h"

using namespace vdb::core;

namespace {

using Bytes = std::vector<Byte>;

Bytes B(std::initializer_list<int> Values) {
  Bytes v;
  for (int b : Values) v.push_back(static_cast<Byte>(b));
  return v;
}

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

TVDBFieldDefinition Def(Byte DataType, Byte SubType, Word Length) {
  TVDBFieldDefinition d;
  d.DataType = DataType;
  d.SubType = SubType;
  d.Length = Length;
  SetFieldDataSize(d);
  return d;
}

TVDBFieldDefinition DefWithSize(Byte DataType, Word DataSize) {
  TVDBFieldDefinition d;
  d.DataType = DataType;
  d.DataSize = DataSize;
  return d;
}

// Encodes Value with exactly sized heap blocks (an overrun of either shows
// under the sanitizer) and returns the key segment after the flag byte,
// checking that the flag byte stayed as the caller wrote it.
Bytes EncodeKey(const TVDBFieldDefinition& D, const Bytes& Value, bool CaseInsensitive = false,
                Integer LocaleID = 0) {
  const std::size_t keySize = static_cast<std::size_t>(GetFieldKeySize(D));
  auto value = std::make_unique<Byte[]>(D.DataSize);
  std::memset(value.get(), 0, D.DataSize);
  const std::size_t given = std::min<std::size_t>(Value.size(), D.DataSize);
  if (given > 0) std::memcpy(value.get(), Value.data(), given);
  auto key = std::make_unique<Byte[]>(keySize + 1);
  std::memset(key.get(), 0, keySize + 1);
  key[0] = 0x5A;
  EncodeFieldKey(D, value.get(), key.get(), CaseInsensitive, LocaleID);
  EXPECT_EQ(key[0], 0x5A) << "the flag byte is the caller's";
  return Bytes(key.get() + 1, key.get() + 1 + keySize);
}

Bytes LE(std::uint64_t Value, int Width) {
  Bytes b;
  for (int i = 0; i < Width; ++i) b.push_back(static_cast<Byte>(Value >> (8 * i)));
  return b;
}

Bytes DoubleLE(double V) {
  Bytes b(8);
  PutDouble(TVDBByteSpan(b), 0, V);
  return b;
}

Bytes Bcd(Currency Amount, Integer Decimals) {
  Bytes b(BcdFieldSize);
  CurrToBcdField(Amount, b.data(), Decimals);
  return b;
}

}  // namespace

// --- Sizes --------------------------------------------------------------------

// Every data type and sub-type: the size of its value in a record, in a key
// and of a default value buffer.
TEST(FieldRoutines, SizesOfEveryTypeAndSubType) {
  struct Case {
    Byte DataType, SubType;
    Word Length;
    Word DataSize;
    Integer KeySize, DefaultSize;
  };
  const Case cases[] = {
      {dtString, sdtNone, 20, 21, 21, 513},
      {dtString, sdtFixedChar, 20, 21, 21, 513},
      {dtString, sdtWideString, 20, 41, 41, 256},
      {dtString, sdtWideString, 256, 513, 513, 256},
      {dtString, sdtGUID, 38, 39, 39, 39},
      {dtString, sdtNone, 512, 513, 513, 513},
      {dtDate, sdtNone, 0, 4, 4, 4},
      {dtBlob, sdtNone, 0, 8, 8, 513},
      {dtBlob, sdtMemo, 0, 8, 8, 513},
      {dtBlob, sdtGraphic, 0, 8, 8, 513},
      {dtBoolean, sdtNone, 0, 2, 2, 2},
      {dtSmallInt, sdtNone, 0, 2, 2, 2},
      {dtInteger, sdtNone, 0, 4, 4, 4},
      {dtInteger, sdtAutoInc, 0, 4, 4, 4},
      {dtInteger, sdtNone, 10, 4, 4, 4},  // the type decides, not Length
      {dtFloat, sdtNone, 0, 8, 8, 8},
      {dtFloat, sdtMoney, 0, 8, 8, 8},
      {dtBCD, sdtNone, 0, 34, 8, 34},
      {dtBytes, sdtNone, 10, 10, 10, 513},
      {dtBytes, sdtWideString, 10, 10, 10, 513},  // only strings double
      {dtTime, sdtNone, 0, 4, 4, 4},
      {dtTimeStamp, sdtNone, 0, 8, 8, 8},
      {dtWord, sdtNone, 0, 2, 2, 2},
      {dtVarBytes, sdtNone, 7, 7, 7, 513},
      {dtLargeInt, sdtNone, 0, 8, 8, 8},
      {dtNone, sdtNone, 5, 5, 5, 0},
      {13, sdtNone, 3, 3, 3, 0},
      {255, sdtNone, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.DataType) << " sub-type " << int(c.SubType)
                                    << " length " << c.Length);
    TVDBFieldDefinition d = Def(c.DataType, c.SubType, c.Length);
    EXPECT_EQ(d.DataSize, c.DataSize);
    EXPECT_EQ(GetFieldKeySize(d), c.KeySize);
    EXPECT_EQ(GetDefaultDataSize(c.DataType, c.SubType), c.DefaultSize);
  }
}

TEST(FieldRoutines, DataDecimalsCopyDecimals) {
  TVDBFieldDefinition d;
  d.Decimals = 4;
  d.DataDecimals = 9;
  SetFieldDataDecimals(d);
  EXPECT_EQ(d.DataDecimals, 4);
}

// --- Key form -------------------------------------------------------------------

// The key form of every type: the bytes after the flag byte.
TEST(FieldRoutines, KeyEncodingOfEveryType) {
  struct Case {
    const char* Name;
    TVDBFieldDefinition D;
    Bytes Value;
    bool CaseInsensitive;
    Integer LocaleID;
    Bytes Key;
  };
  const Case cases[] = {
      // Strings: the text up to its zero, zeros after it (whatever the record
      // held there), upper-cased for a case-insensitive index.
      {"string", Def(dtString, 0, 5), B({'a', 'b', 'c', 0, 0x77, 0x88}), false, 0,
       B({'a', 'b', 'c', 0, 0, 0})},
      {"string ci locale 0", Def(dtString, 0, 5), B({'a', 'B', 'c', 0, 'x', 'y'}), true, 0,
       B({'A', 'B', 'C', 0, 0, 0})},
      {"string ci locale 1033", Def(dtString, 0, 5), Text("mixEd"), true, 1033,
       B({'M', 'I', 'X', 'E', 'D', 0})},
      {"string without terminator", DefWithSize(dtString, 3), Text("abc"), false, 0, Text("abc")},
      {"string ci without terminator", DefWithSize(dtString, 3), Text("abc"), true, 0, Text("ABC")},
      {"empty string", Def(dtString, 0, 2), B({0, 'q', 'r'}), true, 0, B({0, 0, 0})},
      {"fixed string", Def(dtString, sdtFixedChar, 3), Text("ab "), false, 0, B({'a', 'b', ' ', 0})},
      // 32-bit values: big-endian with the sign bit flipped.
      {"date 1", Def(dtDate, 0, 0), LE(1, 4), false, 0, B({0x80, 0, 0, 1})},
      {"integer", Def(dtInteger, 0, 0), LE(0x12345678, 4), false, 0, B({0x92, 0x34, 0x56, 0x78})},
      {"integer -1", Def(dtInteger, sdtAutoInc, 0), LE(0xFFFFFFFF, 4), false, 0,
       B({0x7F, 0xFF, 0xFF, 0xFF})},
      {"time", Def(dtTime, 0, 0), LE(86399999, 4), false, 0, B({0x85, 0x26, 0x5B, 0xFF})},
      // 16-bit values.
      {"boolean", Def(dtBoolean, 0, 0), LE(1, 2), false, 0, B({0, 1})},
      {"word", Def(dtWord, 0, 0), LE(0x1234, 2), false, 0, B({0x12, 0x34})},
      {"small integer -1", Def(dtSmallInt, 0, 0), LE(0xFFFF, 2), false, 0, B({0x7F, 0xFF})},
      {"small integer min", Def(dtSmallInt, 0, 0), LE(0x8000, 2), false, 0, B({0, 0})},
      // Doubles.
      {"float 1", Def(dtFloat, 0, 0), DoubleLE(1.0), false, 0, B({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"float -1", Def(dtFloat, sdtMoney, 0), DoubleLE(-1.0), false, 0,
       B({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"float -0", Def(dtFloat, 0, 0), DoubleLE(-0.0), false, 0, B({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"timestamp", Def(dtTimeStamp, 0, 0), DoubleLE(2.5), false, 0, B({0xC0, 0x04, 0, 0, 0, 0, 0, 0})},
      // Decimals: the Currency amount as a large integer key, 8 bytes.
      {"bcd 1.2345", Def(dtBCD, 0, 0), Bcd(12345, 4), false, 0, B({0x80, 0, 0, 0, 0, 0, 0x30, 0x39})},
      {"bcd -1", Def(dtBCD, 0, 0), Bcd(-10000, 2), false, 0,
       B({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0xF0})},
      {"bcd empty", Def(dtBCD, 0, 0), Bytes(34, 0), false, 0, B({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"bcd invalid", Def(dtBCD, 0, 0), B({65, 0, 0x12}), false, 0, B({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"bcd bad digit", Def(dtBCD, 0, 0), B({2, 0, 0xAF}), false, 0, B({0x80, 0, 0, 0, 0, 0, 0, 0})},
      // 64-bit integers.
      {"large integer -1", Def(dtLargeInt, 0, 0), LE(~0ull, 8), false, 0,
       B({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"large integer 1", Def(dtLargeInt, 0, 0), LE(1, 8), false, 0, B({0x80, 0, 0, 0, 0, 0, 0, 1})},
      // Everything else: the bytes as they are, zeros included; never
      // upper-cased.
      {"bytes", Def(dtBytes, 0, 4), B({0, 'a', 0x10, 0}), true, 0, B({0, 'a', 0x10, 0})},
      {"varbytes", Def(dtVarBytes, 0, 3), B({'x', 0, 'y'}), true, 0, B({'x', 0, 'y'})},
      {"blob", Def(dtBlob, sdtMemo, 0), B({1, 2, 3, 4, 5, 6, 7, 8}), false, 0, B({1, 2, 3, 4, 5, 6, 7, 8})},
      {"unknown type", Def(13, 0, 2), B({0xAB, 0xCD}), false, 0, B({0xAB, 0xCD})},
      {"record hash", Def(dtBytes, 100, 16), Bytes(16, 0xE1), false, 0, Bytes(16, 0xE1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(EncodeKey(c.D, c.Value, c.CaseInsensitive, c.LocaleID), c.Key);
  }
}

// A definition whose DataSize does not match its type (a corrupt or
// hand-built one) reads at most DataSize bytes and writes at most the key
// size: the exactly sized blocks of EncodeKey show any overrun.
TEST(FieldRoutines, KeyEncodingStaysWithinTheFieldSizes) {
  EXPECT_EQ(EncodeKey(DefWithSize(dtInteger, 2), LE(1, 2)), B({0x80, 0}));
  EXPECT_EQ(EncodeKey(DefWithSize(dtLargeInt, 3), B({1, 0, 0})), B({0x80, 0, 0}));
  EXPECT_EQ(EncodeKey(DefWithSize(dtInteger, 0), {}), Bytes{});
  EXPECT_EQ(EncodeKey(DefWithSize(dtString, 0), {}, true), Bytes{});
  EXPECT_EQ(EncodeKey(DefWithSize(dtBytes, 0), {}), Bytes{});
  EXPECT_EQ(EncodeKey(DefWithSize(dtFloat, 10), DoubleLE(1.0)),
            B({0xBF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A BCD value cut short reads only its bytes; the key keeps 8 bytes.
  EXPECT_EQ(EncodeKey(DefWithSize(dtBCD, 3), B({2, 0, 0x12})), B({0x80, 0, 0, 0, 0, 0x01, 0xD4, 0xC0}));
  EXPECT_EQ(GetFieldKeySize(DefWithSize(dtBCD, 3)), 8);
}

// Keys compare byte by byte in the order of their values, for every numeric
// type, over random values and the extremes.
TEST(FieldRoutines, KeysSortLikeTheirValues) {
  std::mt19937_64 rng(42);
  auto check = [](const char* Name, const TVDBFieldDefinition& D, std::vector<std::pair<double, Bytes>> Values) {
    SCOPED_TRACE(Name);
    std::vector<std::pair<double, Bytes>> keyed;
    for (auto& [v, value] : Values) keyed.emplace_back(v, EncodeKey(D, value));
    for (std::size_t i = 0; i < keyed.size(); ++i)
      for (std::size_t j = 0; j < keyed.size(); ++j) {
        const int byKey = std::memcmp(keyed[i].second.data(), keyed[j].second.data(), keyed[i].second.size());
        const int byValue = keyed[i].first < keyed[j].first ? -1 : (keyed[i].first > keyed[j].first ? 1 : 0);
        ASSERT_EQ(byKey < 0 ? -1 : (byKey > 0 ? 1 : 0), byValue) << keyed[i].first << " vs " << keyed[j].first;
      }
  };

  std::vector<std::pair<double, Bytes>> ints, smalls, words, larges, floats, bcds;
  for (std::int64_t v : {std::int64_t{std::numeric_limits<Integer>::min()}, std::int64_t{-1}, std::int64_t{0},
                         std::int64_t{1}, std::int64_t{std::numeric_limits<Integer>::max()}})
    ints.emplace_back(double(v), LE(static_cast<std::uint64_t>(v), 4));
  for (int i = 0; i < 40; ++i) {
    const auto r = rng();
    ints.emplace_back(double(static_cast<Integer>(r)), LE(r, 4));
    smalls.emplace_back(double(static_cast<SmallInt>(r)), LE(r, 2));
    words.emplace_back(double(static_cast<Word>(r)), LE(r, 2));
    const Int64 large = static_cast<Int64>(r) >> 12;  // exact as a double
    larges.emplace_back(double(large), LE(static_cast<std::uint64_t>(large), 8));
    const double f = std::ldexp(double(static_cast<Integer>(r)), int(r % 200) - 100);
    floats.emplace_back(f, DoubleLE(f));
    const Currency amount = static_cast<Currency>(static_cast<Integer>(r)) * 37;
    bcds.emplace_back(double(amount), Bcd(amount, 4));
  }
  for (double f : {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    floats.emplace_back(f, DoubleLE(f));
  smalls.emplace_back(-32768.0, LE(0x8000, 2));
  smalls.emplace_back(32767.0, LE(0x7FFF, 2));
  words.emplace_back(65535.0, LE(0xFFFF, 2));
  words.emplace_back(0.0, LE(0, 2));

  check("integer", Def(dtInteger, 0, 0), ints);
  check("date", Def(dtDate, 0, 0), ints);
  check("small integer", Def(dtSmallInt, 0, 0), smalls);
  check("word", Def(dtWord, 0, 0), words);
  check("large integer", Def(dtLargeInt, 0, 0), larges);
  check("float", Def(dtFloat, 0, 0), floats);
  check("timestamp", Def(dtTimeStamp, 0, 0), floats);
  check("bcd", Def(dtBCD, 0, 0), bcds);
}

// --- Value texts ----------------------------------------------------------------

TEST(FieldRoutines, ValueTextValidityByType) {
  struct Case {
    Byte DataType;
    const char* Text;
    bool Valid;
  };
  const Case cases[] = {
      // Empty texts suit every type, BLOB included.
      {dtBlob, "", true}, {dtDate, "", true}, {dtSmallInt, "", true}, {dtTimeStamp, "", true},
      // Any text for strings, bytes, varbytes and types without a rule.
      {dtString, "anything at all", true}, {dtBytes, "x", true}, {dtVarBytes, "\x01", true},
      {dtNone, "x", true}, {13, "x", true}, {200, "x", true},
      // BLOB: never.
      {dtBlob, "x", false}, {dtBlob, " ", false},
      // Date.
      {dtDate, "CURRENT_DATE", true}, {dtDate, "current_Date", true}, {dtDate, "2024-02-29", true},
      {dtDate, "2023-02-29", false}, {dtDate, "CURRENT_TIME", false}, {dtDate, "CURRENT_DATEX", false},
      {dtDate, "yesterday", false},
      // Boolean.
      {dtBoolean, "True", true}, {dtBoolean, "false", true}, {dtBoolean, "yes", false},
      {dtBoolean, "1", false},
      // 16-bit integer.
      {dtSmallInt, "-32768", true}, {dtSmallInt, "32767", true}, {dtSmallInt, "32768", false},
      {dtSmallInt, "70000", false}, {dtSmallInt, "-32769", false}, {dtSmallInt, "1.5", false},
      {dtSmallInt, "abc", false},
      // 32-bit integer.
      {dtInteger, "-2147483648", true}, {dtInteger, "2147483647", true},
      {dtInteger, "2147483648", false}, {dtInteger, "12a", false},
      // Float, "." as the decimal separator.
      {dtFloat, "1.5", true}, {dtFloat, "-1E10", true}, {dtFloat, "1,5", false}, {dtFloat, "abc", false},
      // BCD.
      {dtBCD, "12.3456", true}, {dtBCD, "-7", true}, {dtBCD, "1,5", false}, {dtBCD, "abc", false},
      // Time.
      {dtTime, "CURRENT_TIME", true}, {dtTime, "current_time", true}, {dtTime, "12:30", true},
      {dtTime, "23:59:59", true}, {dtTime, "25:00", false}, {dtTime, "CURRENT_DATE", false},
      // Timestamp: the three words, a date, a timestamp or a time.
      {dtTimeStamp, "CURRENT_TIMESTAMP", true}, {dtTimeStamp, "CURRENT_DATE", true},
      {dtTimeStamp, "current_time", true}, {dtTimeStamp, "2024-01-31 12:30:00", true},
      {dtTimeStamp, "2024-01-31", true}, {dtTimeStamp, "12:30", true},
      {dtTimeStamp, "2024-13-01", false}, {dtTimeStamp, "now", false},
      // 16-bit unsigned integer.
      {dtWord, "0", true}, {dtWord, "65535", true}, {dtWord, "65536", false}, {dtWord, "-1", false},
      // 64-bit integer.
      {dtLargeInt, "9223372036854775807", true}, {dtLargeInt, "-9223372036854775808", true},
      {dtLargeInt, "9223372036854775808", false}, {dtLargeInt, "1e3", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidFieldValueText(c.Text, c.DataType), c.Valid)
        << "type " << int(c.DataType) << " text \"" << c.Text << '"';
}

// --- Sort orders ------------------------------------------------------------------

TEST(FieldRoutines, LocaleNamesSortCaseSensitively) {
  TVDBObjectList list(true);
  for (const char* name : {"German (Germany)", "ANSI Standard", "english (United States)", "Danish"})
    list.Add(new TVDBLocale(nullptr, 0, name, "XXX"));
  list.Sort(CompareLocaleNames);
  std::vector<std::string> names;
  for (Integer i = 0; i < list.Count(); ++i) names.push_back(list.Get<TVDBLocale>(i)->FName);
  EXPECT_EQ(names, (std::vector<std::string>{"ANSI Standard", "Danish", "english (United States)",
                                             "German (Germany)"}));

  TVDBLocale lower(nullptr, 0, "abc", ""), upper(nullptr, 0, "ABC", ""), same(nullptr, 0, "abc", "");
  EXPECT_EQ(CompareLocaleNames(&lower, &same), 0);
  const Integer r = CompareLocaleNames(&lower, &upper);
  EXPECT_NE(r, 0) << "letter case counts";
  EXPECT_EQ(CompareLocaleNames(&upper, &lower), -r);
}

TEST(FieldRoutines, LocaleCharsFollowTheLocale) {
  EXPECT_EQ(CompareLocaleChars(0, 'a', 'B'), 1);      // byte order without a locale
  EXPECT_EQ(CompareLocaleChars(0, 0x80, 0x7F), 1);    // unsigned bytes
  EXPECT_EQ(CompareLocaleChars(0, 'x', 'x'), 0);
  EXPECT_EQ(CompareLocaleChars(1033, 'a', 'B'), -1);  // alphabetical under a locale
  EXPECT_EQ(CompareLocaleChars(1033, 'B', 'a'), 1);
  EXPECT_EQ(CompareLocaleChars(1033, 'q', 'q'), 0);
}

TEST(FieldRoutines, FileNamesCompareTrimmedWithoutCase) {
  TVDBMemoryFile file(nullptr);
  file.SetFileName("  Customers.DAT ");
  EXPECT_EQ(CompareFileName(&file, "customers.dat"), 0);
  EXPECT_EQ(CompareFileName(&file, "CUSTOMERS.DAT   "), 0);
  EXPECT_EQ(CompareFileName(&file, "Orders.dat"), -1);
  EXPECT_EQ(CompareFileName(&file, "Accounts.dat"), 1);
}

TEST(FieldRoutines, LockRangesCompareByStartOffset) {
  TVDBFileLockEntry entry;
  entry.Offset = std::numeric_limits<Int64>::max() - 5;
  entry.Length = 1;
  EXPECT_EQ(CompareLockRangeOffset(entry, entry.Offset), 0);
  EXPECT_EQ(CompareLockRangeOffset(entry, std::numeric_limits<Int64>::max()), -1);
  EXPECT_EQ(CompareLockRangeOffset(entry, -1), 1);  // signed
  entry.Offset = -2;
  EXPECT_EQ(CompareLockRangeOffset(entry, 3), -1);
}

namespace {

struct FakeBuffer {
  Integer FNumber;
};
struct FakeTableLockManager {
  Integer FTableID;
};
struct FakeTableManager {
  AnsiString FTableName;
  FakeTableLockManager* FTableManagerLocks;
};
struct FakeCursor {
  Word FKeySize = 7;
  Word LastLength = 0;
  Integer CompareKeys(const void* First, const void* Second, Word Length) {
    LastLength = Length;
    return std::memcmp(First, Second, Length) < 0 ? -1 : (std::memcmp(First, Second, Length) > 0 ? 1 : 0);
  }
};

}  // namespace

TEST(FieldRoutines, BufferNumbersCompareSigned) {
  const FakeBuffer buffer{-1};
  EXPECT_EQ(CompareBufferNumber(&buffer, 1), -1);
  EXPECT_EQ(CompareBufferNumber(&buffer, -1), 0);
  EXPECT_EQ(CompareBufferNumber(&buffer, std::numeric_limits<Integer>::min()), 1);
}

TEST(FieldRoutines, TableManagerNamesCompareTrimmedWithoutCase) {
  const FakeTableManager items{" Items  ", nullptr};
  EXPECT_EQ(CompareTableManagerName(&items, "ITEMS"), 0);
  EXPECT_EQ(CompareTableManagerName(&items, "orders"), -1);
  EXPECT_EQ(CompareTableManagerName(&items, " customers"), 1);
}

TEST(FieldRoutines, TableLockOrder) {
  FakeTableLockManager id2{2}, id10{10}, otherId2{2};
  const FakeTableManager noLocks{"a", nullptr}, alsoNoLocks{"b", nullptr}, t2{"c", &id2},
      t10{"d", &id10}, u2{"e", &otherId2};
  EXPECT_EQ(CompareTableLockOrder(&noLocks, &alsoNoLocks), 0);
  EXPECT_EQ(CompareTableLockOrder(&noLocks, &t2), -1);
  EXPECT_EQ(CompareTableLockOrder(&t2, &noLocks), 1);
  EXPECT_EQ(CompareTableLockOrder(&t2, &t10), -1);  // numerically, not by name or text
  EXPECT_EQ(CompareTableLockOrder(&t10, &t2), 1);
  EXPECT_EQ(CompareTableLockOrder(&t2, &u2), 0);
}

TEST(FieldRoutines, FilterKeysUseTheCursorComparisonOverItsKeySize) {
  FakeCursor cursor;
  const Byte entry[8] = {1, 2, 3, 4, 5, 6, 7, 0xFF};
  const Byte key[8] = {1, 2, 3, 4, 5, 6, 7, 0x00};
  EXPECT_EQ(CompareFilterKey(cursor, entry, key), 0);  // byte 8 lies beyond the key size
  EXPECT_EQ(cursor.LastLength, 7);
  const Byte lower[8] = {1, 2, 3, 4, 5, 6, 6, 0};
  EXPECT_EQ(CompareFilterKey(cursor, entry, lower), 1);
}
