// Walks in block order through a full cache: the blocks read ahead recycle the
// least recently used buffers exactly as block by block (which buffers stay,
// the most-recently-used order, the reads), also when buffers that may not be
// recycled lie among them and when placing a block fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_table_owner.h"

namespace vdb::core {
namespace {

constexpr Integer kHeaderSize = 16;
constexpr Integer kBlockSize = 16;
constexpr Integer kBlocks = 100;

// The first four bytes of each block on disk are its number.
Integer NumberIn(const TVDBBuffer* Buffer) {
  Integer number = 0;
  std::memcpy(&number, Buffer->Buffer(), sizeof(number));
  return number;
}

class TWalkCursor : public TVDBBufferedFileClient {
public:
  bool ReadLockTableNoRefresh() override { return false; }
  Integer GetReadAheadCount(Integer Count, Byte) override { return Count; }
  Integer GetReadAheadBlockCount(Integer Count) override { return Count; }
};

// A buffer kind whose Read can be made to fail once.
class TWalkBuffer : public TVDBBuffer {
public:
  explicit TWalkBuffer(TVDBBufferedFile* Owner, int* ReadsToFailure)
      : TVDBBuffer(Owner), FReadsToFailure(ReadsToFailure) {}
  void Read(Byte* ReadBuffer) override {
    if (*FReadsToFailure > 0 && --*FReadsToFailure == 0) GetEngineManager().RaiseError(9217);
    TVDBBuffer::Read(ReadBuffer);
  }

private:
  int* FReadsToFailure;
};

// 16-byte blocks after a 16-byte header; a cache of FLimit buffers reading
// ahead FReadAhead blocks.
class TWalkFile : public TVDBBufferedFile {
public:
  explicit TWalkFile(TVDBBufferedFileOwner* Owner) : TVDBBufferedFile(Owner) {}
  ~TWalkFile() override { TVDBBufferedFile::CloseFile(); }

  std::unique_ptr<TVDBBuffer> CreateBuffer() override { return std::make_unique<TWalkBuffer>(this, &FReadsToFailure); }
  [[noreturn]] void RaiseBuffersCorrupt() override { GetEngineManager().RaiseError(8962); }
  void CheckFileFull() override {}
  void AddIOBlock() override {}
  Integer GetMaxBufferCount() override { return FLimit; }
  Integer GetReadAheadBufferCount() override { return FReadAhead; }
  Integer GetIOBlockSize() const override { return kBlockSize; }
  Integer GetBufferSize() const override { return kBlockSize; }
  Int64 GetHeaderSize() const override { return kHeaderSize; }
  Integer GetIOBlocksUsed() const override { return kBlocks; }
  Integer GetLastUpdateStamp() const override { return 0; }
  Integer GetMRUBuffers() const override { return 4; }
  Integer GetBufferExpand() const override { return 4; }
  Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer /*Limit*/) override {
    return Cursor->GetReadAheadCount(FReadAheadBuffers, Direction);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(const TVDBRepairLogEvent&, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  std::vector<Integer> Cached() const {
    std::vector<Integer> numbers;
    for (Integer i = 0; i < FBuffers.Count(); ++i) numbers.push_back(FBuffers[i]->Number());
    return numbers;
  }
  std::vector<Integer> RecentFirst() const {
    std::vector<Integer> numbers;
    for (TVDBBuffer* b = FirstBuffer(); b != nullptr; b = b->NextBuffer()) numbers.push_back(b->Number());
    return numbers;
  }

  Integer FLimit = 8;
  Integer FReadAhead = 4;
  int FReadsToFailure = 0;
};

// The cache block by block, as a model: the most-recently-used order of the
// cached blocks and which of them may not be recycled (held by the walk).
struct TModel {
  Integer Limit;
  Integer ReadAhead;
  bool Exclusive;
  std::list<Integer> Recent;  // most recent first
  std::vector<Integer> Held;
  Integer Reads = 0;

  bool Cached(Integer B) const { return std::find(Recent.begin(), Recent.end(), B) != Recent.end(); }
  bool IsHeld(Integer B) const { return std::find(Held.begin(), Held.end(), B) != Held.end(); }
  void ToFront(Integer B) {
    Recent.remove(B);
    Recent.push_front(B);
  }
  // A buffer for a new block: a new one below the limit, else the least
  // recently used one that is not held (a shared file only while more
  // buffers are cached than read ahead), else the cache grows.
  void Obtain(Integer B) {
    if (static_cast<Integer>(Recent.size()) >= Limit &&
        (Exclusive || ReadAhead < static_cast<Integer>(Recent.size()))) {
      for (auto it = Recent.rbegin(); it != Recent.rend(); ++it) {
        if (!IsHeld(*it)) {
          Recent.erase(std::next(it).base());
          Recent.push_front(B);
          return;
        }
      }
    }
    if (static_cast<Integer>(Recent.size()) >= Limit) Limit += 4;
    Recent.push_front(B);
  }
  void Get(Integer B, bool Backward) {
    if (!Cached(B)) {
      ++Reads;
      // With cached blocks on both sides the read stops at the neighbour in
      // its direction, else at the file's end.
      const std::vector<Integer> sorted = CachedSorted();
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), B) - sorted.begin();
      const bool between = at > 0 && at < static_cast<std::ptrdiff_t>(sorted.size());
      Integer count = ReadAhead;
      if (Backward) {
        count = std::min(count, between ? B - sorted[static_cast<std::size_t>(at) - 1] : B);
      } else {
        count = std::min(count, between ? sorted[static_cast<std::size_t>(at)] - B : kBlocks + 1 - B);
      }
      // Blocks already cached keep their buffers and place.
      const Integer first = Backward ? B - count + 1 : B;
      for (Integer i = 0; i < count; ++i) {
        const Integer b = Backward ? first + i : first + count - 1 - i;
        if (!Cached(b)) Obtain(b);
      }
    }
    ToFront(B);
  }
  std::vector<Integer> CachedSorted() const {
    std::vector<Integer> numbers(Recent.begin(), Recent.end());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
};

struct BufferedFileWalkTest : ::testing::Test {
  vdbtest::TempDir Dir{"vdb_walk_test"};
  vdbtest::TestTableOwner Owner;
  TWalkCursor Cursor;
  TWalkFile File{&Owner};

