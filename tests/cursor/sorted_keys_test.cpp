// The in-memory sort of an index's keys: the order the index's comparison
// gives, equal keys in the order they came, for an index compared byte by
// byte and for indexes compared through a collation or descending.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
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
    std::vector<Byte> record(cursor->RecordSize());
    std::vector<Byte> keys;
    std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
    for (const std::string& name : names) {
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), name.empty() ? nullptr : name.c_str());
      std::fill(key.begin(), key.end(), Byte{0});
      cursor->GetKeyValues(record.data(), key.data());
      keys.insert(keys.end(), key.begin(), key.begin() + keySize);
    }
    std::vector<std::uint32_t> expected(names.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t A, std::uint32_t B) {
      return cursor->CompareKeys(keys.data() + A * keySize, keys.data() + B * keySize, keySize) < 0;
    });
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

}  // namespace
