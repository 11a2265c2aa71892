// The kill trials. The sound table ("Ledger": the automatic primary index,
// a unique and a non-unique index and a few hundred records, some deleted)
// is written through the cursor; the child "kill_worker" (folder, operation,
// and how it dies) opens it exclusively and runs the operation. It dies at
// a moment the seed chooses:
// - SIGKILL from the trial after a random delay (only in the long form, so
//   that the short form kills at the same point on every run);
// - at the k-th time the OS layer reaches one step of its file operations
//   (the child kills itself from the OS fault hook: an open's share lock, or
//   a rename, copy, sync, place or remove of a move), which lands the kill
//   between and during the renames of a swap;
// - at the k-th progress report of the operation;
// - for an index build, at the k-th key it builds or the k-th record it
//   purges, or (in the long form) after a random delay counted from its
//   first purge.
// An index build sorts its keys in memory or adds them one by one, as the
// seed chooses.
//
// Afterwards the trial opens the table as a user would (the open finishes
// or undoes whatever the kill left). Then the table must verify clean, no
// file of the operation may be left beside it but the backups it keeps, and
// it must hold every record of the sound table, or its backup files must
// hold those it lacks; a build whose unique index took the table holds the
// first record of each key instead.
#include "support/kill_trial.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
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

// Adds the index Index to the table Cursor shows (closed), as its primary
// index or as a secondary one.
void AddLedgerIndex(TVDBCursor& Cursor, const TestIndex& Index, bool Primary) {
  Cursor.OpenCursor();
  TVDBIndexDefinition index = MakeIndexDefinition(MakeFieldDefinitions(LedgerFields()), Index);
  if (Primary) {
    Cursor.AddPrimaryIndex(index, false, false, false);
  } else {
    Cursor.AddSecondaryIndex(index, false, false, false);
  }
  Cursor.CloseCursor(false);
}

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

// The operations, run on a closed exclusive cursor of the table.
enum class TBuild { None, Keys, KeysAndPurge };

struct TOperation {
  const char* Name;
  void (*Run)(TVDBCursor& Cursor);
  // Whether the backup files (.dbk, .ibk, .bbk) it leaves are its own, kept
  // on purpose.
  bool KeepsBackups;
  // What of an index build it runs.
  TBuild Build;
  // The seeds CTest plays.
  unsigned FixedSeeds;
};

const TOperation Operations[] = {
    {"repair", [](TVDBCursor& Cursor) { Cursor.RepairTable(false, false, true, true, true, false); }, false,
     TBuild::None, 8},
    {"optimise", [](TVDBCursor& Cursor) { Cursor.OptimizeTable("ByName", false, false); }, true, TBuild::None, 8},
    {"add-index", [](TVDBCursor& Cursor) { AddLedgerIndex(Cursor, {"ByValue", {FValue, FCode}}, false); }, false,
     TBuild::Keys, 8},
    // The automatic primary index gives way to one on the code.
    {"add-primary-index", [](TVDBCursor& Cursor) { AddLedgerIndex(Cursor, {"", {FCode}, true}, true); }, false,
     TBuild::Keys, 4},
    // A unique index on the name, which most records share: the build
    // purges every record but the first of each name.
    {"purge", [](TVDBCursor& Cursor) { AddLedgerIndex(Cursor, {"UniqueName", {FName}, true}, false); }, false,
     TBuild::KeysAndPurge, 4},
    {"alter-restructure", [](TVDBCursor& Cursor) { AlterLedger(Cursor, true); }, true, TBuild::None, 4},
    {"alter-rebuild", [](TVDBCursor& Cursor) { AlterLedger(Cursor, false); }, true, TBuild::None, 4},
};

const TOperation* FindOperation(const std::string& Name) {
  for (const TOperation& operation : Operations) {
    if (Name == operation.Name) return &operation;
  }
  return nullptr;
}

// A row of the table: its three fields.
using TRow = std::array<Integer, 3>;

std::string RowName(const TRow& Row) { return std::to_string(Row[0]); }

