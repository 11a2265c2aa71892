#include "engine/core/vdb_buffered_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_engine_error.h"

namespace vdb::core {
namespace {

namespace fs = std::filesystem;

constexpr Integer kHeaderSize = 16;
constexpr Integer kBlockSize = 16;

template <class F>
Word ErrorCodeOf(F&& Call) {
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// The bytes of block Number in generation Generation.
std::vector<Byte> BlockBytes(Integer Number, Byte Generation) {
  std::vector<Byte> bytes(kBlockSize, Generation);
  std::memcpy(bytes.data(), &Number, sizeof(Number));
  return bytes;
}

// --- Test implementations of the table manager, the cursor and a file kind --

class TTestTableManager : public TVDBBaseObject, public TVDBBufferedFileOwner {
public:
  const AnsiString& TableName() const override { return FTableName; }
  AnsiString ProperTableName() const override { return FTableName; }
  AnsiString ProperDatabaseName() const override { return "testdb"; }
  // A stand-in cipher: every byte XOR kCipher.
  bool Encrypted() const override { return FEncrypted; }
  void Encrypt(void* Bytes, Integer Count) override { Cipher(Bytes, Count); }
  void Decrypt(void* Bytes, Integer Count) override { Cipher(Bytes, Count); }
  static void Cipher(void* Bytes, Integer Count) {
    for (Integer i = 0; i < Count; ++i) static_cast<Byte*>(Bytes)[i] ^= kCipher;
  }
  bool ForceBufferFlush() const override { return FForceBufferFlush; }
  bool StrictChangeDetection() const override { return FStrictChangeDetection; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool InTransaction() const override { return FInTransaction; }

  static constexpr Byte kCipher = 0x5A;
  bool FEncrypted = false;
  AnsiString FTableName = "cachetest";
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  bool FWrittenTo = false;
  bool FInTransaction = false;
};

class TTestCursor : public TVDBBufferedFileClient {
public:
  bool ReadLockTableNoRefresh() override {
    ++FReadLocks;
    return FOnReadLock ? FOnReadLock() : false;
  }
  Integer GetReadAheadCount(Integer, Byte) override { return FReadAheadCount; }
  Integer GetReadAheadBlockCount(Integer Count) override { return std::min(Count, FReadAheadCount); }

  std::function<bool()> FOnReadLock;
  Integer FReadAheadCount = 1;
  Integer FReadLocks = 0;
};

class TTestFile;

// A buffer kind that counts the blocks it writes into physical writes.
class TTestBuffer : public TVDBBuffer {
public:
  explicit TTestBuffer(TTestFile* Owner);
  // Bytes of generation kUndecodable do not decode (as a damaged page).
  void Read(Byte* ReadBuffer) override;
  void Write(Byte* WriteBuffer) override;
};

constexpr Byte kUndecodable = 0xEE;

// A file kind: a 16-byte header, 16-byte blocks; the block count and the
// cache settings are set by the test.
class TTestFile : public TVDBBufferedFile {
public:
  explicit TTestFile(TTestTableManager* Owner) : TVDBBufferedFile(Owner) {}
  ~TTestFile() override { TVDBBufferedFile::CloseFile(); }

  std::unique_ptr<TVDBBuffer> CreateBuffer() override { return std::make_unique<TTestBuffer>(this); }
  [[noreturn]] void RaiseBuffersCorrupt() override {
    GetEngineManager().RaiseError(8962, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
  }
  void CheckFileFull() override {
    if (FBlocksUsed >= FMaxBlocks) GetEngineManager().RaiseError(9479, {.TableName = TableName()});
  }
  void AddIOBlock() override { ++FBlocksUsed; }
  Integer GetMaxBufferCount() override { return FMaxBufferCount; }
  Integer GetReadAheadBufferCount() override { return std::max(BufferCapacity() / 4, 1); }
  Integer GetReadAheadRunCount() override { return std::max(FReadAheadRunCount, FReadAheadBuffers); }
  Integer GetWalkGroupCount() override { return FWalkGroupCount; }
  Integer GetIOBlockSize() const override { return kBlockSize; }
  Integer GetBufferSize() const override { return kBlockSize; }
  Int64 GetHeaderSize() const override { return kHeaderSize; }
  Integer GetIOBlocksUsed() const override { return FBlocksUsed; }
  Integer GetLastUpdateStamp() const override { return 0; }
  Integer GetMRUBuffers() const override { return 4; }
  Integer GetBufferExpand() const override { return FBufferExpand; }
  Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer /*Limit*/) override {
    return Cursor != nullptr ? Cursor->GetReadAheadCount(FReadAheadBuffers, Direction) : 1;
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(const TVDBRepairLogEvent&, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  // The block numbers cached, in list order.
  std::vector<Integer> Cached() const {
    std::vector<Integer> numbers;
    for (Integer i = 0; i < FBuffers.Count(); ++i) numbers.push_back(FBuffers[i]->Number());
    return numbers;
  }

  Integer FBlocksUsed = 0;
  Integer FMaxBlocks = 1000000;
  Integer FMaxBufferCount = 8;
  Integer FBufferExpand = 3;
  Integer FBlockWrites = 0;
  Integer FReadAheadRunCount = 0;
  // 0: a walk places its blocks in the cache.
  Integer FWalkGroupCount = 0;
};

TTestBuffer::TTestBuffer(TTestFile* Owner) : TVDBBuffer(Owner) {}

void TTestBuffer::Read(Byte* ReadBuffer) {
  const bool takesBytes = UseCount() == 0 && !IsDirty() && !ReadFlag();
  // Deciphered in place, as the table file kinds do.
  if (takesBytes && FBufferedFile->TableManager()->Encrypted())
    FBufferedFile->TableManager()->Decrypt(ReadBuffer, kBlockSize);
  if (takesBytes && ReadBuffer[kBlockSize - 1] == kUndecodable) FBufferedFile->RaiseBuffersCorrupt();
  TVDBBuffer::Read(ReadBuffer);
}

void TTestBuffer::Write(Byte* WriteBuffer) {
  ++static_cast<TTestFile*>(FBufferedFile)->FBlockWrites;
  TVDBBuffer::Write(WriteBuffer);
  if (FBufferedFile->TableManager()->Encrypted()) FBufferedFile->TableManager()->Encrypt(WriteBuffer, kBlockSize);
}

// --- Fixture -----------------------------------------------------------------

struct BufferedFileTest : ::testing::Test {
  std::string Dir;
  std::string Name;
  TTestTableManager Owner;
  TTestCursor Cursor;
  TTestFile File{&Owner};

  void SetUp() override {
    char tmpl[] = "/tmp/vdb_buffered_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    Name = Dir + "/t.dat";
  }
  void TearDown() override {
    File.CloseFile();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  // A file of Blocks blocks of generation 1 (enciphered when the table is).
  void MakeFile(Integer Blocks) const {
    std::ofstream out(Name, std::ios::binary);
    const std::vector<char> header(kHeaderSize, 'H');
    out.write(header.data(), kHeaderSize);
    for (Integer b = 1; b <= Blocks; ++b) {
      auto bytes = BlockBytes(b, 1);
      if (Owner.FEncrypted) TTestTableManager::Cipher(bytes.data(), kBlockSize);
      out.write(reinterpret_cast<const char*>(bytes.data()), kBlockSize);
    }
  }
  void Open(bool Exclusive, Integer Blocks, Integer Limit) {
    File.SetFileName(Name);
    File.SetExclusive(Exclusive);
    File.OpenFile();
    File.FBlocksUsed = Blocks;
    File.FMaxBufferCount = Limit;
    File.InitializeBuffers();
  }
  void Prepare(bool Exclusive, Integer Blocks, Integer Limit) {
    MakeFile(Blocks);
    Open(Exclusive, Blocks, Limit);
  }

  TVDBBuffer* Get(Integer Number, bool ReadAhead = false, Byte Direction = rdNone) {
    TVDBBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(&Cursor, 0, Number, ReadAhead, Direction, buffer));
    EXPECT_NE(buffer, nullptr);
    return buffer;
  }
  // Gets the block, gives it new content of Generation, gives it back.
  void Change(Integer Number, Byte Generation) {
    TVDBBuffer* buffer = Get(Number);
    buffer->CopyBuffer(BlockBytes(Number, Generation).data());
    File.PutBuffer(buffer);
  }
  // Gets, checks the content and gives back.
  void ExpectCached(Integer Number, Byte Generation) {
    TVDBBuffer* buffer = Get(Number);
    EXPECT_EQ(std::vector<Byte>(buffer->Buffer(), buffer->Buffer() + kBlockSize),
              BlockBytes(Number, Generation))
        << "block " << Number;
    File.PutBuffer(buffer);
  }
  std::vector<Byte> OnDisk(Integer Number) const {
    std::ifstream in(Name, std::ios::binary);
    in.seekg(kHeaderSize + (Number - 1) * kBlockSize);
    std::vector<Byte> bytes(kBlockSize);
    in.read(reinterpret_cast<char*>(bytes.data()), kBlockSize);
    if (in.gcount() != kBlockSize) return {};
    return bytes;
  }
  Int64 DiskSize() const { return static_cast<Int64>(fs::file_size(Name)); }
  void PutOnDisk(Integer Number, const std::vector<Byte>& Bytes) const {
    std::fstream out(Name, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(kHeaderSize + (Number - 1) * kBlockSize);
    out.write(reinterpret_cast<const char*>(Bytes.data()), kBlockSize);
  }
};

// --- Getting blocks ------------------------------------------------------------

TEST_F(BufferedFileTest, AppendingGivesAZeroedCleanBlockAndCountsAHit) {
  Prepare(false, 3, 8);
  TVDBBuffer* appended = Get(4);
  EXPECT_EQ(File.IOBlocksUsed(), 4);
  EXPECT_EQ(File.CacheHits(), 1);
  EXPECT_EQ(File.CacheMisses(), 0);
  EXPECT_EQ(File.Reads(), 0);
  EXPECT_FALSE(appended->IsDirty());
  EXPECT_EQ(appended->UseCount(), 1);
  EXPECT_TRUE(std::all_of(appended->Buffer(), appended->Buffer() + kBlockSize, [](Byte b) { return b == 0; }));
  appended->CopyBuffer(BlockBytes(4, 2).data());
  File.PutBuffer(appended);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(OnDisk(4), BlockBytes(4, 2));
  EXPECT_EQ(File.FileSize(), kHeaderSize + 4 * kBlockSize);
}

TEST_F(BufferedFileTest, BlockZeroAndBlocksBeyondTheEndFail) {
  Prepare(false, 3, 8);
  TVDBBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 0, false, rdNone, buffer); }), 8962);
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, -5, false, rdNone, buffer); }), 8962);
  // IOBlocksUsed + 2 of a shared file: the single-block read is short.
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 5, true, rdForward, buffer); }), 9217);
  EXPECT_EQ(buffer, nullptr);
  // Where short reads are accepted the missing block is corruption.
  File.CloseFile();
  Open(true, 3, 8);
  Owner.FWrittenTo = true;
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 5, false, rdNone, buffer); }), 8962);
  // A full file refuses to grow.
  File.FMaxBlocks = 3;
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 4, false, rdNone, buffer); }), 9479);
  EXPECT_EQ(File.IOBlocksUsed(), 3);
  EXPECT_EQ(File.BufferCount(), 0);
}

