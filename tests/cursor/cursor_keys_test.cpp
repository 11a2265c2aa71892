// Index keys: key order equals value order for every data type, ascending
// and descending, blanks at the right end, locale and byte order of
// strings, case-insensitive keys, partial keys and the index matching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;
using Bytes = std::vector<Byte>;

// One field of each type; for each an ascending and a descending index.
const std::vector<vdbtest::TestField> TypeFields{
    {"S", dtString, sdtNone, 20}, {"D", dtDate},      {"B", dtBoolean},         {"SI", dtSmallInt},
    {"I", dtInteger},             {"F", dtFloat},     {"C", dtBCD, sdtNone, 0, 4}, {"Y", dtBytes, sdtNone, 6},
    {"T", dtTime},                {"TS", dtTimeStamp}, {"W", dtWord},           {"L", dtLargeInt},
};

std::vector<vdbtest::TestIndex> TypeIndexes() {
  std::vector<vdbtest::TestIndex> indexes;
  for (Word f = 1; f <= TypeFields.size(); ++f) {
    indexes.push_back({"Asc" + TypeFields[f - 1].Name, {f}});
    indexes.push_back({"Desc" + TypeFields[f - 1].Name, {f}, false, true});
  }
  indexes.push_back({"NoCase", {1}, false, false, true});
  indexes.push_back({"IAndS", {5, 1}});
  return indexes;
}

void NoRecords(TVDBCursor&, Integer, Byte*) {}

struct KeysTest : ::testing::Test {
  IndexedTestTable Table{TypeFields, TypeIndexes(), 0, NoRecords};
  TVDBCursor& Cursor = Table.Cursor();

  Bytes Record() {
    Bytes buffer(Cursor.RecordSize(), 0);
    Cursor.InitRecord(buffer.data());
    return buffer;
  }
  // The key of a record with one field set (nil: blank) and RecordID.
  Bytes KeyWith(Word Field, const void* Value, Integer RecordID = 1) {
    Bytes record = Record();
    if (Value != nullptr) Cursor.PutField(Field, record.data(), Value);
    TVDBCursor::PutRecordID(RecordID, record.data());
    Bytes key(Cursor.KeySize(), 0xAA);
    Cursor.GetKeyValues(record.data(), key.data());
    return key;
  }
  int Compare(const Bytes& A, const Bytes& B, Word Length = 0) {
    return Cursor.CompareKeys(A.data(), B.data(), Length == 0 ? Cursor.KeySize() : Length);
  }
  // Compares over the field segments only (no RecordID).
  int CompareFields(const Bytes& A, const Bytes& B) { return Compare(A, B, Cursor.GetCompareLength(1, 0)); }
};

