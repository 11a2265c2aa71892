// The cursor's record locks and BLOB values against plain file operations
// in the same run. BM_CursorRecordLock: an uncontended lock and unlock of one
// record (the table's lock list and the byte lock in the lock file); the
// counter "ratio" is its time over a plain fcntl byte lock and unlock of one
// byte of a file. BM_CursorBlobValue: a 10 MB value (compression off) written
// through an open read-write value and its block chain, flushed to the BLOB
// file, then opened and read back from the block cache; "ratio_write" and
// "ratio_read" are its times over a plain write (read) of 10 MB to (from) a
// file in chunks of 64 KiB. The argument is the BLOB block size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_records.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using Clock = std::chrono::steady_clock;

constexpr Integer kValueBytes = 10 << 20;
constexpr std::size_t kChunkBytes = 65536;
constexpr int kLocks = 100000;

// The process's one engine, for every benchmark of this program.

double Since(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

// A database with the table "Docs" (an integer and a BLOB field) of one
// empty record, its BLOB blocks BlockSize bytes.
struct BlobTable {
  explicit BlobTable(Integer BlockSize) : Folder("vdb_cursor_blob_bench") {
    GetEngineManager().StartSession(Session);
    Database = Session->OpenDatabase("Bench", Folder.Path(), false, false, false);
    std::vector<TVDBFieldDefinition> fields{vdbbench::BenchField("ID", dtInteger),
                                            vdbbench::BenchField("Data", dtBlob)};
    Word offset = 25;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].FieldNum = static_cast<Word>(i + 1);
      fields[i].Offset = offset;
      offset = static_cast<Word>(offset + fields[i].DataSize + 1);
    }
    std::vector<const TVDBFieldDefinition*> pointers;
    for (const auto& f : fields) pointers.push_back(&f);
    std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
    TVDBTableManager* table =
        Database->CreateTable("Docs", 0, 1, 0, false, "", "", 4096, BlockSize, 0, static_cast<Word>(fields.size()),
                              pointers, 0, indexes, false, false, false);
    std::vector<Byte> record(static_cast<std::size_t>(table->RecordSize()), 0);
    TVDBRecord* buffer = nullptr;
    table->GetRecord(nullptr, 1, false, 0, buffer);
    buffer->CopyBuffer(record.data());
    buffer->SetID(table->GetNextRecordID());
    table->PutRecord(buffer);
    table->IncRecordCount();
    table->FlushBuffers(false, true, false, false, false);
    Database->CloseTable(table, false, false, false, false);
    Cursor = new TVDBCursor(Database);
    Cursor->SetTableName("Docs");
    Cursor->SetSourceTable(true);
    Cursor->OpenCursor();
  }
  ~BlobTable() {
    delete Cursor;
    GetEngineManager().CloseSession(Session);
  }

  vdbbench::TBenchFolder Folder;
  TVDBSessionManager* Session = nullptr;
  TVDBDatabaseManager* Database = nullptr;
  TVDBCursor* Cursor = nullptr;
};

bool ByteLock(int Fd, short Type) {
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 1000;
  lock.l_len = 1;
  return ::fcntl(Fd, F_SETLK, &lock) == 0;
}