TEST_F(BufferedFileTest, HitsMissesAndContentRoundTrip) {
  Prepare(false, 6, 8);
  ExpectCached(2, 1);
  ExpectCached(2, 1);
  EXPECT_EQ(File.CacheMisses(), 1);
  EXPECT_EQ(File.CacheHits(), 1);
  // Blocks beyond the MRU window are found by the binary search.
  for (Integer b = 1; b <= 6; ++b) ExpectCached(b, 1);
  for (Integer b = 1; b <= 6; ++b) ExpectCached(b, 1);
  EXPECT_EQ(File.CacheMisses(), 6);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{1, 2, 3, 4, 5, 6}));
  // Changes reach the disk with the flush and come back after a refresh.
  Change(3, 7);
  Change(5, 8);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_FALSE(File.FlushBuffers());
  File.FreeBuffers();
  EXPECT_EQ(File.BufferCount(), 0);
  Cursor.FReadAheadCount = 6;
  TVDBBuffer* first = Get(1, true, rdForward);
  File.PutBuffer(first);
  EXPECT_EQ(File.Reads(), 7);
  for (Integer b = 1; b <= 6; ++b) ExpectCached(b, b == 3 ? 7 : b == 5 ? 8 : 1);
  EXPECT_EQ(File.Reads(), 7);
}

// --- Change detection ------------------------------------------------------------

TEST_F(BufferedFileTest, AMissRunsChangeDetectionAndAChangeRestartsTheRequest) {
  Prepare(false, 4, 8);
  ExpectCached(1, 1);
  EXPECT_EQ(Cursor.FReadLocks, 1);
  ExpectCached(1, 1);  // a hit: no change detection
  EXPECT_EQ(Cursor.FReadLocks, 1);

  // A change found: the table manager drops the buffers; no buffer, no error.
  Cursor.FOnReadLock = [&] {
    File.FreeBuffers(true);
    return true;
  };
  TVDBBuffer* buffer = nullptr;
  EXPECT_FALSE(File.GetBuffer(&Cursor, 0, 2, false, rdNone, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(File.BufferCount(), 0);
  EXPECT_EQ(File.Reads(), 1);

  // Strict change detection ran before the read: no second detection here.
  Owner.FStrictChangeDetection = true;
  ExpectCached(2, 1);
  EXPECT_EQ(Cursor.FReadLocks, 2);
}

TEST_F(BufferedFileTest, ADirtyBufferMetByChangeDetectionIsCorruption) {
  Prepare(false, 4, 8);
  TVDBBuffer* held = Get(1);
  held->SetIsDirty(true);
  Cursor.FOnReadLock = [&] {
    File.FreeBuffers(true);
    return true;
  };
  TVDBBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 2, false, rdNone, buffer); }), 8962);
  EXPECT_EQ(File.BufferCount(), 0);
  // Dropping dirty buffers on purpose (rollback, emptying) is no error.
  Cursor.FOnReadLock = nullptr;
  Change(1, 5);
  File.FreeBuffers();
  EXPECT_EQ(File.BufferCount(), 0);
  EXPECT_EQ(File.WriteBufferCount(), 0);
}

TEST_F(BufferedFileTest, BuffersHeldAcrossADroppedCacheStayValidUntilGivenBack) {
  Prepare(false, 4, 8);
  TVDBBuffer* first = Get(1);
  TVDBBuffer* twice = Get(2);
  twice->IncUseCount();  // a second user of block 2
  Cursor.FOnReadLock = [&] {
    File.FreeBuffers(true);
    return true;
  };
  TVDBBuffer* buffer = nullptr;
  EXPECT_FALSE(File.GetBuffer(&Cursor, 0, 3, false, rdNone, buffer));
  EXPECT_EQ(File.BufferCount(), 0);
  EXPECT_EQ(File.DetachedBufferCount(), 2);
  // The held content is still there to read (the sanitizers see any access
  // to a freed block).
  EXPECT_EQ(std::vector<Byte>(first->Buffer(), first->Buffer() + kBlockSize), BlockBytes(1, 1));
  File.PutBuffer(first);
  EXPECT_EQ(File.DetachedBufferCount(), 1);
  File.PutBuffer(twice);
  EXPECT_EQ(twice->Buffer()[0], 2);
  File.PutBuffer(twice);
  EXPECT_EQ(File.DetachedBufferCount(), 0);

  // A new request reads the block afresh; nothing detached is queued.
  Cursor.FOnReadLock = nullptr;
  ExpectCached(1, 1);
  EXPECT_EQ(File.WriteBufferCount(), 0);

  // A held buffer changed and given back after the drop is not written.
  File.SetExclusive(true);
  TVDBBuffer* held = Get(4);
  File.FreeBuffers();
  held->CopyBuffer(BlockBytes(4, 9).data());
  File.PutBuffer(held);
  EXPECT_EQ(File.WriteBufferCount(), 0);
  EXPECT_FALSE(File.FlushBuffers());
  EXPECT_EQ(OnDisk(4), BlockBytes(4, 1));
  // Closing with a buffer still held frees it with the file.
  Get(2);
  File.CloseFile();
  EXPECT_EQ(File.DetachedBufferCount(), 1);
}

TEST_F(BufferedFileTest, ABlockThatDoesNotDecodeIsReadAgainOnTheNextRequest) {
  Prepare(true, 10, 16);
  Cursor.FReadAheadCount = 10;
  auto bad = BlockBytes(7, kUndecodable);
  // A miss: nothing of the failed read stays cached.
  PutOnDisk(3, bad);
  TVDBBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 3, false, rdNone, buffer); }), 8962);
  EXPECT_EQ(File.BufferCount(), 0);
  PutOnDisk(3, BlockBytes(3, 2));
  ExpectCached(3, 2);

  // A cached block met again by a read-ahead and no longer decoding leaves
  // the cache instead of staying there empty and clean.
  ExpectCached(7, 1);
  PutOnDisk(7, bad);
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 1, true, rdForward, buffer); }), 8962);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{3}));
  PutOnDisk(7, BlockBytes(7, 4));
  const Int64 misses = File.CacheMisses();
  ExpectCached(7, 4);
  EXPECT_EQ(File.CacheMisses(), misses + 1);

  // The same through a walk that recycles a full cache.
  File.FreeBuffers();
  File.FMaxBufferCount = 4;
  File.InitializeBuffers();
  Cursor.FReadAheadCount = 4;
  File.PutBuffer(Get(1, true, rdForward));
  PutOnDisk(6, bad);
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 5, true, rdForward, buffer); }), 8962);
  for (Integer b : File.Cached()) EXPECT_NE(b, 6);
  PutOnDisk(6, BlockBytes(6, 3));
  ExpectCached(6, 3);
}

