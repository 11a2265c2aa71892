// The test assets for B+-trees: a loaded tree is sound and holds its keys in
// order; each kind of damage is found by the checker.
#include "support/index_tree_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_key_encodings.h"
#include "support/temp_dir.h"
#include "support/test_index_table_owner.h"

namespace vdbtest {
namespace {

using namespace vdb::core;

constexpr Byte Slot = 1;

// An integer key of a non-unique index: flag, value, RecordID suffix.
std::vector<Byte> IntKey(Integer Value, Integer RecordID) {
  std::vector<Byte> key(9, 0);
  key[0] = 1;
  EncodeIntegerKey(Value, key.data() + 1);
  EncodeIntegerKey(RecordID, key.data() + 5);
  return key;
}

struct IndexTreeBuilderTest : ::testing::Test {
  TempDir Dir{"vdb_index_tree"};
  TestIndexTableOwner Owner{"Orders", "Shop"};
  std::unique_ptr<TVDBIndexFile> File;
  std::vector<IndexTreeEntry> Entries;

  void SetUp() override {
    Owner.FIndexPageSize = 1024;
    Owner.AddField("Qty", 6);
    File = std::make_unique<TVDBIndexFile>(&Owner);
    Owner.FIndexFile = File.get();
    File->SetFileName(Dir / "Orders.idx");
    File->CreateFile();
    TVDBIndexDefinition definition;
    definition.IndexName = "ByQty";
    definition.KeySize = 9;
    definition.KeyFieldCount = 1;
    definition.KeyFields[0] = 1;
    File->AddSecondaryIndex(definition);
    File->InitializeBuffers();
  }

  void Load(Integer Count, Integer KeysPerPage) {
    Entries.clear();
    for (Integer i = 1; i <= Count; ++i) Entries.push_back({IntKey(i / 3 - 50, i), i});
    BulkLoadIndex(*File, Slot, Entries, KeysPerPage);
  }

  // Changes a page through the cache (as damage on disk would be read).
  template <class F>
  void Damage(Integer PageNum, F Change) {
    TVDBBuffer* buffer = nullptr;
    ASSERT_TRUE(File->GetBuffer(nullptr, Slot, PageNum, false, rdNone, buffer));
    Change(*static_cast<TVDBPage*>(buffer));
    File->PutBuffer(buffer);
  }
  Integer Root() const { return File->GetRootPageNumber(Slot); }
  Integer ChildOf(Integer PageNum, Integer Entry) {
    Integer child = 0;
    Damage(PageNum, [&](TVDBPage& Page) { child = Page.GetRecordNumber(Entry); });
    return child;
  }
};

TEST_F(IndexTreeBuilderTest, ALoadedTreeIsSoundAndHoldsItsKeysInOrder) {
  for (const auto& [count, perPage, levels] : std::vector<std::tuple<Integer, Integer, Integer>>{
           {0, 0, 0}, {1, 0, 1}, {77, 0, 1}, {78, 0, 2}, {10000, 0, 3}, {10000, 8, 5}}) {
    SCOPED_TRACE(std::to_string(count) + " keys, " + std::to_string(perPage) + " a page");
    Load(count, perPage);
    const IndexTreeReport report = CheckIndexTree(*File, Slot);
    EXPECT_TRUE(report.Sound()) << report.Findings.front();
    EXPECT_EQ(report.Levels, levels);
    ASSERT_EQ(report.Leaves.size(), Entries.size());
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      ASSERT_EQ(report.Leaves[i].Key, Entries[i].Key);
      ASSERT_EQ(report.Leaves[i].RecordNumber, Entries[i].RecordNumber);
    }
  }
  // The tree reads back the same from disk.
  File->FlushBuffers();
  File->WriteHeader(false);
  File->FreeBuffers();
  EXPECT_TRUE(CheckIndexTree(*File, Slot).Sound());
}

TEST_F(IndexTreeBuilderTest, EachKindOfDamageIsFound) {
  struct Case {
    const char* Name;
    std::function<void(IndexTreeBuilderTest&)> Damage;
  };
  const std::vector<Case> cases{
      {"inner key", [](IndexTreeBuilderTest& T) {
         T.Damage(T.Root(), [](TVDBPage& P) { P.GetKey(2)[4] ^= 1; P.SetIsDirty(true); });
       }},
      {"count", [](IndexTreeBuilderTest& T) {
         T.Damage(T.Root(), [](TVDBPage& P) { P.IncLowerKeyCount(1); });
       }},
      {"child outside the file", [](IndexTreeBuilderTest& T) {
         T.Damage(T.Root(), [](TVDBPage& P) { P.SetRecordNumber(1, 100000); });
       }},
      {"cycle", [](IndexTreeBuilderTest& T) {
         const Integer child = T.ChildOf(T.Root(), 1);
         T.Damage(child, [&](TVDBPage& P) { P.SetRecordNumber(1, T.Root()); });
       }},
      {"right link back", [](IndexTreeBuilderTest& T) {
         const Integer child = T.ChildOf(T.ChildOf(T.Root(), 1), 2);
         T.Damage(child, [&](TVDBPage& P) { P.SetRightNumber(P.LeftNumber()); });
       }},
      {"left link", [](IndexTreeBuilderTest& T) {
         const Integer child = T.ChildOf(T.ChildOf(T.Root(), 1), 3);
         T.Damage(child, [&](TVDBPage& P) { P.SetLeftNumber(0); });
       }},
      {"keys out of order", [](IndexTreeBuilderTest& T) {
         const Integer leaf = T.ChildOf(T.ChildOf(T.Root(), 1), 1);
         T.Damage(leaf, [](TVDBPage& P) { P.GetKey(3)[1] = 0; P.SetIsDirty(true); });
       }},
      {"empty page", [](IndexTreeBuilderTest& T) {
         const Integer leaf = T.ChildOf(T.ChildOf(T.Root(), 2), 1);
         T.Damage(leaf, [](TVDBPage& P) { P.SetNumberOfKeys(0); });
       }},
      {"page type", [](IndexTreeBuilderTest& T) {
         T.Damage(T.ChildOf(T.Root(), 1), [](TVDBPage& P) { P.SetPageType(ptLeafPage); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    File->FreeBuffers();
    Load(3000, 10);
    ASSERT_TRUE(CheckIndexTree(*File, Slot).Sound());
    c.Damage(*this);
    EXPECT_FALSE(CheckIndexTree(*File, Slot).Sound());
  }
}

}  // namespace
}  // namespace vdbtest
