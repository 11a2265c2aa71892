// The kill trials. The sound table ("Ledger": a unique, a non-unique index
// and a few hundred records, some deleted) is written through the cursor;
// the child "kill_worker" (folder, operation, and how it dies) opens it
// exclusively and runs the operation. It dies either at a random moment
// chosen by the trial (SIGKILL from the trial after a seeded delay) or at
// the k-th time the OS layer reaches one step of its file operations (the
// child kills itself from the OS fault hook: an open's share lock, or a
// rename, copy, sync, place or remove of a move), which lands the kill
// between and during the renames of a swap.
//
// Afterwards the trial opens the table as a user would (the open finishes
// or undoes a swap the kill left); when the open is refused, or a
// verification finds damage, it repairs the table. Then the table must open,
// verify clean, and hold every record of the sound table, or its backup
// files must hold those it lacks.
#include "support/kill_trial.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <iterator>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_os_files.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/repair_trial.h"
#include "support/test_cursor_tables.h"
#include "support/trial_runner.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
namespace fs = std::filesystem;

namespace {

constexpr const char* WorkerChild = "kill_worker";
constexpr const char* TableName = "Ledger";
constexpr Word FCode = 1;
constexpr Word FName = 2;
constexpr Word FValue = 3;
// The steps of the OS layer a kill may land on.
constexpr const char* Steps[] = {"share", "rename", "copy", "sync", "place", "remove"};

const std::vector<TestField>& LedgerFields() {
  static const std::vector<TestField> fields = {{.Name = "Code", .DataType = dtInteger},
                                                {.Name = "Name", .DataType = dtString, .Length = 20},
                                                {.Name = "Value", .DataType = dtInteger}};
  return fields;
}

// The operations, run on a closed exclusive cursor of the table.
struct TOperation {
  const char* Name;
  void (*Run)(TVDBCursor& Cursor);
};

const TOperation Operations[] = {
    {"repair", [](TVDBCursor& Cursor) { Cursor.RepairTable(false, false, true, true, true, false); }},
    {"optimise", [](TVDBCursor& Cursor) { Cursor.OptimizeTable("ByName", false, false); }},
    {"add-index",
     [](TVDBCursor& Cursor) {
       Cursor.OpenCursor();
       TVDBIndexDefinition index =
           MakeIndexDefinition(MakeFieldDefinitions(LedgerFields()), {"ByValue", {FValue, FCode}});
       Cursor.AddSecondaryIndex(index, false, false, false);
       Cursor.CloseCursor(false);
     }},
};

// An alteration of the open table Cursor: with Restructure a field added
// (every record copied into the new structure), otherwise the name index
// dropped and an index on the value added (only the indexes rebuilt).
void AlterLedger(TVDBCursor& Cursor, bool Restructure) {
  Cursor.OpenCursor();
  std::vector<TVDBFieldDefinition> fields;
  for (Word position = 1; position <= Cursor.PhysicalFieldCount(); ++position)
    fields.push_back(*Cursor.TableManager()->GetFieldDefinitionByPos(position));
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  const Byte count = Cursor.IndexCount();
  for (Byte slot = 0; slot <= count; ++slot) indexes[slot] = *Cursor.GetIndexDefinition(slot);
  indexes[TextIndexPos] = *Cursor.GetIndexDefinition(TextIndexPos);
  const Integer pageSize = Cursor.IndexPageSize();
  const Integer blockSize = Cursor.BlobBlockSize();
  Cursor.CloseCursor(false);
  if (Restructure) {
    TVDBFieldDefinition extra =
        MakeFieldDefinitions({{.Name = "Extra", .DataType = dtInteger, .Default = "5"}}).front();
    extra.FieldNum = static_cast<Word>(fields.size() + 1);
    fields.push_back(extra);
  } else {
    // ByName is the last slot.
    indexes[count] = MakeIndexDefinition(MakeFieldDefinitions(LedgerFields()), {"ByValue", {FValue, FCode}, true});
  }
  Cursor.AlterTable(0, 0, 0, false, "", "Ledger", pageSize, blockSize, -1, nullptr, TVDBCharSet{}, TVDBCharSet{},
                    false, false, false, static_cast<Word>(fields.size()), fields, count, indexes);
}

const TOperation AlterOperations[] = {
    {"alter-restructure", [](TVDBCursor& Cursor) { AlterLedger(Cursor, true); }},
    {"alter-rebuild", [](TVDBCursor& Cursor) { AlterLedger(Cursor, false); }},
};

const TOperation* FindOperation(const std::string& Name) {
  for (const TOperation& operation : Operations) {
    if (Name == operation.Name) return &operation;
  }
  for (const TOperation& operation : AlterOperations) {
    if (Name == operation.Name) return &operation;
  }
  return nullptr;
}

// A row of the table: its three fields.
using TRow = std::array<Integer, 3>;

std::string RowName(const TRow& Row) { return std::to_string(Row[0]); }

std::set<TRow> CreateLedger(const std::string& Folder, std::mt19937& Rng) {
  CursorDatabase db(Folder);
  CreateTestTable(db.Database(), TableName, LedgerFields(), {{"ByCode", {FCode}, true}, {"ByName", {FName}}});
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetExclusive(true);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  std::vector<Byte> buffer(cursor->RecordSize(), 0);
  std::map<Integer, TRow> rows;
  const Integer count = 200 + static_cast<Integer>(Rng() % 300);
  for (Integer i = 1; i <= count; ++i) {
    cursor->InitRecord(buffer.data());
    const TRow row = {i * 7, static_cast<Integer>(Rng() % 40), static_cast<Integer>(Rng() % 1000)};
    const std::string name = "Name " + std::to_string(row[1]);
    cursor->PutField(FCode, buffer.data(), &row[0]);
    cursor->PutField(FName, buffer.data(), name.c_str());
    cursor->PutField(FValue, buffer.data(), &row[2]);
    cursor->AppendRecord(buffer.data());
    rows[TVDBCursor::GetRecordNo(buffer.data())] = row;
  }
  // Some records deleted, in physical order.
  for (const auto& [number, row] : std::map<Integer, TRow>(rows)) {
    if (Rng() % 8 != 0) continue;
    cursor->SetCurrentRecord(number);
    if (cursor->GetCurrentRecord(buffer.data(), false) != vdb::cursor::ReadOK) continue;
    cursor->DeleteRecord(buffer.data());
    rows.erase(number);
  }
  cursor->CloseCursor(false);
  delete cursor;
  std::set<TRow> kept;
  for (const auto& [number, row] : rows) kept.insert(row);
  return kept;
}

// The rows in use of table Name in Folder, read in physical order; false
// when the table cannot be opened or read.
bool ReadRows(const std::string& Folder, const std::string& Name, std::set<TRow>& Rows, Word& Error) {
  CursorDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(Name);
  cursor->SetSourceTable(true);
  Error = EngineErrorCode([&] {
    cursor->OpenCursor();
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
      if (TVDBCursor::GetRecordStatus(buffer.data()) == vdb::cursor::RecordFree) continue;
      TRow row{};
      for (Word f = 0; f < 3; ++f) {
        bool blank = true;
        if (f == FName - 1) {
          char name[32] = {};
          cursor->GetField(FName, buffer.data(), name, blank);
          row[f] = std::stoi(std::string(name).substr(5));
        } else {
          cursor->GetField(static_cast<Word>(f + 1), buffer.data(), &row[f], blank);
        }
      }
      Rows.insert(row);
    }
    cursor->CloseCursor(false);
  });
  delete cursor;
  return Error == 0;
}

