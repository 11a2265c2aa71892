// Searching and moving in index order over trees written by the bulk
// loader: a randomised comparison with a model of the index, walks with
// sequence numbers, soft searches, ranges and record bitmaps, and damaged
// trees (errors, no crash, no endless loop).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/core/vdb_table_manager.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/index_model.h"
#include "support/test_indexed_table.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
using vdbtest::IndexedTestTable;
using vdbtest::IndexModel;

constexpr Byte ByQty = 1;
constexpr Byte ByName = 2;

// Qty: a value shared by about three records, some negative; Name: a text.
void FillItem(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer qty = (Number * 7919) % 3331 - 1000;
  Cursor.PutField(1, Buffer, &qty);
  char name[21] = {};
  std::snprintf(name, sizeof(name), "item %05d", static_cast<int>((Number * 31) % 10007));
  Cursor.PutField(2, Buffer, name);
}

const std::vector<vdbtest::TestField> ItemFields{{"Qty", dtInteger}, {"Name", dtString, sdtNone, 20}};
const std::vector<vdbtest::TestIndex> ItemIndexes{{"ByQty", {1}}, {"ByName", {2}, false, false, true}};

struct BTreeTest : ::testing::Test {
  // 10,000 keys, 12 a page: 4 levels.
  IndexedTestTable Table{ItemFields, ItemIndexes, 10000, FillItem, 12, ByQty};
  TVDBCursor& Cursor = Table.Cursor();

  Integer Root() const { return Cursor.GetRootPageNumber(); }
  // The leftmost page on level Depth (0: the root).
  Integer PageOnLevel(Integer Depth) {
    Integer page = Root();
    for (Integer i = 0; i < Depth; ++i) page = Table.ChildOf(page, 1);
    return page;
  }
};

TEST_F(BTreeTest, SearchesAndMovesAgreeWithAModelOfTheIndex) {
  for (const Byte slot : {ByQty, ByName}) {
    SCOPED_TRACE(slot == ByQty ? "ByQty" : "ByName");
    Cursor.InternalSetIndexPos(slot);
    IndexModel model(Cursor, Table.Entries(slot));
    EXPECT_EQ(model.Run(13 + slot, 1500), "");
    EXPECT_EQ(model.CheckWalks(), "");
  }
}

TEST_F(BTreeTest, EveryKeyIsFoundWithItsRank) {
  const auto& entries = Table.Entries(ByQty);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_TRUE(Cursor.FindKey(entries[i].Key.data(), false, false)) << i;
    ASSERT_EQ(Cursor.FSequenceNumber, static_cast<Integer>(i) + 1);
    ASSERT_EQ(Cursor.GetPhysicalRecordNumber(), entries[i].RecordNumber);
    ASSERT_TRUE(Cursor.KeyFound(entries[i].Key.data()));
    ASSERT_TRUE(Cursor.KeyExistsForRecord(entries[i].Key.data(), entries[i].RecordNumber));
  }
  EXPECT_FALSE(Cursor.KeyExistsForRecord(entries[5].Key.data(), entries[6].RecordNumber));
  EXPECT_TRUE(Cursor.VerifyIndexPage(Root(), nullptr, Cursor.GetTotalRecordCount()));
}

TEST_F(BTreeTest, SoftSearchesLandOnTheNearestKeyOfTheView) {
  const auto& entries = Table.Entries(ByQty);
  std::vector<Byte> key(Cursor.KeySize(), 0);
  // Below every key: the first record, not found.
  Cursor.FillKeyLow(key.data(), 0);
  EXPECT_FALSE(Cursor.FindKey(key.data(), true, false));
  EXPECT_EQ(Cursor.FSequenceNumber, 1);
  EXPECT_FALSE(Cursor.IsBOF() || Cursor.IsEOF());
  // Above every key: the last record with EOF.
  Cursor.FillKeyHigh(key.data(), 0);
  EXPECT_FALSE(Cursor.FindKey(key.data(), true, false));
  EXPECT_EQ(Cursor.FSequenceNumber, 10000);
  EXPECT_TRUE(Cursor.IsEOF());
  EXPECT_FALSE(Cursor.IsBOF());
  // Not soft and not found: the position stays.
  Cursor.FindKey(entries[100].Key.data(), false, false);
  key = entries[200].Key;
  key[8] ^= 0x80;  // a RecordID no record has
  EXPECT_FALSE(Cursor.FindKey(key.data(), false, false));
  EXPECT_EQ(Cursor.FSequenceNumber, 101);
  // Three records share a value: the exact field search finds one of them.
  const Integer fields = Cursor.KeySize() - 4;
  for (std::size_t i = 1; i < 50; ++i) {
    if (std::memcmp(entries[i].Key.data(), entries[i - 1].Key.data(), static_cast<std::size_t>(fields)) != 0) continue;
    ASSERT_TRUE(Cursor.FindExactKey(entries[i].Key.data()));
    EXPECT_EQ(std::memcmp(Cursor.GetCurrentKey(), entries[i].Key.data(), static_cast<std::size_t>(fields)), 0);
  }
}

