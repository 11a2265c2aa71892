// Backing up and restoring a database of VDB_BACKUP_RECORDS records
// (100,000 by default; 1,000,000 for the full figure) in three tables, one
// with BLOBs, at levels 0 and 6, each against a baseline measured in the
// same run on the same files:
// - level 0: a plain copy of the files, read, written and flushed as a
//   restore flushes;
// - level 6: zlib level 6 deflate of their bytes in 64 KiB chunks plus the
//   write (a backup), or inflate of those chunks plus the write and flush
//   (a restore).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/string_list.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
namespace fs = std::filesystem;

constexpr std::size_t Chunk = 65536;
const char* const Tables[] = {"Parts", "Orders", "Docs"};

Integer RecordCount() { return vdbbench::SizeFromEnvironment("VDB_BACKUP_RECORDS", 100000); }

// A table (ID, Name) with a name index, filled through the record cache and
// the index trees.
void FillPlain(TVDBDatabaseManager& Database, const char* Name, Integer Count) {
  vdbtest::CreateTestTable(Database, Name,
                           {{.Name = "ID", .DataType = dtInteger}, {.Name = "Name", .DataType = dtString, .Length = 20}},
                           {{"ByName", {2}}});
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Name);
  cursor->SetExclusive(true);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  TVDBTableManager& table = *cursor->TableManager();
  std::vector<Integer> order(static_cast<std::size_t>(Count));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  char text[24];
  for (const Integer value : order) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &value);
    std::snprintf(text, sizeof text, "N%08d", static_cast<int>(value));
    cursor->PutField(2, record.data(), text);
    const Integer number = vdbtest::AppendTestRecord(table, record.data());
    TVDBCursor::PutRecordID(table.GetLastRecordID(), record.data());
    for (Byte slot = 0; slot <= table.IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      cursor->GetKeyValues(record.data(), key.data());
      cursor->AddKey(key.data(), number);
    }
  }
  cursor->FlushBuffers(true, false, true, true, false);
  cursor->CloseCursor(false);
}

// A table (ID, Text memo) whose values are a few hundred bytes of text.
void FillBlobs(TVDBDatabaseManager& Database, const char* Name, Integer Count) {
  vdbtest::CreateTestTable(Database, Name,
                           {{.Name = "ID", .DataType = dtInteger},
                            {.Name = "Text", .DataType = dtBlob, .SubType = sdtMemo}},
                           {{"ByID", {1}, true}});
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Name);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  std::mt19937 rng(11);
  std::string text;
  for (Integer id = 1; id <= Count; ++id) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &id);
    text.clear();
    while (text.size() < 200 + rng() % 600) text += "estimate line " + std::to_string(rng() % 100000) + "; ";
    Integer size = 0;
    cursor->OpenBlob(2, record.data(), 2, false, false, size);
    cursor->PutBlob(2, record.data(), 0, text.data(), static_cast<Integer>(text.size()), false);
    cursor->AppendRecord(record.data());
    while (cursor->ValidBlobHandle(2, record.data(), false)) cursor->FreeBlob(2, record.data(), false, false);
  }
  cursor->CloseCursor(false);
}

std::vector<std::string> TableFiles(const std::string& Folder) {
  std::vector<std::string> files;
  for (const char* table : Tables)
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string name = Folder + "/" + table + extension;
      if (fs::exists(name)) files.push_back(name);
    }
  return files;
}

