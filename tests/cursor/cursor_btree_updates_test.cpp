// Inserting and removing keys: random inserts and deletes against a model
// with the invariant checker, the page reuse of the free-page chain, splits
// under every key compression, failed updates that leave every page as it
// was, and the release of whole trees (damaged ones included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/index_tree_builder.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
using vdbtest::IndexedTestTable;
using vdbtest::PageImage;
using Key = std::vector<Byte>;

constexpr Byte ByQty = 1;
constexpr Byte ByName = 2;

const std::vector<vdbtest::TestField> ItemFields{{"Qty", dtInteger}, {"Name", dtString, sdtNone, 40}};
const std::vector<vdbtest::TestIndex> ItemIndexes{{"ByQty", {1}}, {"ByName", {2}, true}};

void NoRecords(TVDBCursor&, Integer, Byte*) {}

struct BTreeUpdateTest : ::testing::Test {
  IndexedTestTable Table{ItemFields, ItemIndexes, 0, NoRecords, 0, ByQty};
  TVDBCursor& Cursor = Table.Cursor();
  TVDBTableManager& Manager = *Cursor.TableManager();

  BTreeUpdateTest() {
    Cursor.ReadUnlockTable();
    Manager.WriteLockTable();
  }
  ~BTreeUpdateTest() override {
    TVDBCursor::AllocatePageHook = nullptr;
    Manager.WriteUnlockTable();
  }

  void Select(Byte Slot, Byte Compression = kcNone) {
    Manager.IndexFile()->GetIndexDefinition(Slot).KeyCompressionType = Compression;
    Cursor.InternalSetIndexPos(Slot);
    Cursor.LoadKeyLayout();
  }
  vdbtest::IndexTreeReport Check() {
    return vdbtest::CheckIndexTree(*Manager.IndexFile(), Cursor.IndexPos(), [this](const Byte* A, const Byte* B) {
      return Cursor.CompareKeys(A, B, Cursor.KeySize());
    });
  }
  // Every page of the index file as the engine keeps it.
  std::vector<std::vector<Byte>> Pages() {
    std::vector<std::vector<Byte>> pages;
    for (Integer n = 1; n <= Cursor.PhysicalPagesUsed(); ++n) {
      TVDBPage* page = nullptr;
      EXPECT_TRUE(Cursor.GetPage(n, page));
      pages.push_back(PageImage(*page));
      Cursor.PutPage(page);
    }
    return pages;
  }
  // The pages on the free-page chain (bounded by the pages in use).
  Integer FreeChainLength() {
    Integer count = 0;
    for (Integer n = Cursor.GetNextFreePageNumber(); n != 0 && n <= Cursor.PhysicalPagesUsed(); ++count) {
      if (count > Cursor.PhysicalPagesUsed()) return -1;
      TVDBPage* page = nullptr;
      EXPECT_TRUE(Cursor.GetPage(n, page));
      n = page->RightNumber();
      Cursor.PutPage(page);
    }
    return count;
  }
  Key IntegerKey(Integer Value, Integer RecordID) {
    Key key(Cursor.KeySize(), 0);
    Byte buffer[1024] = {};
    Cursor.InitRecord(buffer);
    Cursor.PutField(1, buffer, &Value);
    TVDBCursor::PutRecordID(RecordID, buffer);
    Cursor.GetKeyValues(buffer, key.data());
    return key;
  }
  Key NameKey(const std::string& Name) {
    Key key(Cursor.KeySize(), 0);
    Byte buffer[1024] = {};
    Cursor.InitRecord(buffer);
    char name[41] = {};
    std::strncpy(name, Name.c_str(), 40);
    Cursor.PutField(2, buffer, name);
    Cursor.GetKeyValues(buffer, key.data());
    return key;
  }
  // The leaves the checker met, against the model.
  static std::string Compare(const vdbtest::IndexTreeReport& Report, const std::map<Key, Integer>& Model) {
    if (!Report.Sound()) return Report.Findings.front();
    if (Report.Leaves.size() != Model.size()) return "leaf entries " + std::to_string(Report.Leaves.size());
    auto it = Model.begin();
    for (std::size_t i = 0; i < Report.Leaves.size(); ++i, ++it) {
      if (Report.Leaves[i].Key != it->first || Report.Leaves[i].RecordNumber != it->second) {
        return "leaf entry " + std::to_string(i);
      }
    }
    return "";
  }
};