TEST_F(BTreeTest, MoveByStopsAtTheEndsOfTheView) {
  Cursor.SetToFirstKey();
  Cursor.MoveBy(2);
  Cursor.MoveBy(9997);
  EXPECT_EQ(Cursor.FSequenceNumber, 10000);
  EXPECT_FALSE(Cursor.IsEOF());
  Cursor.MoveBy(5);
  EXPECT_EQ(Cursor.FSequenceNumber, 10000);
  EXPECT_TRUE(Cursor.IsEOF());
  Cursor.MoveBy(-20000);
  EXPECT_EQ(Cursor.FSequenceNumber, 1);
  EXPECT_TRUE(Cursor.IsBOF());
  EXPECT_FALSE(Cursor.IsEOF());
}

TEST_F(BTreeTest, RangesAndBitmapsBoundEveryMove) {
  const auto& entries = Table.Entries(ByQty);
  // The range from entry 1000 to entry 2999, by the fields of the keys.
  const Word fields = static_cast<Word>(Cursor.KeySize() - 4);
  std::memcpy(Cursor.FBeginBuffer.data(), entries[1000].Key.data(), Cursor.KeySize());
  Cursor.FillKeyLow(Cursor.FBeginBuffer.data(), fields);
  std::memcpy(Cursor.FEndBuffer.data(), entries[2999].Key.data(), Cursor.KeySize());
  Cursor.FillKeyHigh(Cursor.FEndBuffer.data(), fields);
  auto rankOf = [&](const std::vector<Byte>& Key, bool Last) {
    Integer rank = Last ? -1 : 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const int c = Cursor.CompareKeys(entries[i].Key.data(), Key.data(), Cursor.KeySize());
      if (Last ? c <= 0 : c < 0) rank = static_cast<Integer>(i) + (Last ? 0 : 1);
    }
    return rank;
  };
  const std::vector<Byte> begin(Cursor.FBeginBuffer.begin(), Cursor.FBeginBuffer.begin() + Cursor.KeySize());
  const std::vector<Byte> end(Cursor.FEndBuffer.begin(), Cursor.FEndBuffer.begin() + Cursor.KeySize());
  const Integer first = rankOf(begin, false) + 1;
  const Integer last = rankOf(end, true) + 1;
  Cursor.FRangeInEffect = true;
  Cursor.FBeginSequenceNumber = first;
  Cursor.FEndSequenceNumber = last;

  Cursor.SetToFirstKey();
  EXPECT_EQ(Cursor.FSequenceNumber, first);
  Cursor.SetToLastKey();
  EXPECT_EQ(Cursor.FSequenceNumber, last);
  Cursor.MoveBy(1);
  EXPECT_TRUE(Cursor.IsEOF());
  EXPECT_EQ(Cursor.FSequenceNumber, last);
  Cursor.MoveBy(-(last - first) - 5);
  EXPECT_TRUE(Cursor.IsBOF());
  EXPECT_EQ(Cursor.FSequenceNumber, first);
  // A key below the range: the first record of the range, not found, even
  // though the key exists.
  EXPECT_FALSE(Cursor.FindKey(entries[10].Key.data(), true, false));
  EXPECT_EQ(Cursor.FSequenceNumber, first);
  EXPECT_FALSE(Cursor.FindKey(entries[9000].Key.data(), true, false));
  EXPECT_EQ(Cursor.FSequenceNumber, last);
  // Inside the range a search finds its key.
  EXPECT_TRUE(Cursor.FindKey(entries[2000].Key.data(), true, false));
  EXPECT_EQ(Cursor.FSequenceNumber, 2001);

  // A bitmap of every tenth record, on top of the range.
  Cursor.FFiltersInEffect = true;
  Cursor.FFilterBitmap->SetBitCount(Cursor.PhysicalRecordsUsed());
  Cursor.FFilterBitmap->ClearBits();
  Integer inView = 0;
  for (Integer r = 10; r <= 10000; r += 10) Cursor.FFilterBitmap->SetBit(r);
  for (Integer i = first - 1; i < last; ++i) inView += entries[static_cast<std::size_t>(i)].RecordNumber % 10 == 0;
  Cursor.FFilterRecordCount = inView;
  Integer seen = 0;
  Integer previous = 0;
  for (Cursor.SetToFirstKey(); !Cursor.IsEOF(); Cursor.MoveBy(1)) {
    ASSERT_EQ(Cursor.GetPhysicalRecordNumber() % 10, 0);
    ASSERT_GE(Cursor.FSequenceNumber, first);
    ASSERT_LE(Cursor.FSequenceNumber, last);
    ASSERT_GT(Cursor.FSequenceNumber, previous);
    previous = Cursor.FSequenceNumber;
    ++seen;
  }
  EXPECT_EQ(seen, inView);
  // A key whose record is not in the view is not found; the soft search
  // lands on the next record that is.
  Integer hidden = 1500;
  while (entries[static_cast<std::size_t>(hidden)].RecordNumber % 10 == 0) ++hidden;
  EXPECT_FALSE(Cursor.FindKey(entries[static_cast<std::size_t>(hidden)].Key.data(), true, false));
  EXPECT_EQ(Cursor.GetPhysicalRecordNumber() % 10, 0);
  EXPECT_GT(Cursor.FSequenceNumber, hidden + 1);
}