// The baselines, over every file of the tables: each returns nanoseconds.
double Timed(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void WriteAll(int Fd, const Byte* Data, std::size_t Count) {
  while (Count > 0) {
    const ssize_t n = ::write(Fd, Data, Count);
    if (n <= 0) return;
    Data += n;
    Count -= static_cast<std::size_t>(n);
  }
}

// Each file read and written in 64 KiB pieces, and flushed.
double PlainCopy(const std::vector<std::string>& Files, const std::string& Target) {
  return Timed([&] {
    std::vector<Byte> buffer(Chunk);
    for (const std::string& name : Files) {
      const int in = ::open(name.c_str(), O_RDONLY);
      const int out = ::open((Target + "/" + fs::path(name).filename().string()).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (ssize_t n; (n = ::read(in, buffer.data(), Chunk)) > 0;) WriteAll(out, buffer.data(), std::size_t(n));
      ::fsync(out);
      ::close(out);
      ::close(in);
    }
  });
}

// Each file deflated at level 6 in 64 KiB pieces into one file (a backup's
// work); Packed receives the chunks of each file.
double Deflate(const std::vector<std::string>& Files, const std::string& Target,
               std::vector<std::vector<std::vector<Byte>>>& Packed) {
  Packed.assign(Files.size(), {});
  return Timed([&] {
    const int out = ::open((Target + "/deflated").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<Byte> buffer(Chunk);
    for (std::size_t f = 0; f < Files.size(); ++f) {
      const int in = ::open(Files[f].c_str(), O_RDONLY);
      for (ssize_t n; (n = ::read(in, buffer.data(), Chunk)) > 0;) {
        std::vector<Byte> packed(compressBound(static_cast<uLong>(n)));
        uLongf length = packed.size();
        compress2(packed.data(), &length, buffer.data(), static_cast<uLong>(n), 6);
        packed.resize(length);
        WriteAll(out, packed.data(), packed.size());
        Packed[f].push_back(std::move(packed));
      }
      ::close(in);
    }
    ::fsync(out);
    ::close(out);
  });
}

// The chunks inflated and written back as files, each flushed (a restore's
// work).
double Inflate(const std::vector<std::vector<std::vector<Byte>>>& Packed, const std::string& Target) {
  return Timed([&] {
    std::vector<Byte> buffer(Chunk);
    for (std::size_t f = 0; f < Packed.size(); ++f) {
      const int out = ::open((Target + "/inflated" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (const std::vector<Byte>& chunk : Packed[f]) {
        uLongf length = buffer.size();
        uncompress(buffer.data(), &length, chunk.data(), static_cast<uLong>(chunk.size()));
        WriteAll(out, buffer.data(), length);
      }
      ::fsync(out);
      ::close(out);
    }
  });
}

// The database of one benchmark, with its baselines.
struct TDatabase {
  vdbbench::TBenchFolder Folder{"vdb_backup"};
  vdbbench::TBenchFolder Scratch{"vdb_backup_scratch"};
  TVDBSessionManager* Session = nullptr;
  TVDBDatabaseManager* Database = nullptr;
  TVDBDatabaseManager* Target = nullptr;
  double CopyNs = 0, DeflateNs = 0, InflateNs = 0;
  Integer Records = 0;

  TDatabase() {
    vdbbench::ProcessEngine();
    GetEngineManager().StartSession(Session);
    Database = Session->OpenDatabase("Main", Folder.Path(), false, false, false);
    fs::create_directories(Scratch / "target");
    Target = Session->OpenDatabase("Target", Scratch / "target", false, false, false);
    Records = RecordCount();
    FillPlain(*Database, "Parts", Records * 6 / 10);
    FillPlain(*Database, "Orders", Records * 3 / 10);
    FillBlobs(*Database, "Docs", Records / 10);
    const std::vector<std::string> files = TableFiles(Folder.Path());
    fs::create_directories(Scratch / "copy");
    std::vector<std::vector<std::vector<Byte>>> packed;
    for (int round = 0; round < 3; ++round) {
      CopyNs += PlainCopy(files, Scratch / "copy") / 3;
      DeflateNs += Deflate(files, Scratch / "copy", packed) / 3;
      InflateNs += Inflate(packed, Scratch / "copy") / 3;
    }
  }
  ~TDatabase() { GetEngineManager().CloseSession(Session); }
};

std::unique_ptr<vdb::platform::TStringList> TableList() {
  auto list = std::make_unique<vdb::platform::TStringList>();
  for (const char* table : Tables) list->Add(table);
  return list;
}

void BM_Backup(benchmark::State& State) {
  TDatabase db;
  const auto level = static_cast<Byte>(State.range(0));
  const std::string path = db.Scratch / ("backup" + std::to_string(level) + ".vbk");
  const auto tables = TableList();
  for (auto _ : State) {
    if (!db.Database->Backup(path, "Bench", level, *tables, false, false)) State.SkipWithError("backup failed");
  }
  vdbbench::Ratio(State, level == 0 ? db.CopyNs : db.DeflateNs);
  State.counters["records"] = db.Records;
}
BENCHMARK(BM_Backup)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Restore(benchmark::State& State) {
  TDatabase db;
  const auto level = static_cast<Byte>(State.range(0));
  const std::string path = db.Scratch / ("restore" + std::to_string(level) + ".vbk");
  const auto tables = TableList();
  if (!db.Database->Backup(path, "Bench", level, *tables, false, false)) {
    State.SkipWithError("backup failed");
    return;
  }
  for (auto _ : State) {
    if (!db.Target->Restore(path, *tables, false, false)) State.SkipWithError("restore failed");
  }
  vdbbench::Ratio(State, level == 0 ? db.CopyNs : db.InflateNs);
  State.counters["records"] = db.Records;
}
BENCHMARK(BM_Restore)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
