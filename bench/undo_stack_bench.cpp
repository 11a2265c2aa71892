// Saving 10,000 rows of the library's Material table in one undo action and
// undoing it (each row located by LibResID, taken into edit, every saved
// field assigned and posted), against editing the same 10,000 rows and
// posting every field back directly, timed in the same run. Goal: a ratio
// within 2.
//
// Both run as the program runs them: the Library database connected by the
// databases data module, its Material table created from the definitions
// and encrypted, and read through the library data module's component (in
// description order).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/units/lib_dm.h"
#include "app/units/undo_stack.h"
#include "bench/support/bench_program_database.h"
#include "bench/support/bench_ratio.h"
#include "engine/dataset/vdb_table.h"
#include "platform/field.h"
#include "platform/host_string.h"

namespace {

using namespace vdb;
using namespace vdb::app;
using Clock = std::chrono::steady_clock;

constexpr int Rows = 10000;

struct TUndoBench {
  vdbbench::TBenchProgramDatabase Database{"vdb_bench_undo", dkLibrary, {"Material"}};
  std::unique_ptr<TLibDM> Lib = std::make_unique<TLibDM>(nullptr);

  TUndoBench() {
    dataset::TVDBTable& Material = Lib->tblMaterial();
    Material.Open();
    for (int I = 1; I <= Rows; ++I) {
      const String Number = platform::AnsiToHost(std::to_string(I));
      Material.Append();
      Material.FieldByName(u"Description")->SetAsString(u"Material " + Number);
      Material.FieldByName(u"Code")->SetAsString(u"M" + Number);
      Material.FieldByName(u"Unit")->SetAsString(u"m2");
      Material.FieldByName(u"Rate")->SetAsFloat(10 + I % 97);
      Material.FieldByName(u"Discount")->SetAsFloat(I % 15);
      Material.FieldByName(u"SectionID")->SetAsInteger(1);
      Material.Post();
    }
  }
  ~TUndoBench() {
    Lib->tblMaterial().Close();
    Lib.reset();
  }
};

TUndoBench& Bench() {
  static TUndoBench B;
  return B;
}

// Every row taken into edit and every field posted back with the value it
// has.
void EditAndPostEveryRow(dataset::TVDBTable& Table) {
  for (Table.First(); !Table.Eof(); Table.Next()) {
    Table.Edit();
    for (int I = 0; I < Table.FieldCount(); ++I) {
      platform::TField* Field = Table.Fields().Fields(I);
      Field->SetAsVariant(Field->AsVariant());
    }
    Table.Post();
  }
}

void BM_SaveAndUndoEveryRow(benchmark::State& State) {
  dataset::TVDBTable& Material = Bench().Lib->tblMaterial();
  TUndoStack Undo(u"Library");
  std::chrono::duration<double, std::nano> Baseline{0};
  for (auto _ : State) {
    Undo.BeginAction(u"Change every material", 0);
    for (Material.First(); !Material.Eof(); Material.Next()) Undo.SaveRecord(Material, uskEdit, u"LibResID");
    Undo.EndAction();
    Undo.Undo();
    State.PauseTiming();
    const auto Start = Clock::now();
    EditAndPostEveryRow(Material);
    Baseline += Clock::now() - Start;
    State.ResumeTiming();
  }
  vdbbench::Ratio(State, Baseline.count() / static_cast<double>(State.iterations()));
}
BENCHMARK(BM_SaveAndUndoEveryRow)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