TEST_F(BTreeTest, TheSortedFilterKeysLeadEverySearchAndMove) {
  const auto& entries = Table.Entries(ByQty);
  // The records of every tenth entry pass the filters; their keys in order.
  Cursor.FFiltersInEffect = true;
  Cursor.FFilterBitmap->SetBitCount(Cursor.PhysicalRecordsUsed());
  Cursor.FFilterBitmap->ClearBits();
  Cursor.FFilterKeys.clear();
  for (std::size_t i = 0; i < entries.size(); i += 10) {
    Cursor.FFilterBitmap->SetBit(entries[i].RecordNumber);
    Cursor.FFilterKeys.push_back(entries[i].Key);
  }
  Cursor.FFilterKeyIndexPos = ByQty;
  Cursor.FFilterRecordCount = static_cast<Integer>(Cursor.FFilterKeys.size());
  auto filterKey = [&](Integer Pos) { return Cursor.FFilterKeys[static_cast<std::size_t>(Pos)].data(); };
  auto standsOn = [&](Integer Pos) {
    return std::memcmp(Cursor.GetCurrentKey(), filterKey(Pos), Cursor.KeySize()) == 0 && Cursor.FFilterKeyPos == Pos;
  };
  Cursor.SetToFirstKey();
  EXPECT_TRUE(standsOn(0));
  Cursor.MoveBy(5);
  EXPECT_TRUE(standsOn(5));
  EXPECT_EQ(Cursor.FSequenceNumber, 51);
  Cursor.MoveBy(-100);
  EXPECT_TRUE(standsOn(0));
  EXPECT_TRUE(Cursor.IsBOF());
  Cursor.SetToLastKey();
  EXPECT_TRUE(standsOn(Cursor.FFilterRecordCount - 1));
  Cursor.MoveBy(3);
  EXPECT_TRUE(Cursor.IsEOF());
  // A key between two filter keys: not found; the soft search takes the
  // next one, the exact search leaves the position.
  EXPECT_TRUE(Cursor.FindKey(filterKey(40), false, false));
  EXPECT_TRUE(standsOn(40));
  EXPECT_FALSE(Cursor.FindKey(entries[405].Key.data(), false, false));
  EXPECT_TRUE(standsOn(40));
  EXPECT_FALSE(Cursor.FindKey(entries[405].Key.data(), true, false));
  EXPECT_TRUE(standsOn(41));
  std::vector<Byte> above(Cursor.KeySize());
  Cursor.FillKeyHigh(above.data(), 0);
  EXPECT_FALSE(Cursor.FindKey(above.data(), true, false));
  EXPECT_TRUE(standsOn(Cursor.FFilterRecordCount - 1));
  EXPECT_TRUE(Cursor.IsEOF());
}