// --- Growth, recycling and writing -------------------------------------------------

TEST_F(BufferedFileTest, ASharedFileGrowsInsteadOfWriting) {
  Prepare(false, 6, 2);
  Change(1, 2);
  Change(2, 2);
  ExpectCached(3, 1);
  EXPECT_EQ(File.BufferCapacity(), 2 + File.BufferExpand());
  EXPECT_EQ(File.BufferCount(), 3);
  EXPECT_EQ(File.Writes(), 0);
  EXPECT_EQ(OnDisk(1), BlockBytes(1, 1));
}

TEST_F(BufferedFileTest, AnExclusiveFileWritesOneRunAndRecyclesABuffer) {
  Prepare(true, 6, 2);
  Change(1, 2);
  Change(2, 2);
  ExpectCached(3, 1);
  EXPECT_EQ(File.Writes(), 1);
  EXPECT_EQ(File.FBlockWrites, 2);
  EXPECT_EQ(File.BufferCapacity(), 2);
  EXPECT_EQ(File.BufferCount(), 2);
  EXPECT_EQ(OnDisk(1), BlockBytes(1, 2));
  EXPECT_EQ(OnDisk(2), BlockBytes(2, 2));
  // FBufferAll: nothing is recycled, the cache grows.
  File.SetBufferAll(true);
  ExpectCached(4, 1);
  EXPECT_EQ(File.BufferCount(), 3);
  EXPECT_EQ(File.Writes(), 1);
}

struct RunCase {
  bool Exclusive;
  std::vector<Integer> QueueOrder;
  Int64 ExpectedWrites;
};

TEST_F(BufferedFileTest, QueuedBlocksAreWrittenInRunsOfConsecutiveNumbers) {
  const std::vector<RunCase> cases = {
      {true, {9, 6, 5, 7}, 2},   // block order: 5-7, 9
      {false, {7, 5, 6}, 2},     // queue order: 7, then 5-6
      {false, {6, 5, 7}, 3},     // 6, 5, 7
      {false, {5, 6, 7, 9}, 2},  // 5-7, 9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "exclusive " << c.Exclusive << ", queue of " << c.QueueOrder.size());
    File.CloseFile();
    Prepare(c.Exclusive, 10, 16);
    for (Integer b : c.QueueOrder) Change(b, 3);
    const Int64 before = File.Writes();
    EXPECT_TRUE(File.FlushBuffers());
    EXPECT_EQ(File.Writes() - before, c.ExpectedWrites);
    EXPECT_EQ(File.WriteBufferCount(), 0);
    for (Integer b = 1; b <= 10; ++b) {
      const bool changed = std::find(c.QueueOrder.begin(), c.QueueOrder.end(), b) != c.QueueOrder.end();
      EXPECT_EQ(OnDisk(b), BlockBytes(b, changed ? 3 : 1)) << "block " << b;
    }
  }
}

TEST_F(BufferedFileTest, BuffersInUseAreNotWritten) {
  // Exclusive: a buffer in use stays queued for a later flush.
  Prepare(true, 4, 8);
  TVDBBuffer* held = Get(2);
  held->CopyBuffer(BlockBytes(2, 4).data());
  File.PutBuffer(held);
  held = Get(2);
  EXPECT_FALSE(File.FlushBuffers());
  File.PutBuffer(held);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(OnDisk(2), BlockBytes(2, 4));

  // Shared: a queued buffer in use inside a run is corruption.
  File.CloseFile();
  Prepare(false, 4, 8);
  Change(2, 4);
  held = Get(2);
  EXPECT_EQ(ErrorCodeOf([&] { File.FlushBuffers(); }), 8962);
  File.PutBuffer(held);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(OnDisk(2), BlockBytes(2, 4));
}

// Exclusive: a queued buffer in use at a flush waits for the next one, unless
// it leaves the cache before; then nothing of it is written.
TEST_F(BufferedFileTest, AQueuedBufferHeldAtAFlushIsNotWrittenOnceItLeftTheCache) {
  struct TCase {
    const char* Name;
    std::function<void(TTestFile&)> Leave;
  };
  const std::vector<TCase> cases = {
      {"cut off as appended", [](TTestFile& F) { F.FBlocksUsed = 4; F.CutAppendedBlocks(); }},
      {"dropped with the cache", [](TTestFile& F) { F.FreeBuffers(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(true, 4, 8);
    TVDBBuffer* buffer = Get(5);  // appended
    buffer->CopyBuffer(BlockBytes(5, 7).data());
    File.PutBuffer(buffer);
    buffer = Get(5);
    EXPECT_FALSE(File.FlushBuffers());
    File.PutBuffer(buffer);
    c.Leave(File);
    EXPECT_FALSE(File.FlushBuffers());
    EXPECT_EQ(File.Writes(), 0);
    EXPECT_EQ(DiskSize(), kHeaderSize + 4 * kBlockSize);
    File.CloseFile();
  }
}

TEST_F(BufferedFileTest, AFailedWriteKeepsTheBuffersDirtyAndQueued) {
  MakeFile(4);
  File.SetReadOnly(true);
  Open(false, 4, 3);
  ASSERT_TRUE(File.ReadOnly());
  Change(1, 6);
  Change(2, 6);
  Change(4, 6);
  EXPECT_EQ(ErrorCodeOf([&] { File.FlushBuffers(); }), 9218);
  EXPECT_EQ(File.WriteBufferCount(), 3);
  EXPECT_EQ(File.Writes(), 0);
  for (Integer b : {1, 2, 4}) {
    TVDBBuffer* buffer = Get(b);
    EXPECT_TRUE(buffer->IsDirty());
    EXPECT_TRUE(buffer->WriteFlag());
    File.PutBuffer(buffer);
  }
  // Dirty buffers are never recycled, so the cache grows rather than lose them.
  for (Integer b = 1; b <= 4; ++b) ExpectCached(b, b == 3 ? 1 : 6);
  EXPECT_EQ(File.WriteBufferCount(), 3);
}

// --- Read-ahead ---------------------------------------------------------------------

TEST_F(BufferedFileTest, ReadAheadStopsAtCachedNeighboursAndTheFileEnds) {
  Prepare(false, 20, 32);
  Cursor.FReadAheadCount = 10;
  ExpectCached(2, 1);
  ExpectCached(6, 1);
  ExpectCached(16, 1);
  // Cached blocks on both sides: a forward read of block 3 stops before 6.
  Int64 bytes = File.TotalReads();
  File.PutBuffer(Get(3, true, rdForward));
  EXPECT_EQ(File.TotalReads() - bytes, 3 * kBlockSize);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{2, 3, 4, 5, 6, 16}));
  // Backward between cached blocks: stops after block 6.
  bytes = File.TotalReads();
  File.PutBuffer(Get(12, true, rdBackward));
  EXPECT_EQ(File.TotalReads() - bytes, 6 * kBlockSize);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16}));
  // Forward with nothing cached above: stops at the last block.
  bytes = File.TotalReads();
  File.PutBuffer(Get(18, true, rdForward));
  EXPECT_EQ(File.TotalReads() - bytes, 3 * kBlockSize);
  // Without read-ahead or without a direction: one block.
  bytes = File.TotalReads();
  File.PutBuffer(Get(14, true, rdNone));
  File.PutBuffer(Get(15, false, rdForward));
  EXPECT_EQ(File.TotalReads() - bytes, 2 * kBlockSize);
  for (Integer b : {2, 3, 7, 12, 14, 15, 18, 19, 20}) ExpectCached(b, 1);
  EXPECT_EQ(File.Reads(), 8);

  // A backward read of 10 blocks for block 3 reads blocks 1 to 3 at most.
  File.FreeBuffers();
  bytes = File.TotalReads();
  File.PutBuffer(Get(3, true, rdBackward));
  EXPECT_EQ(File.TotalReads() - bytes, 3 * kBlockSize);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{1, 2, 3}));
  // The requested block is the most recent one.
  EXPECT_EQ(File.FirstBuffer()->Number(), 3);
  for (Integer b : {1, 2, 3}) ExpectCached(b, 1);
}

