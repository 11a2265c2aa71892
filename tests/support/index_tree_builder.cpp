// Bulk loading and checking of test B+-trees. Pages are taken from the index
// file's cache without a cursor (no change detection), held only while they
// are filled or read, and always given back, also when a check meets a page
// that does not decode.
#include "support/index_tree_builder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

#include "engine/core/vdb_index_page.h"

namespace vdbtest {

using namespace vdb::core;

namespace {

constexpr Integer MaxTreeLevels = 64;

// A page of the cache, given back when the holder ends.
class HeldPage {
 public:
  HeldPage(TVDBIndexFile& File, Byte IndexPos, Integer Number) : FFile(File) {
    TVDBBuffer* buffer = nullptr;
    File.GetBuffer(nullptr, IndexPos, Number, false, rdNone, buffer);
    FPage = static_cast<TVDBPage*>(buffer);
  }
  ~HeldPage() { FFile.PutBuffer(FPage); }
  HeldPage(const HeldPage&) = delete;
  HeldPage& operator=(const HeldPage&) = delete;
  TVDBPage* operator->() const { return FPage; }

 private:
  TVDBIndexFile& FFile;
  TVDBPage* FPage = nullptr;
};

// An entry of the level being written: the first key below it, the page
// number and the keys below it.
struct LevelEntry {
  std::vector<Byte> Key;
  Integer Number = 0;
  Integer Count = 0;
};

// Writes one level of pages from Entries; result: the entries of the level
// above (one per page written).
std::vector<LevelEntry> WriteLevel(TVDBIndexFile& File, Byte IndexPos, const std::vector<LevelEntry>& Entries,
                                   bool Leaf, Integer KeysPerPage) {
  std::vector<LevelEntry> above;
  std::unique_ptr<HeldPage> previous;
  std::size_t next = 0;
  while (next < Entries.size()) {
    const Integer number = File.IOBlocksUsed() + 1;
    auto page = std::make_unique<HeldPage>(File, IndexPos, number);
    (*page)->SetPageType(Leaf ? ptLeafPage : ptInternalPage);
    if (previous != nullptr) {
      (*previous)->SetRightNumber(number);
      (*page)->SetLeftNumber(above.back().Number);
    }
    const bool compressed = Leaf && (*page)->KeyCompressionType() != kcNone;
    Integer capacity = (*page)->MaximumKeys();
    if (KeysPerPage > 0) capacity = std::min(capacity, KeysPerPage);
    capacity = std::min<Integer>(capacity, 65535);
    LevelEntry up{Entries[next].Key, number, 0};
    Integer counter = 0;
    while (next < Entries.size() && counter < capacity) {
      const LevelEntry& entry = Entries[next];
      (*page)->InsertKey(entry.Key.data(), counter);
      (*page)->SetRecordNumber(counter, entry.Number);
      (*page)->SetLowerKeyCount(counter, entry.Count);
      if (compressed) {
        (*page)->UpdateKeyCompression(counter, true, false);
        if ((*page)->PageDataOverflowed() && counter > 1) {
          (*page)->UpdateKeyCompression(counter, false, false);
          (*page)->DeleteKey(counter);
          break;
        }
      }
      up.Count += Leaf ? 1 : entry.Count;
      ++next;
    }
    above.push_back(std::move(up));
    previous = std::move(page);
  }
  return above;
}

std::string PageText(Integer Number) {
  return "page " + std::to_string(Number);
}

}  // namespace

Integer BulkLoadIndex(TVDBIndexFile& File, Byte IndexPos, const std::vector<IndexTreeEntry>& Entries,
                      Integer KeysPerPage) {
  File.SetRootPageNumber(IndexPos, 0);
  if (Entries.empty()) return 0;
  std::vector<LevelEntry> level;
  level.reserve(Entries.size());
  for (const auto& entry : Entries) level.push_back({entry.Key, entry.RecordNumber, 1});
  bool leaf = true;
  Integer levels = 0;
  do {
    level = WriteLevel(File, IndexPos, level, leaf, KeysPerPage);
    leaf = false;
    ++levels;
  } while (level.size() > 1);
  {
    HeldPage root(File, IndexPos, level.front().Number);
    root->SetPageType(levels == 1 ? ptRootLeafPage : ptRootPage);
  }
  File.SetRootPageNumber(IndexPos, level.front().Number);
  return levels;
}

IndexTreeReport CheckIndexTree(TVDBIndexFile& File, Byte IndexPos, const IndexKeyOrder& Order) {
  IndexTreeReport report;
  const Integer root = File.GetRootPageNumber(IndexPos);
  if (root == 0) return report;
  const Integer used = File.IOBlocksUsed();
  const Word keySize = File.GetIndexDefinition(IndexPos).KeySize;
  const IndexKeyOrder order = Order ? Order : IndexKeyOrder([keySize](const Byte* A, const Byte* B) {
    return std::memcmp(A, B, keySize);
  });
  auto find = [&](std::string Text) { report.Findings.push_back(std::move(Text)); };

  struct Node {
    Integer Number = 0;
    std::vector<Byte> ExpectedKey;  // the parent's entry key (none for the root)
    Integer ExpectedCount = -1;     // the parent's lower-key count (-1: none)
    std::vector<Byte> FirstKey, LastKey;
    Integer Left = 0, Right = 0;
    Integer Keys = 0;   // keys below the page, counted
    Integer Parent = -1;
    bool Read = false;
  };
  std::vector<std::vector<Node>> levels;
  std::set<Integer> visited;
  std::vector<Node> current(1);
  current[0].Number = root;
  bool statistics = true;
  bool leafLevel = false;
  while (!current.empty() && !leafLevel) {
    if (static_cast<Integer>(levels.size()) == MaxTreeLevels) {
      find("more than 64 levels");
      break;
    }
    const bool top = levels.empty();
    std::vector<Node> below;
    std::optional<bool> levelIsLeaf;
    for (std::size_t i = 0; i < current.size(); ++i) {
      Node& node = current[i];
      const std::string name = PageText(node.Number);
      if (node.Number < 1 || node.Number > used) {
        find(name + " is outside the pages in use");
        continue;
      }
      if (!visited.insert(node.Number).second) {
        find(name + " is met twice");
        continue;
      }
      try {
        HeldPage page(File, IndexPos, node.Number);
        statistics = !page->NoKeyStatistics();
        const Byte type = page->PageType();
        const bool typeFits = top ? (type == ptRootPage || type == ptRootLeafPage)
                                  : (type == ptInternalPage || type == ptLeafPage);
        if (!typeFits) find(name + " has type " + std::to_string(type) + " on level " + std::to_string(levels.size() + 1));
        const bool leaf = page->IsLeafPage();
        if (levelIsLeaf && *levelIsLeaf != leaf) find(name + " is not of its level's kind");
        if (!levelIsLeaf) levelIsLeaf = leaf;
        const Integer n = page->NumberOfKeys();
        if (n == 0) {
          find(name + " has no entries");
          continue;
        }
        node.Read = true;
        report.PageNumbers.push_back(node.Number);
        if (!leaf) report.Branches.push_back({node.Number, {}});
        node.Left = page->LeftNumber();
        node.Right = page->RightNumber();
        node.FirstKey.assign(page->GetKey(1), page->GetKey(1) + keySize);
        node.LastKey.assign(page->GetKey(n), page->GetKey(n) + keySize);
        if (!node.ExpectedKey.empty() && std::memcmp(node.ExpectedKey.data(), node.FirstKey.data(), keySize) != 0) {
          find(name + ": the parent's key differs from the first key");
        }
        for (Integer k = 2; k <= n; ++k) {
          if (order(page->GetKey(k - 1), page->GetKey(k)) >= 0) find(name + ": entry " + std::to_string(k) + " is out of order");
        }
        for (Integer k = 1; k <= n; ++k) {
          if (leaf) {
            report.Leaves.push_back({std::vector<Byte>(page->GetKey(k), page->GetKey(k) + keySize), page->GetRecordNumber(k)});
          } else {
            Node child;
            child.Number = page->GetRecordNumber(k);
            child.ExpectedKey.assign(page->GetKey(k), page->GetKey(k) + keySize);
            child.ExpectedCount = page->GetLowerKeyCount(k);
            child.Parent = static_cast<Integer>(i);
            report.Branches.back().Children.push_back(child.Number);
            below.push_back(std::move(child));
          }
        }
        if (leaf) node.Keys = n;
        leafLevel = leaf;
      } catch (const std::exception& e) {
        find(name + " cannot be read: " + e.what());
      }
    }
    levels.push_back(std::move(current));
    current = std::move(below);
  }
  if (!current.empty() && leafLevel) find("a leaf level above branch pages");

  // Links and order along each level, counts from the bottom up.
  for (std::size_t l = levels.size(); l-- > 0;) {
    std::vector<Node>& level = levels[l];
    const Node* previous = nullptr;
    for (std::size_t i = 0; i < level.size(); ++i) {
      Node& node = level[i];
      if (!node.Read) {
        previous = nullptr;
        continue;
      }
      const std::string name = PageText(node.Number);
      const Integer left = previous != nullptr ? previous->Number : 0;
      if (i == 0 && node.Left != 0) find(name + ": a left link on the first page of a level");
      if (previous != nullptr) {
        if (node.Left != left) find(name + ": the left link does not lead to the page before it");
        if (previous->Right != node.Number) find(PageText(previous->Number) + ": the right link does not lead to the page after it");
        if (order(previous->LastKey.data(), node.FirstKey.data()) >= 0) find(name + ": keys out of order along the level");
      }
      if (i + 1 == level.size() && node.Right != 0) find(name + ": a right link on the last page of a level");
      if (statistics && node.ExpectedCount >= 0 && node.ExpectedCount != node.Keys) {
        find(name + ": counted " + std::to_string(node.Keys) + " keys, the parent says " + std::to_string(node.ExpectedCount));
      }
      if (l > 0 && node.Parent >= 0) levels[l - 1][static_cast<std::size_t>(node.Parent)].Keys += node.Keys;
      previous = &node;
    }
  }
  report.Levels = static_cast<Integer>(levels.size());
  report.Pages = static_cast<Integer>(visited.size());
  return report;
}

std::vector<Byte> PageImage(const TVDBPage& Page) {
  const TVDBPageHeader& header = Page.Header();
  std::vector<Byte> image(sizeof(Integer) * 5 + static_cast<std::size_t>(Page.Size()));
  const Integer fields[5] = {header.PageType, header.NumberOfKeys, header.LeftNumber, header.RightNumber,
                             header.CompressedSize};
  std::memcpy(image.data(), fields, sizeof(fields));
  Page.CopyToBuffer(image.data() + sizeof(fields));
  return image;
}

}  // namespace vdbtest