TEST_F(BTreeTest, AnEmptyIndexResetsThePosition) {
  Table.Reload(ByQty, {});
  EXPECT_FALSE(Cursor.FindKey(Table.Entries(ByName).front().Key.data(), true, false));
  EXPECT_TRUE(Cursor.IsBOF() && Cursor.IsEOF());
  Cursor.RefreshRangeAndFilters();
  Cursor.ClearRange();
  Cursor.SetToFirstKey();
  EXPECT_TRUE(Cursor.IsBOF() && Cursor.IsEOF());
}

TEST_F(BTreeTest, AnOpenCursorReadsInIndexOrder) {
  auto* other = new TVDBCursor(&Table.Database());
  other->SetTableName("Indexed");
  other->OpenCursor();
  // The open stands before the first record of the primary index.
  EXPECT_EQ(other->IndexPos(), 0);
  std::vector<Byte> record(other->RecordSize());
  Integer count = 0;
  while (other->GetNextRecord(record.data()) == 0) ++count;
  EXPECT_EQ(count, 10000);
  other->SetIndexPos(ByQty);
  Integer previous = -1000000;
  count = 0;
  for (other->SetToBegin(); other->GetNextRecord(record.data()) == 0; ++count) {
    Integer qty = 0;
    bool blank = false;
    other->GetField(1, record.data(), &qty, blank);
    ASSERT_GE(qty, previous);
    previous = qty;
  }
  EXPECT_EQ(count, 10000);
  other->CloseCursor(false);
}

TEST_F(BTreeTest, AMoveFromAPageEmptiedMeanwhileRepositionsOnTheCurrentKey) {
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  for (int i = 0; i < 500; ++i) ASSERT_EQ(Cursor.GetNextRecord(record.data()), 0);
  const Integer page = Cursor.CurrentPage()->Number();
  ASSERT_EQ(Cursor.FSequenceNumber, 500);
  // Another writer rebuilt the tree elsewhere and freed the old pages.
  Table.Reload(ByQty, Table.Entries(ByQty), 7);
  Table.DamagePage(page, [](TVDBPage& P) { P.SetNumberOfKeys(0); });
  Cursor.MoveBy(1);
  EXPECT_EQ(Cursor.FSequenceNumber, 501);
  EXPECT_EQ(Cursor.GetPhysicalRecordNumber(), Table.Entries(ByQty)[500].RecordNumber);
  EXPECT_FALSE(Cursor.IsBOF() || Cursor.IsEOF());
}

// A cursor whose page requests meet a change by another writer, Refusals
// times: each time the table's buffers are dropped, as change detection does.
class RefusedCursor : public TVDBCursor {
 public:
  using TVDBCursor::TVDBCursor;
  bool ReadLockTableNoRefresh() override {
    if (Refusals <= 0) return TVDBCursor::ReadLockTableNoRefresh();
    --Refusals;
    TableManager()->FreeBuffers(false, false, false);
    return true;
  }
  Integer Refusals = 0;
};

TEST_F(BTreeTest, RefusedPagesAreRetriedAFewTimesThenUnderTheReadLock) {
  auto* reader = new RefusedCursor(&Table.Database());
  reader->SetTableName("Indexed");
  reader->OpenCursor();
  reader->SetIndexPos(ByQty);
  const auto& entries = Table.Entries(ByQty);
  for (const Integer refusals : {1, 5, 12}) {
    SCOPED_TRACE(refusals);
    reader->TableManager()->FreeBuffers(false, false, false);
    reader->Refusals = refusals;
    EXPECT_TRUE(reader->FindKey(entries[777].Key.data(), false, false));
    EXPECT_EQ(reader->FSequenceNumber, 778);
    EXPECT_EQ(reader->Refusals, 0);
    reader->ReadUnlockTable();
  }
  // A tree that cannot be read even under the read lock is damaged.
  reader->TableManager()->FreeBuffers(false, false, false);
  reader->Refusals = 1000;
  EXPECT_EQ(ErrorCodeOf([&] { reader->FindKey(entries[777].Key.data(), false, false); }), 8965);
  reader->Refusals = 0;
  reader->ReadUnlockTable();
  reader->CloseCursor(false);
}

