// Sparse bitmap: setting and walking 10 million numbers, dense and spread.
#include <benchmark/benchmark.h>

#include <climits>

#include "engine/core/vdb_bitmap.h"
#include "engine/core/vdb_sparse_bitmap.h"

namespace {

using vdb::core::Integer;
using vdb::core::TVDBBitmap;
using vdb::core::TVDBSparseBitmap;

constexpr Integer Bits = 10'000'000;

// Every number from 1 (Stride 1) or every 7th number over 70 million.
void FillSparse(TVDBSparseBitmap& B, Integer Stride) {
  for (Integer I = 0; I < Bits; ++I) B.SetBit(1 + I * Stride);
}

void BM_SparseSet(benchmark::State& State) {
  const auto Stride = static_cast<Integer>(State.range(0));
  for (auto _ : State) {
    TVDBSparseBitmap B(true, true, 0);
    B.SetBitCount(INT_MAX);
    FillSparse(B, Stride);
    benchmark::DoNotOptimize(B.RootNode().NumNodes());
  }
  State.SetItemsProcessed(State.iterations() * Bits);
}
BENCHMARK(BM_SparseSet)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_SparseIterate(benchmark::State& State) {
  const auto Stride = static_cast<Integer>(State.range(0));
  TVDBSparseBitmap B(true, true, 0);
  B.SetBitCount(INT_MAX);
  FillSparse(B, Stride);
  for (auto _ : State) {
    Integer V = 0;
    Integer Count = 0;
    while (B.NextBitSet(V)) ++Count;
    if (Count != Bits) State.SkipWithError("wrong count");
    benchmark::DoNotOptimize(Count);
  }
  State.SetItemsProcessed(State.iterations() * Bits);
}
BENCHMARK(BM_SparseIterate)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

// Moving by 100 set numbers at a time, as a cursor skips through a filter.
void BM_SparseCountingWalk(benchmark::State& State) {
  TVDBSparseBitmap B(true, true, 0);
  B.SetBitCount(INT_MAX);
  FillSparse(B, 7);
  for (auto _ : State) {
    Integer V = 0;
    Integer Moves = 0;
    for (;;) {
      Integer Passed = 0;
      if (!B.NextBitsSet(V, Passed, 100)) break;
      ++Moves;
    }
    benchmark::DoNotOptimize(Moves);
  }
  State.SetItemsProcessed(State.iterations() * Bits);
}
BENCHMARK(BM_SparseCountingWalk)->Unit(benchmark::kMillisecond);

void BM_DenseSetAndIterate(benchmark::State& State) {
  for (auto _ : State) {
    TVDBBitmap B;
    B.SetBitCount(Bits);
    for (Integer I = 1; I <= Bits; I += 3) B.SetBit(I);
    Integer V = 0;
    Integer Count = 0;
    while (B.NextBitSet(V)) ++Count;
    benchmark::DoNotOptimize(Count);
  }
  State.SetItemsProcessed(State.iterations() * Bits);
}
BENCHMARK(BM_DenseSetAndIterate)->Unit(benchmark::kMillisecond);

}  // namespace
