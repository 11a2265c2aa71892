// The upgrade trials (see the header). The fixture is table "Old": ID,
// Name and Amount fields, with BLOB fields when the seed says so, a few
// dozen records of which some are deleted, two secondary indexes.
#include "support/upgrade_trials.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine/core/vdb_os_files.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/old_table_writer.h"
#include "support/repair_trial.h"
#include "support/test_cursor_tables.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
namespace fs = std::filesystem;

namespace {

constexpr const char* WorkerChild = "upgrade_worker";
constexpr const char* TableName = "Old";
constexpr const char* Steps[] = {"share", "rename", "copy", "sync", "place", "remove"};

using Files = std::map<std::string, std::vector<Byte>>;

OldTable TrialFixture(std::mt19937& Rng) {
  OldTable t;
  t.Version = static_cast<std::uint8_t>(Rng() % 6);
  const bool blobs = Rng() % 3 != 0;
  const std::int32_t sizes[] = {512, 1020, 256, 4100};
  t.BlobBlockSize = sizes[Rng() % 4];
  t.Fields = {{.Name = "ID", .DataType = 6}, {.Name = "Name", .DataType = 1, .Length = 16}, {.Name = "Amount", .DataType = 8, .Decimals = 2}};
  if (blobs) t.Fields.push_back({.Name = "Notes", .DataType = 3, .SubType = 22});
  const int count = 20 + static_cast<int>(Rng() % 40);
  for (int r = 0; r < count; ++r) {
    OldRecord rec;
    rec.RecordID = r + 1;
    rec.Deleted = Rng() % 6 == 0;
    rec.Values = {OldValue::Int32(r * 3), OldValue::Text("name " + std::to_string(Rng() % 10), 16)};
    if (t.Version >= 5) {
      rec.Values.push_back(OldValue::None());
    } else {
      rec.Values.push_back(OldValue::LegacyDecimal(static_cast<std::int64_t>(Rng() % 100000), 2));
    }
    if (blobs) {
      std::vector<std::uint8_t> contents(Rng() % 3000);
      for (auto& b : contents) b = static_cast<std::uint8_t>(Rng());
      rec.Values.push_back(Rng() % 5 == 0 ? OldValue::None() : OldValue::BlobOf(contents));
    }
    t.Records.push_back(rec);
  }
  t.Indexes = {{.Name = "ByName", .KeyFields = {2}}, {.Name = "ByID", .KeyFields = {1}, .Unique = true}};
  t.AutoPrimaryFlag = Rng() % 2 == 0;
  return t;
}

std::set<Integer> ActiveIDs(const OldTable& T) {
  std::set<Integer> ids;
  for (const OldRecord& r : T.Records)
    if (!r.Deleted) ids.insert(r.RecordID);
  return ids;
}

Files OldFiles(const std::string& Folder, const char* Name = TableName) {
  Files files;
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    const std::string path = Folder + "/" + Name + ext;
    if (fs::exists(path)) files[ext] = ReadFileBytes(path);
  }
  return files;
}

std::set<std::string> FilesIn(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder))
    if (entry.path().filename() != "vdb.lck") names.insert(entry.path().filename().string());
  return names;
}

Byte VersionOf(const std::string& Folder) {
  const std::vector<Byte> data = ReadFileBytes(Folder + "/" + TableName + ".dat");
  return data.size() > 8 ? data[8] : 0;
}

Word UpgradeIn(const std::string& Folder) {
  CursorDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetExclusive(true);
  return EngineErrorCode([&] { cursor->UpgradeTable(false, true); });
}

// The record IDs of the table in use; false when it does not open.
bool ReadIDs(const std::string& Folder, std::set<Integer>& IDs, Word& Error) {
  CursorDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(TableName);
  Error = EngineErrorCode([&] {
    cursor->OpenCursor();
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) IDs.insert(TVDBCursor::GetRecordID(buffer.data()));
    cursor->CloseCursor(false);
  });
  return Error == 0;
}