void BM_CursorRecordLock(benchmark::State& state) {
  vdbbench::ProcessEngine();
  BlobTable data(512);
  TVDBCursor& cursor = *data.Cursor;
  const int fd = ::open((data.Folder / "plain.lck").c_str(), O_RDWR | O_CREAT, 0600);
  double plain = 0, locks = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kLocks; ++i) {
      if (!ByteLock(fd, F_WRLCK) || !ByteLock(fd, F_UNLCK)) state.SkipWithError("plain byte lock failed");
    }
    plain += Since(start);
    start = Clock::now();
    for (int i = 0; i < kLocks; ++i) {
      cursor.LockRecord(1);
      cursor.UnlockRecord(1);
    }
    const double seconds = Since(start);
    locks += seconds;
    state.SetIterationTime(seconds);
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kLocks);
  state.counters["ns_per_lock"] = locks * 1e9 / (static_cast<double>(state.iterations()) * kLocks);
  state.counters["ratio"] = plain > 0 ? locks / plain : 0;
}
BENCHMARK(BM_CursorRecordLock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Writes (reads) Bytes bytes of Data to (from) a fresh file in 64 KiB chunks.
double PlainWriteSeconds(const std::string& Path, const std::vector<Byte>& Data) {
  const auto start = Clock::now();
  const int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  for (std::size_t at = 0; at < Data.size(); at += kChunkBytes)
    if (::write(fd, Data.data() + at, std::min(kChunkBytes, Data.size() - at)) < 0) break;
  ::close(fd);
  return Since(start);
}

double PlainReadSeconds(const std::string& Path, std::vector<Byte>& Into) {
  const auto start = Clock::now();
  const int fd = ::open(Path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  for (std::size_t at = 0; at < Into.size(); at += kChunkBytes)
    if (::read(fd, Into.data() + at, std::min(kChunkBytes, Into.size() - at)) <= 0) break;
  ::close(fd);
  return Since(start);
}

void BM_CursorBlobValue(benchmark::State& state) {
  vdbbench::ProcessEngine();
  BlobTable data(static_cast<Integer>(state.range(0)));
  TVDBCursor& cursor = *data.Cursor;
  std::vector<Byte> value(kValueBytes);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<Byte>(i * 31 + i / 4093);
  std::vector<Byte> back(kValueBytes);
  std::vector<Byte> record(cursor.RecordSize(), 0);
  constexpr Word field = 2;
  double plainWrite = 0, plainRead = 0, blobWrite = 0, blobRead = 0;
  for (auto _ : state) {
    plainWrite += PlainWriteSeconds(data.Folder / "plain.dat", value);
    plainRead += PlainReadSeconds(data.Folder / "plain.dat", back);

    // The value written as a record write writes it: new signature, chain,
    // chain head into the record, the table flushed.
    auto start = Clock::now();
    cursor.WriteLockTable();
    if (!cursor.ReadRecordToBuffer(1, false, 0, record.data(), false)) state.SkipWithError("no record");
    Integer size = 0;
    cursor.OpenBlob(field, record.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
    cursor.TruncateBlob(field, record.data(), 0, false);
    cursor.PutBlob(field, record.data(), 0, value.data(), kValueBytes, false);
    std::vector<Byte> written = record;
    cursor.UpdateBlobSignatures(written.data(), false);
    cursor.SaveDirtyBlobs();
    cursor.UpdateBlobBlocks(written.data(), false, false);
    cursor.FreeBlob(field, record.data(), false, false);
    TVDBRecord* stored = nullptr;
    cursor.TableManager()->GetRecord(nullptr, 1, false, 0, stored);
    std::memcpy(stored->Buffer() + 25, written.data() + 25, cursor.PhysicalRecordSize() - 25u);
    stored->SetIsDirty(true);
    cursor.TableManager()->PutRecord(stored);
    cursor.FlushBuffers(false, false, true, false, true);
    cursor.WriteUnlockTable();
    const double write = Since(start);
    blobWrite += write;

    start = Clock::now();
    if (!cursor.ReadRecordToBuffer(1, false, 0, record.data(), false)) state.SkipWithError("no record");
    cursor.OpenBlob(field, record.data(), vdb::cursor::BlobOpenRead, false, false, size);
    Integer actual = 0;
    cursor.GetBlob(field, record.data(), 0, back.data(), kValueBytes, actual, false);
    cursor.FreeBlob(field, record.data(), false, false);
    const double read = Since(start);
    blobRead += read;
    if (actual != kValueBytes || back != value) state.SkipWithError("value read back differs");
    state.SetIterationTime(write + read);
  }
  state.SetBytesProcessed(state.iterations() * Int64{kValueBytes} * 2);
  state.counters["ratio_write"] = plainWrite > 0 ? blobWrite / plainWrite : 0;
  state.counters["ratio_read"] = plainRead > 0 ? blobRead / plainRead : 0;
  state.counters["ratio"] = plainWrite + plainRead > 0 ? (blobWrite + blobRead) / (plainWrite + plainRead) : 0;
}
BENCHMARK(BM_CursorBlobValue)->Arg(512)->Arg(4096)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
