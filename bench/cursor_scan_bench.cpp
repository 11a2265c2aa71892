// The cursor: a scan in physical order of one million records of about 100
// bytes that reads two fields of each, against a plain sequential read of
// the same data file (from the operating system's page cache) in the same
// run. The counter "ratio" is the scan's time over that of plain reads of
// 64 KiB; "ratio_cache_sized" over that of plain reads of the size the
// record cache reads at a time; "ratio_record_cache" over fetching every
// record straight from the table's record cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_records.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using Clock = std::chrono::steady_clock;

constexpr Integer kRecords = 1000000;

// A database with the table "Scan" of kRecords records, written once.
struct ScanTable {
  ScanTable() : Folder("vdb_cursor_bench") {
    GetEngineManager().StartSession(Session);
    Database = Session->OpenDatabase("Bench", Folder.Path(), false, false, false);
    const auto fields = vdbbench::BenchRecordFields();
    std::vector<const TVDBFieldDefinition*> pointers;
    for (const auto& f : fields) pointers.push_back(&f);
    std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
    TVDBTableManager* table = Database->CreateTable("Scan", 0, 1, 0, false, "", "", 4096, 512, 0,
                                                    static_cast<Word>(fields.size()), pointers, 0, indexes,
                                                    false, false, false);
    RecordSize = table->RecordSize();
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize), 0);
    for (Integer n = 1; n <= kRecords; ++n) {
      TVDBRecord* buffer = nullptr;
      table->GetRecord(nullptr, n, false, 0, buffer);
      std::memcpy(&record[1], &n, 4);
      record[25] = 1;
      std::memcpy(&record[26], "Customer", 8);
      record[67] = 1;
      std::memcpy(&record[68], &n, 4);
      buffer->CopyBuffer(record.data());
      buffer->SetID(table->GetNextRecordID());
      table->PutRecord(buffer);
      table->IncRecordCount();
    }
    table->FlushBuffers(false, true, false, false, false);
    Database->CloseTable(table, false, false, false, false);
  }
  ~ScanTable() { GetEngineManager().CloseSession(Session); }

  vdbbench::TBenchFolder Folder;
  TVDBSessionManager* Session = nullptr;
  TVDBDatabaseManager* Database = nullptr;
  Integer RecordSize = 0;
};

// A reader of the record cache that reads ahead the whole allowance and
// detects no changes.
class FullReadAhead : public TVDBBufferedFileClient {
 public:
  bool ReadLockTableNoRefresh() override { return false; }
  Integer GetReadAheadCount(Integer Count, Byte) override { return Count; }
  Integer GetReadAheadBlockCount(Integer Count) override { return Count; }
};

// Reads the whole data file in chunks of ChunkBytes, touching each record.
double PlainReadSeconds(const std::string& Path, Integer RecordSize, std::size_t ChunkBytes, Int64& Sum) {
  const int fd = ::open(Path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<Byte> chunk(ChunkBytes);
  const auto start = Clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    for (ssize_t off = 0; off + RecordSize <= n; off += RecordSize) Sum += chunk[static_cast<std::size_t>(off)];
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return seconds;
}

void BM_CursorPhysicalScan(benchmark::State& state) {
  static vdbbench::TBenchEngine engine;
  ScanTable data;
  TVDBCursor* cursor = new TVDBCursor(data.Database);
  cursor->SetTableName("Scan");
  cursor->SetSourceTable(true);
  cursor->SetExclusive(state.range(0) != 0);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<char> name(41);
  Int64 sum = 0;
  // The record cache reads a quarter of its 32 KiB of records at a time.
  const std::size_t cacheRead =
      static_cast<std::size_t>(std::max(32768 / data.RecordSize / 4, 1)) * static_cast<std::size_t>(data.RecordSize);
  double plain = 0, plainCacheSized = 0, cache = 0, scan = 0;
  for (auto _ : state) {
    // The record cache alone: every record fetched and copied, read ahead
    // as far as the cache allows, without change detection.
    {
      FullReadAhead client;
      const auto start = Clock::now();
      TVDBTableManager& table = *cursor->TableManager();
      for (Integer n = 1; n <= kRecords; ++n) {
        TVDBRecord* buffer = nullptr;
        if (!table.GetRecord(&client, n, true, 1, buffer)) continue;
        std::memcpy(record.data(), buffer->Buffer(), record.size());
        table.PutRecord(buffer);
        sum += record[26];
      }
      cache += std::chrono::duration<double>(Clock::now() - start).count();
    }
    plain += PlainReadSeconds(data.Folder / "Scan.dat", data.RecordSize, 65536, sum);
    plainCacheSized += PlainReadSeconds(data.Folder / "Scan.dat", data.RecordSize, cacheRead, sum);
    const auto start = Clock::now();
    cursor->SetToBegin();
    Integer count = 0;
    while (cursor->GetNextRecord(record.data()) == 0) {
      Integer number = 0;
      bool blank = false;
      cursor->GetField(2, record.data(), &number, blank);
      cursor->GetField(1, record.data(), name.data(), blank);
      sum += number + name[0];
      ++count;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    scan += seconds;
    state.SetIterationTime(seconds);
    if (count != kRecords) state.SkipWithError("wrong record count");
  }
  benchmark::DoNotOptimize(sum);
  delete cursor;
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["plain_ms"] = plain * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = plain > 0 ? scan / plain : 0;
  // The same against plain reads of the size the record cache reads.
  state.counters["ratio_cache_sized"] = plainCacheSized > 0 ? scan / plainCacheSized : 0;
  // The cursor's own share: the scan over the record cache alone.
  state.counters["ratio_record_cache"] = cache > 0 ? scan / cache : 0;
}
// Argument 0: a shared cursor (change detection on every read, the read
// lock on every cache miss); 1: an exclusive one.
BENCHMARK(BM_CursorPhysicalScan)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