// Blocks a walk knows it needs come with one read: up to the first cached
// block, half the cache and the last block; nothing when the first is
// cached or the file is shared.
TEST_F(BufferedFileTest, ReadAheadOfKnownBlocksStopsAtCachedBlocksHalfTheCacheAndTheEnd) {
  // A shared file reads nothing ahead.
  Prepare(false, 20, 8);
  EXPECT_FALSE(File.ReadAheadBuffers(0, 3, 4));
  EXPECT_EQ(File.Reads(), 0);
  EXPECT_TRUE(File.Cached().empty());
  File.CloseFile();

  Prepare(true, 20, 8);
  ExpectCached(7, 1);
  Int64 bytes = File.TotalReads();
  EXPECT_TRUE(File.ReadAheadBuffers(0, 3, 10));
  EXPECT_EQ(File.TotalReads() - bytes, 4 * kBlockSize);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{3, 4, 5, 6, 7}));
  // Nothing when the first block is cached or one block is all there is.
  const Int64 reads = File.Reads();
  EXPECT_FALSE(File.ReadAheadBuffers(0, 4, 3));
  EXPECT_FALSE(File.ReadAheadBuffers(0, 20, 4));
  EXPECT_FALSE(File.ReadAheadBuffers(0, 21, 4));
  EXPECT_EQ(File.Reads(), reads);
  // Half the cache at most.
  bytes = File.TotalReads();
  EXPECT_TRUE(File.ReadAheadBuffers(0, 10, 10));
  EXPECT_EQ(File.TotalReads() - bytes, 4 * kBlockSize);
  // The blocks read are hits, with their content.
  const Int64 misses = File.CacheMisses();
  for (Integer b : {3, 4, 5, 6, 10, 11, 12, 13}) ExpectCached(b, 1);
  EXPECT_EQ(File.CacheMisses(), misses);
}

// A walk through scattered blocks: one read of the range they span, of
// which only the listed blocks are cached; cached and dirty ones keep their
// content, blocks beyond the file are left out, change detection runs once.
TEST_F(BufferedFileTest, ListedBlocksComeWithOneReadAndOnlyTheyAreCached) {
  Prepare(false, 20, 16);
  Change(9, 5);  // dirty, queued
  ExpectCached(12, 1);
  const Int64 reads = File.Reads();
  const Integer locks = Cursor.FReadLocks;
  Int64 bytes = File.TotalReads();
  EXPECT_TRUE(File.ReadListedBuffers(&Cursor, 0, {3, 6, 9, 12, 15, 25}));
  EXPECT_EQ(File.Reads() - reads, 1);
  EXPECT_EQ(Cursor.FReadLocks - locks, 1);
  EXPECT_EQ(File.TotalReads() - bytes, 13 * kBlockSize);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{3, 6, 9, 12, 15}));
  const Int64 misses = File.CacheMisses();
  for (Integer b : {3, 6, 12, 15}) ExpectCached(b, 1);
  ExpectCached(9, 5);
  EXPECT_EQ(File.CacheMisses(), misses);

  // Nothing to read: every listed block cached, or beyond the file.
  EXPECT_TRUE(File.ReadListedBuffers(&Cursor, 0, {6, 9, 21}));
  EXPECT_TRUE(File.ReadListedBuffers(&Cursor, 0, {}));
  EXPECT_EQ(File.Reads() - reads, 1);

  // A change found by the detection: nothing read, the cache dropped.
  Cursor.FOnReadLock = [&] {
    File.FreeBuffers(true);
    return true;
  };
  File.FlushBuffers();
  EXPECT_FALSE(File.ReadListedBuffers(&Cursor, 0, {1, 2}));
  EXPECT_EQ(File.BufferCount(), 0);
  Cursor.FOnReadLock = nullptr;

  // Blocks out of order are a fault of the caller.
  EXPECT_THROW(File.ReadListedBuffers(&Cursor, 0, {4, 2}), std::exception);
}

TEST_F(BufferedFileTest, ReadAheadOverCachedBlocksKeepsDirtyAndUsedContent) {
  Prepare(true, 10, 16);
  Cursor.FReadAheadCount = 10;
  Change(7, 5);             // dirty, queued
  TVDBBuffer* held = Get(8);  // in use, changed but not given back
  held->CopyBuffer(BlockBytes(8, 6).data());
  // Nothing cached below 5: the read covers the cached blocks above.
  File.PutBuffer(Get(5, true, rdForward));
  EXPECT_EQ(File.TotalReads(), 2 * kBlockSize + 6 * kBlockSize);
  File.PutBuffer(held);
  ExpectCached(7, 5);
  ExpectCached(8, 6);
  ExpectCached(9, 1);
}

struct ShortReadCase {
  bool Exclusive;
  bool InTransaction;
  bool WrittenTo;
  bool Accepted;
};

TEST_F(BufferedFileTest, ShortReadsAreAcceptedOnlyWhileAppendedBlocksMayBeInTheCache) {
  const std::vector<ShortReadCase> cases = {
      {true, false, true, true},    {false, true, true, true},  {true, false, false, false},
      {false, false, true, false},  {false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "exclusive " << c.Exclusive << ", transaction " << c.InTransaction
                                      << ", written to " << c.WrittenTo);
    File.CloseFile();
    Owner.FInTransaction = false;
    Owner.FWrittenTo = false;
    Prepare(c.Exclusive, 10, 32);
    Owner.FInTransaction = c.InTransaction;
    // Blocks 11 and 12 exist in the cache only.
    Change(11, 2);
    Change(12, 2);
    Owner.FWrittenTo = c.WrittenTo;
    Cursor.FReadAheadCount = 10;
    TVDBBuffer* buffer = nullptr;
    const Int64 bytes = File.TotalReads();
    const Word code = ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 8, true, rdForward, buffer); });
    if (c.Accepted) {
      EXPECT_EQ(code, 0);
      ASSERT_NE(buffer, nullptr);
      File.PutBuffer(buffer);
      EXPECT_EQ(File.TotalReads() - bytes, 3 * kBlockSize);
      EXPECT_EQ(File.Cached(), (std::vector<Integer>{8, 9, 10, 11, 12}));
      ExpectCached(11, 2);
      ExpectCached(12, 2);
    } else {
      EXPECT_EQ(code, 9217);
      EXPECT_EQ(File.Cached(), (std::vector<Integer>{11, 12}));
    }
    File.FreeBuffers();
  }
}

// A block written by a flush that a read-ahead causes is not overwritten by
// the read's older bytes, whether it stays cached or its buffer would be the
// next to recycle.
TEST_F(BufferedFileTest, ABlockFlushedDuringAReadKeepsItsNewBytes) {
  for (Integer limit : {4, 2}) {
    SCOPED_TRACE(::testing::Message() << "cache limit " << limit);
    File.CloseFile();
    Prepare(true, 10, limit);
    // Dirty blocks, block 4 the most recent; all of them above block 3.
    const std::vector<Integer> dirty = limit == 4 ? std::vector<Integer>{10, 9, 8, 4} : std::vector<Integer>{9, 4};
    for (Integer b : dirty) Change(b, 9);
    ASSERT_EQ(File.BufferCount(), limit);
    // Reading blocks 3 to 6 needs room, which the flush makes; the read's
    // bytes of block 4 are older than the flushed ones.
    Cursor.FReadAheadCount = 4;
    const Int64 bytes = File.TotalReads();
    File.PutBuffer(Get(3, true, rdForward));
    EXPECT_EQ(File.TotalReads() - bytes, 4 * kBlockSize);
    EXPECT_GE(File.Writes(), 1);
    EXPECT_EQ(OnDisk(4), BlockBytes(4, 9));
    ExpectCached(4, 9);
    ExpectCached(5, 1);
    for (Integer b : dirty) EXPECT_EQ(OnDisk(b), BlockBytes(b, 9));
  }
}

// --- AdjustBuffers and transactions ----------------------------------------------------

TEST_F(BufferedFileTest, AdjustBuffersFreesCleanUnusedBuffersDownToTheLimit) {
  Prepare(false, 12, 4);
  for (Integer b = 1; b <= 4; ++b) Change(b, 2);  // dirty: the cache must grow
  for (Integer b = 5; b <= 9; ++b) ExpectCached(b, 1);
  TVDBBuffer* held = Get(10);
  EXPECT_EQ(File.BufferCount(), 7);
  File.AdjustBuffers();
  // Dirty and used buffers stay; the clean unused ones go.
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{1, 2, 3, 4, 10}));
  EXPECT_EQ(File.BufferCapacity(), 5);
  File.PutBuffer(held);
  EXPECT_TRUE(File.FlushBuffers());
  File.AdjustBuffers();
  EXPECT_EQ(File.BufferCount(), 4);
  EXPECT_EQ(File.BufferCapacity(), 4);
  EXPECT_EQ(File.Cached(), (std::vector<Integer>{2, 3, 4, 10}));

  // An exclusive file flushes to get down to the limit.
  File.CloseFile();
  Prepare(true, 12, 4);
  File.SetBufferAll(true);
  for (Integer b = 1; b <= 6; ++b) Change(b, 2);
  EXPECT_EQ(File.BufferCount(), 6);
  File.AdjustBuffers();
  EXPECT_EQ(File.BufferCount(), 4);
  EXPECT_EQ(File.Writes(), 1);
  for (Integer b = 1; b <= 6; ++b) EXPECT_EQ(OnDisk(b), BlockBytes(b, 2));
}