// The sound table: its live rows by record number.
std::map<Integer, TRow> CreateLedger(const std::string& Folder, std::mt19937& Rng) {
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
  return rows;
}

// What the table holds after the purge of a unique index on the name: the
// first record of each name in physical order.
std::set<TRow> FirstOfEachName(const std::map<Integer, TRow>& Rows) {
  std::set<Integer> names;
  std::set<TRow> kept;
  for (const auto& [number, row] : Rows) {
    if (names.insert(row[1]).second) kept.insert(row);
  }
  return kept;
}

// The rows in use of table Name in Folder, read in physical order, and its
// number of secondary indexes; false when the table cannot be opened or
// read.
bool ReadRows(const std::string& Folder, const std::string& Name, std::set<TRow>& Rows, Word& Error,
              Byte* IndexCount = nullptr) {
  CursorDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(Name);
  cursor->SetSourceTable(true);
  Error = EngineErrorCode([&] {
    cursor->OpenCursor();
    if (IndexCount != nullptr) *IndexCount = cursor->IndexCount();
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

// The files of the folder, by name.
std::set<std::string> FilesIn(const std::string& Folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// How the worker dies, from its arguments after the operation's:
//   "delay"              SIGKILL from the trial;
//   "step <name> <k>"    the k-th time the operation brings the OS layer to
//                        that step;
//   "progress <k>"       at the k-th progress report;
//   "key <k>"            before the index build adds its k-th key;
//   "purge <k>"          before the index build purges its k-th record;
//   "purging"            SIGKILL from the trial, after the worker said
//                        "purging" at the first purge.
// and then "one-by-one" for an index build that adds each key on its own.
const bool gWorkerChild = RegisterChild(WorkerChild, [](const std::vector<std::string>& Args) {
  const TOperation* operation = FindOperation(Args.at(1));
  if (operation == nullptr) return 2;
  static std::string step;
  static int left = 0;
  const std::string how = Args.at(2);
  if (how == "step") {
    step = Args.at(3);
    left = std::stoi(Args.at(4));
  } else if (how == "progress" || how == "key" || how == "purge") {
    left = std::stoi(Args.at(3));
  }
  if (Args.back() == "one-by-one") TVDBCursor::IndexBuildMemory = 0;
  // The session's private folder (where the copies of an optimise or an
  // alteration are written) goes with the trial's folder: a killed worker
  // does not remove it.
  setenv("TMPDIR", fs::path(Args.at(0)).parent_path().c_str(), 1);
  CursorDatabase db(Args.at(0));
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetExclusive(true);
  if (how == "step") {
    SetOSFaultHook([](const char* Step) {
      if (step == Step && --left == 0) kill(getpid(), SIGKILL);
      return 0;
    });
  } else if (how == "progress") {
    const auto report = [] {
      if (--left == 0) kill(getpid(), SIGKILL);
    };
    cursor->SetOnProgress([report](Word) { report(); });
    cursor->SetOnSteppedProgress([report](const AnsiString&, Word) { report(); });
  } else if (how == "key" || how == "purge") {
    const bool purging = how == "purge";
    TVDBCursor::IndexBuildHook = [purging](Integer, bool Purging) {
      if (Purging == purging && --left == 0) kill(getpid(), SIGKILL);
    };
  } else if (how == "purging") {
    TVDBCursor::IndexBuildHook = [](Integer, bool Purging) {
      if (Purging && left++ == 0) ChildWriteLine("purging");
    };
  }
  ChildWriteLine("started");
  const Word error = EngineErrorCode([&] { operation->Run(*cursor); });
  SetOSFaultHook(nullptr);
  TVDBCursor::IndexBuildHook = nullptr;
  delete cursor;
  ChildWriteLine(error == 0 ? "done" : "error " + std::to_string(error));
  return 0;
});

// The worker's arguments after the operation's for the way Seed's trial
// kills it, and the delay of a kill from the trial (negative: none). How
// says it in the outcome. Only Timed trials are killed after a delay: the
// others die at the same point of the operation on every run.
std::vector<std::string> ChooseKill(std::mt19937& Rng, const TOperation& Operation, Integer Records,
                                    Integer Purged, bool Timed, int& DelayUs, std::string& How) {
  std::vector<std::string> args;
  DelayUs = -1;
  int way = static_cast<int>(Timed ? Rng() % 4 : 1 + Rng() % 3);
  if (way == 3 && Operation.Build == TBuild::None) way = 2;
  switch (way) {
    case 0:
      DelayUs = static_cast<int>(Rng() % 60000);
      args = {"delay"};
      How = "after " + std::to_string(DelayUs) + " us";
      break;
    case 1: {
      const std::string step = Steps[Rng() % std::size(Steps)];
      const int k = 1 + static_cast<int>(Rng() % 6);
      args = {"step", step, std::to_string(k)};
      How = "at " + step + " " + std::to_string(k);
      break;
    }
    case 2: {
      const int k = 1 + static_cast<int>(Rng() % 12);
      args = {"progress", std::to_string(k)};
      How = "at progress report " + std::to_string(k);
      break;
    }
    default:
      if (Operation.Build == TBuild::KeysAndPurge && Rng() % 3 != 0) {
        if (Timed && Rng() % 2 == 0) {
          DelayUs = static_cast<int>(Rng() % 20000);
          args = {"purging"};
          How = "purging, after " + std::to_string(DelayUs) + " us";
        } else {
          const Integer k = 1 + static_cast<Integer>(Rng() % std::max<Integer>(Purged, 1));
          args = {"purge", std::to_string(k)};
          How = "at purge " + std::to_string(k);
        }
      } else {
        const Integer k = 1 + static_cast<Integer>(Rng() % Records);
        args = {"key", std::to_string(k)};
        How = "at key " + std::to_string(k);
      }
  }
  if (Operation.Build != TBuild::None && Rng() % 2 == 0) {
    args.push_back("one-by-one");
    How += ", one by one";
  }
  return args;
}

TrialResult RunKillTrial(const std::string& Folder, unsigned Seed, TrialSize Size, const TOperation& Operation,
                         const TrialKind& Kind) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const std::map<Integer, TRow> created = CreateLedger(Folder, rng);
  std::set<TRow> sound;
  for (const auto& [number, row] : created) sound.insert(row);
  const std::set<TRow> purged = FirstOfEachName(created);
  const std::set<std::string> before = FilesIn(Folder);
  std::string how;
  int delayUs = -1;
  std::vector<std::string> args = {Folder, Operation.Name};
  for (std::string& arg : ChooseKill(rng, Operation, static_cast<Integer>(created.size()),
                                     static_cast<Integer>(created.size() - purged.size()), Size == TrialSize::Long,
                                     delayUs, how))
    args.push_back(std::move(arg));
  std::string end;
  {
    Child child(WorkerChild, args);
    if (child.ReadLine(Kind.TimeLimitSeconds * 1000) != "started") {
      result.Failure = "the worker did not start";
      return result;
    }
    bool killNow = delayUs >= 0;
    if (args.at(2) == "purging") {
      end = child.ReadLine(Kind.TimeLimitSeconds * 1000);
      killNow = end == "purging";
      if (killNow) end.clear();
    }
    if (killNow) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      child.Kill();
    }
    if (end.empty()) end = child.ReadLine(Kind.TimeLimitSeconds * 1000);
    const int rc = child.Wait();
    if (end.empty()) end = rc == -SIGKILL ? "killed" : "exit " + std::to_string(rc);
  }
  const bool killed = end == "killed";
  result.Outcome = std::string(killed ? "killed" : "finished") + " [" + how + "]";
  if (end.rfind("error", 0) == 0) {
    result.Failure = "the operation failed on a sound table: " + end;
    return result;
  }

  // The next open, as a user's; then the table verifies clean and nothing
  // of the operation is left beside it but the backups it keeps.
  std::vector<std::string> faults;
  std::set<TRow> rows;
  Word error = 0;
  Byte indexes = 0;
  const bool opened = ReadRows(Folder, TableName, rows, error, &indexes);
  const TableRepairRun verify = RunTableRepair(Folder, TableName, true);
  std::string found;
  if (!verify.Clean()) {
    const std::vector<std::string> findings = verify.Findings();
    found = verify.Error != 0 ? "error " + std::to_string(verify.Error) + " " + verify.Message
            : findings.empty() ? "no finding, a false result"
                               : findings.front();
    if (findings.size() > 1) found += " (and " + std::to_string(findings.size() - 1) + " more)";
  }
  if (!opened) {
    faults.push_back("the next open failed with " + std::to_string(error) +
                     (found.empty() ? "" : ", the verification found: " + found));
  } else if (!found.empty()) {
    faults.push_back("the table does not verify clean after the next open: " + found);
  }
  const TVDBEngineManager& engine = GetEngineManager();
  std::set<std::string> kept = before;
  if (Operation.KeepsBackups) {
    for (const AnsiString* extension :
         {&engine.FDataBackupExtension, &engine.FIndexBackupExtension, &engine.FBlobBackupExtension})
      kept.insert(std::string(TableName) + *extension);
  }
  std::string left;
  for (const std::string& name : FilesIn(Folder)) {
    if (kept.count(name) == 0) left += (left.empty() ? "" : " ") + name;
  }
  if (!left.empty()) faults.push_back("left beside the table: " + left);

  // Every record of the sound table, unless a unique index on the name
  // took the table with its purge.
  if (opened) {
    const bool purgedTable = Operation.Build == TBuild::KeysAndPurge && indexes > 2;
    const std::set<TRow>& expected = purgedTable ? purged : sound;
    std::set<TRow> backup;
    bool backupRead = false;
    std::string missing;
    for (const TRow& row : expected) {
      if (rows.count(row) > 0) continue;
      if (!purgedTable && !backupRead) {
        backup = BackupRows(Folder);
        backupRead = true;
      }
      if (backup.count(row) > 0) continue;
      missing = "record " + RowName(row) + " is neither in the table nor in its backup";
      break;
    }
    if (!missing.empty()) faults.push_back(missing);
    for (const TRow& row : rows) {
      if (expected.count(row) > 0) continue;
      faults.push_back("record " + RowName(row) + (sound.count(row) > 0 ? " was not purged" : " appeared"));
      break;
    }
  }
  for (const std::string& fault : faults) result.Failure += (result.Failure.empty() ? "" : "; ") + fault;
  return result;
}

// Engine faults the fixed seeds meet and that are not mended yet.
struct TKnownFault {
  const char* Operation;
  std::vector<unsigned> Seeds;
  const char* Fault;
};

const TKnownFault KnownFaults[] = {
    {"add-index", {1, 3, 4, 5, 6, 7}, "a killed index build leaves its index backup (.ibk) beside the table"},
    {"add-primary-index", {1, 3, 4}, "a killed index build leaves its index backup (.ibk) beside the table"},
    {"purge", {1, 3}, "a killed index build leaves its index backup (.ibk) beside the table"},
    {"purge", {4}, "a purge killed leaves its copies of the data file (.tmp) and the index backup (.ibk)"},
};

TrialKind KillKind(const TOperation& Operation) {
  TrialKind kind;
  kind.Name = std::string("kill-") + Operation.Name;
  kind.TimeLimitSeconds = 60;
  // A few seeds each in the fixed set: scripts/fuzz plays them at length.
  kind.FixedSeeds = Operation.FixedSeeds;
  for (const TKnownFault& known : KnownFaults) {
    if (std::string(known.Operation) != Operation.Name) continue;
    for (const unsigned seed : known.Seeds) kind.KnownFailures[seed] = known.Fault;
  }
  kind.Run = [&Operation](const std::string& Folder, unsigned Seed, TrialSize Size) {
    return RunKillTrial(Folder, Seed, Size, Operation, *FindTrialKind(std::string("kill-") + Operation.Name));
  };
  return kind;
}

}  // namespace

std::vector<TrialKind> KillTrialKinds() {
  std::vector<TrialKind> kinds;
  for (const TOperation& operation : Operations) kinds.push_back(KillKind(operation));
  return kinds;
}

}  // namespace vdbtest