// A second process that changes the table as fast as it can for Args[1]
// milliseconds (each change a write lock and a flush that moves the data
// header's stamp), then reports how many changes it made.
int BusyWriter(const std::vector<std::string>& Args) {
  vdbtest::TestTableDatabase database(Args.at(0));
  std::unique_ptr<TVDBTableManager> table = database.NewTableManager("Indexed");
  table->OpenTable(false, true);
  vdbtest::ChildWriteLine("ready");
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(Args.at(1)));
  Integer changes = 0;
  while (std::chrono::steady_clock::now() < end) {
    table->WriteLockTable();
    table->FlushBuffers(false, true, false, false, false);
    table->WriteUnlockTable();
    ++changes;
  }
  vdbtest::ChildWriteLine("done " + std::to_string(changes));
  table->CloseTable(false, false);
  return 0;
}
const bool BusyWriterRegistered = vdbtest::RegisterChild("busy_writer", BusyWriter);

// Counts the changes by other processes that its page requests meet.
class CountingCursor : public TVDBCursor {
 public:
  using TVDBCursor::TVDBCursor;
  bool ReadLockTableNoRefresh() override {
    const bool changed = TVDBCursor::ReadLockTableNoRefresh();
    Changes += changed ? 1 : 0;
    return changed;
  }
  Integer Changes = 0;
};

TEST_F(BTreeTest, ABusyWriterInAnotherProcessNeverMakesAReaderFail) {
  auto* reader = new CountingCursor(&Table.Database());
  reader->SetTableName("Indexed");
  reader->OpenCursor();
  reader->SetIndexPos(ByQty);
  reader->ReadUnlockTable();
  const auto& entries = Table.Entries(ByQty);
  vdbtest::Child writer("busy_writer", {Table.Folder(), "1500"});
  ASSERT_EQ(writer.ReadLine(), "ready");
  std::mt19937 rng(41);
  Integer reads = 0;
  // Reads go on for the writer's time, and on a loaded machine until the
  // reader has met at least one of its changes (the writer's last change is
  // met by the first read after it).
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(1500);
  const auto limit = start + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end ||
         (reader->Changes == 0 && std::chrono::steady_clock::now() < limit)) {
    const std::size_t i = rng() % entries.size();
    ASSERT_TRUE(reader->FindKey(entries[i].Key.data(), false, false));
    ASSERT_EQ(reader->FSequenceNumber, static_cast<Integer>(i) + 1);
    const Integer by = static_cast<Integer>(rng() % 41) - 20;
    reader->MoveBy(by);
    const Integer expected = std::clamp<Integer>(static_cast<Integer>(i) + by, 0, 9999);
    ASSERT_EQ(reader->FSequenceNumber, expected + 1);
    ASSERT_EQ(reader->GetPhysicalRecordNumber(), entries[static_cast<std::size_t>(expected)].RecordNumber);
    // The end of one read: its read lock goes, and the writer may go on.
    reader->ReadUnlockTable();
    reader->TableManager()->FreeBuffers(false, false, false);
    ++reads;
  }
  const std::string done = writer.ReadLine();
  ASSERT_EQ(done.rfind("done ", 0), 0u) << done;
  EXPECT_GT(std::stoi(done.substr(5)), 0);
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_GT(reads, 0);
  EXPECT_GT(reader->Changes, 0);
  reader->CloseCursor(false);
}

// --- Damaged trees ----------------------------------------------------------------