  void SetUp() override {
    std::ofstream out(Dir / "walk.dat", std::ios::binary);
    const std::vector<char> header(kHeaderSize, 'H');
    out.write(header.data(), kHeaderSize);
    for (Integer b = 1; b <= kBlocks; ++b) {
      std::vector<char> block(kBlockSize, static_cast<char>(b));
      std::memcpy(block.data(), &b, sizeof(b));
      out.write(block.data(), kBlockSize);
    }
  }
  void Open(bool Exclusive, Integer Limit, Integer ReadAhead) {
    File.CloseFile();
    File.SetFileName(Dir / "walk.dat");
    File.SetExclusive(Exclusive);
    File.OpenFile();
    File.FLimit = Limit;
    File.FReadAhead = ReadAhead;
    File.InitializeBuffers();
  }
  TVDBBuffer* Get(Integer Number, bool Backward) {
    TVDBBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(&Cursor, 0, Number, true, Backward ? rdBackward : rdForward, buffer));
    if (buffer != nullptr) {
      EXPECT_EQ(buffer->Number(), Number);
      EXPECT_EQ(NumberIn(buffer), Number);
    }
    return buffer;
  }
  void ExpectLike(const TModel& Model, Integer At) {
    EXPECT_EQ(File.Cached(), Model.CachedSorted()) << "at block " << At;
    EXPECT_EQ(File.RecentFirst(), std::vector<Integer>(Model.Recent.begin(), Model.Recent.end())) << "at block " << At;
    EXPECT_EQ(File.Reads(), Model.Reads) << "at block " << At;
  }
};

struct WalkCase {
  bool Exclusive;
  Integer Limit;
  Integer ReadAhead;
};

TEST_F(BufferedFileWalkTest, WalksRecycleTheLeastRecentBuffersAsBlockByBlock) {
  const std::vector<WalkCase> cases = {
      {false, 8, 4}, {true, 8, 4}, {false, 12, 5}, {true, 6, 6}, {false, 16, 7}, {true, 1, 1}, {false, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "exclusive " << c.Exclusive << ", limit " << c.Limit << ", read-ahead "
                                      << c.ReadAhead);
    Open(c.Exclusive, c.Limit, c.ReadAhead);
    TModel model{c.Limit, c.ReadAhead, c.Exclusive, {}, {}, 0};
    // Forward over the whole file, then backward from the middle to block 1
    // and forward again: the walks meet cached blocks at both ends.
    std::vector<std::pair<Integer, bool>> steps;
    for (Integer b = 1; b <= kBlocks; ++b) steps.emplace_back(b, false);
    for (Integer b = kBlocks / 2; b >= 1; --b) steps.emplace_back(b, true);
    for (Integer b = 1; b <= kBlocks; ++b) steps.emplace_back(b, false);
    for (const auto& [b, backward] : steps) {
      File.PutBuffer(Get(b, backward));
      model.Get(b, backward);
      ExpectLike(model, b);
      if (HasFailure()) return;
    }
  }
}

TEST_F(BufferedFileWalkTest, BuffersInUseAmongTheLeastRecentAreKept) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "exclusive " << exclusive);
    Open(exclusive, 8, 4);
    TModel model{8, 4, exclusive, {}, {}, 0};
    std::vector<TVDBBuffer*> held;
    for (Integer b = 1; b <= 60; ++b) {
      TVDBBuffer* buffer = Get(b, false);
      model.Get(b, false);
      // Blocks 3 and 10 stay in use for the rest of the walk.
      if (b == 3 || b == 10) {
        held.push_back(buffer);
        model.Held.push_back(b);
      } else {
        File.PutBuffer(buffer);
      }
      ExpectLike(model, b);
      if (HasFailure()) return;
    }
    for (TVDBBuffer* buffer : held) File.PutBuffer(buffer);
  }
}

