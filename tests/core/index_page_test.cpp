#include "engine/core/vdb_index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_index_file.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_index_table_owner.h"

namespace vdb::core {
namespace {

using Bytes = std::vector<Byte>;
using vdbtest::ErrorCodeOf;
using vdbtest::TempDir;
using vdbtest::TestIndexTableOwner;

constexpr Byte Slot = 1;

Bytes Hex(std::initializer_list<int> Values) {
  Bytes result;
  for (int v : Values) result.push_back(static_cast<Byte>(v));
  return result;
}

struct PageParams {
  Word KeySize;
  bool Unique;
  Byte Compression;
  bool NoKeyStatistics = false;
};

std::string Describe(const PageParams& P) {
  return "key size " + std::to_string(P.KeySize) + (P.Unique ? " unique" : " non-unique") + " compression " +
         std::to_string(P.Compression);
}

// Sorted distinct random keys shaped like real ones: a few leading bytes
// from a small alphabet (long shared prefixes), a random number of
// significant bytes and zeros after them; a non-unique key ends with its
// record number, big-endian like the key encodings, so that the suffix
// holds zero bytes too.
std::vector<Bytes> RandomSortedKeys(std::mt19937& Rng, const PageParams& P, std::size_t Count) {
  const std::size_t body = P.Unique ? P.KeySize : P.KeySize - 4u;
  std::uniform_int_distribution<std::size_t> length(0, body);
  std::uniform_int_distribution<int> letter(0x41, 0x43);
  std::uniform_int_distribution<int> any(1, 255);
  std::uniform_int_distribution<Integer> number(1, 5000);
  std::set<Bytes> keys;
  for (std::size_t attempt = 0; keys.size() < Count && attempt < Count * 4; ++attempt) {
    Bytes key(P.KeySize, 0);
    const std::size_t significant = length(Rng);
    for (std::size_t i = 0; i < significant; ++i) {
      key[i] = static_cast<Byte>(i < 6 ? letter(Rng) : any(Rng));
    }
    if (!P.Unique) {
      const Integer n = number(Rng);
      for (int i = 0; i < 4; ++i) key[body + i] = static_cast<Byte>(n >> (24 - 8 * i));
    }
    keys.insert(key);
  }
  return {keys.begin(), keys.end()};
}

struct IndexPageTest : ::testing::Test {
  TestIndexTableOwner Owner{"Orders", "Shop"};
  std::unique_ptr<TVDBIndexFile> File;

  void SetUp() override {
    Owner.FIndexPageSize = 1024;
    File = std::make_unique<TVDBIndexFile>(&Owner);
    Owner.FIndexFile = File.get();
  }

  void Define(const PageParams& P, Byte Pos = Slot) {
    TVDBIndexDefinition& d = File->GetIndexDefinition(Pos);
    d.KeySize = P.KeySize;
    d.KeyUnique = P.Unique;
    d.KeyCompressionType = P.Compression;
    d.NoKeyStatistics = P.NoKeyStatistics;
  }

  std::unique_ptr<TVDBPage> NewPage(Byte PageType = ptRootLeafPage, Byte Pos = Slot) {
    auto page = std::make_unique<TVDBPage>(File.get());
    page->Initialize(Pos);
    page->SetPageType(PageType);
    return page;
  }

  std::unique_ptr<TVDBPage> NewPage(const PageParams& P, Byte PageType = ptRootLeafPage) {
    Define(P);
    return NewPage(PageType);
  }

  Integer PageDataSize() const { return Owner.FIndexPageSize - 13; }

  // The page's bytes on disk.
  Bytes Written(TVDBPage& Page) {
    Bytes bytes(static_cast<std::size_t>(Owner.FIndexPageSize), 0xEE);
    Page.Write(bytes.data());
    return bytes;
  }

  // A page of slot Pos read from a copy of Disk.
  std::unique_ptr<TVDBPage> ReadBack(Bytes Disk, Byte Pos = Slot) {
    auto page = std::make_unique<TVDBPage>(File.get());
    page->Initialize(Pos);
    page->Read(Disk.data());
    return page;
  }

  // The error of reading Disk into a fresh page; the page must then be
  // left without entries.
  Word ReadError(const Bytes& Disk) {
    auto page = std::make_unique<TVDBPage>(File.get());
    page->Initialize(Slot);
    Bytes copy = Disk;
    const Word code = ErrorCodeOf([&] { page->Read(copy.data()); });
    if (code != 0) {
      EXPECT_EQ(page->NumberOfKeys(), 0);
      EXPECT_EQ(page->Size(), 0);
    }
    return code;
  }