// The rows the backup files of the table hold, read as a table of their own
// in a folder beside it; empty when there are none.
std::set<TRow> BackupRows(const std::string& Folder) {
  std::set<TRow> rows;
  const TVDBEngineManager& engine = GetEngineManager();
  const std::string base = Folder + "/" + TableName;
  if (!fs::exists(base + engine.FDataBackupExtension)) return rows;
  const std::string copy = Folder + "/../backup";
  fs::create_directories(copy);
  std::error_code ec;
  fs::copy_file(base + engine.FDataBackupExtension, copy + "/" + TableName + engine.FDataExtension,
                fs::copy_options::overwrite_existing, ec);
  fs::copy_file(base + engine.FIndexBackupExtension, copy + "/" + TableName + engine.FIndexExtension,
                fs::copy_options::overwrite_existing, ec);
  Word error = 0;
  ReadRows(copy, TableName, rows, error);
  return rows;
}

const bool gWorkerChild = RegisterChild(WorkerChild, [](const std::vector<std::string>& Args) {
  const TOperation* operation = FindOperation(Args.at(1));
  if (operation == nullptr) return 2;
  CursorDatabase db(Args.at(0));
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetExclusive(true);
  // "step <name> <k>": the worker dies the k-th time the operation brings
  // the OS layer to that step.
  if (Args.size() >= 5 && Args.at(2) == "step") {
    static std::string step;
    static int left = 0;
    step = Args.at(3);
    left = std::stoi(Args.at(4));
    SetOSFaultHook([](const char* Step) {
      if (step == Step && --left == 0) kill(getpid(), SIGKILL);
      return 0;
    });
  }
  ChildWriteLine("started");
  const Word error = EngineErrorCode([&] { operation->Run(*cursor); });
  SetOSFaultHook(nullptr);
  delete cursor;
  ChildWriteLine(error == 0 ? "done" : "error " + std::to_string(error));
  return 0;
});

