// Sorting one index's keys in memory, and the keys a copy's appends collect
// for its trees (vdb_sorted_keys.h).
#include "engine/cursor/vdb_sorted_keys.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_page_hold.h"
#include "engine/cursor/vdb_cursor_slot_restore.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Memory a unique check keeps for each key beside the key itself.
constexpr Int64 UniqueCheckBytes = 48;
// Memory of each key beside its bytes: its record number, its place in the
// sort and its pointer in the tree's load.
constexpr Int64 KeyOverheadBytes = 16;

// The first 8 bytes of a key as a big-endian number (zeros past its end):
// two keys whose prefixes differ compare as their prefixes.
inline std::uint64_t KeyPrefix(const Byte* Key, Word KeySize) {
  std::uint64_t prefix = 0;
  const Word length = std::min<Word>(KeySize, 8);
  for (Word i = 0; i < length; ++i) prefix |= std::uint64_t{Key[i]} << (56 - 8 * i);
  return prefix;
}

std::vector<std::uint32_t> BytewiseOrder(const Byte* Keys, std::size_t Count, Word KeySize) {
  const auto keyAt = [&](std::uint32_t I) { return Keys + std::size_t{I} * KeySize; };
  std::vector<std::uint32_t> order(Count);
  std::iota(order.begin(), order.end(), 0u);
  // Records copied in an index's order give that index its keys in order.
  bool sorted = true;
  for (std::size_t i = 1; i < Count && sorted; ++i)
    sorted = std::memcmp(keyAt(static_cast<std::uint32_t>(i - 1)), keyAt(static_cast<std::uint32_t>(i)), KeySize) <= 0;
  if (sorted) return order;
  struct TEntry {
    std::uint64_t Prefix;
    std::uint32_t Position;
  };
  std::vector<TEntry> entries(Count);
  for (std::size_t i = 0; i < Count; ++i)
    entries[i] = {KeyPrefix(keyAt(static_cast<std::uint32_t>(i)), KeySize), static_cast<std::uint32_t>(i)};
  const std::size_t rest = KeySize > 8 ? KeySize - 8u : 0;
  std::sort(entries.begin(), entries.end(), [&](const TEntry& A, const TEntry& B) {
    if (A.Prefix != B.Prefix) return A.Prefix < B.Prefix;
    if (rest > 0) {
      const int r = std::memcmp(keyAt(A.Position) + 8, keyAt(B.Position) + 8, rest);
      if (r != 0) return r < 0;
    }
    return A.Position < B.Position;
  });
  for (std::size_t i = 0; i < Count; ++i) order[i] = entries[i].Position;
  return order;
}

}  // namespace

std::vector<std::uint32_t> SortedKeyOrder(const TVDBCursor& Cursor, const Byte* Keys, std::size_t Count,
                                          Word KeySize) {
  if (Cursor.FKeyBytewise && KeySize <= Cursor.KeySize()) return BytewiseOrder(Keys, Count, KeySize);
  const auto keyAt = [&](std::uint32_t I) { return Keys + std::size_t{I} * KeySize; };
  const auto less = [&](std::uint32_t A, std::uint32_t B) {
    return Cursor.CompareKeys(keyAt(A), keyAt(B), KeySize) < 0;
  };
  std::vector<std::uint32_t> order(Count);
  std::iota(order.begin(), order.end(), 0u);
  if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);
  return order;
}

// --- Collected keys ---------------------------------------------------------------------

// One slot's keys. The unique check holds positions of Keys; a key looked
// for is put after the last one for the search and taken off again.
struct TVDBCollectedKeys::TSlot {
  struct THash {
    const TSlot* Slot;
    std::size_t operator()(std::uint32_t P) const {
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(Slot->At(P)), Slot->KeySize));
    }
  };
  struct TEqual {
    const TSlot* Slot;
    bool operator()(std::uint32_t A, std::uint32_t B) const {
      return std::memcmp(Slot->At(A), Slot->At(B), Slot->KeySize) == 0;
    }
  };
  // Under a collation equal keys may differ in their bytes.
  struct TLess {
    const TSlot* Slot;
    bool operator()(std::uint32_t A, std::uint32_t B) const {
      return Slot->Cursor->CompareKeys(Slot->At(A), Slot->At(B), Slot->KeySize) < 0;
    }
  };

  TSlot(const TVDBCursor* C, Word Size, bool IsUnique, bool IsBytewise)
      : Cursor(C),
        KeySize(Size),
        Unique(IsUnique),
        Bytewise(IsBytewise),
        Hashed(0, THash{this}, TEqual{this}),
        Ordered(TLess{this}) {}
  const Byte* At(std::uint32_t P) const { return Keys.data() + std::size_t{P} * KeySize; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(Numbers.size()); }
  bool Holds(std::uint32_t P) const { return Bytewise ? Hashed.count(P) != 0 : Ordered.count(P) != 0; }

  const TVDBCursor* Cursor;
  Word KeySize;
  bool Unique;
  bool Bytewise;
  std::vector<Byte> Keys;
  std::vector<Integer> Numbers;
  std::unordered_set<std::uint32_t, THash, TEqual> Hashed;
  std::set<std::uint32_t, TLess> Ordered;
};

