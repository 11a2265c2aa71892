// Ranges, record counts and numbers from the tree counts, positioning by
// record number, index selection, indexes without key statistics, and the
// primary index rebuilt when a table's index file is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
using vdbtest::IndexedTestTable;

// Code: a unique string; Qty: shared by about three records; Part: a
// second field beside Qty in a unique two-field index.
const std::vector<vdbtest::TestField> Fields{
    {"Code", dtString, sdtNone, 10}, {"Qty", dtInteger}, {"Part", dtInteger}};
constexpr Byte ByCode = 1;
constexpr Byte ByQty = 2;
constexpr Byte ByQtyPart = 3;
constexpr Byte ByQtyDown = 4;
const std::vector<vdbtest::TestIndex> Indexes{{"ByCode", {1}, true},
                                              {"ByQty", {2}},
                                              {"ByQtyPart", {2, 3}, true},
                                              {"ByQtyDown", {2}, false, true}};

Integer QtyOf(Integer Number) { return (Number * 7919) % 997 - 300; }

void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  char code[11] = {};
  std::snprintf(code, sizeof(code), "C%06d", static_cast<int>((Number * 31) % 100003));
  Cursor.PutField(1, Buffer, code);
  const Integer qty = QtyOf(Number);
  Cursor.PutField(2, Buffer, &qty);
  Cursor.PutField(3, Buffer, &Number);
}

struct RangeTest : ::testing::Test {
  // 2,000 records, 10 keys a page: 4 levels.
  IndexedTestTable Table{Fields, Indexes, 2000, Fill, 10, ByQty};
  TVDBCursor& Cursor = Table.Cursor();
  std::vector<Byte> Low = std::vector<Byte>(Cursor.RecordSize());
  std::vector<Byte> High = std::vector<Byte>(Cursor.RecordSize());

  // Record buffers holding the range's field values.
  void SetQtys(Integer From, Integer To, Integer PartFrom = 0, Integer PartTo = 0) {
    Cursor.InitRecord(Low.data());
    Cursor.InitRecord(High.data());
    Cursor.PutField(2, Low.data(), &From);
    Cursor.PutField(2, High.data(), &To);
    Cursor.PutField(3, Low.data(), &PartFrom);
    Cursor.PutField(3, High.data(), &PartTo);
  }
  // The records whose Qty lies in [From, To].
  static Integer CountQtys(Integer From, Integer To) {
    Integer count = 0;
    for (Integer n = 1; n <= 2000; ++n) count += QtyOf(n) >= From && QtyOf(n) <= To;
    return count;
  }
  Integer CurrentQty() {
    Integer qty = 0;
    bool blank = false;
    Cursor.GetField(2, Cursor.CurrentRecordBuffer(), &qty, blank);
    return qty;
  }
};

TEST_F(RangeTest, CountsAndNumbersFollowTheRange) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    Integer from = static_cast<Integer>(rng() % 1100) - 350;
    Integer to = from + static_cast<Integer>(rng() % 200) - 20;
    SetQtys(from, to);
    Cursor.SetRange(false, Low.data(), 1, High.data(), 1);
    const Integer expected = from > to ? 0 : CountQtys(from, to);
    ASSERT_EQ(Cursor.RecordCount(), expected) << from << " " << to;
    if (expected == 0) {
      EXPECT_TRUE(Cursor.IsBOF() && Cursor.IsEOF());
      continue;
    }
    // Every record number of the range, in key order.
    Integer previous = from;
    for (Integer n = 1; n <= expected; ++n) {
      ASSERT_TRUE(Cursor.SetToRecordNumber(n)) << n;
      ASSERT_EQ(Cursor.RecordNumber(), n);
      const Integer qty = CurrentQty();
      ASSERT_GE(qty, previous);
      ASSERT_LE(qty, to);
      previous = qty;
    }
    EXPECT_FALSE(Cursor.SetToRecordNumber(0));
    EXPECT_TRUE(Cursor.IsBOF());
    EXPECT_FALSE(Cursor.SetToRecordNumber(expected + 1));
    EXPECT_TRUE(Cursor.IsEOF());
    EXPECT_TRUE(Cursor.SetToRecordNumber(expected));
    EXPECT_FALSE(Cursor.IsEOF());
  }
  Cursor.ResetRange();
  EXPECT_EQ(Cursor.RecordCount(), 2000);
  EXPECT_TRUE(Cursor.SetToRecordNumber(1234));
  EXPECT_EQ(Cursor.RecordNumber(), 1234);
}

TEST_F(RangeTest, BeginAboveEndGivesAnEmptyView) {
  SetQtys(50, 10);
  Cursor.SetRange(false, Low.data(), 1, High.data(), 1);
  EXPECT_EQ(Cursor.RecordCount(), 0);
  EXPECT_EQ(Cursor.RecordNumber(), 0);
  EXPECT_TRUE(Cursor.IsBOF());
  EXPECT_TRUE(Cursor.IsEOF());
  EXPECT_EQ(Cursor.CurrentRecord()->Number(), 0);
}

