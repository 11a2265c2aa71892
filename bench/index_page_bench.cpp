// Index pages: encoding and decoding a full compressed leaf page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_table_context.h"

namespace {

using namespace vdb::core;

constexpr Integer PageSize = 4096;
constexpr Byte Slot = 1;

// The table the index file belongs to: plain, one secondary index.
class BenchTableOwner : public vdbbench::TBenchTableOwner {
 public:
  BenchTableOwner() : TBenchTableOwner("Bench", "Bench") {}
  Integer IndexPageSize() const override { return PageSize; }
  TVDBIndexDefinition* GetIndexDefinition(Byte IndexPos) override {
    return IndexPos == Slot ? &FDefinition : nullptr;
  }

  TVDBIndexDefinition FDefinition;
};

// A non-unique 26-byte key of a string field as the key encodings build it:
// a flag byte, the text padded with zeros, the record number.
struct LeafPage {
  BenchTableOwner Owner;
  TVDBIndexFile File{&Owner};
  TVDBPage Page{&File};
  std::vector<Byte> Disk = std::vector<Byte>(PageSize);

  explicit LeafPage(Byte Compression) {
    Owner.FDefinition.KeySize = 26;
    Owner.FDefinition.KeyUnique = false;
    Owner.FDefinition.KeyCompressionType = Compression;
    Page.Initialize(Slot);
    Page.SetPageType(ptLeafPage);
    for (Integer n = 1;; ++n) {
      Byte key[26] = {1};
      std::snprintf(reinterpret_cast<char*>(key + 1), 21, "CUSTOMER %05d", n / 3);
      key[25] = static_cast<Byte>(n);
      key[24] = static_cast<Byte>(n >> 8);
      Integer pos = Page.NumberOfKeys();
      Page.InsertKey(key, pos);
      Page.SetRecordNumber(pos, n);
      Page.UpdateKeyCompression(pos, true, false);
      if (Page.PageDataOverflowed()) {
        Page.UpdateKeyCompression(pos, false, false);
        Page.DeleteKey(pos);
        break;
      }
    }
    Page.Write(Disk.data());
  }
};

void BM_EncodeCompressedLeaf(benchmark::State& State) {
  LeafPage leaf(static_cast<Byte>(State.range(0)));
  for (auto _ : State) {
    leaf.Page.Write(leaf.Disk.data());
    benchmark::DoNotOptimize(leaf.Disk.data());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
  State.counters["keys"] = leaf.Page.NumberOfKeys();
}
BENCHMARK(BM_EncodeCompressedLeaf)->Arg(kcPrefix)->Arg(kcTrailingZeros)->Arg(kcPrefixAndTrailingZeros);

void BM_DecodeCompressedLeaf(benchmark::State& State) {
  LeafPage leaf(static_cast<Byte>(State.range(0)));
  for (auto _ : State) {
    leaf.Page.Read(leaf.Disk.data());
    benchmark::DoNotOptimize(leaf.Page.Buffer());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
  State.counters["keys"] = leaf.Page.NumberOfKeys();
}
BENCHMARK(BM_DecodeCompressedLeaf)->Arg(kcPrefix)->Arg(kcTrailingZeros)->Arg(kcPrefixAndTrailingZeros);

}  // namespace
