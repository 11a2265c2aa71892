// The table manager on a shared table: 10,000 single-record changes as a
// cursor makes them (record lock, table write lock, change, flush, unlocks),
// without and with the session's forced flush; and an uncontended record
// lock and unlock pair.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_lock_owner.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "platform/string_list.h"

namespace {

using namespace vdb::core;

constexpr Integer kRecords = 10000;

class TBenchDatabase : public TVDBTableManagerOwner, public TVDBLockManagerOwner {
public:
  explicit TBenchDatabase(const std::string& Folder) : FDirectory(Folder + "/") {
    GetEngineManager().StartSession(FSession);
    FLockManager = std::make_unique<TVDBDatabaseLockManager>(this);
    FLockManager->Open();
  }
  ~TBenchDatabase() override {
    FLockManager.reset();
    GetEngineManager().CloseSession(FSession);
  }
  const AnsiString& Directory() const override { return FDirectory; }
  bool InMemory() const override { return false; }
  AnsiString ProperDatabaseName() const override { return FDirectory; }
  TVDBSessionManager* SessionManager() const override { return FSession; }
  TVDBDatabaseLockManager* LockManager() const override { return FLockManager.get(); }
  bool KeepTablesOpen() const override { return false; }
  bool RestrictedTransaction() const override { return true; }
  void ListTableNames(vdb::platform::TStringList& TableNameList, bool) override {
    GetFileNames(GetEngineManager(), false, FDirectory + "*.dat", false, false, TableNameList);
  }

  AnsiString FDirectory;
  TVDBSessionManager* FSession = nullptr;
  std::unique_ptr<TVDBDatabaseLockManager> FLockManager;
};

// An engine, a folder and a shared table of kRecords records with an
// integer field.
class TBenchTable {
public:
  TBenchTable() {
    if (!FFolder.Created()) throw std::runtime_error("no temporary folder");
    FDatabase = std::make_unique<TBenchDatabase>(FFolder.Path());

    TVDBFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Value";
    field.DataType = dtInteger;
    SetFieldDataSize(field);
    field.Offset = static_cast<Word>(RecordHeaderSize);
    const TVDBFieldDefinition* fields[] = {&field};
    {
      TVDBTableManager creator(FDatabase.get());
      creator.SetTableName("Bench");
      creator.SetExclusive(true);
      creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, 1, fields, 0, {}, false, false);
      for (Integer i = 1; i <= kRecords; ++i) {
        TVDBRecord* record = nullptr;
        creator.GetRecord(nullptr, i, false, rdNone, record);
        record->SetStatus(RecordStatusInUse);
        record->SetID(creator.GetNextRecordID());
        record->SetIsDirty(true);
        creator.PutRecord(record);
        creator.IncRecordCount();
      }
      creator.CloseTable(false, false);
    }
    FTable = std::make_unique<TVDBTableManager>(FDatabase.get());
    FTable->SetTableName("Bench");
    FTable->OpenTable(false, true);
  }

  // One change of record RecordNum as a cursor's edit and post make it.
  void Change(Integer RecordNum, Integer Value) {
    TVDBTableManager& table = *FTable;
    table.LockRecord(RecordNum);
    table.ReadUnlockTable();
    table.WriteLockTable();
    TVDBRecord* record = nullptr;
    table.GetRecord(nullptr, RecordNum, false, rdNone, record);
    TVDBByteSpan bytes(record->Buffer(), static_cast<std::size_t>(record->BufferSize()));
    PutByte(bytes, RecordHeaderSize, 1);
    PutInteger(bytes, RecordHeaderSize + 1, Value);
    record->SetIsDirty(true);
    table.PutRecord(record);
    table.FlushBuffers(false, false, false, false, false);
    table.WriteUnlockTable();
    table.UnlockRecord(RecordNum);
  }

  // Members go in reverse order: the table, the database, the engine, then
  // the folder with the table's files.
  vdbbench::TBenchFolder FFolder{"vdb_bench"};
  vdbbench::TBenchEngine FEngine;
  std::unique_ptr<TBenchDatabase> FDatabase;
  std::unique_ptr<TVDBTableManager> FTable;
};

void RunChanges(benchmark::State& state, bool ForceFlush) {
  TBenchTable bench;
  bench.FDatabase->FSession->SetForceBufferFlush(ForceFlush);
  Integer value = 0;
  for (auto _ : state) {
    for (Integer i = 1; i <= kRecords; ++i) bench.Change(i, ++value);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SingleRecordChanges(benchmark::State& state) {
  RunChanges(state, false);
}
BENCHMARK(BM_SingleRecordChanges)->Unit(benchmark::kMillisecond);

void BM_SingleRecordChangesForcedFlush(benchmark::State& state) {
  RunChanges(state, true);
}
BENCHMARK(BM_SingleRecordChangesForcedFlush)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RecordLockUnlock(benchmark::State& state) {
  TBenchTable bench;
  TVDBTableManager& table = *bench.FTable;
  for (auto _ : state) {
    table.LockRecord(7);
    table.ReadUnlockTable();
    table.UnlockRecord(7);
  }
}
BENCHMARK(BM_RecordLockUnlock);

}  // namespace