TEST_F(BufferedFileTest, ATransactionLargerThanTheCacheWritesNothingBeforeCommit) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "exclusive " << exclusive);
    File.CloseFile();
    Owner.FInTransaction = false;
    Prepare(exclusive, 4, 4);
    Owner.FInTransaction = true;
    const Int64 sizeBefore = DiskSize();
    // Changes of existing blocks and 20 appended blocks.
    for (Integer b = 1; b <= 4; ++b) Change(b, 3);
    for (Integer b = 5; b <= 24; ++b) Change(b, 3);
    File.AdjustBuffers();
    EXPECT_EQ(File.Writes(), 0);
    EXPECT_EQ(File.FBlockWrites, 0);
    EXPECT_EQ(File.BufferCount(), 24);
    EXPECT_EQ(DiskSize(), sizeBefore);
    for (Integer b = 1; b <= 4; ++b) EXPECT_EQ(OnDisk(b), BlockBytes(b, 1));
    for (Integer b = 1; b <= 24; ++b) ExpectCached(b, 3);

    // Commit: one run reaches the file; the cache shrinks back afterwards.
    Owner.FInTransaction = false;
    EXPECT_TRUE(File.FlushBuffers());
    EXPECT_EQ(File.Writes(), 1);
    File.AdjustBuffers();
    EXPECT_EQ(File.BufferCount(), 4);
    for (Integer b = 1; b <= 24; ++b) EXPECT_EQ(OnDisk(b), BlockBytes(b, 3)) << "block " << b;
    File.FBlockWrites = 0;
  }
}

// A walk reads runs longer than the cache may take at once: each physical
// read (with its one change detection) brings a run, of which the cache
// takes the allowance nearest the requested block; the next misses of the
// walk place the following blocks from the run without reading or asking
// for changes again. The cache stays within its limit, every block has its
// content, enciphered runs included.
TEST_F(BufferedFileTest, AWalkReadsLongRunsAndPlacesThemAnAllowanceAtATime) {
  struct TCase {
    const char* Name;
    bool Encrypted;
    Byte Direction;
  };
  for (const TCase& c : {TCase{"forward", false, rdForward}, TCase{"backward", false, rdBackward},
                         TCase{"enciphered forward", true, rdForward},
                         TCase{"enciphered backward", true, rdBackward}}) {
    SCOPED_TRACE(c.Name);
    Owner.FEncrypted = c.Encrypted;
    File.FReadAheadRunCount = 64;
    Prepare(false, 400, 8);
    EXPECT_EQ(File.ReadAheadBuffers(), 2);
    EXPECT_EQ(File.ReadAheadRun(), 64);
    Cursor.FReadAheadCount = 64;
    Cursor.FReadLocks = 0;
    const Int64 bytes = File.TotalReads();
    const bool forward = c.Direction == rdForward;
    for (Integer i = 1; i <= 400; ++i) {
      const Integer b = forward ? i : 401 - i;
      TVDBBuffer* buffer = Get(b, true, c.Direction);
      ASSERT_EQ(std::vector<Byte>(buffer->Buffer(), buffer->Buffer() + kBlockSize), BlockBytes(b, 1)) << b;
      File.PutBuffer(buffer);
      ASSERT_LE(File.BufferCount(), 8);
    }
    // 400 blocks in runs of 64: seven reads, seven change detections.
    EXPECT_EQ(File.Reads(), 7);
    EXPECT_EQ(Cursor.FReadLocks, 7);
    EXPECT_EQ(File.TotalReads() - bytes, 400 * kBlockSize);
    EXPECT_EQ(File.CacheMisses(), 200);
    File.CloseFile();
    EXPECT_EQ(File.AheadRunCount(), 0);
  }
}

// The bytes a run keeps stay those of the file: a block the cache writes is
// written into the run too, and dropping the cache or emptying the file
// drops the run, so that another writer's change is read again.
TEST_F(BufferedFileTest, AKeptRunFollowsTheWritesAndLeavesWithTheCache) {
  File.FReadAheadRunCount = 64;
  Prepare(false, 200, 8);
  Cursor.FReadAheadCount = 64;
  File.PutBuffer(Get(1, true, rdForward));
  EXPECT_EQ(File.AheadRunCount(), 64);
  // Block 10 taken from the run, changed and written, then recycled.
  File.PutBuffer(Get(10, true, rdForward));
  Change(10, 2);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(OnDisk(10), BlockBytes(10, 2));
  for (Integer b = 20; b <= 40; ++b) File.PutBuffer(Get(b, true, rdForward));
  const std::vector<Integer> cached = File.Cached();
  ASSERT_EQ(cached.end(), std::find(cached.begin(), cached.end(), 10));
  const Int64 reads = File.Reads();
  const auto walkTo = [&](Integer Number) {
    TVDBBuffer* buffer = Get(Number, true, rdForward);
    std::vector<Byte> bytes(buffer->Buffer(), buffer->Buffer() + kBlockSize);
    File.PutBuffer(buffer);
    return bytes;
  };
  EXPECT_EQ(walkTo(10), BlockBytes(10, 2));
  EXPECT_EQ(File.Reads(), reads);

  // Another writer changes block 50 on disk: the run still holds the old
  // bytes, as the cache would; once the cache is dropped, the block is read
  // again.
  PutOnDisk(50, BlockBytes(50, 3));
  File.FreeBuffers();
  EXPECT_EQ(File.AheadRunCount(), 0);
  EXPECT_EQ(walkTo(50), BlockBytes(50, 3));
  EXPECT_EQ(File.Reads(), reads + 1);
  EXPECT_EQ(File.AheadRunCount(), 64);
  File.ClearHeader();
  EXPECT_EQ(File.AheadRunCount(), 0);
}

// A walk whose cache holds more than a run places every block it reads, as
// before; a read without a walk keeps no run.
TEST_F(BufferedFileTest, RunsWithinTheAllowanceAndSingleReadsKeepNothing) {
  File.FReadAheadRunCount = 16;
  Prepare(false, 100, 400);
  Cursor.FReadAheadCount = 16;
  File.PutBuffer(Get(1, true, rdForward));
  EXPECT_EQ(File.AheadRunCount(), 0);
  EXPECT_EQ(File.BufferCount(), 16);
  File.PutBuffer(Get(50));
  EXPECT_EQ(File.AheadRunCount(), 0);
}

// A walk through a full cache reads into its group: every block as on
// disk, one read and one change detection a run, and the cache keeps what
// it held (nothing of it is recycled, no walked block joins it).
TEST_F(BufferedFileTest, AWalkThroughAFullCacheReadsIntoItsGroupAndLeavesTheCacheAlone) {
  struct TCase {
    const char* Name;
    bool Encrypted;
    Byte Direction;
  };
  for (const TCase& c : {TCase{"forward", false, rdForward}, TCase{"backward", false, rdBackward},
                         TCase{"enciphered forward", true, rdForward},
                         TCase{"enciphered backward", true, rdBackward}}) {
    SCOPED_TRACE(c.Name);
    Owner.FEncrypted = c.Encrypted;
    File.FReadAheadRunCount = 64;
    File.FWalkGroupCount = 5;
    Prepare(false, 400, 8);
    // Lookups fill the cache.
    for (Integer b : {3, 77, 150, 151, 222, 300, 301, 399}) ExpectCached(b, 1);
    const std::vector<Integer> before = File.Cached();
    Cursor.FReadAheadCount = 64;
    Cursor.FReadLocks = 0;
    const Int64 reads = File.Reads();
    const bool forward = c.Direction == rdForward;
    for (Integer i = 1; i <= 400; ++i) {
      const Integer b = forward ? i : 401 - i;
      TVDBBuffer* buffer = Get(b, true, c.Direction);
      ASSERT_EQ(std::vector<Byte>(buffer->Buffer(), buffer->Buffer() + kBlockSize), BlockBytes(b, 1)) << b;
      File.PutBuffer(buffer);
      ASSERT_LE(File.WalkBufferCount(), 5);
    }
    EXPECT_EQ(File.Cached(), before);
    // Runs of 64, each reaching no further than the file.
    EXPECT_EQ(File.Reads() - reads, 7);
    EXPECT_EQ(Cursor.FReadLocks, 7);
    File.CloseFile();
    EXPECT_EQ(File.WalkBufferCount(), 0);
  }
}