TEST_F(BTreeUpdateTest, RandomInsertsAndDeletesKeepTheTreeSoundAndReuseFreedPages) {
  Select(ByQty);
  std::mt19937 rng(2026);
  // 100,000 keys with VDB_BTREE_KEYS=100000 (scripts/btree-soak).
  const char* size = std::getenv("VDB_BTREE_KEYS");
  const std::size_t wanted = size != nullptr ? std::strtoul(size, nullptr, 10) : 5000;
  std::vector<Key> keys;
  std::set<Integer> values;
  while (keys.size() < wanted) {
    const auto value = static_cast<Integer>(rng() % 2000000) - 1000000;
    if (values.insert(value).second) keys.push_back(IntegerKey(value, static_cast<Integer>(keys.size()) + 1));
  }
  // Byte order equals key order here, so the model is a plain map.
  std::map<Key, Integer> model;
  const auto insertAll = [&] {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Cursor.AddKey(keys[i].data(), static_cast<Integer>(i) + 1);
      model.emplace(keys[i], static_cast<Integer>(i) + 1);
      if (i % 1000 == 999) {
        ASSERT_EQ(Compare(Check(), model), "") << "after insert " << i;
      }
    }
  };
  insertAll();
  const auto report = Check();
  EXPECT_GE(report.Levels, 2);
  // Ranks from the counts: every key's sequence number.
  // The view over every key (no records in this table).
  Cursor.FBeginSequenceNumber = 1;
  Cursor.FEndSequenceNumber = static_cast<Integer>(keys.size());
  for (std::size_t i = 0; i < keys.size(); i += 997) {
    ASSERT_TRUE(Cursor.FindKey(keys[i].data(), false, false));
    EXPECT_EQ(Cursor.FSequenceNumber, std::distance(model.begin(), model.find(keys[i])) + 1);
  }
  const Integer pagesUsed = Cursor.PhysicalPagesUsed();
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (std::size_t n = 0; n < order.size(); ++n) {
    Cursor.DeleteKey(keys[order[n]].data());
    model.erase(keys[order[n]]);
    if (n % 1000 == 999) {
      ASSERT_EQ(Compare(Check(), model), "") << "after delete " << n;
    }
  }
  EXPECT_EQ(Cursor.GetRootPageNumber(), 0);
  EXPECT_EQ(FreeChainLength(), pagesUsed);
  insertAll();
  EXPECT_EQ(Cursor.PhysicalPagesUsed(), pagesUsed);
}

TEST_F(BTreeUpdateTest, SplitsAndRootChangesOfASmallTree) {
  Select(ByQty);
  std::map<Key, Integer> model;
  // Keys in descending order: each one goes first and rewrites the first
  // keys along the leftmost path.
  Integer n = 0;
  for (Integer value = 3000; value > 0; --value, ++n) {
    const Key key = IntegerKey(value, value);
    Cursor.AddKey(key.data(), value);
    model.emplace(key, value);
    if (n == 0) {
      TVDBPage* root = nullptr;
      ASSERT_TRUE(Cursor.GetPage(Cursor.GetRootPageNumber(), root));
      EXPECT_EQ(root->PageType(), ptRootLeafPage);
      Cursor.PutPage(root);
    }
  }
  ASSERT_EQ(Compare(Check(), model), "");
  TVDBPage* root = nullptr;
  ASSERT_TRUE(Cursor.GetPage(Cursor.GetRootPageNumber(), root));
  EXPECT_EQ(root->PageType(), ptRootPage);
  EXPECT_EQ(root->GetTotalLowerKeyCount(), 3000);
  Cursor.PutPage(root);
  // Deleting everything but one key shrinks the tree back to a root leaf.
  for (Integer value = 1; value < 3000; ++value) Cursor.DeleteKey(IntegerKey(value, value).data());
  ASSERT_TRUE(Cursor.GetPage(Cursor.GetRootPageNumber(), root));
  EXPECT_EQ(root->PageType(), ptRootLeafPage);
  EXPECT_EQ(root->NumberOfKeys(), 1);
  Cursor.PutPage(root);
  Cursor.DeleteKey(IntegerKey(3000, 3000).data());
  EXPECT_EQ(Cursor.GetRootPageNumber(), 0);
}