TrialResult RunKillTrial(const std::string& Folder, unsigned Seed, const std::string& Operation,
                         const TrialKind& Kind) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const std::set<TRow> sound = CreateLedger(Folder, rng);
  std::vector<std::string> args = {Folder, Operation};
  std::string how;
  const bool byStep = rng() % 2 == 0;
  const int delayUs = static_cast<int>(rng() % 60000);
  if (byStep) {
    const std::string step = Steps[rng() % std::size(Steps)];
    const int k = 1 + static_cast<int>(rng() % 6);
    args.insert(args.end(), {"step", step, std::to_string(k)});
    how = "at " + step + " " + std::to_string(k);
  } else {
    how = "after " + std::to_string(delayUs) + " us";
  }
  std::string end;
  {
    Child child(WorkerChild, args);
    if (child.ReadLine(Kind.TimeLimitSeconds * 1000) != "started") {
      result.Failure = "the worker did not start";
      return result;
    }
    if (!byStep) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      child.Kill();
    }
    end = child.ReadLine(Kind.TimeLimitSeconds * 1000);
    const int rc = child.Wait();
    if (end.empty()) end = rc == -SIGKILL ? "killed" : "exit " + std::to_string(rc);
  }
  if (end.rfind("error", 0) == 0) {
    result.Failure = "the operation failed on a sound table: " + end;
    return result;
  }
  const bool killed = end == "killed";

  // The next open, and a repair when it is refused or the table is damaged.
  std::set<TRow> rows;
  Word error = 0;
  bool repaired = false;
  const bool opened = ReadRows(Folder, TableName, rows, error);
  const TableRepairRun verify = RunTableRepair(Folder, TableName, true);
  if (!opened || !verify.Clean()) {
    repaired = true;
    const TableRepairRun repair = RunTableRepair(Folder, TableName, false);
    if (repair.Error != 0) {
      result.Failure = "the repair after the kill failed with " + std::to_string(repair.Error);
    }
    const TableRepairRun second = RunTableRepair(Folder, TableName, true);
    if (result.Failure.empty() && !second.Clean())
      result.Failure = "the table does not verify clean after its repair";
    rows.clear();
    if (result.Failure.empty() && !ReadRows(Folder, TableName, rows, error))
      result.Failure = "the table does not open after its repair: " + std::to_string(error);
  }
  if (result.Failure.empty()) {
    std::set<TRow> backup;
    bool backupRead = false;
    for (const TRow& row : sound) {
      if (rows.count(row) > 0) continue;
      if (!backupRead) {
        backup = BackupRows(Folder);
        backupRead = true;
      }
      if (backup.count(row) > 0) continue;
      result.Failure = "record " + RowName(row) + " is neither in the table nor in its backup";
      break;
    }
    for (const TRow& row : rows) {
      if (result.Failure.empty() && sound.count(row) == 0) result.Failure = "record " + RowName(row) + " appeared";
    }
  }
  result.Outcome = std::string(killed ? "killed" : "finished") + (repaired ? ", repaired" : "") + " [" + how + "]";
  return result;
}

TrialKind KillKind(const std::string& Operation) {
  TrialKind kind;
  kind.Name = "kill-" + Operation;
  kind.TimeLimitSeconds = 60;
  kind.FixedSeeds = 8;
  kind.Run = [Operation](const std::string& Folder, unsigned Seed, TrialSize) {
    return RunKillTrial(Folder, Seed, Operation, *FindTrialKind("kill-" + Operation));
  };
  return kind;
}

}  // namespace

std::vector<TrialKind> KillTrialKinds() {
  std::vector<TrialKind> kinds;
  for (const TOperation& operation : Operations) kinds.push_back(KillKind(operation.Name));
  // A few seeds each in the fixed set: scripts/fuzz plays them at length.
  for (const TOperation& operation : AlterOperations) {
    kinds.push_back(KillKind(operation.Name));
    kinds.back().FixedSeeds = 4;
  }
  return kinds;
}

}  // namespace vdbtest