// A block is the cache's or the group's, never both: the walk meets a block
// changed in the cache as changed; a walked block that is changed, or held
// while the walk moves on and changed then, joins the cache and reaches the
// disk with the next flush; an undone change (a journal's image) does too.
TEST_F(BufferedFileTest, WalkedBlocksThatChangeJoinTheCacheAndReachTheDisk) {
  File.FReadAheadRunCount = 32;
  File.FWalkGroupCount = 4;
  Prepare(true, 100, 8);
  Cursor.FReadAheadCount = 32;
  for (Integer b = 91; b <= 98; ++b) ExpectCached(b, 1);
  Change(20, 5);  // dirty in the cache, not yet written
  TVDBBuffer* held = nullptr;
  for (Integer b = 1; b <= 40; ++b) {
    TVDBBuffer* buffer = Get(b, true, rdForward);
    const Byte generation = b == 20 ? 5 : 1;
    ASSERT_EQ(std::vector<Byte>(buffer->Buffer(), buffer->Buffer() + kBlockSize), BlockBytes(b, generation)) << b;
    if (b == 10) {
      // Changed where the walk found it.
      buffer->CopyBuffer(BlockBytes(10, 6).data());
    } else if (b == 15) {
      held = buffer;  // still held when the walk moves on
      continue;
    }
    File.PutBuffer(buffer);
  }
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->InWalkGroup());
  held->CopyBuffer(BlockBytes(15, 7).data());
  File.PutBuffer(held);
  // A journal's image of a walked block put back after its change.
  TVDBBuffer* walked = Get(41, true, rdForward);
  ASSERT_TRUE(walked->InWalkGroup());
  std::unique_ptr<TVDBBuffer> image = File.TakeSpareBuffer();
  image->Copy(*walked);
  walked->CopyBuffer(BlockBytes(41, 8).data());
  File.RestoreBuffer(*walked, *image, true);
  File.PutBuffer(walked);
  File.GiveSpareBuffer(std::move(image));
  // The group holds 42 to 44 now: a read of 42 to 45 caches only 45.
  EXPECT_TRUE(File.ReadAheadBuffers(0, 42, 4));
  for (Integer b : {42, 43, 44}) {
    const std::vector<Integer> cached = File.Cached();
    EXPECT_EQ(std::find(cached.begin(), cached.end(), b), cached.end()) << b;
  }
  for (Integer b : {10, 15, 20, 41, 45}) {
    const std::vector<Integer> cached = File.Cached();
    EXPECT_NE(std::find(cached.begin(), cached.end(), b), cached.end()) << b;
  }
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(OnDisk(10), BlockBytes(10, 6));
  EXPECT_EQ(OnDisk(15), BlockBytes(15, 7));
  EXPECT_EQ(OnDisk(20), BlockBytes(20, 5));
  EXPECT_EQ(OnDisk(41), BlockBytes(41, 1));
  // Walked again, every block as it is now.
  File.FreeBuffers();
  for (Integer b = 1; b <= 8; ++b) ExpectCached(90 + b, 1);
  for (Integer b = 1; b <= 50; ++b) {
    TVDBBuffer* buffer = Get(b, true, rdForward);
    const Byte generation = b == 10 ? 6 : b == 15 ? 7 : b == 20 ? 5 : 1;
    EXPECT_EQ(std::vector<Byte>(buffer->Buffer(), buffer->Buffer() + kBlockSize), BlockBytes(b, generation)) << b;
    File.PutBuffer(buffer);
  }
}

// The group leaves with the cache (another writer's change is read again),
// a held block of it stays valid until given back and is then freed, a cut
// file takes the blocks beyond its end out of it, and a block that does not
// decode leaves nothing of its run in it.
TEST_F(BufferedFileTest, TheWalkGroupLeavesWithTheCacheAndTheCutBlocks) {
  File.FReadAheadRunCount = 32;
  File.FWalkGroupCount = 4;
  Prepare(true, 60, 4);
  Cursor.FReadAheadCount = 32;
  for (Integer b = 57; b <= 60; ++b) ExpectCached(b, 1);
  TVDBBuffer* held = Get(1, true, rdForward);
  ASSERT_TRUE(held->InWalkGroup());
  PutOnDisk(2, BlockBytes(2, 3));
  File.FreeBuffers(true);
  EXPECT_EQ(File.WalkBufferCount(), 0);
  EXPECT_EQ(File.DetachedBufferCount(), 1);
  EXPECT_EQ(std::vector<Byte>(held->Buffer(), held->Buffer() + kBlockSize), BlockBytes(1, 1));
  File.PutBuffer(held);
  EXPECT_EQ(File.DetachedBufferCount(), 0);
  for (Integer b = 57; b <= 60; ++b) ExpectCached(b, 1);
  TVDBBuffer* second = Get(2, true, rdForward);
  EXPECT_EQ(std::vector<Byte>(second->Buffer(), second->Buffer() + kBlockSize), BlockBytes(2, 3));
  File.PutBuffer(second);
  EXPECT_EQ(File.WalkBufferCount(), 4);

  // Blocks 2 to 5 in the group; the file cut to 3 blocks.
  File.FBlocksUsed = 3;
  File.CutAppendedBlocks();
  EXPECT_EQ(File.WalkBufferCount(), 2);
  File.FBlocksUsed = 60;
  File.ClearHeader();
  EXPECT_EQ(File.WalkBufferCount(), 0);

  Prepare(true, 60, 4);
  for (Integer b = 57; b <= 60; ++b) ExpectCached(b, 1);
  PutOnDisk(12, BlockBytes(12, kUndecodable));
  TVDBBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { File.GetBuffer(&Cursor, 0, 11, true, rdForward, buffer); }), 8962);
  EXPECT_EQ(File.WalkBufferCount(), 0);
  PutOnDisk(12, BlockBytes(12, 2));
  File.FreeBuffers();
  for (Integer b = 57; b <= 60; ++b) ExpectCached(b, 1);
  TVDBBuffer* again = Get(12, true, rdForward);
  EXPECT_EQ(std::vector<Byte>(again->Buffer(), again->Buffer() + kBlockSize), BlockBytes(12, 2));
  File.PutBuffer(again);
}

// A commit writes a shared file's queue in block order: neighbours queued
// apart take one write.
TEST_F(BufferedFileTest, ACommitWritesASharedQueueInBlockOrder) {
  Prepare(false, 20, 16);
  for (Integer b : {7, 5, 9, 6, 8}) Change(b, 2);
  const Int64 writes = File.Writes();
  EXPECT_TRUE(File.FlushBuffers(true));
  EXPECT_EQ(File.Writes() - writes, 1);
  for (Integer b = 5; b <= 9; ++b) EXPECT_EQ(OnDisk(b), BlockBytes(b, 2)) << b;
}

TEST_F(BufferedFileTest, ClearHeaderCutsTheFileAfterTheHeader) {
  Prepare(true, 5, 8);
  Owner.FForceBufferFlush = true;
  File.ClearHeader();
  EXPECT_EQ(DiskSize(), kHeaderSize);
  EXPECT_TRUE(Owner.FWrittenTo);
}

TEST_F(BufferedFileTest, InitializeBuffersSetsTheLimitAndReadAheadAllowance) {
  Prepare(false, 4, 0);
  EXPECT_EQ(File.BufferCapacity(), 1);
  EXPECT_EQ(File.ReadAheadBuffers(), 1);
  File.FMaxBufferCount = 40;
  File.InitializeBuffers();
  EXPECT_EQ(File.BufferCapacity(), 40);
  EXPECT_EQ(File.ReadAheadBuffers(), 10);
  ExpectCached(1, 1);
  File.InitializeBuffers();
  EXPECT_EQ(File.CacheHits() + File.CacheMisses() + File.Reads() + File.Writes(), 0);
}

TEST_F(BufferedFileTest, AMemoryFileIsCachedLikeADiskFile) {
  File.SetFileName("memcache/t.dat");
  File.SetInMemory(true);
  File.CreateFile();
  File.InitializeBuffers();
  File.FBlocksUsed = 0;
  {
    // The header area, written directly.
    const std::vector<Byte> header(kHeaderSize, 'H');
    TVDBEngineFileGuard guard(File);
    File.Seek(0, soFromBeginning);
    File.Write(header.data(), kHeaderSize);
  }
  for (Integer b = 1; b <= 40; ++b) {
    TVDBBuffer* buffer = Get(b);
    buffer->CopyBuffer(BlockBytes(b, 4).data());
    File.PutBuffer(buffer);
  }
  EXPECT_TRUE(File.FlushBuffers());
  File.FreeBuffers();
  Cursor.FReadAheadCount = 16;
  for (Integer b = 40; b >= 1; --b) {
    TVDBBuffer* buffer = Get(b, true, rdBackward);
    EXPECT_TRUE(buffer->IsEqualToBuffer(BlockBytes(b, 4).data())) << "block " << b;
    File.PutBuffer(buffer);
  }
  EXPECT_EQ(File.Reads(), 3);  // blocks 25-40, 9-24, 1-8
  File.CloseFile();
  File.DeleteFile();
}

