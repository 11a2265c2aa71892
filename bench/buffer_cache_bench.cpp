// The buffer cache: a sequential scan of a large file of small records
// through the cache with read-ahead, the same scan with plain reads of the
// same size as the cache's physical reads, a cache hit, and the scan and the
// hit with caches of a thousand to a million buffers (the cost per record
// must not grow with the cache).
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
// The scans of large caches: records of 32 bytes, twice as many as the
// largest cache holds, read ahead by at most 256 KiB.
constexpr Integer kLargeRecordSize = 32;
constexpr Integer kLargeRecords = 2000000;
constexpr Integer kLargeReadAheadBytes = 256 * 1024;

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
  // A cache limit of Limit buffers over Records records.
  TBenchFile(TBenchTable* Owner, Integer RecordSize, Integer Records, Integer Limit)
      : TVDBBufferedFile(Owner), FRecordSize(RecordSize), FRecords(Records), FLimit(Limit) {}
  ~TBenchFile() override { TVDBBufferedFile::CloseFile(); }
  std::unique_ptr<TVDBBuffer> CreateBuffer() override { return std::make_unique<TVDBBuffer>(this); }
  [[noreturn]] void RaiseBuffersCorrupt() override { GetEngineManager().RaiseError(8962); }
  void CheckFileFull() override {}
  void AddIOBlock() override {}
  Integer GetMaxBufferCount() override {
    return FLimit > 0 ? FLimit : std::max(std::min(kCacheBytes / FRecordSize, 8192), 1);
  }
  // With a limit of its own: a quarter of the cache, at most 256 KiB.
  Integer GetReadAheadBufferCount() override {
    const Integer quarter = std::max(BufferCapacity() / 4, 1);
    return FLimit > 0 ? std::min(quarter, std::max(kLargeReadAheadBytes / FRecordSize, 1)) : quarter;
  }
  Integer GetIOBlockSize() const override { return FRecordSize; }
  Integer GetBufferSize() const override { return FRecordSize; }
  Int64 GetHeaderSize() const override { return kHeaderSize; }
  // Kept like a header field, as the file kinds do.
  Integer GetIOBlocksUsed() const override { return FRecords; }
  Integer GetLastUpdateStamp() const override { return 0; }
  Integer GetMRUBuffers() const override { return 4; }
  Integer GetBufferExpand() const override { return 64; }
  // The large caches read ahead in runs of 256 KiB, as the data file does.
  Integer GetReadAheadRunCount() override {
    return FLimit > 0 ? std::max(kLargeReadAheadBytes / FRecordSize, FReadAheadBuffers) : FReadAheadBuffers;
  }
  Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer /*Limit*/) override {
    return Cursor->GetReadAheadCount(FReadAheadRun, Direction);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(const vdb::core::TVDBRepairLogEvent&, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  Integer FRecordSize;
  Integer FRecords;
  Integer FLimit = 0;
};

// The engine, created once for every benchmark.
void EnsureEngine() {
  static std::unique_ptr<vdb::dataset::TVDBEngineInstance> engine = [] {
    auto instance = std::make_unique<vdb::dataset::TVDBEngineInstance>();
    instance->FHandle->Initialize("vdb.lck");
    return instance;
  }();
}

// A file of records shared by the benchmarks.
struct TBenchData {
  std::string Name;
  explicit TBenchData(std::size_t FileBytes) {
    EnsureEngine();
    char tmpl[] = "/tmp/vdb_buffer_cache_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    Name = tmpl;
    std::vector<Byte> bytes(static_cast<std::size_t>(kHeaderSize) + FileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i * 7);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  }
  ~TBenchData() { ::unlink(Name.c_str()); }
};

TBenchData& Data() {
  static TBenchData data(kFileBytes);
  return data;
}

TBenchData& LargeData() {
  static TBenchData data(static_cast<std::size_t>(kLargeRecords) * kLargeRecordSize);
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

// A scan of twice as many records as the cache holds, in steady state: every
// block is a miss read ahead, every buffer recycled. Range: the cache limit
// in buffers.
void BM_CacheScanBySize(benchmark::State& state) {
  const auto limit = static_cast<Integer>(state.range(0));
  TBenchTable table;
  TBenchCursor cursor;
  TBenchFile file(&table, kLargeRecordSize, std::min(kLargeRecords, 2 * limit), limit);
  file.SetFileName(LargeData().Name);
  file.OpenFile();
  file.InitializeBuffers();
  const Integer records = file.IOBlocksUsed();
  Int64 sum = 0;
  auto scan = [&] {
    for (Integer r = 1; r <= records; ++r) {
      TVDBBuffer* buffer = nullptr;
      file.GetBuffer(&cursor, 0, r, true, rdForward, buffer);
      sum += buffer->Buffer()[0];
      file.PutBuffer(buffer);
    }
  };
  scan();  // fills the cache
  const Int64 reads = file.Reads();
  for (auto _ : state) scan();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["reads_per_scan"] =
      static_cast<double>(file.Reads() - reads) / static_cast<double>(state.iterations());
  state.counters["cache_count"] = file.BufferCount();
}
BENCHMARK(BM_CacheScanBySize)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Scans of 131072 records of 256 bytes (32 MiB) after hits on every cached
// block in a scattered order (as lookups leave the cache): the scans then
// recycle the buffers in that order. A larger cache must not make the scan
// slower. Range: the cache limit in buffers.
void BM_CacheScanAfterScatter(benchmark::State& state) {
  constexpr Integer recordSize = 256;
  const auto limit = static_cast<Integer>(state.range(0));
  TBenchTable table;
  TBenchCursor cursor;
  constexpr Integer fileRecords = 131072;
  static_assert(Int64{fileRecords} * recordSize <= Int64{kLargeRecords} * kLargeRecordSize);
  TBenchFile file(&table, recordSize, fileRecords, limit);
  file.SetFileName(LargeData().Name);
  file.OpenFile();
  file.InitializeBuffers();
  const Integer records = file.IOBlocksUsed();
  Int64 sum = 0;
  auto get = [&](Integer Number, bool Walk) {
    TVDBBuffer* buffer = nullptr;
    file.GetBuffer(&cursor, 0, Number, Walk, Walk ? rdForward : rdNone, buffer);
    sum += buffer->Buffer()[0];
    file.PutBuffer(buffer);
  };
  for (Integer r = 1; r <= records; ++r) get(r, true);
  // The cache holds the last blocks of the file: a step prime to their
  // count visits each of them once.
  const Integer cached = file.BufferCount();
  const Integer step = 7919;
  for (Integer i = 0, at = 0; i < cached; ++i, at = static_cast<Integer>((Int64{at} + step) % cached))
    get(records - cached + 1 + at, false);
  for (auto _ : state) {
    for (Integer r = 1; r <= records; ++r) get(r, true);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cache_count"] = file.BufferCount();
}
BENCHMARK(BM_CacheScanAfterScatter)->Arg(128)->Arg(65536)->Unit(benchmark::kMillisecond);

// Hits on the cached blocks of a full cache in a scattered order (found by
// search). Range: the cache limit in buffers.
void BM_CacheHitBySize(benchmark::State& state) {
  const auto limit = static_cast<Integer>(state.range(0));
  TBenchTable table;
  TBenchCursor cursor;
  TBenchFile file(&table, kLargeRecordSize, limit, limit);
  file.SetFileName(LargeData().Name);
  file.OpenFile();
  file.InitializeBuffers();
  for (Integer r = 1; r <= limit; ++r) {
    TVDBBuffer* buffer = nullptr;
    file.GetBuffer(&cursor, 0, r, true, rdForward, buffer);
    file.PutBuffer(buffer);
  }
  // A step prime to the limit visits every block in turn.
  const Integer step = 7919;
  Integer r = 1;
  for (auto _ : state) {
    TVDBBuffer* buffer = nullptr;
    file.GetBuffer(&cursor, 0, r, false, rdNone, buffer);
    benchmark::DoNotOptimize(buffer);
    file.PutBuffer(buffer);
    r = static_cast<Integer>((Int64{r} - 1 + step) % limit) + 1;
  }
  state.counters["misses"] = static_cast<double>(file.CacheMisses());
}
BENCHMARK(BM_CacheHitBySize)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace
