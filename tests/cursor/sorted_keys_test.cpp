// The in-memory sort of an index's keys: the order the index's comparison
// gives, equal keys in the order they came, for an index compared byte by
// byte and for indexes compared through a collation or descending.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_sorted_keys.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

struct SortCase {
  const char* What;
  Integer LocaleID;
  bool Descending;
  bool Bytewise;
};

// The keys of Names (an empty name is a null) under the cursor's index.
std::vector<Byte> KeysOf(TVDBCursor& Cursor, const std::vector<std::string>& Names) {
  const Word keySize = Cursor.KeySize();
  std::vector<Byte> record(Cursor.RecordSize());
  std::vector<Byte> keys;
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  for (const std::string& name : Names) {
    Cursor.InitRecord(record.data());
    Cursor.PutField(1, record.data(), name.empty() ? nullptr : name.c_str());
    std::fill(key.begin(), key.end(), Byte{0});
    Cursor.GetKeyValues(record.data(), key.data());
    keys.insert(keys.end(), key.begin(), key.begin() + keySize);
  }
  return keys;
}

// The order a stable sort through the index's comparison gives.
std::vector<std::uint32_t> ComparedOrder(TVDBCursor& Cursor, const std::vector<Byte>& Keys, std::size_t Count) {
  const Word keySize = Cursor.KeySize();
  std::vector<std::uint32_t> order(Count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t A, std::uint32_t B) {
    return Cursor.CompareKeys(Keys.data() + A * keySize, Keys.data() + B * keySize, keySize) < 0;
  });
  return order;
}

TEST(SortedKeyOrderTest, TheOrderIsTheIndexComparisonsAndEqualKeysKeepTheirOrder) {
  // Names tied in their first bytes, equal ones, an empty one, and names
  // that differ only in letter case or accents.
  const std::vector<std::string> names{"abcdefghij2", "abcdefghij1", "b",          "",         "abcdefghij1",
                                       "abcdefgh",    "ABCDEFGHIJ1", "abcdefghij10", "\xE9t\xE9", "ete",
                                       "abcdefghij1", "a",           "Ete",        "b"};
  const SortCase cases[] = {
      {"locale 0, ascending", 0, false, true},
      {"locale 0, descending", 0, true, false},
      {"collation", 1033, false, false},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.What);
    vdbtest::CursorDatabase db;
    const std::string table = "Names";
    // A unique index, so that equal names give equal keys.
    vdbtest::CreateTestTable(db.Database(), table, {{.Name = "Name", .DataType = dtString, .Length = 20}},
                             {{"ByName", {1}, true, c.Descending}}, nullptr, c.LocaleID);
    TVDBCursor* cursor = db.NewCursor(table);
    cursor->OpenCursor();
    cursor->SetIndexName("ByName");
    ASSERT_EQ(cursor->FKeyBytewise, c.Bytewise);
    const Word keySize = cursor->KeySize();
    const std::vector<Byte> keys = KeysOf(*cursor, names);
    const std::vector<std::uint32_t> expected = ComparedOrder(*cursor, keys, names.size());
    EXPECT_EQ(vdb::cursor::SortedKeyOrder(*cursor, keys.data(), names.size(), keySize), expected);
    // Keys given in order come back as they are.
    std::vector<Byte> sorted;
    for (const std::uint32_t i : expected) sorted.insert(sorted.end(), keys.begin() + i * keySize, keys.begin() + (i + 1) * keySize);
    std::vector<std::uint32_t> identity(names.size());
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(vdb::cursor::SortedKeyOrder(*cursor, sorted.data(), names.size(), keySize), identity);
    EXPECT_TRUE(vdb::cursor::SortedKeyOrder(*cursor, keys.data(), 0, keySize).empty());
    cursor->CloseCursor(false);
  }
}

// The keys of Names in a byte-wise index (Unique or not) on a text field of
// Length characters sort in the order the key comparison gives.
void ExpectSortedInTheOrderOfTheComparison(const std::vector<std::string>& Names, Word Length, bool Unique) {
  vdbtest::CursorDatabase db;
  vdbtest::CreateTestTable(db.Database(), "Names", {{.Name = "Name", .DataType = dtString, .Length = Length}},
                           {{"ByName", {1}, Unique, false}});
  TVDBCursor* cursor = db.NewCursor("Names");
  cursor->OpenCursor();
  cursor->SetIndexName("ByName");
  ASSERT_TRUE(cursor->FKeyBytewise);
  const std::vector<Byte> keys = KeysOf(*cursor, Names);
  EXPECT_EQ(vdb::cursor::SortedKeyOrder(*cursor, keys.data(), Names.size(), cursor->KeySize()),
            ComparedOrder(*cursor, keys, Names.size()));
  cursor->CloseCursor(false);
}

// Many keys compared byte by byte are sorted by their first bytes' digits:
// keys tied in those bytes, equal keys and nulls among them still come in
// the order of the comparison, equal ones as they came.
TEST(SortedKeyOrderTest, ManyKeysSortedByTheirDigitsComeInTheOrderOfTheComparison) {
  std::vector<std::string> names;
  std::mt19937 random(5);
  for (int i = 0; i < 6000; ++i) {
    const unsigned value = random() % 2500;
    switch (i % 4) {
      case 0: names.push_back("abcdefgh" + std::to_string(value)); break;  // tied in the first 8 bytes
      case 1: names.push_back("n" + std::to_string(value % 97)); break;    // many equal names
      case 2: names.push_back(i % 40 == 2 ? "" : "Q" + std::to_string(value)); break;
      default: names.push_back(std::string(1, static_cast<char>('a' + value % 26)) + "abcdefghijk");
    }
  }
  ExpectSortedInTheOrderOfTheComparison(names, 20, true);
}

// Keys tied in their first 8 and 16 bytes, runs of equal keys out of
// order among them, and keys that come in order: each run of tied keys is
// sorted on by its following bytes, large runs by their digits as well.
TEST(SortedKeyOrderTest, KeysTiedBeyondTheirFirstBytesComeInTheOrderOfTheComparison) {
  struct TieCase {
    const char* What;
    std::function<std::string(int, unsigned)> Name;
  };
  const TieCase cases[] = {
      {"tied in 8 bytes, large runs", [](int, unsigned V) { return "abcdefgh" + std::to_string(V % 3) + "x" + std::to_string(V); }},
      {"tied in 16 bytes, large runs",
       [](int I, unsigned V) { return std::string(I % 2 ? "abcdefghijklmnop" : "abcdefghijklmnoq") + std::to_string(V); }},
      {"few values, each a long run of equal keys", [](int, unsigned V) { return "category" + std::to_string(V % 3); }},
      {"tied in 16 bytes, in order", [](int I, unsigned) {
         std::string n = std::to_string(100000 + I);
         return "abcdefghijklmnop" + n;
       }},
  };
  for (const TieCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> names;
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) names.push_back(c.Name(i, random() % 50000));
    ExpectSortedInTheOrderOfTheComparison(names, 30, false);
  }
}

}  // namespace