int Sign(double V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

TEST_F(KeysTest, KeyOrderIsValueOrderForEveryTypeBothWays) {
  std::mt19937_64 rng(5);
  // A value of each type into a field buffer, with the order of two values.
  struct TypeCase {
    Word Field;
    std::function<void(std::mt19937_64&, Bytes&)> Make;
    std::function<int(const Bytes&, const Bytes&)> Order;
  };
  auto as = [](auto Sample) {
    using T = decltype(Sample);
    return [](const Bytes& A, const Bytes& B) {
      T a, b;
      std::memcpy(&a, A.data(), sizeof(T));
      std::memcpy(&b, B.data(), sizeof(T));
      return a < b ? -1 : (b < a ? 1 : 0);
    };
  };
  auto fill = [](auto Sample, auto Pick) {
    return [Pick](std::mt19937_64& R, Bytes& V) {
      const decltype(Sample) value = Pick(R);
      V.assign(sizeof(value), 0);
      std::memcpy(V.data(), &value, sizeof(value));
    };
  };
  const std::vector<TypeCase> cases{
      {1, [](std::mt19937_64& R, Bytes& V) {
         V.assign(21, 0);
         const int n = static_cast<int>(R() % 8);
         for (int i = 0; i < n; ++i) V[i] = static_cast<Byte>('a' + R() % 4);
       },
       [](const Bytes& A, const Bytes& B) { return Sign(std::strcmp(reinterpret_cast<const char*>(A.data()), reinterpret_cast<const char*>(B.data()))); }},
      {2, fill(Integer{}, [](auto& R) { return static_cast<Integer>(R() % 800000); }), as(Integer{})},
      {3, fill(Word{}, [](auto& R) { return static_cast<Word>(R() % 2); }), as(Word{})},
      {4, fill(SmallInt{}, [](auto& R) { return static_cast<SmallInt>(R()); }), as(SmallInt{})},
      {5, fill(Integer{}, [](auto& R) { return static_cast<Integer>(R()); }), as(Integer{})},
      {6, fill(double{}, [](auto& R) { return std::ldexp(static_cast<double>(static_cast<Int64>(R())), -static_cast<int>(R() % 80)); }), as(double{})},
      {7, [](std::mt19937_64& R, Bytes& V) {
         V.assign(34, 0);
         CurrToBcdField(static_cast<Currency>(static_cast<Int64>(R()) % 100000000000), V.data(), 4);
       },
       [](const Bytes& A, const Bytes& B) {
         const Currency a = BcdFieldToCurr(A.data()), b = BcdFieldToCurr(B.data());
         return a < b ? -1 : (b < a ? 1 : 0);
       }},
      {8, [](std::mt19937_64& R, Bytes& V) {
         V.assign(6, 0);
         for (auto& b : V) b = static_cast<Byte>(R() % 3 * 120);
       },
       [](const Bytes& A, const Bytes& B) { return Sign(std::memcmp(A.data(), B.data(), 6)); }},
      {9, fill(Integer{}, [](auto& R) { return static_cast<Integer>(R() % 86400000); }), as(Integer{})},
      {10, fill(double{}, [](auto& R) { return static_cast<double>(static_cast<Int64>(R() % 100000000000000)) - 5e13; }), as(double{})},
      {11, fill(Word{}, [](auto& R) { return static_cast<Word>(R()); }), as(Word{})},
      {12, fill(Int64{}, [](auto& R) { return static_cast<Int64>(R()); }), as(Int64{})},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.Field));
    for (const bool descending : {false, true}) {
      Cursor.InternalSetIndexPos(static_cast<Byte>(2 * c.Field - 1 + (descending ? 1 : 0)));
      const int way = descending ? -1 : 1;
      Bytes a, b;
      for (int pair = 0; pair < 300; ++pair) {
        c.Make(rng, a);
        c.Make(rng, b);
        const int expected = way * c.Order(a, b);
        ASSERT_EQ(CompareFields(KeyWith(c.Field, a.data()), KeyWith(c.Field, b.data())), expected) << "pair " << pair;
      }
      // A blank sorts before every value ascending, after it descending.
      c.Make(rng, a);
      EXPECT_EQ(CompareFields(KeyWith(c.Field, nullptr), KeyWith(c.Field, a.data())), -way);
    }
  }
}

TEST_F(KeysTest, SignedZeroEqualValuesAndTheRecordIDSuffix) {
  Cursor.InternalSetIndexPos(11);  // ascending float
  const double plus = 0.0, minus = -0.0, negative = -1e-300;
  EXPECT_EQ(Compare(KeyWith(6, &plus), KeyWith(6, &minus)), 0);
  EXPECT_LT(Compare(KeyWith(6, &negative), KeyWith(6, &minus)), 0);
  // Equal values of a non-unique index order by RecordID.
  EXPECT_LT(Compare(KeyWith(6, &plus, 7), KeyWith(6, &plus, 300)), 0);
  EXPECT_EQ(CompareFields(KeyWith(6, &plus, 7), KeyWith(6, &plus, 300)), 0);
  // Length 1 compares the flags only, length 0 nothing.
  EXPECT_EQ(Compare(KeyWith(6, &plus), KeyWith(6, &negative), 1), 0);
  EXPECT_EQ(Cursor.CompareKeys(KeyWith(6, &plus).data(), KeyWith(6, &negative).data(), 0), 0);
}

TEST_F(KeysTest, StringsCompareByBytesWithoutALocaleAndCaseInsensitiveKeysAreUpperCase) {
  Cursor.InternalSetIndexPos(1);
  EXPECT_LT(Compare(KeyWith(1, "Banana"), KeyWith(1, "apple")), 0);
  EXPECT_GT(Compare(KeyWith(1, "\xE9t\xE9"), KeyWith(1, "zoo")), 0);
  Cursor.InternalSetIndexPos(25);  // case-insensitive
  EXPECT_EQ(Compare(KeyWith(1, "MiXeD"), KeyWith(1, "mixed")), 0);
  EXPECT_EQ(KeyWith(1, "abc")[1], 'A');
}

