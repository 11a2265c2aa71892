// The index model: each operation of the cursor is mirrored on the sorted
// keys and the cursor's position (key, record number, sequence number, BOF
// and EOF) compared with the model's.
#include "support/index_model.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/cursor/vdb_cursor.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

bool IndexModel::KeyLess::operator()(const std::vector<Byte>& A, const std::vector<Byte>& B) const {
  return Cursor->CompareKeys(A.data(), B.data(), Cursor->KeySize()) < 0;
}

IndexModel::IndexModel(TVDBCursor& Cursor, const std::vector<IndexTreeEntry>& Entries)
    : FCursor(Cursor), FModel(KeyLess{&Cursor}) {
  for (const auto& entry : Entries) FModel.emplace(entry.Key, entry.RecordNumber);
  Snapshot();
}

void IndexModel::Snapshot() {
  FOrder.assign(FModel.begin(), FModel.end());
}

std::string IndexModel::Expect(Integer Rank, bool AtBOF, bool AtEOF, const std::string& What) const {
  const auto fail = [&](const std::string& Text) { return What + ": " + Text; };
  if (FCursor.IsBOF() != AtBOF || FCursor.IsEOF() != AtEOF) {
    return fail("flags BOF " + std::to_string(FCursor.IsBOF()) + " EOF " + std::to_string(FCursor.IsEOF()) +
                ", expected " + std::to_string(AtBOF) + " " + std::to_string(AtEOF));
  }
  const Byte* key = FCursor.GetCurrentKey();
  if (key == nullptr) return fail("no current key");
  const auto& expected = FOrder.at(static_cast<std::size_t>(Rank));
  if (std::memcmp(key, expected.first.data(), FCursor.KeySize()) != 0) return fail("wrong key, expected rank " + std::to_string(Rank));
  if (FCursor.GetPhysicalRecordNumber() != expected.second) return fail("wrong record number");
  if (FCursor.FSequenceNumber != Rank + 1) {
    return fail("sequence number " + std::to_string(FCursor.FSequenceNumber) + ", expected " + std::to_string(Rank + 1));
  }
  return "";
}

std::string IndexModel::Run(unsigned Seed, int Steps) {
  std::mt19937 rng(Seed);
  const auto count = static_cast<Integer>(FOrder.size());
  if (count == 0) return "";
  std::uniform_int_distribution<Integer> anyRank(0, count - 1);
  std::uniform_int_distribution<Integer> moveBy(-60, 60);
  std::uniform_int_distribution<int> operation(0, 3);
  Integer rank = 0;
  FCursor.SetToFirstKey();
  std::string result = Expect(0, false, false, "first key");
  for (int step = 0; step < Steps && result.empty(); ++step) {
    const std::string what = "step " + std::to_string(step);
    switch (operation(rng)) {
      case 0: {  // an existing key
        rank = anyRank(rng);
        if (!FCursor.FindKey(FOrder[static_cast<std::size_t>(rank)].first.data(), false, false)) {
          return what + ": existing key not found";
        }
        result = Expect(rank, false, false, what + " exact search");
        break;
      }
      case 1: {  // a key between: the lowest completion of the fields of one
        std::vector<Byte> key = FOrder[static_cast<std::size_t>(anyRank(rng))].first;
        const auto length = static_cast<Word>(FCursor.KeyUnique() ? FCursor.KeySize() - 1 : FCursor.KeySize() - 4);
        FCursor.FillKeyLow(key.data(), length);
        const auto it = std::lower_bound(FOrder.begin(), FOrder.end(), key, [&](const auto& E, const auto& K) {
          return FCursor.CompareKeys(E.first.data(), K.data(), FCursor.KeySize()) < 0;
        });
        const bool exists = it != FOrder.end() && FCursor.CompareKeys(it->first.data(), key.data(), FCursor.KeySize()) == 0;
        if (FCursor.FindKey(key.data(), true, false) != exists) return what + ": soft search result";
        const bool eof = it == FOrder.end();
        rank = eof ? count - 1 : static_cast<Integer>(it - FOrder.begin());
        result = Expect(rank, false, eof, what + " soft search");
        break;
      }
      case 2: {  // the same field values (and any RecordID)
        const Integer wanted = anyRank(rng);
        const auto& key = FOrder[static_cast<std::size_t>(wanted)].first;
        if (!FCursor.FindExactKey(key.data())) return what + ": exact field search failed";
        const Integer fields = FCursor.KeyUnique() ? FCursor.KeySize() : FCursor.KeySize() - 4;
        const Byte* found = FCursor.GetCurrentKey();
        if (found == nullptr || std::memcmp(found, key.data(), static_cast<std::size_t>(fields)) != 0) {
          return what + ": exact field search found other values";
        }
        rank = FCursor.FSequenceNumber - 1;
        if (rank < 0 || rank >= count) return what + ": exact field search sequence number";
        result = Expect(rank, false, false, what + " exact field search");
        break;
      }
      default: {
        const Integer by = moveBy(rng);
        if (by == 0) break;
        FCursor.MoveBy(by);
        const Integer target = rank + by;
        bool bof = false;
        bool eof = false;
        if (target < 0) {
          rank = 0;
          bof = true;
          eof = false;
        } else if (target >= count) {
          rank = count - 1;
          eof = true;
          bof = false;
        } else {
          rank = target;
        }
        result = Expect(rank, bof, eof, what + " move by " + std::to_string(by));
        break;
      }
    }
  }
  return result;
}

std::string IndexModel::CheckWalks() {
  const auto count = static_cast<Integer>(FOrder.size());
  FCursor.SetToFirstKey();
  if (count == 0) return FCursor.IsBOF() && FCursor.IsEOF() ? "" : "an empty index is not reset";
  for (Integer rank = 0; rank < count; ++rank) {
    std::string result = Expect(rank, false, false, "forward walk");
    if (!result.empty()) return result;
    FCursor.MoveBy(1);
  }
  if (std::string result = Expect(count - 1, false, true, "after the forward walk"); !result.empty()) return result;
  FCursor.SetToLastKey();
  for (Integer rank = count - 1; rank >= 0; --rank) {
    std::string result = Expect(rank, false, false, "backward walk");
    if (!result.empty()) return result;
    FCursor.MoveBy(-1);
  }
  return Expect(0, true, false, "after the backward walk");
}

}  // namespace vdbtest
