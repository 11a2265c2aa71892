// Delimited text export and import of a table of records of about 100 bytes
// (a unique code, a quantity, a name, a price) with 3 secondary indexes,
// through an exclusive cursor. Export writes the whole table to a file;
// import reads that file into an empty table, closed (everything written)
// within the measured time. Both report their ratio to reading the exported
// file once (measured in the same run); import also reports "vs_append", its
// time over that of AppendRecord of the same rows from memory into an empty
// table of the same structure (goal: within 1.5).
//
// The count is 1,000,000 rows; the environment variable VDB_BENCH_ROWS sets
// another.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_item_rows.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

Integer RowCount() { return vdbbench::SizeFromEnvironment("VDB_BENCH_ROWS", 1000000); }

using TRow = vdbbench::TItemRow;
using vdbbench::MakeItemRow;
const auto& kFields = vdbbench::kItemFields;
const auto& kIndexes = vdbbench::kItemIndexes;

TVDBCursor& OpenEmpty(vdbtest::CursorDatabase& Db, const std::string& Name) {
  vdbtest::CreateTestTable(Db.Database(), Name, kFields, kIndexes);
  TVDBCursor& cursor = *Db.NewCursor(Name);
  cursor.SetSourceTable(true);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  return cursor;
}

std::vector<TVDBFieldDefinition*> AllFields(TVDBCursor& Cursor) {
  std::vector<TVDBFieldDefinition*> fields;
  for (Word position = 1; position <= Cursor.FieldCount(); ++position)
    fields.push_back(Cursor.GetFieldDefinitionByPos(position));
  return fields;
}

// Nanoseconds of AppendRecord of the rows into an empty table, closed.
double AppendNs(vdbtest::CursorDatabase& Db, const std::string& Name, Integer Count) {
  TVDBCursor& cursor = OpenEmpty(Db, Name);
  std::vector<Byte> record(cursor.RecordSize());
  std::vector<TRow> rows;
  rows.reserve(static_cast<std::size_t>(Count));
  for (Integer i = 1; i <= Count; ++i) rows.push_back(MakeItemRow(i));
  const auto start = std::chrono::steady_clock::now();
  for (const TRow& row : rows) {
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), row.Code.c_str());
    cursor.PutField(2, record.data(), &row.Qty);
    cursor.PutField(3, record.data(), row.Name.c_str());
    cursor.PutField(4, record.data(), &row.Price);
    cursor.AppendRecord(record.data());
  }
  cursor.CloseCursor(false);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// Nanoseconds of reading the file once, in 64 KiB reads.
double ReadFileNs(const std::string& Path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(Path.c_str(), O_RDONLY);
  std::vector<char> buffer(65536);
  long long total = 0;
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += got;
  ::close(fd);
  benchmark::DoNotOptimize(total);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// The source table and its exported file, made by each benchmark.
struct TSource {
  vdbtest::CursorDatabase Db;
  std::string File;
  double AppendNanoseconds = 0;
  TSource() {
    AppendNanoseconds = AppendNs(Db, "Source", RowCount());
    File = Db.Folder() + "source.txt";
    TVDBCursor& cursor = *Db.NewCursor("Source");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    cursor.ExportTable(File, ',', cursor.FieldCount(), AllFields(cursor), "yyyy-mm-dd", "hh:mm:ss", '.', false,
                       false);
    cursor.CloseCursor(false);
  }
};
void BM_Export(benchmark::State& State) {
  vdbbench::ProcessEngine();
  TSource source;
  TVDBCursor& cursor = *source.Db.NewCursor("Source");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const auto fields = AllFields(cursor);
  const std::string out = source.Db.Folder() + "export.txt";
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    cursor.ExportTable(out, ',', cursor.FieldCount(), fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false);
    const auto end = std::chrono::steady_clock::now();
    State.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  cursor.CloseCursor(false);
  vdbbench::Ratio(State, ReadFileNs(source.File));
  State.counters["rows"] = RowCount();
}
BENCHMARK(BM_Export)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Import(benchmark::State& State) {
  vdbbench::ProcessEngine();
  TSource source;
  double total = 0;
  Integer run = 0;
  for (auto _ : State) {
    TVDBCursor& cursor = OpenEmpty(source.Db, "Import" + std::to_string(++run));
    auto fields = AllFields(cursor);
    const auto start = std::chrono::steady_clock::now();
    cursor.ImportTable(source.File, ',', cursor.FieldCount(), fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false);
    cursor.CloseCursor(false);
    const auto end = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(end - start).count();
    State.SetIterationTime(ns * 1e-9);
    total += ns;
  }
  vdbbench::Ratio(State, ReadFileNs(source.File));
  State.counters["vs_append"] = total / static_cast<double>(State.iterations()) / source.AppendNanoseconds;
  State.counters["rows"] = RowCount();
}
BENCHMARK(BM_Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
