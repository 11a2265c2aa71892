// The data file: appending one million records of about 100 bytes to a new
// table through the record cache, as a bulk insert into an exclusively
// opened table does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_records.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"

namespace {

using namespace vdb::core;

constexpr Integer kRecords = 1000000;

void BM_AppendMillionRecords(benchmark::State& state) {
  static vdbbench::TBenchEngine engine;
  const auto fields = vdbbench::BenchRecordFields();
  std::vector<const TVDBFieldDefinition*> pointers;
  for (const auto& f : fields) pointers.push_back(&f);

  const vdbbench::TBenchFolder folder("vdb_data_file_bench");
  if (!folder.Created()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = folder / "bench.dat";
  Integer recordLength = 0;
  for (auto _ : state) {
    vdbbench::TBenchTableOwner table;
    TVDBDataFile file(&table);
    file.SetFileName(path);
    file.CreateFile();
    file.UpdateHeader(0, 1, 0, false, TMD5Digest{}, "", 4096, 512, 0);
    file.SetFieldDefinitions(static_cast<Word>(fields.size()), pointers);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.InitializeBuffers();
    recordLength = file.RecordLength();
    std::vector<Byte> record(static_cast<std::size_t>(recordLength), 0);
    for (Integer n = 1; n <= kRecords; ++n) {
      TVDBBuffer* buffer = nullptr;
      file.GetBuffer(nullptr, 0, file.GetNextFreeRecordNumber(), false, rdNone, buffer);
      const Integer id = file.GetNextRecordID();
      std::memcpy(&record[1], &n, 4);
      std::memcpy(&record[5], &id, 4);
      record[25] = 1;
      record[26] = 8;
      std::memcpy(&record[27], "Customer", 8);
      std::memcpy(&record[68], &n, 4);
      buffer->CopyBuffer(record.data());
      file.IncRecordCount();
      file.PutBuffer(buffer);
    }
    file.FlushBuffers();
    file.WriteHeader(false);
    file.CloseFile();
    file.DeleteFile();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * Int64{kRecords} * recordLength);
  state.counters["record_bytes"] = recordLength;
}
BENCHMARK(BM_AppendMillionRecords)->Unit(benchmark::kMillisecond);

}  // namespace