// --- The sorted list of cached buffers --------------------------------------------------

TEST(BufferListTest, InsertAndExtractAnywhereKeepTheOrder) {
  TTestTableManager owner;
  TTestFile file(&owner);
  TVDBBufferList list;
  std::vector<Integer> model;  // the numbers in list order
  std::mt19937 random(12345);
  Integer next = 0;
  for (int step = 0; step < 4000; ++step) {
    const auto count = static_cast<Integer>(model.size());
    if (count == 0 || random() % 5 < 3) {
      // A new number at a random place: numbers step by 1000 apart, with
      // room between.
      const Integer index = count == 0 ? 0 : static_cast<Integer>(random() % static_cast<unsigned>(count + 1));
      const Integer low = index == 0 ? 0 : model[static_cast<std::size_t>(index) - 1];
      const Integer high = index == count ? low + 2000000 : model[static_cast<std::size_t>(index)];
      if (high - low < 2) continue;
      const Integer number = low + 1 + static_cast<Integer>(random() % static_cast<unsigned>(high - low - 1));
      Integer at = -1;
      ASSERT_FALSE(list.Find(number, at));
      ASSERT_EQ(at, index);
      auto buffer = std::make_unique<TTestBuffer>(&file);
      buffer->SetNumber(number);
      list.Insert(at, std::move(buffer));
      model.insert(model.begin() + index, number);
      ++next;
    } else {
      const auto index = static_cast<Integer>(random() % static_cast<unsigned>(count));
      auto buffer = list.Extract(index);
      ASSERT_EQ(buffer->Number(), model[static_cast<std::size_t>(index)]);
      model.erase(model.begin() + index);
    }
    ASSERT_EQ(list.Count(), static_cast<Integer>(model.size()));
    if (step % 97 == 0) {
      for (Integer i = 0; i < list.Count(); ++i) {
        ASSERT_EQ(list.Number(i), model[static_cast<std::size_t>(i)]);
        ASSERT_EQ(list[i]->Number(), model[static_cast<std::size_t>(i)]);
        Integer at = -1;
        ASSERT_TRUE(list.Find(model[static_cast<std::size_t>(i)], at));
        ASSERT_EQ(at, i);
      }
    }
  }
  EXPECT_GT(next, 1000);
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

// Walks up and down, jumps, and removals from the ends and the middle of runs:
// every answer about a number and its neighbours matches a plain set.
TEST(BufferListTest, NeighboursAndLookupsMatchTheNumbersHeldInEveryWalk) {
  TTestTableManager owner;
  TTestFile file(&owner);
  struct TCase {
    const char* Name;
    // The number to add (positive) or to remove (negative) at each step.
    std::function<Integer(int Step, std::mt19937& Random)> Next;
  };
  const std::vector<TCase> cases = {
      // A forward scan through a cache of 64: add above, remove the lowest.
      {"forward", [](int Step, std::mt19937&) { return Step % 2 == 0 ? 1 + Step / 2 : -(Step / 2 - 63); }},
      // A backward scan: add below, remove the highest.
      {"backward", [](int Step, std::mt19937&) { return Step % 2 == 0 ? 5000 - Step / 2 : -(5000 - Step / 2 + 64); }},
      // Blocks close together in a random order, added and removed.
      {"scattered",
       [](int, std::mt19937& Random) {
         const auto n = static_cast<Integer>(1 + Random() % 200);
         return Random() % 3 == 0 ? -n : n;
       }},
      // Numbers a few chunks apart over many groups of chunks: the next
      // cached number lies in another chunk, often in another group.
      {"sparse",
       [](int, std::mt19937& Random) {
         const auto n = static_cast<Integer>(1 + 97 * (Random() % 400));
         return Random() % 3 == 0 ? -n : n;
       }},
      // Numbers far apart and at the ends of the range.
      {"far apart",
       [](int, std::mt19937& Random) {
         static const Integer numbers[] = {1, 2, 3, 1 << 20, (1 << 20) + 1, INT32_MAX - 1, INT32_MAX, 65536, 65537};
         const Integer n = numbers[Random() % 9];
         return Random() % 2 == 0 ? -n : n;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVDBBufferList list;
    std::set<Integer> model;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
      const Integer value = c.Next(step, random);
      const Integer number = value < 0 ? -value : value;
      if (number == 0) continue;
      if (value > 0 && !model.count(number)) {
        auto buffer = std::make_unique<TTestBuffer>(&file);
        buffer->SetNumber(number);
        TVDBBuffer* raw = buffer.get();
        list.Add(std::move(buffer));
        model.insert(number);
        ASSERT_EQ(list.FindBuffer(number), raw);
      } else if (value < 0 && model.count(number)) {
        auto buffer = list.Remove(number);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Number(), number);
        model.erase(number);
        ASSERT_EQ(list.FindBuffer(number), nullptr);
      }
      ASSERT_EQ(list.Count(), static_cast<Integer>(model.size()));
      // Around the number just used and a few others.
      const auto plus = [&](Integer Step) { return static_cast<Integer>(std::min<Int64>(Int64{number} + Step, INT32_MAX)); };
      for (const Integer probe : {number - 1, number, plus(1), plus(64), Integer{1}, Integer{100}}) {
        Integer got = 0;
        const auto above = model.upper_bound(probe);
        ASSERT_EQ(list.NextNumber(probe, got), above != model.end()) << "above " << probe;
        if (above != model.end()) {
          ASSERT_EQ(got, *above) << "above " << probe;
        }
        const auto below = model.lower_bound(probe);
        ASSERT_EQ(list.PriorNumber(probe, got), below != model.begin()) << "below " << probe;
        if (below != model.begin()) {
          ASSERT_EQ(got, *std::prev(below)) << "below " << probe;
        }
        ASSERT_EQ(list.FindBuffer(probe) != nullptr, model.count(probe) == 1) << probe;
      }
      Integer first = 0;
      Integer last = 0;
      ASSERT_EQ(list.FirstNumber(first), !model.empty());
      ASSERT_EQ(list.LastNumber(last), !model.empty());
      if (!model.empty()) {
        ASSERT_EQ(first, *model.begin());
        ASSERT_EQ(last, *model.rbegin());
      }
    }
    std::vector<Integer> inOrder;
    list.ForEachInOrder([&](TVDBBuffer* Buffer) { inOrder.push_back(Buffer->Number()); });
    EXPECT_EQ(inOrder, std::vector<Integer>(model.begin(), model.end()));
  }
}

// --- The list of recently used buffers ------------------------------------------------

// Numbered buffers of one file, the list under test and a plain list of
// what it should hold, most recently used first.
class RecencyListTest : public ::testing::Test {
 protected:
  void MakeBuffers(Integer Count) {
    for (Integer n = 1; n <= Count; ++n) {
      buffers.push_back(std::make_unique<TTestBuffer>(&file));
      buffers.back()->SetNumber(n);
    }
  }
  // Buffer, in no list, goes to the front of both.
  void Add(TVDBBuffer* Buffer) {
    list.AddToFront(Buffer);
    model.insert(model.begin(), Buffer);
  }
  // Buffer leaves the list, and the plain list when it was Listed.
  void Drop(TVDBBuffer* Buffer, bool Listed) {
    list.Unlink(Buffer);
    if (Listed) model.erase(std::find(model.begin(), model.end(), Buffer));
  }
  // The order from either end matches the plain list.
  void CheckOrder() {
    std::vector<TVDBBuffer*> forward;
    for (TVDBBuffer* b = list.First(); b != nullptr; b = list.Next(b)) forward.push_back(b);
    ASSERT_EQ(forward, model);
    std::vector<TVDBBuffer*> backward;
    for (TVDBBuffer* b = list.Last(); b != nullptr; b = list.Prior(b)) backward.push_back(b);
    ASSERT_EQ(backward, std::vector<TVDBBuffer*>(model.rbegin(), model.rend()));
  }

  TTestTableManager owner;
  TTestFile file{&owner};
  std::vector<std::unique_ptr<TTestBuffer>> buffers;
  TVDBRecencyList list;
  std::vector<TVDBBuffer*> model;
};

// Random additions, moves to the front and removals, with the fetch ahead of
// a recycling walk in between (it must change nothing): the order from
// either end always matches a plain list, and every slot is handed out
// again after its buffer left.
TEST_F(RecencyListTest, OrderFromBothEndsMatchesAPlainListWhateverTheWalk) {
  MakeBuffers(300);
  std::mt19937 random(4711);
  const auto check = [&] { CheckOrder(); };
  for (int step = 0; step < 6000; ++step) {
    TVDBBuffer* b = buffers[random() % buffers.size()].get();
    const bool listed = b->RecencySlot() != TVDBRecencyList::NoSlot;
    ASSERT_EQ(listed, std::find(model.begin(), model.end(), b) != model.end());
    switch (random() % 8) {
      case 0:
      case 1:
        if (!listed) Add(b);
        break;
      case 2:
        list.MoveToFront(b);
        if (listed) {
          model.erase(std::find(model.begin(), model.end(), b));
          model.insert(model.begin(), b);
        }
        break;
      case 3:
        Drop(b, listed);
        ASSERT_EQ(b->RecencySlot(), TVDBRecencyList::NoSlot);
        break;
      default:
        // A recycling walk from the cold end: fetch ahead, then the buffer
        // goes to the front (as ReuseBuffer does), several times in a row.
        for (int k = 0; k < 5 && list.Last() != nullptr; ++k) {
          TVDBBuffer* cold = list.Last();
          list.FetchAhead(cold);
          list.MoveToFront(cold);
          model.erase(std::find(model.begin(), model.end(), cold));
          model.insert(model.begin(), cold);
        }
        if (listed) list.FetchAhead(b);
        break;
    }
    if (step % 500 == 499) {
      list.Clear();
      model.clear();
      for (const auto& buffer : buffers) ASSERT_EQ(buffer->RecencySlot(), TVDBRecencyList::NoSlot);
    }
    check();
    if (HasFatalFailure()) return;
  }
  // Slots are reused: never more than there were buffers at once.
  for (const auto& buffer : buffers) {
    if (buffer->RecencySlot() != TVDBRecencyList::NoSlot) {
      EXPECT_LT(buffer->RecencySlot(), buffers.size());
    }
  }
}

// Buffers taking each other's places and slots closed up, between
// additions, moves and removals: the order from either end matches a plain
// list, and after closing up the slots run from 0 in their old order.
TEST_F(RecencyListTest, TakingPlacesAndClosingUpSlotsKeepTheOrder) {
  MakeBuffers(200);
  std::mt19937 random(815);
  const auto check = [&] { CheckOrder(); };
  for (int step = 0; step < 4000; ++step) {
    TVDBBuffer* b = buffers[random() % buffers.size()].get();
    TVDBBuffer* other = buffers[random() % buffers.size()].get();
    const bool listed = b->RecencySlot() != TVDBRecencyList::NoSlot;
    const bool otherListed = other->RecencySlot() != TVDBRecencyList::NoSlot;
    switch (random() % 6) {
      case 0:
      case 1:
        if (!listed) Add(b);
        break;
      case 2:
        Drop(b, listed);
        break;
      case 3:
      case 4:
        // b takes other's place; other goes to the front.
        if (listed && otherListed && b != other) {
          list.TakePlace(b, other);
          model.erase(std::find(model.begin(), model.end(), b));
          *std::find(model.begin(), model.end(), other) = b;
          model.insert(model.begin(), other);
        }
        break;
      default: {
        std::vector<std::pair<Cardinal, TVDBBuffer*>> bySlot;
        for (TVDBBuffer* m : model) bySlot.emplace_back(m->RecencySlot(), m);
        std::sort(bySlot.begin(), bySlot.end());
        const bool sparse = step % 7 == 0;
        // Free slots first, so that closing up has something to do.
        if (sparse) {
          for (TVDBBuffer* m : std::vector<TVDBBuffer*>(model)) {
            if (m->Number() % 3 != 0) {
              list.Unlink(m);
              model.erase(std::find(model.begin(), model.end(), m));
            }
          }
          bySlot.erase(std::remove_if(bySlot.begin(), bySlot.end(),
                                      [](const auto& e) { return e.second->Number() % 3 != 0; }),
                       bySlot.end());
        }
        list.Compact();
        // Compacting only when at most half the slots are in use.
        if (sparse) {
          bool dense = true;
          for (std::size_t i = 0; i < bySlot.size(); ++i) dense = dense && bySlot[i].second->RecencySlot() == i;
          bool kept = true;
          for (std::size_t i = 0; i < bySlot.size(); ++i)
            kept = kept && bySlot[i].second->RecencySlot() == bySlot[i].first;
          EXPECT_TRUE(dense || kept);
        }
        break;
      }
    }
    check();
    if (HasFatalFailure()) return;
  }
  // Three of ten left: they take slots 0 to 2 in the order of their old
  // slots, and the next buffer added takes slot 3.
  list.Clear();
  for (int i = 0; i < 10; ++i) list.AddToFront(buffers[static_cast<std::size_t>(i)].get());
  for (int i : {0, 1, 3, 4, 6, 7, 9}) list.Unlink(buffers[static_cast<std::size_t>(i)].get());
  list.Compact();
  EXPECT_EQ(buffers[2]->RecencySlot(), 0u);
  EXPECT_EQ(buffers[5]->RecencySlot(), 1u);
  EXPECT_EQ(buffers[8]->RecencySlot(), 2u);
  EXPECT_EQ(list.First(), buffers[8].get());
  EXPECT_EQ(list.Next(buffers[8].get()), buffers[5].get());
  EXPECT_EQ(list.Last(), buffers[2].get());
  list.AddToFront(buffers[0].get());
  EXPECT_EQ(buffers[0]->RecencySlot(), 3u);
}

// --- Buffers -----------------------------------------------------------------------------

TEST(BufferTest, ReadKeepsContentThatIsInUseDirtyOrFlagged) {
  TTestTableManager owner;
  TTestFile file(&owner);
  file.InitializeBuffers();
  TTestBuffer buffer(&file);
  EXPECT_EQ(buffer.Size(), kBlockSize);
  auto fresh = BlockBytes(1, 1);
  auto older = BlockBytes(1, 2);
  buffer.Read(fresh.data());
  EXPECT_TRUE(buffer.IsEqualToBuffer(fresh.data()));
  EXPECT_FALSE(buffer.IsDirty());

  buffer.IncUseCount();
  buffer.Read(older.data());
  EXPECT_TRUE(buffer.IsEqualToBuffer(fresh.data()));
  buffer.DecUseCount();
  buffer.DecUseCount();  // never below 0
  EXPECT_EQ(buffer.UseCount(), 0);

  buffer.SetIsDirty(true);
  buffer.Read(older.data());
  EXPECT_TRUE(buffer.IsEqualToBuffer(fresh.data()));
  buffer.SetIsDirty(false);

  buffer.SetReadFlag(true);
  buffer.Read(older.data());  // skipped once
  EXPECT_TRUE(buffer.IsEqualToBuffer(fresh.data()));
  EXPECT_FALSE(buffer.ReadFlag());
  buffer.Read(older.data());
  EXPECT_TRUE(buffer.IsEqualToBuffer(older.data()));

  // Write clears the write and dirty flags; Initialize zero-fills.
  std::vector<Byte> out(kBlockSize);
  buffer.SetIsDirty(true);
  buffer.SetWriteFlag(true);
  buffer.Write(out.data());
  EXPECT_EQ(out, older);
  EXPECT_FALSE(buffer.IsDirty() || buffer.WriteFlag());
  buffer.SetReadFlag(true);
  buffer.Initialize(0);
  EXPECT_FALSE(buffer.ReadFlag());
  EXPECT_TRUE(std::all_of(buffer.Buffer(), buffer.Buffer() + kBlockSize, [](Byte b) { return b == 0; }));
}

TEST(BufferTest, CopySizeAndCompare) {
  TTestTableManager owner;
  TTestFile file(&owner);
  file.InitializeBuffers();
  TTestBuffer a(&file);
  TTestBuffer b(&file);
  const auto bytes = BlockBytes(3, 4);
  a.CopyBuffer(bytes.data());
  a.SetNumber(3);
  EXPECT_TRUE(a.IsDirty());
  b.Copy(a);
  EXPECT_EQ(b.Number(), 3);
  EXPECT_TRUE(b.IsDirty());
  EXPECT_TRUE(b.IsEqualTo(a));
  std::vector<Byte> out(kBlockSize);
  b.CopyToBuffer(out.data());
  EXPECT_EQ(out, bytes);

  // A smaller size compares and copies fewer bytes; the allocation stays.
  b.SetSize(4);
  EXPECT_EQ(b.BufferSize(), kBlockSize);
  b.Buffer()[10] = 0xEE;
  EXPECT_TRUE(b.IsEqualTo(a));
  // A larger size grows the allocation with zeros.
  b.SetSize(40);
  EXPECT_EQ(b.BufferSize(), 40);
  EXPECT_EQ(b.Buffer()[39], 0);
  EXPECT_FALSE(b.IsEqualTo(a));  // a holds only 16 bytes
  b.SetBufferSize(0);
  EXPECT_EQ(b.Buffer(), nullptr);
  EXPECT_EQ(b.Size(), 0);
}

}  // namespace
}  // namespace vdb::core