  // As the B+-tree code adds a key after position After: the entry, its
  // number, its compression counts.
  static Integer Insert(TVDBPage& Page, const Bytes& Key, Integer After, Integer Number) {
    Integer pos = After;
    Page.InsertKey(Key.data(), pos);
    Page.SetRecordNumber(pos, Number);
    Page.UpdateKeyCompression(pos, true, false);
    return pos;
  }

  static void Remove(TVDBPage& Page, Integer Pos) {
    Page.UpdateKeyCompression(Pos, false, false);
    Page.DeleteKey(Pos);
  }

  // Appends the keys in order while they fit the page.
  static void Fill(TVDBPage& Page, const std::vector<Bytes>& Keys) {
    for (const Bytes& key : Keys) {
      const Integer pos = Insert(Page, key, Page.NumberOfKeys(), 1000 + Page.NumberOfKeys());
      if (Page.PageDataOverflowed()) {
        Remove(Page, pos);
        return;
      }
    }
  }

  static void ExpectSamePage(const TVDBPage& Expected, const TVDBPage& Actual) {
    ASSERT_EQ(Actual.PageType(), Expected.PageType());
    ASSERT_EQ(Actual.NumberOfKeys(), Expected.NumberOfKeys());
    EXPECT_EQ(Actual.LeftNumber(), Expected.LeftNumber());
    EXPECT_EQ(Actual.RightNumber(), Expected.RightNumber());
    EXPECT_EQ(Actual.CompressedSize(), Expected.CompressedSize());
    EXPECT_EQ(Actual.Size(), Expected.Size());
    for (Integer i = 1; i <= Expected.NumberOfKeys(); ++i) {
      ASSERT_EQ(std::memcmp(Actual.GetKey(i), Expected.GetKey(i), Expected.KeySize()), 0) << "key " << i;
      ASSERT_EQ(Actual.GetRecordNumber(i), Expected.GetRecordNumber(i)) << "entry " << i;
      ASSERT_EQ(Actual.GetLowerKeyCount(i), Expected.GetLowerKeyCount(i)) << "entry " << i;
      ASSERT_EQ(Actual.GetPrefixCount(i), Expected.GetPrefixCount(i)) << "entry " << i;
      ASSERT_EQ(Actual.GetTrailingCount(i), Expected.GetTrailingCount(i)) << "entry " << i;
    }
  }