TEST_F(BTreeUpdateTest, StringKeysSplitWithinTheCompressedSizeUnderEveryCompression) {
  for (const Byte compression : {kcNone, kcPrefix, kcTrailingZeros, kcPrefixAndTrailingZeros}) {
    SCOPED_TRACE(static_cast<int>(compression));
    Select(ByName, compression);
    std::mt19937 rng(compression + 7);
    std::map<Key, Integer> model;
    std::vector<Key> inserted;
    for (Integer n = 1; n <= 4000; ++n) {
      // Long shared prefixes, various lengths (trailing zeros).
      std::string name = "customer " + std::to_string(rng() % 50) + " order " + std::to_string(rng() % 100000);
      name.resize(9 + rng() % 30, 'x');
      const Key key = NameKey(name);
      if (model.count(key) != 0) continue;
      Cursor.AddKey(key.data(), n);
      model.emplace(key, n);
      inserted.push_back(key);
    }
    auto sorted = Check();
    // The tree's order is the index's order, not the bytes': compare sets.
    ASSERT_TRUE(sorted.Sound()) << sorted.Findings.front();
    ASSERT_EQ(sorted.Leaves.size(), model.size());
    for (Integer n = 1; n <= Cursor.PhysicalPagesUsed(); ++n) {
      TVDBPage* page = nullptr;
      ASSERT_TRUE(Cursor.GetPage(n, page));
      EXPECT_FALSE(page->NumberOfKeys() > 0 && page->PageDataOverflowed()) << "page " << n;
      Cursor.PutPage(page);
    }
    // Written and read back: every page fits its bytes on disk.
    Manager.FlushBuffers(false, true, true, false, false);
    Manager.FreeBuffers(false, false, false);
    ASSERT_TRUE(Check().Sound());
    for (std::size_t i = 0; i < inserted.size(); i += 2) Cursor.DeleteKey(inserted[i].data());
    const auto after = Check();
    ASSERT_TRUE(after.Sound()) << after.Findings.front();
    EXPECT_EQ(after.Leaves.size(), inserted.size() / 2);
    for (std::size_t i = 1; i < inserted.size(); i += 2) Cursor.DeleteKey(inserted[i].data());
    EXPECT_EQ(Cursor.GetRootPageNumber(), 0);
  }
}

TEST_F(BTreeUpdateTest, AFailedUpdateLeavesEveryPageAsItWas) {
  Select(ByQty);
  std::map<Key, Integer> model;
  // Each insert fails at its first allocation, then at its second, and so
  // on until it needs no more pages: every page and the header as before
  // each time, and the pages appended before the failure are free again.
  Integer failures = 0;
  Integer deepest = 0;
  for (Integer value = 1; value <= 3000; ++value) {
    const Key key = IntegerKey(value * 2, value);
    for (Integer failAt = 1;; ++failAt) {
      const auto before = Pages();
      const Integer root = Cursor.GetRootPageNumber();
      const Integer freeHead = Cursor.GetNextFreePageNumber();
      const Integer used = Cursor.PhysicalPagesUsed();
      Integer calls = 0;
      TVDBCursor::AllocatePageHook = [&] {
        if (++calls == failAt) throw std::runtime_error("no page");
      };
      bool failed = false;
      try {
        Cursor.AddKey(key.data(), value);
      } catch (const std::runtime_error&) {
        failed = true;
      }
      TVDBCursor::AllocatePageHook = nullptr;
      if (!failed) break;
      ++failures;
      deepest = std::max(deepest, failAt);
      auto after = Pages();
      after.resize(static_cast<std::size_t>(used));
      ASSERT_EQ(after, before) << "insert " << value << " failing at allocation " << failAt;
      ASSERT_EQ(Cursor.GetRootPageNumber(), root);
      if (Cursor.PhysicalPagesUsed() == used) {
        ASSERT_EQ(Cursor.GetNextFreePageNumber(), freeHead);
      } else {
        ASSERT_EQ(FreeChainLength(), Cursor.PhysicalPagesUsed() - used);
      }
    }
    model.emplace(key, value);
  }
  EXPECT_GT(failures, 10);
  EXPECT_GE(deepest, 2);
  EXPECT_EQ(Compare(Check(), model), "");

  // A missing key: 8965 and no change.
  const auto before = Pages();
  const Integer rootBefore = Cursor.GetRootPageNumber();
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.DeleteKey(IntegerKey(3, 3).data()); }), 8965);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.ModifyKey(IntegerKey(3, 3).data(), IntegerKey(5, 5).data(), 5); }), 8965);
  EXPECT_EQ(Pages(), before);
  EXPECT_EQ(Cursor.GetRootPageNumber(), rootBefore);
}