TEST(KeysLocaleTest, StringsFollowTheLocaleOrder) {
  IndexedTestTable table{TypeFields, TypeIndexes(), 0, NoRecords, 0, 1, 1033};
  TVDBCursor& cursor = table.Cursor();
  auto key = [&](const char* Text) {
    Bytes record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), Text);
    Bytes result(cursor.KeySize(), 0);
    cursor.GetKeyValues(record.data(), result.data());
    return result;
  };
  auto compare = [&](const char* A, const char* B) {
    return cursor.CompareKeys(key(A).data(), key(B).data(), cursor.GetCompareLength(1, 0));
  };
  cursor.InternalSetIndexPos(1);
  EXPECT_LT(compare("apple", "Banana"), 0);
  EXPECT_LT(compare("\xE9t\xE9", "zoo"), 0);     // é sorts with e
  EXPECT_LT(compare("etc", "\xE9t\xE9z"), 0);
  EXPECT_NE(compare("abc", "ABC"), 0);            // case-sensitive, by the locale's case order
  EXPECT_EQ(compare("abc", "abc"), 0);
  cursor.InternalSetIndexPos(2);                  // descending
  EXPECT_GT(compare("apple", "Banana"), 0);
  cursor.InternalSetIndexPos(25);                 // case-insensitive
  EXPECT_EQ(compare("Zebra", "zEBRA"), 0);
  // A partial key: the flag and the first three characters.
  cursor.InternalSetIndexPos(1);
  const Word length = cursor.GetCompareLength(0, 3);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(cursor.CompareKeys(key("abcdef").data(), key("abcxyz").data(), length), 0);
  EXPECT_NE(cursor.CompareKeys(key("abd").data(), key("abcxyz").data(), length), 0);
}

TEST_F(KeysTest, PartialKeysCompletedLowAndHighEncloseEveryMatchingKey) {
  for (const Byte slot : {Byte{1}, Byte{2}, Byte{26}}) {
    SCOPED_TRACE(static_cast<int>(slot));
    Cursor.InternalSetIndexPos(slot);
    const Integer i = 42;
    auto keyOf = [&](const char* Text, Integer Value, Integer RecordID) {
      Bytes record = Record();
      Cursor.PutField(1, record.data(), Text);
      Cursor.PutField(5, record.data(), &Value);
      TVDBCursor::PutRecordID(RecordID, record.data());
      Bytes key(Cursor.KeySize(), 0);
      Cursor.GetKeyValues(record.data(), key.data());
      return key;
    };
    // The given part: the first field (slot 26: the integer) or three
    // characters of the string.
    const Word length = slot == 26 ? Cursor.GetCompareLength(1, 0) : Cursor.GetCompareLength(0, 3);
    Bytes low = keyOf("abc", i, 5);
    Bytes high = low;
    Cursor.FillKeyLow(low.data(), length);
    Cursor.FillKeyHigh(high.data(), length);
    for (const char* inside : {"abc", "abcd", "abczzz"}) {
      const Bytes k = keyOf(inside, i, 9);
      EXPECT_LE(Compare(low, k), 0) << inside;
      EXPECT_GE(Compare(high, k), 0) << inside;
    }
    if (slot == 26) continue;
    const Bytes below = keyOf("abb", i, 9);
    const Bytes above = keyOf("abd", i, 9);
    const int way = slot == 2 ? -1 : 1;
    EXPECT_EQ(Sign(Compare(below, low)), -way);
    EXPECT_EQ(Sign(Compare(above, high)), way);
  }
}

TEST_F(KeysTest, IndexAvailableForFields) {
  TVDBKeyFields fields{};
  Byte slot = 0;
  fields[0] = 5;
  ASSERT_TRUE(Cursor.IndexAvailableForFields(1, fields, false, false, slot));
  EXPECT_EQ(slot, 9);  // the first index on I
  // A non-string field: the case flag is not compared.
  ASSERT_TRUE(Cursor.IndexAvailableForFields(1, fields, true, false, slot));
  EXPECT_EQ(slot, 9);
  // A leading field of a longer index.
  fields[1] = 1;
  ASSERT_TRUE(Cursor.IndexAvailableForFields(2, fields, false, false, slot));
  EXPECT_EQ(slot, 26);
  // A string field asked case-insensitively needs a case-insensitive index.
  fields = {};
  fields[0] = 1;
  ASSERT_TRUE(Cursor.IndexAvailableForFields(1, fields, true, false, slot));
  EXPECT_EQ(slot, 25);
  ASSERT_TRUE(Cursor.IndexAvailableForFields(1, fields, false, false, slot));
  EXPECT_EQ(slot, 1);
  fields[0] = 3;
  fields[1] = 4;
  EXPECT_FALSE(Cursor.IndexAvailableForFields(2, fields, false, false, slot));
  EXPECT_EQ(Cursor.GetBookmarkSize(), Cursor.KeySize());
}

}  // namespace