  // Every entry's counts are those a fresh computation gives, and the
  // incremental size is the recalculated one.
  static void ExpectCountsCurrent(TVDBPage& Page) {
    const Byte c = Page.KeyCompressionType();
    for (Integer i = 1; i <= Page.NumberOfKeys(); ++i) {
      const Byte p = (c == 1 || c == 3) ? Page.CalcPrefixCount(i - 1, i) : 0;
      const Byte t = (c == 2 || c == 3) ? Page.CalcTrailingCount(i, p) : 0;
      ASSERT_EQ(Page.GetPrefixCount(i), p) << "entry " << i;
      ASSERT_EQ(Page.GetTrailingCount(i), t) << "entry " << i;
    }
    const Word incremental = Page.CompressedSize();
    Page.RecalcCompressedSize();
    ASSERT_EQ(incremental, Page.CompressedSize());
  }
};

// --- The on-disk forms ----------------------------------------------------------

TEST_F(IndexPageTest, PrefixCompressedExamplePageMatchesByteForByte) {
  auto page = NewPage({4, true, kcPrefix});
  Integer pos = Insert(*page, Hex({0x41, 0x41, 0x41, 0x42}), 0, 0x01020304);
  Insert(*page, Hex({0x41, 0x41, 0x41, 0x43}), pos, 0x05060708);
  EXPECT_EQ(page->CompressedSize(), 9 + 6);
  EXPECT_EQ(page->GetPrefixCount(2), 3);

  const Bytes disk = Written(*page);
  Bytes expected = Hex({3,    2,    0,    0,    0,    0, 0, 0, 0, 0, 0, 15, 0,  // header
                        0x00, 0x41, 0x41, 0x41, 0x42, 4, 3, 2, 1,               // P 0, whole key, r1
                        0x03, 0x43, 8,    7,    6,    5});                      // P 3, last byte, r2
  expected.resize(disk.size(), 0);
  EXPECT_EQ(disk, expected);
  EXPECT_FALSE(page->IsDirty());
}

struct EntryFormCase {
  const char* Name;
  PageParams Params;
  std::vector<Bytes> Keys;
  Bytes Entries;  // the on-disk entries, numbers 1, 2, 3, ...
};

TEST_F(IndexPageTest, EntriesTakeTheirOnDiskForm) {
  const std::vector<EntryFormCase> cases = {
      {"trailing zeros, unique: count 3, five key bytes, number",
       {8, true, kcTrailingZeros},
       {Hex({0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0})},
       Hex({3, 0x11, 0x22, 0x33, 0x44, 0x55, 1, 0, 0, 0})},
      {"trailing zeros, non-unique: the zeros of the suffix never count",
       {8, false, kcTrailingZeros},
       {Hex({0x11, 0x22, 0, 0, 0, 0, 0, 5}), Hex({0x11, 0x23, 0x33, 0x44, 0, 0, 0, 0})},
       Hex({2, 0x11, 0x22, 0,    0,    0, 5, 1, 0, 0, 0,  //
            0, 0x11, 0x23, 0x33, 0x44, 0, 0, 0, 0, 2, 0, 0, 0})},
      {"prefix and trailing zeros, unique",
       {6, true, kcPrefixAndTrailingZeros},
       {Hex({0xAA, 0xBB, 0xCC, 0, 0, 0}), Hex({0xAA, 0xBB, 0xDD, 0, 0, 0})},
       Hex({0, 3, 0xAA, 0xBB, 0xCC, 1, 0, 0, 0,  //
            2, 3, 0xDD, 2, 0, 0, 0})},
      {"prefix and trailing zeros, non-unique, with and without the suffix apart",
       {8, false, kcPrefixAndTrailingZeros},
       {Hex({0x41, 0x42, 0, 0, 0, 0, 0, 1}), Hex({0x41, 0x42, 0, 0, 0, 0, 0, 2}),
        Hex({0x41, 0x43, 0, 0, 0, 0, 0, 1})},
       Hex({0, 2, 0x41, 0x42, 0, 0, 0, 1, 1, 0, 0, 0,  // P 0, T 2, suffix apart
            7, 0, 2,    2,    0, 0, 0,                 // KeySize - P < 5: one byte
            1, 2, 0x43, 0,    0, 0, 1, 3, 0, 0, 0})},  // P 1, T 2, suffix apart
      {"no compression: key and number",
       {3, true, kcNone},
       {Hex({1, 2, 3}), Hex({1, 2, 4})},
       Hex({1, 2, 3, 1, 0, 0, 0, 1, 2, 4, 2, 0, 0, 0})},
  };
  for (const EntryFormCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto page = NewPage(c.Params, ptLeafPage);
    for (std::size_t i = 0; i < c.Keys.size(); ++i) {
      Insert(*page, c.Keys[i], static_cast<Integer>(i), static_cast<Integer>(i + 1));
    }
    const Bytes disk = Written(*page);
    const Bytes entries(disk.begin() + 13, disk.begin() + 13 + static_cast<std::ptrdiff_t>(c.Entries.size()));
    EXPECT_EQ(entries, c.Entries);
    EXPECT_TRUE(std::all_of(disk.begin() + 13 + static_cast<std::ptrdiff_t>(c.Entries.size()), disk.end(),
                            [](Byte b) { return b == 0; }));
    const Word expectedSize = c.Params.Compression == kcNone ? 0 : static_cast<Word>(c.Entries.size());
    EXPECT_EQ(page->CompressedSize(), expectedSize);
    EXPECT_EQ(disk[11] | disk[12] << 8, expectedSize);
    ExpectSamePage(*page, *ReadBack(disk));
  }
}

TEST_F(IndexPageTest, BranchPagesStoreLowerKeyCountsOnlyWithKeyStatistics) {
  const std::vector<Bytes> keys = {Hex({1, 0, 0, 0, 0}), Hex({2, 0, 0, 0, 0}), Hex({3, 0, 0, 0, 0})};
  for (bool noStatistics : {false, true}) {
    SCOPED_TRACE(noStatistics ? "no key statistics" : "key statistics");
    // Compression applies to leaf pages only.
    auto page = NewPage({5, true, kcPrefixAndTrailingZeros, noStatistics}, ptRootPage);
    Integer pos = 0;
    for (Integer i = 0; i < 3; ++i) {
      pos = Insert(*page, keys[static_cast<std::size_t>(i)], pos, 100 + i);
      page->SetLowerKeyCount(pos, 10 * (i + 1));
    }
    EXPECT_EQ(page->CompressedSize(), 0);
    EXPECT_EQ(page->MaximumKeys(), noStatistics ? 1011 / 9 : 1011 / 13);

    const Bytes disk = Written(*page);
    const Bytes entries(disk.begin() + 13, disk.begin() + 13 + (noStatistics ? 27 : 39));
    const Bytes expected =
        noStatistics
            ? Hex({1, 0, 0, 0, 0, 100, 0, 0, 0, 2, 0, 0, 0, 0, 101, 0, 0, 0, 3, 0, 0, 0, 0, 102, 0, 0, 0})
            : Hex({1, 0, 0, 0, 0, 100, 0, 0, 0, 10, 0, 0, 0,  //
                   2, 0, 0, 0, 0, 101, 0, 0, 0, 20, 0, 0, 0,  //
                   3, 0, 0, 0, 0, 102, 0, 0, 0, 30, 0, 0, 0});
    EXPECT_EQ(entries, expected);

    auto read = ReadBack(disk);
    EXPECT_EQ(read->GetRecordNumber(3), 102);
    EXPECT_EQ(read->GetLowerKeyCount(2), noStatistics ? 0 : 20);
    EXPECT_EQ(read->GetPageKeyCount(3), noStatistics ? 0 : 30);
    EXPECT_EQ(read->TotalLowerKeyCount(), noStatistics ? 0 : 60);
    read->IncLowerKeyCount(1);
    read->DecLowerKeyCount(3);
    EXPECT_EQ(read->TotalLowerKeyCount(), noStatistics ? 0 : 60);
    EXPECT_EQ(read->IsDirty(), !noStatistics);
  }
}

TEST_F(IndexPageTest, LeafPagesCountOneKeyPerEntry) {
  auto page = NewPage({4, true, kcNone}, ptLeafPage);
  for (Integer i = 0; i < 5; ++i) Insert(*page, Hex({0, 0, 0, i}), i, i + 1);
  auto read = ReadBack(Written(*page));
  EXPECT_EQ(read->GetLowerKeyCount(4), 1);
  EXPECT_EQ(read->GetPageKeyCount(4), 3);
  EXPECT_EQ(read->TotalLowerKeyCount(), 5);
  EXPECT_EQ(read->MaximumKeys(), 1011 / 8);
  read->SetLowerKeyCount(2, 99);
  read->IncLowerKeyCount(2);
  EXPECT_EQ(read->GetLowerKeyCount(2), 1);
  EXPECT_FALSE(read->IsDirty());
}

TEST_F(IndexPageTest, DataPageIsWrittenAndReadWhole) {
  auto page = NewPage(ptDataPage, DataPageDefinitionPos);
  EXPECT_EQ(page->KeySize(), 0);
  page->AllocateBuffer();
  ASSERT_EQ(page->Size(), PageDataSize());
  for (Integer i = 0; i < page->Size(); ++i) page->Buffer()[i] = static_cast<Byte>(i * 7 + 1);
  page->SetRightNumber(42);

  const Bytes disk = Written(*page);
  EXPECT_EQ(disk[0], ptDataPage);
  EXPECT_EQ(disk[1] | disk[2] << 8, 0);
  EXPECT_EQ(disk[7], 42);
  EXPECT_EQ(std::memcmp(disk.data() + 13, page->Buffer(), static_cast<std::size_t>(PageDataSize())), 0);

  auto read = ReadBack(disk, DataPageDefinitionPos);
  EXPECT_EQ(read->NumberOfKeys(), 0);
  EXPECT_EQ(read->RightNumber(), 42);
  ASSERT_EQ(read->Size(), PageDataSize());
  EXPECT_EQ(std::memcmp(read->Buffer(), page->Buffer(), static_cast<std::size_t>(PageDataSize())), 0);
}

TEST_F(IndexPageTest, PageWithoutKeysWritesOnlyItsHeader) {
  auto page = NewPage({8, true, kcPrefix}, ptLeafPage);
  page->SetLeftNumber(3);
  const Bytes disk = Written(*page);
  EXPECT_EQ(disk[3], 3);
  EXPECT_TRUE(std::all_of(disk.begin() + 13, disk.end(), [](Byte b) { return b == 0; }));
  auto read = ReadBack(disk);
  EXPECT_EQ(read->NumberOfKeys(), 0);
  EXPECT_EQ(read->Size(), 0);
  EXPECT_EQ(read->LeftNumber(), 3);
}

// --- Round trips ----------------------------------------------------------------

TEST_F(IndexPageTest, FullPagesRoundTripOverEveryForm) {
  std::mt19937 rng(1161);
  for (Integer pageSize : {1024, 4096}) {
    Owner.FIndexPageSize = pageSize;
    for (Byte compression = 0; compression <= 3; ++compression) {
      for (bool unique : {true, false}) {
        for (Word keySize : {1, 4, 5, 13, 68, 300}) {
          if (!unique && keySize < 5) continue;
          const PageParams params{keySize, unique, compression};
          SCOPED_TRACE(Describe(params) + " page size " + std::to_string(pageSize));
          auto page = NewPage(params, ptLeafPage);
          page->SetLeftNumber(11);
          page->SetRightNumber(-1);
          // More keys than the page can take in any form.
          const std::size_t poolSize = static_cast<std::size_t>(pageSize) / std::max(5, keySize - 250) + 10;
          Fill(*page, RandomSortedKeys(rng, params, poolSize));
          ASSERT_GT(page->NumberOfKeys(), 2);
          if (compression >= kcTrailingZeros && keySize >= 13) {
            // Compression is what lets a leaf hold more keys than its
            // uncompressed capacity.
            EXPECT_GT(page->NumberOfKeys(), page->MaximumKeys());
          }
          ExpectCountsCurrent(*page);

          const Bytes disk = Written(*page);
          EXPECT_EQ(disk[11] | disk[12] << 8, page->CompressedSize());
          const std::size_t used = compression == kcNone ? std::size_t{page->NumberOfKeys()} * (keySize + 4u)
                                                         : std::size_t{page->CompressedSize()};
          EXPECT_TRUE(std::all_of(disk.begin() + 13 + static_cast<std::ptrdiff_t>(used), disk.end(),
                                  [](Byte b) { return b == 0; }));
          auto read = ReadBack(disk);
          ExpectSamePage(*page, *read);
          EXPECT_FALSE(read->IsDirty());
          EXPECT_EQ(Written(*read), disk);
        }
      }
    }
  }
}

TEST_F(IndexPageTest, EncryptedPageRoundTripsAndHidesItsKeys) {
  Owner.SetPassword("page secret");
  const PageParams params{13, false, kcPrefixAndTrailingZeros};
  auto page = NewPage(params, ptLeafPage);
  const Bytes key = Hex({'P', 'L', 'A', 'I', 'N', 'K', 'E', 'Y', 0, 0, 0, 0, 9});
  Insert(*page, key, 0, 9);
  const Bytes disk = Written(*page);
  EXPECT_EQ(std::search(disk.begin(), disk.end(), key.begin(), key.begin() + 8), disk.end());
  ExpectSamePage(*page, *ReadBack(disk));
}

// --- Incremental compressed size ------------------------------------------------

TEST_F(IndexPageTest, RandomInsertsAndDeletesKeepTheIncrementalSizeExact) {
  std::mt19937 rng(3112);
  Owner.FIndexPageSize = 2048;
  for (Byte compression = 1; compression <= 3; ++compression) {
    for (bool unique : {true, false}) {
      for (Word keySize : {6, 24}) {
        const PageParams params{keySize, unique, compression};
        SCOPED_TRACE(Describe(params));
        auto page = NewPage(params, ptLeafPage);
        const std::vector<Bytes> pool = RandomSortedKeys(rng, params, 3000);
        std::set<Bytes> present;
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        for (int step = 0; step < 2500; ++step) {
          const bool insert = present.empty() || (!page->PageDataOverflowed() && rng() % 3 != 0);
          if (insert) {
            const Bytes& key = pool[pick(rng)];
            if (!present.insert(key).second) continue;
            const auto after = static_cast<Integer>(std::distance(present.begin(), present.find(key)));
            Insert(*page, key, after, step);
          } else {
            const auto victim = static_cast<Integer>(rng() % present.size());
            present.erase(std::next(present.begin(), victim));
            Remove(*page, victim + 1);
          }
          ASSERT_EQ(static_cast<std::size_t>(page->NumberOfKeys()), present.size());
          ASSERT_NO_FATAL_FAILURE(ExpectCountsCurrent(*page)) << "step " << step;
          if (step % 250 == 0 && !page->PageDataOverflowed()) {
            const Bytes disk = Written(*page);
            ASSERT_EQ(disk[11] | disk[12] << 8, page->CompressedSize());
            ExpectSamePage(*page, *ReadBack(disk));
          }
        }
      }
    }
  }
}

TEST_F(IndexPageTest, CountsOnlyLeavesTheSizeToTheCaller) {
  auto page = NewPage({6, true, kcPrefix}, ptLeafPage);
  Integer pos = Insert(*page, Hex({1, 2, 3, 4, 5, 6}), 0, 1);
  const Word size = page->CompressedSize();
  pos = 1;
  page->InsertKey(Hex({1, 2, 3, 9, 9, 9}).data(), pos);
  page->UpdateKeyCompression(pos, true, true);
  EXPECT_EQ(page->GetPrefixCount(2), 3);
  EXPECT_EQ(page->CompressedSize(), size);
  page->RecalcCompressedSize();
  EXPECT_EQ(page->CompressedSize(), size + 6 - 3 + 5);
}

TEST_F(IndexPageTest, UncompressedPagesKeepNoCompressedSize) {
  auto page = NewPage({6, true, kcNone}, ptLeafPage);
  Insert(*page, Hex({1, 2, 3, 4, 5, 6}), 0, 1);
  EXPECT_EQ(page->CompressedSize(), 0);
  page->RecalcCompressedSize();
  EXPECT_EQ(page->CompressedSize(), 0);
  EXPECT_FALSE(page->PageDataOverflowed());
}

// --- Entry operations -----------------------------------------------------------

TEST_F(IndexPageTest, InsertAndDeleteMoveEntriesAndCounters) {
  auto page = NewPage({2, true, kcNone}, ptLeafPage);
  Integer pos = 0;
  page->InsertKey(Hex({5, 5}).data(), pos);
  EXPECT_EQ(pos, 1);
  pos = 0;
  page->InsertKey(Hex({1, 1}).data(), pos);  // at the front
  EXPECT_EQ(pos, 1);
  pos = 1;
  page->InsertKey(Hex({3, 3}).data(), pos);  // in the middle
  EXPECT_EQ(pos, 2);
  ASSERT_EQ(page->NumberOfKeys(), 3);
  EXPECT_EQ(page->Size(), 3 * 12);
  for (Integer i = 1; i <= 3; ++i) {
    EXPECT_EQ(page->GetKey(i)[0], 2 * i - 1);
    EXPECT_EQ(page->GetRecordNumber(i), 0);  // set by the caller
  }
  page->UpdateKey(Hex({4, 4}).data(), 2);
  EXPECT_EQ(page->GetKey(2)[1], 4);

  pos = 3;  // the last entry: the counter follows the shrinking page
  page->DeleteKey(pos);
  EXPECT_EQ(pos, 2);
  pos = 1;
  page->DeleteKey(pos);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(page->GetKey(1)[0], 4);
  page->DeleteKey(pos);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(page->NumberOfKeys(), 0);
  EXPECT_EQ(page->Size(), 0);
  EXPECT_EQ(page->GetRecordNumber(1), 0);
  EXPECT_EQ(page->GetLowerKeyCount(1), 1);
  page->SetRecordNumber(1, 5);  // nothing on a page without keys
}

TEST_F(IndexPageTest, PositionsOutsideThePageAreCorruption) {
  auto page = NewPage({4, true, kcPrefix}, ptLeafPage);
  Insert(*page, Hex({1, 2, 3, 4}), 0, 1);
  Integer pos = 2;
  const Bytes key = Hex({9, 9, 9, 9});
  const std::vector<std::function<void()>> calls = {
      [&] { page->GetKey(0); },
      [&] { page->GetKey(2); },
      [&] { page->UpdateKey(key.data(), 2); },
      [&] {
        pos = 2;
        page->InsertKey(key.data(), pos);
      },
      [&] {
        pos = -1;
        page->InsertKey(key.data(), pos);
      },
      [&] {
        pos = 0;
        page->DeleteKey(pos);
      },
      [&] { page->GetRecordNumber(2); },
      [&] { page->SetPrefixCount(3, 0); },
      [&] { page->UpdateKeyCompression(2, true, false); },
      [&] { page->CalcPrefixCount(1, 2); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(ErrorCodeOf(calls[i]), 8965) << "call " << i;
  EXPECT_EQ(page->NumberOfKeys(), 1);
}

TEST_F(IndexPageTest, SettersMarkThePageDirtyOnlyOnAChange) {
  auto page = NewPage({4, true, kcNone}, ptLeafPage);
  Insert(*page, Hex({1, 2, 3, 4}), 0, 1);
  auto read = ReadBack(Written(*page));
  read->SetPageType(ptLeafPage);
  read->SetNumberOfKeys(1);
  read->SetLeftNumber(0);
  read->SetRightNumber(0);
  EXPECT_FALSE(read->IsDirty());
  read->SetRightNumber(8);
  EXPECT_TRUE(read->IsDirty());
}

TEST_F(IndexPageTest, InitializeTakesTheIndexParametersAndCopyTakesThemOver) {
  Define({17, false, kcTrailingZeros, true}, 3);
  auto page = NewPage(ptLeafPage, 3);
  EXPECT_EQ(page->KeySize(), 17);
  EXPECT_FALSE(page->KeyUnique());
  EXPECT_EQ(page->KeyCompressionType(), kcTrailingZeros);
  EXPECT_TRUE(page->NoKeyStatistics());
  Insert(*page, Bytes(17, 0x30), 0, 77);

  auto copy = NewPage(ptRootPage, FreePageDefinitionPos);
  EXPECT_EQ(copy->KeySize(), 0);
  copy->Copy(*page);
  EXPECT_EQ(copy->KeySize(), 17);
  ExpectSamePage(*page, *copy);

  page->Initialize(FreePageDefinitionPos);
  EXPECT_EQ(page->KeySize(), 0);
  EXPECT_EQ(page->NumberOfKeys(), 0);
  EXPECT_EQ(page->PageType(), 0);
}

// --- Corrupt pages --------------------------------------------------------------

struct Corruption {
  const char* Name;
  PageParams Params;
  Byte PageType;
  std::function<void(Bytes&)> Damage;
};

TEST_F(IndexPageTest, CorruptCountsAndSizesRaise8965) {
  auto setWord = [](Bytes& D, std::size_t At, unsigned V) {
    D[At] = static_cast<Byte>(V);
    D[At + 1] = static_cast<Byte>(V >> 8);
  };
  const std::vector<Corruption> cases = {
      {"a prefix count of 255 with key size 68",
       {68, true, kcPrefix},
       ptLeafPage,
       [](Bytes& D) { D[13 + 68 + 5] = 255; }},
      {"a trailing count longer than the key",
       {6, true, kcPrefixAndTrailingZeros},
       ptLeafPage,
       [](Bytes& D) { D[13 + 1] = 7; }},
      {"prefix and trailing counts together longer than the key",
       {6, true, kcPrefixAndTrailingZeros},
       ptLeafPage,
       [](Bytes& D) {
         ASSERT_EQ(D[13 + 8 + 1], 4);  // entry 2: P 1, T 4
         D[13 + 8] = 3;
       }},
      {"trailing zeros reaching into the record-number suffix",
       {8, false, kcTrailingZeros},
       ptLeafPage,
       [](Bytes& D) { D[13] = 5; }},
      {"trailing zeros reaching into a suffix stored apart",
       {8, false, kcPrefixAndTrailingZeros},
       ptLeafPage,
       [](Bytes& D) { D[13 + 1] = 5; }},
      {"key count far beyond the compressed data",
       {8, true, kcPrefix},
       ptLeafPage,
       [&](Bytes& D) { setWord(D, 1, 65535); }},
      {"one key more than the compressed size holds",
       {8, true, kcPrefix},
       ptLeafPage,
       [&](Bytes& D) { setWord(D, 1, (D[1] | D[2] << 8) + 1); }},
      {"a compressed size that is not what the entries take",
       {8, true, kcTrailingZeros},
       ptLeafPage,
       [&](Bytes& D) { setWord(D, 11, (D[11] | D[12] << 8) - 1); }},
      {"key count beyond an uncompressed leaf",
       {8, true, kcNone},
       ptLeafPage,
       [&](Bytes& D) { setWord(D, 1, 1011 / 12 + 1); }},
      {"key count beyond a branch page",
       {8, true, kcPrefix},
       ptInternalPage,
       [&](Bytes& D) { setWord(D, 1, 1011 / 16 + 1); }},
      {"an unknown page type with keys", {8, true, kcNone}, ptLeafPage, [](Bytes& D) { D[0] = 9; }},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.Name);
    auto page = NewPage(c.Params, c.PageType);
    Integer pos = 0;
    for (int i = 0; i < 3; ++i) {
      Bytes key(c.Params.KeySize, 0);
      key[0] = 0x40;
      key[1] = static_cast<Byte>(0x41 + i);
      if (!c.Params.Unique) key[c.Params.KeySize - 1] = static_cast<Byte>(i + 1);
      pos = Insert(*page, key, pos, i + 1);
    }
    Bytes disk = Written(*page);
    ASSERT_EQ(ReadError(disk), 0);
    c.Damage(disk);
    EXPECT_EQ(ReadError(disk), 8965);
  }
}

TEST_F(IndexPageTest, EntryRunningPastTheFullPageRaises8965) {
  // A full page whose last entry, by a lowered prefix count, needs more
  // bytes than the page holds.
  const PageParams params{40, true, kcPrefix};
  auto page = NewPage(params, ptLeafPage);
  std::vector<Bytes> keys(400, Bytes(40, 0x41));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i][37] = static_cast<Byte>(i >> 8);
    keys[i][38] = static_cast<Byte>(i);
  }
  Fill(*page, keys);
  const Integer last = page->NumberOfKeys();
  ASSERT_GT(last, 10);
  Bytes disk = Written(*page);
  const std::size_t lastEntry = 13 + page->CompressedSize() - (40 - page->GetPrefixCount(last) + 5);
  ASSERT_EQ(disk[lastEntry], page->GetPrefixCount(last));
  disk[lastEntry] = 0;
  EXPECT_EQ(ReadError(disk), 8965);
}

TEST_F(IndexPageTest, RandomlyDamagedPagesDecodeOrRaise8965) {
  std::mt19937 rng(4242);
  for (Byte compression = 0; compression <= 3; ++compression) {
    for (bool unique : {true, false}) {
      const PageParams params{12, unique, compression};
      SCOPED_TRACE(Describe(params));
      auto page = NewPage(params, ptLeafPage);
      Fill(*page, RandomSortedKeys(rng, params, 500));
      const Bytes disk = Written(*page);
      const std::size_t used = std::min(
          disk.size(), 13 + std::max<std::size_t>(page->CompressedSize(), page->NumberOfKeys() * 16u));
      std::uniform_int_distribution<std::size_t> at(0, used - 1);
      for (int round = 0; round < 300; ++round) {
        Bytes damaged = disk;
        for (int flips = 1 + round % 3; flips > 0; --flips)
          damaged[at(rng)] ^= static_cast<Byte>(1 + rng() % 255);
        auto read = std::make_unique<TVDBPage>(File.get());
        read->Initialize(Slot);
        Bytes copy = damaged;
        const Word code = ErrorCodeOf([&] { read->Read(copy.data()); });
        ASSERT_TRUE(code == 0 || code == 8965) << code;
        if (code != 0) continue;
        // Whatever decoded writes back and reads again as the same page.
        Bytes again(disk.size());
        if (ErrorCodeOf([&] { read->Write(again.data()); }) != 0) continue;
        ExpectSamePage(*read, *ReadBack(again));
      }
    }
  }
}

TEST_F(IndexPageTest, WriteNeverStoresCountsTheKeysDoNotBearOut) {
  auto page = NewPage({6, true, kcPrefixAndTrailingZeros}, ptLeafPage);
  Integer pos = Insert(*page, Hex({1, 2, 3, 4, 0, 0}), 0, 1);
  Insert(*page, Hex({1, 2, 7, 0, 0, 0}), pos, 2);
  // Counts that claim more than the keys share or end with.
  page->SetPrefixCount(1, 3);
  page->SetPrefixCount(2, 5);
  page->SetTrailingCount(2, 4);
  const Bytes disk = Written(*page);
  auto read = ReadBack(disk);
  EXPECT_EQ(std::memcmp(read->GetKey(1), Hex({1, 2, 3, 4, 0, 0}).data(), 6), 0);
  EXPECT_EQ(std::memcmp(read->GetKey(2), Hex({1, 2, 7, 0, 0, 0}).data(), 6), 0);
  ExpectSamePage(*page, *read);
  EXPECT_EQ(page->GetPrefixCount(2), 2);
  EXPECT_EQ(page->GetTrailingCount(2), 3);
}

TEST_F(IndexPageTest, OverflowedPageIsNotWritten) {
  auto page = NewPage({8, true, kcNone}, ptLeafPage);
  for (Integer i = 0; i <= page->MaximumKeys(); ++i) {
    Insert(*page, Hex({0, 0, 0, 0, 0, 0, i >> 8, i & 255}), i, i);
  }
  ASSERT_TRUE(page->PageDataOverflowed());
  Bytes disk(static_cast<std::size_t>(Owner.FIndexPageSize));
  EXPECT_EQ(ErrorCodeOf([&] { page->Write(disk.data()); }), 8965);
}

// --- Through the index file's cache ---------------------------------------------

TEST_F(IndexPageTest, PagesGoThroughTheIndexFileCache) {
  TempDir dir{"vdb_index_page"};
  Owner.SetPassword("cache secret");
  File->SetFileName(dir / "Orders.idx");
  File->CreateFile();
  const PageParams params{13, false, kcPrefixAndTrailingZeros, true};
  TVDBIndexDefinition definition;
  definition.IndexName = "ByName";
  definition.KeySize = params.KeySize;
  definition.KeyCompressionType = params.Compression;
  definition.NoKeyStatistics = true;
  definition.KeyFieldCount = 1;
  definition.KeyFields[0] = 1;
  Owner.AddField("Name", 1, 8);
  File->AddSecondaryIndex(definition);
  File->InitializeBuffers();

  std::mt19937 rng(8);
  std::vector<std::unique_ptr<TVDBPage>> expected;
  for (Integer n = 1; n <= 3; ++n) {
    TVDBBuffer* buffer = nullptr;
    ASSERT_TRUE(File->GetBuffer(nullptr, Slot, n, false, rdNone, buffer));
    auto* page = dynamic_cast<TVDBPage*>(buffer);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->KeySize(), 13);
    page->SetPageType(ptLeafPage);
    page->SetRightNumber(n + 1);
    Fill(*page, RandomSortedKeys(rng, params, 400));
    auto copy = std::make_unique<TVDBPage>(File.get());
    copy->Copy(*page);
    expected.push_back(std::move(copy));
    File->PutBuffer(page);
  }
  ASSERT_TRUE(File->FlushBuffers());
  File->FreeBuffers();

  for (Integer n = 1; n <= 3; ++n) {
    TVDBBuffer* buffer = nullptr;
    ASSERT_TRUE(File->GetBuffer(nullptr, Slot, n, false, rdNone, buffer));
    ExpectSamePage(*expected[static_cast<std::size_t>(n - 1)], dynamic_cast<TVDBPage&>(*buffer));
    File->PutBuffer(buffer);
  }
  File->CloseFile();
}

}  // namespace
}  // namespace vdb::core