TEST_F(BTreeUpdateTest, AFailedUpdateGivesEveryPageItsDirtyFlagBack) {
  Select(ByQty);
  std::mt19937 random(35);
  std::vector<Integer> values(4000);
  for (Integer i = 0; i < 4000; ++i) values[static_cast<std::size_t>(i)] = (i + 1) * 4;
  std::shuffle(values.begin(), values.end(), random);
  for (const Integer value : values) Cursor.AddKey(IntegerKey(value, value).data(), value);
  const auto dirtyFlags = [&] {
    std::vector<bool> flags;
    for (Integer n = 1; n <= Cursor.PhysicalPagesUsed(); ++n) {
      TVDBPage* page = nullptr;
      EXPECT_TRUE(Cursor.GetPage(n, page));
      flags.push_back(page->IsDirty());
      Cursor.PutPage(page);
    }
    return flags;
  };
  // Inserts and changes whose split fails, on written pages and on pages
  // an earlier update left dirty: the descents' raised and lowered counts go
  // back, and each page is as clean or as dirty as it was.
  Integer failures = 0;
  Integer changes = 0;
  for (Integer i = 0; i < 600; ++i) {
    if (i % 40 == 0) Manager.FlushBuffers(false, true, true, true, false);
    const Integer value = static_cast<Integer>(random() % 16000) * 4 + 1 + static_cast<Integer>(i % 3);
    const Key key = IntegerKey(value, 100000 + i);
    const Integer old = values[static_cast<std::size_t>(random() % values.size())];
    const bool change = i % 2 == 1;
    const auto before = Pages();
    const auto flags = dirtyFlags();
    const Integer used = Cursor.PhysicalPagesUsed();
    TVDBCursor::AllocatePageHook = [] { throw std::runtime_error("no page"); };
    bool failed = false;
    try {
      if (change) {
        Cursor.ModifyKey(IntegerKey(old, old).data(), key.data(), old);
      } else {
        Cursor.AddKey(key.data(), 100000 + i);
      }
    } catch (const std::runtime_error&) {
      failed = true;
    }
    TVDBCursor::AllocatePageHook = nullptr;
    if (!failed) {
      if (change) Cursor.ModifyKey(key.data(), IntegerKey(old, old).data(), old);
      continue;
    }
    ++failures;
    changes += change ? 1 : 0;
    ASSERT_EQ(Cursor.PhysicalPagesUsed(), used);
    ASSERT_EQ(Pages(), before) << "update " << i;
    ASSERT_EQ(dirtyFlags(), flags) << "update " << i;
  }
  EXPECT_GT(failures, 5);
  EXPECT_GT(changes, 2);
  EXPECT_TRUE(Check().Sound());
}

TEST_F(BTreeUpdateTest, FreeingTreesGivesEveryPageBackOnceAndRefusesDamagedTrees) {
  Select(ByQty);
  for (Integer value = 1; value <= 5000; ++value) Cursor.AddKey(IntegerKey(value, value).data(), value);
  const Integer used = Cursor.PhysicalPagesUsed();
  const Integer root = Cursor.GetRootPageNumber();
  // A child that points back at the root: a cycle, nothing freed.
  Integer child = 0;
  {
    TVDBPage* page = nullptr;
    ASSERT_TRUE(Cursor.GetPage(root, page));
    child = page->GetRecordNumber(2);
    page->SetRecordNumber(2, root);
    Cursor.PutPage(page);
  }
  const auto before = Pages();
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.FreeIndexPages(root); }), 8965);
  EXPECT_EQ(Pages(), before);
  // A child outside the pages in use.
  {
    TVDBPage* page = nullptr;
    ASSERT_TRUE(Cursor.GetPage(root, page));
    page->SetRecordNumber(2, used + 5);
    Cursor.PutPage(page);
  }
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.FreeIndexPages(root); }), 8965);
  {
    TVDBPage* page = nullptr;
    ASSERT_TRUE(Cursor.GetPage(root, page));
    page->SetRecordNumber(2, child);
    Cursor.PutPage(page);
  }
  ASSERT_TRUE(Check().Sound());
  Cursor.FreeIndexPages(root);
  Cursor.SetRootPageNumber(0);
  EXPECT_EQ(FreeChainLength(), used);
}