// The faults of an upgraded table: it opens, verifies clean, and the old
// files lie under the upgrade extensions with nothing else beside it.
void CheckUpgraded(const std::string& Folder, const Files& Old, const std::set<Integer>* IDs,
                   std::vector<std::string>& Faults) {
  std::set<Integer> ids;
  Word error = 0;
  if (!ReadIDs(Folder, ids, error)) Faults.push_back("the upgraded table does not open: " + std::to_string(error));
  if (IDs != nullptr && error == 0 && ids != *IDs) Faults.push_back("the upgraded table does not hold every record");
  const TableRepairRun verify = RunTableRepair(Folder, TableName, true);
  if (!verify.Clean())
    Faults.push_back("the upgraded table does not verify clean: " +
                     (verify.Findings().empty() ? std::to_string(verify.Error) : verify.Findings().front()));
  std::set<std::string> expected;
  for (const auto& [ext, bytes] : Old) {
    const std::string aside = ext == ".dat" ? ".dup" : ext == ".idx" ? ".iup" : ".bup";
    expected.insert(std::string(TableName) + aside);
    const std::string path = Folder + "/" + TableName + aside;
    if (!fs::exists(path) || ReadFileBytes(path) != bytes) Faults.push_back("the old file " + ext + " was not kept whole");
  }
  for (const char* ext : {".dat", ".idx", ".blb"})
    if (fs::exists(Folder + "/" + TableName + ext)) expected.insert(std::string(TableName) + ext);
  if (FilesIn(Folder) != expected) Faults.push_back("files beside the upgraded table");
}

// The faults of a table left as it was.
void CheckUntouched(const std::string& Folder, const Files& Old, std::vector<std::string>& Faults) {
  if (OldFiles(Folder) != Old) Faults.push_back("the old files changed");
  std::set<std::string> expected;
  for (const auto& [ext, bytes] : Old) expected.insert(std::string(TableName) + ext);
  if (FilesIn(Folder) != expected) Faults.push_back("files left beside the old table");
}

TrialResult Result(std::string Outcome, const std::vector<std::string>& Faults) {
  TrialResult result;
  result.Outcome = std::move(Outcome);
  for (const std::string& fault : Faults) result.Failure += (result.Failure.empty() ? "" : "; ") + fault;
  return result;
}

// The worker: arguments the folder, then "delay", "step <name> <k>" or
// "progress <k>".
const bool gWorker = RegisterChild(WorkerChild, [](const std::vector<std::string>& Args) {
  static std::string step;
  static int left = 0;
  const std::string how = Args.at(1);
  if (how == "step") {
    step = Args.at(2);
    left = std::stoi(Args.at(3));
  } else if (how == "progress") {
    left = std::stoi(Args.at(2));
  }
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
    cursor->SetOnSteppedProgress([](const AnsiString&, Word) {
      if (--left == 0) kill(getpid(), SIGKILL);
    });
  }
  ChildWriteLine("started");
  const Word error = EngineErrorCode([&] { cursor->UpgradeTable(true, true); });
  SetOSFaultHook(nullptr);
  ChildWriteLine(error == 0 ? "done" : "error " + std::to_string(error));
  return 0;
});

TrialResult RunKillUpgrade(const std::string& Folder, unsigned Seed, TrialSize Size, int TimeLimitSeconds) {
  std::mt19937 rng(Seed);
  const OldTable table = TrialFixture(rng);
  WriteOldTable(Folder, TableName, table);
  const Files old = OldFiles(Folder);
  std::vector<std::string> args = {Folder};
  std::string how;
  int delayUs = -1;
  const int way = static_cast<int>(Size == TrialSize::Long ? rng() % 3 : 1 + rng() % 2);
  if (way == 0) {
    delayUs = static_cast<int>(rng() % 80000);
    args.push_back("delay");
    how = "after " + std::to_string(delayUs) + " us";
  } else if (way == 1) {
    const std::string step = Steps[rng() % std::size(Steps)];
    const int k = 1 + static_cast<int>(rng() % 12);
    args.insert(args.end(), {"step", step, std::to_string(k)});
    how = "at " + step + " " + std::to_string(k);
  } else {
    const int k = 1 + static_cast<int>(rng() % 30);
    args.insert(args.end(), {"progress", std::to_string(k)});
    how = "at progress report " + std::to_string(k);
  }
  std::string end;
  {
    Child child(WorkerChild, args);
    if (child.ReadLine(TimeLimitSeconds * 1000) != "started") return Result("", {"the worker did not start"});
    if (delayUs >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      child.Kill();
    }
    end = child.ReadLine(TimeLimitSeconds * 1000);
    const int rc = child.Wait();
    if (end.empty()) end = rc == -SIGKILL ? "killed" : "exit " + std::to_string(rc);
  }
  if (end.rfind("error", 0) == 0) return Result(end, {"the upgrade failed on a sound old table: " + end});
  const std::string outcome = (end == "killed" ? "killed [" : "finished [") + how + "]";
  // The next open, as a user's, finishes or undoes what the kill left.
  {
    std::set<Integer> ids;
    Word error = 0;
    ReadIDs(Folder, ids, error);
  }
  std::vector<std::string> faults;
  const std::set<Integer> active = ActiveIDs(table);
  if (VersionOf(Folder) == 6) {
    CheckUpgraded(Folder, old, &active, faults);
    return Result(outcome + ", upgraded", faults);
  }
  CheckUntouched(Folder, old, faults);
  if (faults.empty()) {
    const Word error = UpgradeIn(Folder);
    if (error != 0) {
      faults.push_back("the second run failed with " + std::to_string(error));
    } else {
      CheckUpgraded(Folder, old, &active, faults);
    }
  }
  return Result(outcome + ", old files kept", faults);
}

