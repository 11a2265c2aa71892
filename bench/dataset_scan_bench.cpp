// The dataset base: First to Eof over one million in-memory rows, reading
// three fields of each (two integers and a text of 20 characters) through
// field objects found once, against a loop in the same run that copies the
// same rows from the record source into the dataset's active buffer and
// reads the same fields through the same field objects. The difference is
// what the base adds per row (the ring, the scroll and its events, the
// source's record protocol); the counter "ratio" is the walk's time over the
// loop's, goal 1.3. BM_RingWalk is the walk without a field read. The
// argument is the number of ring buffers (1 without controls, 10 with a
// grid's link).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "bench/support/bench_ratio.h"
#include "platform/data_link.h"
#include "platform/field.h"
#include "support/memory_dataset.h"

namespace {

using namespace vdb::platform;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;

vdbtest::MemoryRecordSource& Rows() {
  static const std::unique_ptr<vdbtest::MemoryRecordSource> Source = vdbtest::NumberedRows(kRows);
  return *Source;
}

struct Fields {
  explicit Fields(TDataSet& DataSet)
      : Id(DataSet.FieldByName(u"ID")), Value(DataSet.FieldByName(u"Value")), Name(DataSet.FieldByName(u"Name")) {}
  std::int64_t Read() const {
    return Id->AsInteger() + Value->AsInteger() + static_cast<std::int64_t>(Name->AsString().size());
  }
  TField* Id;
  TField* Value;
  TField* Name;
};

// Nanoseconds of the best of a few runs of the copying loop over the open
// DataSet.
double CopyLoopNs(vdbtest::MemoryDataSet& DataSet, const Fields& F) {
  const vdbtest::MemoryRecordSource& Source = Rows();
  const std::size_t Size = static_cast<std::size_t>(Source.RecordSize());
  Byte* Buffer = DataSet.ActiveBuffer();
  double Best = 1e18;
  for (int Round = 0; Round < 5; ++Round) {
    const auto Start = Clock::now();
    std::int64_t Sum = 0;
    for (int I = 0; I < Source.RowCount(); ++I) {
      std::memcpy(Buffer, Source.ImageAt(I), Size);
      Sum += F.Read();
    }
    benchmark::DoNotOptimize(Sum);
    Best = std::min(Best, std::chrono::duration<double, std::nano>(Clock::now() - Start).count());
  }
  return Best;
}

// The dataset over the rows, open, with a ring of Buffers buffers.
struct OpenDataSet {
  explicit OpenDataSet(int Buffers) : DataSet(&Rows()) {
    Link.SetBufferCount(Buffers);
    if (Buffers > 1) Link.SetDataSet(&DataSet);
    DataSet.Open();
  }
  vdbtest::MemoryDataSet DataSet;
  TDataLink Link;
};

void BM_FirstToEof(benchmark::State& State) {
  OpenDataSet Open(static_cast<int>(State.range(0)));
  vdbtest::MemoryDataSet& DataSet = Open.DataSet;
  const Fields F(DataSet);
  const double Baseline = CopyLoopNs(DataSet, F);
  for (auto _ : State) {
    std::int64_t Sum = 0;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) Sum += F.Read();
    benchmark::DoNotOptimize(Sum);
  }
  vdbbench::Ratio(State, Baseline);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * kRows);
}
BENCHMARK(BM_FirstToEof)->ArgName("buffers")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_RingWalk(benchmark::State& State) {
  OpenDataSet Open(static_cast<int>(State.range(0)));
  vdbtest::MemoryDataSet& DataSet = Open.DataSet;
  for (auto _ : State) {
    std::int64_t Rows = 0;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) ++Rows;
    benchmark::DoNotOptimize(Rows);
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * kRows);
}
BENCHMARK(BM_RingWalk)->ArgName("buffers")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