TEST_F(BufferedFileWalkTest, AFailedPlacementDropsTheBuffersItTookAndTheWalkGoesOn) {
  Open(false, 8, 4);
  for (Integer b = 1; b <= 12; ++b) File.PutBuffer(Get(b, false));
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{5, 6, 7, 8, 9, 10, 11, 12}));
  // The read of blocks 13 to 16 places 16, 15 and fails on 14: the three
  // least recent buffers (blocks 5 to 7) are gone, the others stay.
  File.FReadsToFailure = 3;
  TVDBBuffer* buffer = nullptr;
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 13, true, rdForward, buffer); }), 9217);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{8, 9, 10, 11, 12}));
  EXPECT_EQ(File.RecentFirst(), (std::vector<Integer>{12, 11, 10, 9, 8}));
  for (Integer b = 13; b <= 30; ++b) File.PutBuffer(Get(b, false));
  EXPECT_EQ(File.BufferCount(), 8);
  for (Integer b = 30; b >= 1; --b) File.PutBuffer(Get(b, true));
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Hits in a scattered order leave a large cache's least recent buffers far
// apart in memory, and the walks then take them in the order of their slots
// instead: what is cached, the order of use and the reads stay as block by
// block, and every cached buffer holds its own block.
TEST_F(BufferedFileWalkTest, WalksAfterScatteredHitsRecycleAsBlockByBlock) {
  const std::vector<WalkCase> cases = {{false, 64, 2}, {true, 64, 3}, {false, 40, 4}, {true, 90, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "exclusive " << c.Exclusive << ", limit " << c.Limit << ", read-ahead "
                                      << c.ReadAhead);
    Open(c.Exclusive, c.Limit, c.ReadAhead);
    TModel model{c.Limit, c.ReadAhead, c.Exclusive, {}, {}, 0};
    const auto expectBlocksInPlace = [&](Integer At) {
      for (const Integer number : File.Cached()) {
        TVDBBuffer* buffer = nullptr;
        ASSERT_TRUE(File.GetBuffer(&Cursor, 0, number, false, rdNone, buffer)) << "at block " << At;
        EXPECT_EQ(NumberIn(buffer), number) << "at block " << At;
        File.PutBuffer(buffer);
        model.ToFront(number);
      }
    };
    for (Integer b = 1; b <= kBlocks; ++b) {
      File.PutBuffer(Get(b, false));
      model.Get(b, false);
    }
    for (int round = 0; round < 3; ++round) {
      // Every cached block once, in a scattered order.
      const std::vector<Integer> cached = File.Cached();
      for (std::size_t i = 0, at = 0; i < cached.size(); ++i, at = (at + 37) % cached.size()) {
        TVDBBuffer* buffer = nullptr;
        ASSERT_TRUE(File.GetBuffer(&Cursor, 0, cached[at], false, rdNone, buffer));
        File.PutBuffer(buffer);
        model.ToFront(cached[at]);
      }
      ExpectLike(model, 0);
      std::vector<std::pair<Integer, bool>> steps;
      for (Integer b = 1; b <= kBlocks; ++b) steps.emplace_back(b, false);
      for (Integer b = kBlocks; b >= 1; --b) steps.emplace_back(b, true);
      for (const auto& [b, backward] : steps) {
        File.PutBuffer(Get(b, backward));
        model.Get(b, backward);
        ExpectLike(model, b);
        if (HasFailure()) return;
      }
      expectBlocksInPlace(round);
      ExpectLike(model, 0);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vdb::core
