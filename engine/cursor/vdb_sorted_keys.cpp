// Sorting one index's keys in memory, and the keys a copy's appends collect
// for its trees (vdb_sorted_keys.h).
#include "engine/cursor/vdb_sorted_keys.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>
#include <utility>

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
// Fewer keys than this are sorted by comparison, more by their prefixes'
// digits.
constexpr std::size_t RadixSortMinimum = 4096;
// How many entries ahead the pass over a run's keys fetches them.
constexpr std::size_t PrefetchDistance = 16;

// The 8 bytes of a key from Offset on as a big-endian number (zeros past
// its end): two keys equal before Offset whose prefixes differ compare as
// their prefixes.
inline std::uint64_t KeyPrefix(const Byte* Key, Word KeySize, std::size_t Offset) {
  std::uint64_t prefix = 0;
  const std::size_t length = Offset < KeySize ? std::min<std::size_t>(KeySize - Offset, 8) : 0;
  for (std::size_t i = 0; i < length; ++i) prefix |= std::uint64_t{Key[Offset + i]} << (56 - 8 * i);
  return prefix;
}

struct TPrefixEntry {
  std::uint64_t Prefix;
  std::uint32_t Position;
};

// What the passes over the digits share: the entries moved and the digits
// counted.
struct TDigitScratch {
  std::vector<TPrefixEntry> Entries;
  std::vector<std::size_t> Counts;
};

// Sorts Entries (keys equal in their bytes before Offset, each entry's
// prefix that of its bytes from Offset, in the order of their positions)
// by their bytes from Offset on, equal keys in the order of their
// positions. Many entries go by the prefixes' digits and then each run of
// equal prefixes by the next 8 bytes; few by comparison. Keys met in order
// (a run of equal keys, records copied in the index's order) are left as
// they are.
void SortFromOffset(const Byte* Keys, Word KeySize, std::span<TPrefixEntry> Entries, std::size_t Offset,
                    TDigitScratch& Scratch) {
  const auto keyAt = [&](std::uint32_t I) { return Keys + std::size_t{I} * KeySize; };
  const std::size_t rest = KeySize > Offset + 8 ? KeySize - Offset - 8 : 0;
  const auto before = [&](const TPrefixEntry& A, const TPrefixEntry& B) {
    if (A.Prefix != B.Prefix) return A.Prefix < B.Prefix;
    if (rest > 0) {
      const int r = std::memcmp(keyAt(A.Position) + Offset + 8, keyAt(B.Position) + Offset + 8, rest);
      if (r != 0) return r < 0;
    }
    return A.Position < B.Position;
  };
  const std::size_t count = Entries.size();
  if (std::is_sorted(Entries.begin(), Entries.end(), before)) return;
  if (count < RadixSortMinimum) {
    std::sort(Entries.begin(), Entries.end(), before);
    return;
  }
  // The prefixes in four stable passes of 16 bits, lowest first (a pass
  // whose digit all keys share moves nothing); equal prefixes stay in the
  // order of their positions.
  if (Scratch.Entries.size() < count) Scratch.Entries.resize(count);
  Scratch.Counts.resize(std::size_t{1} << 16);
  std::vector<std::size_t>& counts = Scratch.Counts;
  std::span<TPrefixEntry> from = Entries;
  std::span<TPrefixEntry> to(Scratch.Entries.data(), count);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const TPrefixEntry& entry : from) ++counts[(entry.Prefix >> shift) & 0xFFFF];
    if (counts[(from[0].Prefix >> shift) & 0xFFFF] == count) continue;
    std::size_t start = 0;
    for (std::size_t& digit : counts) start += std::exchange(digit, start);
    for (const TPrefixEntry& entry : from) to[counts[(entry.Prefix >> shift) & 0xFFFF]++] = entry;
    std::swap(from, to);
  }
  if (from.data() != Entries.data()) std::copy(from.begin(), from.end(), Entries.begin());
  if (rest == 0) return;
  // A run of equal prefixes goes on by the keys' next bytes.
  for (std::size_t first = 0; first < count;) {
    std::size_t last = first + 1;
    while (last < count && Entries[last].Prefix == Entries[first].Prefix) ++last;
    if (last - first > 1) {
      const std::span<TPrefixEntry> run = Entries.subspan(first, last - first);
      // The run's keys lie apart in memory: those a few entries on are
      // fetched into the processor's cache meanwhile.
      for (std::size_t i = 0; i < run.size(); ++i) {
        if (i + PrefetchDistance < run.size()) __builtin_prefetch(keyAt(run[i + PrefetchDistance].Position) + Offset + 8);
        run[i].Prefix = KeyPrefix(keyAt(run[i].Position), KeySize, Offset + 8);
      }
      SortFromOffset(Keys, KeySize, run, Offset + 8, Scratch);
    }
    first = last;
  }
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
  std::vector<TPrefixEntry> entries(Count);
  for (std::size_t i = 0; i < Count; ++i)
    entries[i] = {KeyPrefix(keyAt(static_cast<std::uint32_t>(i)), KeySize, 0), static_cast<std::uint32_t>(i)};
  TDigitScratch scratch;
  SortFromOffset(Keys, KeySize, entries, 0, scratch);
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

TVDBCollectedKeys::TVDBCollectedKeys(TVDBCursor& Copy, bool UniqueChecks, Integer Records)
    : FCopy(Copy), FUniqueChecks(UniqueChecks) {
  TSlotRestore restore(Copy);
  const Byte last = std::min(Copy.IndexCount(), MaxSecondaryIndexCount);
  const std::size_t records = static_cast<std::size_t>(std::max<Integer>(Records, 0));
  for (Byte slot = 0; slot <= last; ++slot) {
    Copy.InternalSetIndexPos(slot);
    FSlots.push_back(std::make_unique<TSlot>(&Copy, Copy.KeySize(), Copy.KeyUnique(), Copy.FKeyBytewise));
    FSlots.back()->Keys.reserve(records * Copy.KeySize());
    FSlots.back()->Numbers.reserve(records);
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
