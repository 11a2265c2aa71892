// The buffer cache: a sequential scan of a large file of small records
// through the cache with read-ahead, the same scan with plain reads of the
// same size as the cache's physical reads, and a cache hit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_engine_instance.h"

namespace {

using namespace vdb::core;

constexpr Integer kHeaderSize = 512;
constexpr Integer kFileBytes = 16 * 1024 * 1024;
// The data file's settings: a cache of 32768 bytes of records, a quarter of
// it read ahead.
constexpr Integer kCacheBytes = 32768;

class TBenchTable : public TVDBBaseObject, public TVDBBufferedFileOwner {
public:
  const AnsiString& TableName() const override { return FName; }
  AnsiString ProperTableName() const override { return FName; }
  AnsiString ProperDatabaseName() const override { return "bench"; }
  bool Encrypted() const override { return false; }
  void Encrypt(void*, Integer) override {}
  void Decrypt(void*, Integer) override {}
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return false; }
  bool WrittenTo() const override { return false; }
  void SetWrittenTo(bool) override {}
  bool InTransaction() const override { return false; }
  AnsiString FName = "bench";
};

// A cursor walking in physical order: no foreign changes, the full allowance
// read ahead.
class TBenchCursor : public TVDBBufferedFileClient {
public:
  bool ReadLockTableNoRefresh() override { return false; }
  Integer GetReadAheadCount(Integer Count, Byte) override { return Count; }
  Integer GetReadAheadBlockCount(Integer Count) override { return Count; }
};

// A data file of records of FRecordSize bytes.
class TBenchFile : public TVDBBufferedFile {
public:
  TBenchFile(TBenchTable* Owner, Integer RecordSize)
      : TVDBBufferedFile(Owner), FRecordSize(RecordSize), FRecords(kFileBytes / RecordSize) {}
  ~TBenchFile() override { TVDBBufferedFile::CloseFile(); }
  std::unique_ptr<TVDBBuffer> CreateBuffer() override { return std::make_unique<TVDBBuffer>(this); }
  [[noreturn]] void RaiseBuffersCorrupt() override { GetEngineManager().RaiseError(8962); }
  void CheckFileFull() override {}
  void AddIOBlock() override {}
  Integer GetMaxBufferCount() override { return std::max(std::min(kCacheBytes / FRecordSize, 8192), 1); }
  Integer GetReadAheadBufferCount() override { return std::max(BufferCapacity() / 4, 1); }
  Integer GetIOBlockSize() const override { return FRecordSize; }
  Integer GetBufferSize() const override { return FRecordSize; }
  Int64 GetHeaderSize() const override { return kHeaderSize; }
  // Kept like a header field, as the file kinds do.
  Integer GetIOBlocksUsed() const override { return FRecords; }
  Integer GetLastUpdateStamp() const override { return 0; }
  Integer GetMRUBuffers() const override { return 4; }
  Integer GetBufferExpand() const override { return 64; }
  Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction) override {
    return Cursor->GetReadAheadCount(FReadAheadBuffers, Direction);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(const vdb::core::TVDBRepairLogEvent&, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  Integer FRecordSize;
  Integer FRecords;
};

// The engine, and one file of records shared by the benchmarks.
struct TBenchData {
  std::unique_ptr<vdb::dataset::TVDBEngineInstance> Engine;
  std::string Name;
  TBenchData() {
    Engine = std::make_unique<vdb::dataset::TVDBEngineInstance>();
    Engine->FHandle->Initialize("vdb.lck");
    char tmpl[] = "/tmp/vdb_buffer_cache_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    Name = tmpl;
    std::vector<Byte> bytes(static_cast<std::size_t>(kHeaderSize) + kFileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i * 7);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  }
  ~TBenchData() {
    ::unlink(Name.c_str());
    Engine.reset();
  }
};

TBenchData& Data() {
  static TBenchData data;
  return data;
}

// Range: the record size.
void BM_CacheSequentialScan(benchmark::State& state) {
  const auto recordSize = static_cast<Integer>(state.range(0));
  TBenchTable table;
  TBenchCursor cursor;
  TBenchFile file(&table, recordSize);
  file.SetFileName(Data().Name);
  file.OpenFile();
  file.InitializeBuffers();
  const Integer records = file.IOBlocksUsed();
  Int64 sum = 0;
  for (auto _ : state) {
    file.FreeBuffers();
    for (Integer r = 1; r <= records; ++r) {
      TVDBBuffer* buffer = nullptr;
      file.GetBuffer(&cursor, 0, r, true, rdForward, buffer);
      sum += buffer->Buffer()[0];
      file.PutBuffer(buffer);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * Int64{kFileBytes});
  state.counters["reads_per_scan"] = static_cast<double>(file.Reads()) / static_cast<double>(state.iterations());
  state.counters["cache_limit"] = file.BufferCapacity();
}
BENCHMARK(BM_CacheSequentialScan)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// The same records with plain reads of the size of the cache's reads (a
// quarter of the cache limit's records).
void BM_PlainReadScan(benchmark::State& state) {
  const auto recordSize = static_cast<Integer>(state.range(0));
  const int fd = ::open(Data().Name.c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("open failed");
    return;
  }
  const Integer readAhead = std::max(std::min(kCacheBytes / recordSize, 8192) / 4, 1);
  std::vector<Byte> chunk(static_cast<std::size_t>(readAhead) * static_cast<std::size_t>(recordSize));
  Int64 sum = 0;
  for (auto _ : state) {
    ::lseek(fd, kHeaderSize, SEEK_SET);
    for (Integer done = 0; done < kFileBytes;) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      for (ssize_t off = 0; off + recordSize <= n; off += recordSize) sum += chunk[static_cast<std::size_t>(off)];
      done += static_cast<Integer>(n);
    }
  }
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * (kFileBytes / recordSize));
  state.SetBytesProcessed(state.iterations() * Int64{kFileBytes});
}
BENCHMARK(BM_PlainReadScan)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// One block got and given back again and again, beyond the most recent few
// (a binary-search hit) and among them.
// Range: 1 for the same block again and again (among the most recent
// buffers), 0 for the cached blocks in turn (found by search).
void BM_CacheHit(benchmark::State& state) {
  TBenchTable table;
  TBenchCursor cursor;
  TBenchFile file(&table, 64);
  file.SetFileName(Data().Name);
  file.OpenFile();
  file.InitializeBuffers();
  const Integer limit = file.BufferCapacity();
  for (Integer r = 1; r <= limit; ++r) {
    TVDBBuffer* buffer = nullptr;
    file.GetBuffer(&cursor, 0, r, true, rdForward, buffer);
    file.PutBuffer(buffer);
  }
  const bool recent = state.range(0) != 0;
  Integer r = 1;
  for (auto _ : state) {
    TVDBBuffer* buffer = nullptr;
    file.GetBuffer(&cursor, 0, r, false, rdNone, buffer);
    benchmark::DoNotOptimize(buffer);
    file.PutBuffer(buffer);
    if (!recent) r = r % limit + 1;
  }
  state.counters["misses"] = static_cast<double>(file.CacheMisses());
}
BENCHMARK(BM_CacheHit)->Arg(1)->Arg(0);

}  // namespace