TVDBCollectedKeys::TVDBCollectedKeys(TVDBCursor& Copy, bool UniqueChecks) : FCopy(Copy), FUniqueChecks(UniqueChecks) {
  TSlotRestore restore(Copy);
  const Byte last = std::min(Copy.IndexCount(), MaxSecondaryIndexCount);
  for (Byte slot = 0; slot <= last; ++slot) {
    Copy.InternalSetIndexPos(slot);
    FSlots.push_back(std::make_unique<TSlot>(&Copy, Copy.KeySize(), Copy.KeyUnique(), Copy.FKeyBytewise));
  }
}

TVDBCollectedKeys::~TVDBCollectedKeys() = default;

bool TVDBCollectedKeys::Fits(TVDBCursor& Copy, Integer Records, bool UniqueChecks) {
  TSlotRestore restore(Copy);
  const Byte last = std::min(Copy.IndexCount(), MaxSecondaryIndexCount);
  Int64 bytes = 0;
  for (Byte slot = 0; slot <= last; ++slot) {
    Copy.InternalSetIndexPos(slot);
    bytes += Int64{Copy.KeySize()} + KeyOverheadBytes + (UniqueChecks && Copy.KeyUnique() ? UniqueCheckBytes : 0);
  }
  return bytes * std::max<Integer>(Records, 0) <= TVDBCursor::IndexBuildMemory;
}

bool TVDBCollectedKeys::KeyTaken(Byte Slot, const Byte* Key) {
  if (!FUniqueChecks || Slot >= FSlots.size() || !FSlots[Slot]->Unique) return false;
  TSlot& slot = *FSlots[Slot];
  const std::size_t end = slot.Keys.size();
  slot.Keys.insert(slot.Keys.end(), Key, Key + slot.KeySize);
  bool taken = false;
  try {
    taken = slot.Holds(slot.Count());
  } catch (...) {
    slot.Keys.resize(end);
    throw;
  }
  slot.Keys.resize(end);
  return taken;
}

void TVDBCollectedKeys::Add(Byte Slot, const Byte* Key, Integer Number) {
  if (Slot >= FSlots.size()) FCopy.RaiseTableError(IndexPageBuffersCorrupt);
  TSlot& slot = *FSlots[Slot];
  slot.Keys.insert(slot.Keys.end(), Key, Key + slot.KeySize);
  slot.Numbers.push_back(Number);
  if (!FUniqueChecks || !slot.Unique) return;
  if (slot.Bytewise)
    slot.Hashed.insert(slot.Count() - 1);
  else
    slot.Ordered.insert(slot.Count() - 1);
}

void TVDBCollectedKeys::LoadTrees() {
  TSlotRestore restore(FCopy);
  for (std::size_t s = 0; s < FSlots.size(); ++s) {
    TSlot& slot = *FSlots[s];
    FCopy.InternalSetIndexPos(static_cast<Byte>(s));
    // The sets are of no more use; their memory goes before the sort's.
    slot.Hashed.clear();
    slot.Ordered.clear();
    const std::vector<std::uint32_t> order = SortedKeyOrder(FCopy, slot.Keys.data(), slot.Count(), slot.KeySize);
    std::vector<const Byte*> keys;
    std::vector<Integer> numbers;
    keys.reserve(order.size());
    numbers.reserve(order.size());
    for (const std::uint32_t i : order) {
      keys.push_back(slot.At(i));
      numbers.push_back(slot.Numbers[i]);
    }
    FCopy.LoadSortedKeys(keys, numbers);
    std::vector<Byte>().swap(slot.Keys);
    std::vector<Integer>().swap(slot.Numbers);
  }
}

}  // namespace vdb::cursor
