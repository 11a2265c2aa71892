// Connecting and disconnecting a database component on a folder (its lock
// file opened and closed each time), against the engine session's own
// OpenDatabase and CloseDatabase of the same folder measured in the same
// run. With KeepConnection False a database pays this on every first and
// last use. Goal: a ratio within 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/host_string.h"

namespace {

using namespace vdb;

// The dataset layer of the program, with the engine on.
void StartDataSetLayer() {
  static std::unique_ptr<dataset::TVDBDataSetLayer> layer = [] {
    auto made = std::make_unique<dataset::TVDBDataSetLayer>();
    dataset::GetEngineInstance()->SetActive(true);
    return made;
  }();
}

// Nanoseconds per engine open and close of Folder, over Count rounds.
double EngineOpenCloseNs(core::TVDBSessionManager& Session, const std::string& Folder, benchmark::IterationCount Count) {
  const auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < Count; ++i) {
    core::TVDBDatabaseManager* database = Session.OpenDatabase("JobsDatabase", Folder, false, false, false);
    Session.CloseDatabase(database, false);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(Count);
}

void BM_DatabaseComponentConnectDisconnect(benchmark::State& State) {
  StartDataSetLayer();
  vdbbench::TBenchFolder folder("vdb_bench_database");
  if (!folder.Created()) {
    State.SkipWithError("no folder");
    return;
  }
  auto session = std::make_unique<dataset::TVDBSession>(nullptr);
  session->SetSessionName(u"Bench");
  auto* database = new dataset::TVDBDatabase(session.get());
  database->SetDatabaseName(u"JobsDatabase");
  database->SetDirectory(platform::PathToHost(folder.Path()));
  database->SetKeepConnection(false);
  // The first connect creates the lock file and starts the session.
  database->Open();
  database->Close();
  for (auto _ : State) {
    database->Open();
    database->Close();
  }
  vdbbench::Ratio(State, EngineOpenCloseNs(*session->Handle(), folder.Path(), State.iterations()));
}
BENCHMARK(BM_DatabaseComponentConnectDisconnect);

}  // namespace