TEST(BTreeUpdateLargeKeyTest, PagesOfFourKeysMergeBorrowAndEmptyAtEveryLevel) {
  // Keys of a quarter of a page: four to a page, so that merges, borrowing
  // and pages left empty meet at every level.
  IndexedTestTable table{{{"A", dtString, sdtNone, 250},
                          {"B", dtString, sdtNone, 250},
                          {"C", dtString, sdtNone, 250},
                          {"D", dtString, sdtNone, 250}},
                         {{"ByAll", {1, 2, 3, 4}, true}},
                         0,
                         NoRecords,
                         0,
                         1};
  TVDBCursor& cursor = table.Cursor();
  TVDBTableManager& manager = *cursor.TableManager();
  cursor.ReadUnlockTable();
  manager.WriteLockTable();
  std::vector<Byte> record(cursor.RecordSize());
  const auto keyOf = [&](Integer Value) {
    cursor.InitRecord(record.data());
    std::string text(250, 'k');
    std::snprintf(text.data(), 12, "%010d", static_cast<int>(Value));
    text[10] = 'k';
    for (Word field = 1; field <= 4; ++field) cursor.PutField(field, record.data(), text.c_str());
    Key key(cursor.KeySize(), 0);
    cursor.GetKeyValues(record.data(), key.data());
    return key;
  };
  const auto check = [&] {
    return vdbtest::CheckIndexTree(*manager.IndexFile(), 1, [&](const Byte* A, const Byte* B) {
      return cursor.CompareKeys(A, B, cursor.KeySize());
    });
  };
  std::mt19937 rng(77);
  std::vector<Integer> values(400);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<Integer>(i) * 3;
  std::shuffle(values.begin(), values.end(), rng);
  for (const Integer value : values) cursor.AddKey(keyOf(value).data(), value + 1);
  auto report = check();
  ASSERT_TRUE(report.Sound()) << report.Findings.front();
  EXPECT_GE(report.Levels, 4);
  std::shuffle(values.begin(), values.end(), rng);
  for (std::size_t i = 0; i < values.size(); ++i) {
    cursor.DeleteKey(keyOf(values[i]).data());
    if (i % 20 == 0) {
      report = check();
      ASSERT_TRUE(report.Sound()) << "after delete " << i << ": " << report.Findings.front();
      ASSERT_EQ(report.Leaves.size(), values.size() - i - 1);
    }
  }
  EXPECT_EQ(cursor.GetRootPageNumber(), 0);
  manager.WriteUnlockTable();
}

TEST_F(BTreeUpdateTest, KeyViolationNamesTheIndex) {
  Select(ByName);
  EXPECT_TRUE(Cursor.IndexIsUnique(ByName));
  EXPECT_FALSE(Cursor.IndexIsUnique(ByQty));
  const Key key = NameKey("Alpha");
  Cursor.AddKey(key.data(), 1);
  EXPECT_TRUE(Cursor.KeyExists(key.data()));
  try {
    Cursor.RaiseKeyViolation();
    FAIL();
  } catch (const std::exception& E) {
    EXPECT_EQ(ErrorCodeOf([&] { throw; }), 9729);
    EXPECT_NE(std::string(E.what()).find("ByName"), std::string::npos) << E.what();
  }
  Select(0);
  try {
    Cursor.RaiseKeyViolation();
  } catch (const std::exception& E) {
    EXPECT_NE(std::string(E.what()).find("Primary"), std::string::npos) << E.what();
  }
}

}  // namespace