TEST_F(RangeTest, AUniqueStringIndexTakesWholeKeysOnly) {
  Cursor.SetIndexName("ByCode");
  std::vector<Byte> begin(Cursor.RecordSize());
  std::vector<Byte> end(Cursor.RecordSize());
  const auto range = [&](const char* From, const char* To) {
    Cursor.InitRecord(begin.data());
    Cursor.InitRecord(end.data());
    char text[11] = {};
    std::strncpy(text, From, 10);
    Cursor.PutField(1, begin.data(), text);
    std::memset(text, 0, sizeof(text));
    std::strncpy(text, To, 10);
    Cursor.PutField(1, end.data(), text);
    Cursor.SetRange(false, begin.data(), 0, end.data(), 0);
  };
  char code[11] = {};
  std::snprintf(code, sizeof(code), "C%06d", 31 * 7);
  range(code, code);
  EXPECT_EQ(Cursor.RecordCount(), 1);
  EXPECT_EQ(Cursor.RecordNumber(), 1);
  EXPECT_EQ(Cursor.PhysicalRecordNumber(), 7);
  // Between two codes: nothing.
  std::string above = std::string(code) + "A";
  std::string below = std::string(code) + "Z";
  range(above.c_str(), below.c_str());
  EXPECT_EQ(Cursor.RecordCount(), 0);
}

TEST_F(RangeTest, TheFirstOfTwoUniqueFieldsTakesEverySecondValue) {
  Cursor.SetIndexName("ByQtyPart");
  SetQtys(12, 12, 999999, -999999);  // the second field is left out
  Cursor.SetRange(false, Low.data(), 1, High.data(), 1);
  EXPECT_EQ(Cursor.RecordCount(), CountQtys(12, 12));
  EXPECT_GT(Cursor.RecordCount(), 1);
  for (Integer n = 1; n <= Cursor.RecordCount(); ++n) {
    ASSERT_TRUE(Cursor.SetToRecordNumber(n));
    EXPECT_EQ(CurrentQty(), 12);
  }
}

TEST_F(RangeTest, AMissingBeginOrEndKeyLeavesThatEndOpen) {
  for (const Byte slot : {ByQty, ByQtyDown}) {
    SCOPED_TRACE(slot == ByQty ? "ascending" : "descending");
    Cursor.SetIndexPos(slot);
    const bool down = slot == ByQtyDown;
    SetQtys(100, 100);
    // Up to 100 in the index's order.
    Cursor.SetRange(false, nullptr, 0, High.data(), 1);
    EXPECT_EQ(Cursor.RecordCount(), down ? CountQtys(100, 10000) : CountQtys(-10000, 100));
    ASSERT_TRUE(Cursor.SetToRecordNumber(1));
    EXPECT_EQ(CurrentQty(), down ? 696 : -300);
    // From 100 on.
    Cursor.SetRange(false, Low.data(), 1, nullptr, 0);
    EXPECT_EQ(Cursor.RecordCount(), down ? CountQtys(-10000, 100) : CountQtys(100, 10000));
    ASSERT_TRUE(Cursor.SetToRecordNumber(Cursor.RecordCount()));
    EXPECT_EQ(CurrentQty(), down ? -300 : 696);
    Cursor.SetRange(false, nullptr, 0, nullptr, 0);
    EXPECT_EQ(Cursor.RecordCount(), 2000);
  }
}

TEST_F(RangeTest, IndexSelectionKeepsTheRecordAndFailuresKeepEverything) {
  SetQtys(-20, 40);
  Cursor.SetRange(false, Low.data(), 1, High.data(), 1);
  ASSERT_TRUE(Cursor.SetToRecordNumber(17));
  const Integer record = Cursor.PhysicalRecordNumber();
  const Integer count = Cursor.RecordCount();
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.SetIndexName("NoSuchIndex"); }), 10022);
  EXPECT_EQ(Cursor.IndexPos(), ByQty);
  EXPECT_TRUE(Cursor.RangeInEffect());
  EXPECT_EQ(Cursor.RecordCount(), count);
  EXPECT_EQ(Cursor.RecordNumber(), 17);
  // The current index's name: nothing changes, the range stays.
  Cursor.SetIndexName("byqty");
  EXPECT_TRUE(Cursor.RangeInEffect());
  // Another index: the range goes, the record stays.
  Cursor.SetIndexName("ByCode");
  EXPECT_FALSE(Cursor.RangeInEffect());
  EXPECT_EQ(Cursor.RecordCount(), 2000);
  EXPECT_EQ(Cursor.PhysicalRecordNumber(), record);
  Cursor.SetIndexName("");
  EXPECT_EQ(Cursor.IndexPos(), 0);
  EXPECT_EQ(Cursor.PhysicalRecordNumber(), record);
}