TrialResult RunFuzzUpgrade(const std::string& Folder, unsigned Seed, TrialSize /*Size*/) {
  std::mt19937 rng(Seed);
  const OldTable table = TrialFixture(rng);
  const OldTableLayout layout = WriteOldTable(Folder, TableName, table);
  // The damage.
  struct Region {
    const char* What;
    const char* Ext;
    std::size_t From;
    std::size_t To;
  };
  std::vector<Region> regions = {
      {"old header", ".dat", 0, 127},
      {"field definitions", ".dat", 127, layout.RecordsStart},
      {"records", ".dat", layout.RecordsStart, layout.RecordsStart + table.Records.size() * layout.RecordLength},
      {"index header", ".idx", 0, layout.IndexHeaderSize},
  };
  if (layout.BlobBlocks > 0)
    regions.push_back({"BLOB blocks", ".blb", 512, 512 + static_cast<std::size_t>(layout.BlobBlocks) * layout.BlobBlockSize});
  std::string how;
  if (rng() % 6 == 0) {
    const char* exts[] = {".dat", ".idx", ".blb"};
    const std::string ext = exts[rng() % (layout.BlobBlocks > 0 ? 3 : 2)];
    const std::string path = Folder + "/" + TableName + ext;
    const auto size = static_cast<std::uintmax_t>(fs::file_size(path));
    const std::uintmax_t cut = size == 0 ? 0 : rng() % size;
    fs::resize_file(path, cut);
    how = ext + " cut to " + std::to_string(cut);
  } else {
    const Region& r = regions[rng() % regions.size()];
    const std::string path = Folder + "/" + TableName + r.Ext;
    std::vector<Byte> bytes = ReadFileBytes(path);
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips && r.To > r.From; ++i) {
      const std::size_t at = r.From + rng() % (r.To - r.From);
      if (at < bytes.size()) bytes[at] ^= static_cast<Byte>(1 + rng() % 255);
    }
    WriteFileBytes(path, bytes);
    how = std::to_string(flips) + " bytes of the " + r.What;
  }
  const Files old = OldFiles(Folder);
  const Word error = UpgradeIn(Folder);
  std::vector<std::string> faults;
  if (error != 0) {
    CheckUntouched(Folder, old, faults);
    return Result("refused with " + std::to_string(error) + " [" + how + "]", faults);
  }
  if (VersionOf(Folder) != 6 || !fs::exists(Folder + "/" + TableName + ".dup")) {
    // A damaged version byte: the table is left alone.
    CheckUntouched(Folder, old, faults);
    return Result("left alone [" + how + "]", faults);
  }
  CheckUpgraded(Folder, old, nullptr, faults);
  return Result("upgraded [" + how + "]", faults);
}

}  // namespace

std::vector<TrialKind> UpgradeTrialKinds() {
  TrialKind kill;
  kill.Name = "kill-upgrade";
  kill.TimeLimitSeconds = 60;
  kill.FixedSeeds = 6;
  // An empty BLOB value in the fixture (the writer's copy of no bytes).
  kill.RegressionSeeds = {100};
  kill.Run = [](const std::string& Folder, unsigned Seed, TrialSize Size) {
    return RunKillUpgrade(Folder, Seed, Size, 60);
  };
  TrialKind fuzz;
  fuzz.Name = "fuzz-upgrade";
  fuzz.TimeLimitSeconds = 60;
  fuzz.FixedSeeds = 8;
  // A field type byte damaged into a type no table can store.
  fuzz.RegressionSeeds = {6593};
  fuzz.Run = RunFuzzUpgrade;
  return {kill, fuzz};
}

}  // namespace vdbtest