TEST_F(BTreeTest, VerificationReportsABadInnerKeyCountOrRecordNumber) {
  const Integer total = Cursor.GetTotalRecordCount();
  const struct {
    const char* Name;
    std::function<void(BTreeTest&)> Damage;
  } cases[] = {
      {"inner key", [](BTreeTest& T) { T.Table.DamagePage(T.Root(), [](TVDBPage& P) { P.GetKey(2)[3] ^= 0x10; }); }},
      {"count", [](BTreeTest& T) { T.Table.DamagePage(T.PageOnLevel(1), [](TVDBPage& P) { P.IncLowerKeyCount(2); }); }},
      {"record number", [](BTreeTest& T) {
         T.Table.DamagePage(T.PageOnLevel(3), [](TVDBPage& P) { P.SetRecordNumber(3, 10001); });
       }},
      {"leaf link", [](BTreeTest& T) {
         const Integer leaf = T.Table.ChildOf(T.PageOnLevel(2), 2);
         T.Table.DamagePage(leaf, [](TVDBPage& P) { P.SetLeftNumber(P.RightNumber()); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Table.Reload(ByQty, Table.Entries(ByQty), 12);
    ASSERT_TRUE(Cursor.VerifyIndexPage(Root(), nullptr, total));
    c.Damage(*this);
    EXPECT_FALSE(Cursor.VerifyIndexPage(Root(), nullptr, total));
  }
}

TEST_F(BTreeTest, StructuralDamageGivesTheCorruptionErrorFromSearchesAndWalks) {
  const auto& entries = Table.Entries(ByQty);
  const struct {
    const char* Name;
    std::function<void(BTreeTest&)> Damage;
  } cases[] = {
      {"child outside the file", [](BTreeTest& T) {
         T.Table.DamagePage(T.Root(), [](TVDBPage& P) {
           for (Integer k = 1; k <= P.NumberOfKeys(); ++k) P.SetRecordNumber(k, 1000000);
         });
       }},
      {"cycle", [](BTreeTest& T) {
         const Integer root = T.Root();
         T.Table.DamagePage(T.PageOnLevel(2), [&](TVDBPage& P) {
           for (Integer k = 1; k <= P.NumberOfKeys(); ++k) P.SetRecordNumber(k, root);
         });
         const Integer level1 = T.PageOnLevel(1);
         T.Table.DamagePage(T.Root(), [&](TVDBPage& P) {
           for (Integer k = 1; k <= P.NumberOfKeys(); ++k) P.SetRecordNumber(k, level1);
         });
       }},
      {"right link pointing back", [](BTreeTest& T) {
         Integer leaf = T.PageOnLevel(3);
         T.Table.DamagePage(leaf, [&](TVDBPage& P) { P.SetRightNumber(leaf); });
       }},
      {"link to a free page", [](BTreeTest& T) {
         const Integer leaf = T.PageOnLevel(3);
         Integer right = 0;
         T.Table.DamagePage(leaf, [&](TVDBPage& P) { right = P.RightNumber(); });
         T.Table.DamagePage(right, [](TVDBPage& P) { P.SetNumberOfKeys(0); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Table.Reload(ByQty, entries, 12);
    c.Damage(*this);
    // A walk over the whole level, a search, and both together.
    const Word walk = ErrorCodeOf([&] {
      Cursor.SetToFirstKey();
      Cursor.MoveBy(20000);
      Cursor.FindKey(entries[5000].Key.data(), true, false);
      Cursor.SetToLastKey();
      Cursor.MoveBy(-20000);
    });
    EXPECT_EQ(walk, 8965);
    EXPECT_FALSE(Cursor.VerifyIndexPage(Root(), nullptr, Cursor.GetTotalRecordCount()));
  }
}

TEST_F(BTreeTest, RandomDamageEndsEveryOperationWithoutACrash) {
  const auto entries = Table.Entries(ByQty);
  std::mt19937 rng(29);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Table.Reload(ByQty, entries, 12);
    std::uniform_int_distribution<Integer> page(1, Cursor.PhysicalPagesUsed());
    for (int n = 0; n < 3; ++n) {
      Table.DamagePage(page(rng), [&](TVDBPage& P) {
        if (P.NumberOfKeys() == 0) return;
        std::uniform_int_distribution<Integer> entry(1, P.NumberOfKeys());
        switch (rng() % 5) {
          case 0: P.SetRecordNumber(entry(rng), static_cast<Integer>(rng() % 700)); break;
          case 1: P.SetRightNumber(static_cast<Integer>(rng() % 700)); break;
          case 2: P.SetLeftNumber(static_cast<Integer>(rng() % 700)); break;
          case 3: P.GetKey(entry(rng))[rng() % P.KeySize()] = static_cast<Byte>(rng()); break;
          default: P.SetLowerKeyCount(entry(rng), static_cast<Integer>(rng() % 100)); break;
        }
      });
    }
    for (int op = 0; op < 20; ++op) {
      try {
        switch (op % 4) {
          case 0: Cursor.FindKey(entries[rng() % entries.size()].Key.data(), rng() % 2 == 0, false); break;
          case 1: Cursor.SetToFirstKey(); Cursor.MoveBy(static_cast<Integer>(rng() % 20000)); break;
          case 2: Cursor.SetToLastKey(); Cursor.MoveBy(-static_cast<Integer>(rng() % 20000)); break;
          default: Cursor.VerifyIndexPage(Root(), nullptr, 10000); break;
        }
      } catch (const std::exception&) {
        // Wrong answers and engine errors are allowed here; crashes and
        // hangs are not.
      }
    }
  }
}

}  // namespace