TEST_F(RangeTest, AnIndexWithoutKeyStatisticsCountsAlongItsLeaves) {
  TVDBTableManager& manager = *Cursor.TableManager();
  manager.IndexFile()->GetIndexDefinition(ByQty).NoKeyStatistics = true;
  Table.Reload(ByQty, Table.Entries(ByQty), 10);
  Cursor.InternalSetIndexPos(0);
  Cursor.SetIndexPos(ByQty);
  ASSERT_TRUE(Cursor.NoKeyStatistics());
  EXPECT_EQ(Cursor.RecordCount(), 2000);
  SetQtys(-20, 40);
  Cursor.SetRange(false, Low.data(), 1, High.data(), 1);
  const Integer expected = CountQtys(-20, 40);
  EXPECT_EQ(Cursor.RecordCount(), expected);
  // No record numbers, but positioning by number walks to the record.
  Integer previous = -20;
  for (Integer n = 1; n <= expected; n += 7) {
    ASSERT_TRUE(Cursor.SetToRecordNumber(n)) << n;
    EXPECT_EQ(Cursor.RecordNumber(), 0);
    EXPECT_GE(CurrentQty(), previous);
    previous = CurrentQty();
  }
  EXPECT_FALSE(Cursor.SetToRecordNumber(expected + 1));
  EXPECT_TRUE(Cursor.IsEOF());
  SetQtys(5000, 6000);
  Cursor.SetRange(false, Low.data(), 1, High.data(), 1);
  EXPECT_EQ(Cursor.RecordCount(), 0);
}

TEST_F(RangeTest, PositioningByNumberSearchesTheSortedFilterKeys) {
  // Every tenth key of the index as the sorted keys of a filter.
  const auto& entries = Table.Entries(ByQty);
  Cursor.FFiltersInEffect = true;
  Cursor.FFilterBitmap->SetBitCount(Cursor.PhysicalRecordsUsed());
  Cursor.FFilterBitmap->ClearBits();
  for (std::size_t i = 0; i < entries.size(); i += 10) {
    Cursor.FFilterKeys.push_back(entries[i].Key);
    Cursor.FFilterBitmap->SetBit(entries[i].RecordNumber);
  }
  Cursor.FFilterKeyIndexPos = ByQty;
  Cursor.FFilterRecordCount = static_cast<Integer>(Cursor.FFilterKeys.size());
  // The record number in such a view is the sequence number in the index.
  Cursor.SetToLogicalRecordNumber(51);
  EXPECT_EQ(Cursor.FFilterKeyPos, 5);
  EXPECT_EQ(Cursor.FSequenceNumber, 51);
  EXPECT_EQ(std::memcmp(Cursor.GetCurrentKey(), entries[50].Key.data(), Cursor.KeySize()), 0);
  // Between two filter keys: one of the two around it.
  Cursor.SetToLogicalRecordNumber(55);
  EXPECT_TRUE(Cursor.FSequenceNumber == 51 || Cursor.FSequenceNumber == 61) << Cursor.FSequenceNumber;
  EXPECT_EQ(Cursor.FSequenceNumber, Cursor.FFilterKeyPos * 10 + 1);
}

TEST(PrimaryRebuildTest, ATableWhoseIndexFileWasRemovedOpensWithItsPrimaryIndexRebuilt) {
  std::string folder;
  {
    auto table = std::make_unique<IndexedTestTable>(Fields, Indexes, 500, Fill, 0, 0);
    folder = table->Folder();
    table->Cursor().CloseCursor(false);
    std::filesystem::remove(std::filesystem::path(folder) / "Indexed.idx");
    // The database owns the new cursor.
    auto* again = new TVDBCursor(&table->Database());
    again->SetTableName("Indexed");
    again->OpenCursor();
    EXPECT_EQ(again->IndexPos(), 0);
    EXPECT_EQ(again->RecordCount(), 500);
    EXPECT_EQ(again->TotalRecordCount(), 500);
    Integer seen = 0;
    for (again->SetToFirstKey(); !again->IsEOF(); again->MoveBy(1)) ++seen;
    EXPECT_EQ(seen, 500);
    EXPECT_TRUE(again->SetToRecordNumber(250));
    again->CloseCursor(false);
    // Written: a second open finds the index as it was left.
    again->OpenCursor();
    EXPECT_EQ(again->RecordCount(), 500);
    EXPECT_TRUE(again->VerifyIndexPage(again->GetRootPageNumber(), nullptr, 500));
    again->CloseCursor(false);
  }
}

}  // namespace
