#include "support/backup_trial.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_os_files.h"
#include "platform/string_list.h"
#include "support/backup_tables.h"
#include "support/child_process.h"
#include "support/file_contents.h"

namespace vdbtest {

using namespace vdb::core;
namespace fs = std::filesystem;

namespace {

constexpr const char* WorkerChild = "backup_worker";
const char* const Tables[] = {"Items", "Notes"};

using TFiles = std::map<std::string, std::vector<Byte>>;

std::unique_ptr<vdb::platform::TStringList> TableList() {
  auto list = std::make_unique<vdb::platform::TStringList>();
  for (const char* table : Tables) list->Add(table);
  return list;
}

std::set<std::string> Listing(const std::string& Folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// The names of a folder that belong to no table: what a swap, a backup or
// a restore leaves behind.
std::string Leftovers(const std::string& Folder) {
  static const std::set<std::string> kept = {".dat", ".idx", ".blb", ".lck"};
  std::string left;
  for (const std::string& name : Listing(Folder)) {
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kept.count(extension) == 0) left += (left.empty() ? "" : " ") + name;
  }
  return left;
}

TFiles FilesOf(const std::string& Folder, const std::string& Table) {
  CursorDatabase db(Folder);
  return DatabaseTableFiles(db, Table);
}

struct TSample {
  int Items = 0;
  int Notes = 0;
  int BlobBytes = 0;
};

TSample ChooseSample(std::mt19937& Rng, TrialSize Size) {
  if (Size == TrialSize::Short)
    return {30 + static_cast<int>(Rng() % 120), 4 + static_cast<int>(Rng() % 16), 200 + static_cast<int>(Rng() % 5000)};
  return {100 + static_cast<int>(Rng() % 2000), 10 + static_cast<int>(Rng() % 50),
          500 + static_cast<int>(Rng() % 20000)};
}

void MakeTables(const std::string& Folder, const TSample& Sample) {
  fs::create_directories(Folder);
  CursorDatabase db(Folder);
  CreateItemsTable(db, "Items", Sample.Items);
  CreateNotesTable(db, "Notes", Sample.Notes, Sample.BlobBytes);
}

// Older versions of the tables in Folder: both (Variant 0), Items only (1)
// or none (2).
void MakeOldTables(const std::string& Folder, int Variant) {
  fs::create_directories(Folder);
  CursorDatabase db(Folder);
  if (Variant <= 1) CreateItemsTable(db, "Items", 9, 700);
  if (Variant == 0) CreateNotesTable(db, "Notes", 3, 150);
}

bool BackUp(const std::string& Folder, const std::string& Path, Byte Level, bool BothTables = true) {
  CursorDatabase db(Folder);
  auto list = TableList();
  if (!BothTables) list->Delete(1);
  return db.Database().Backup(Path, "Trial", Level, *list, false, false);
}

// --- The worker -----------------------------------------------------------------------------

// "backup_worker <backup|restore> <folder> <backup file> <level>" and how it
// dies: "delay", "step <name> <k>" or "progress <k>".
const bool gWorkerChild = RegisterChild(WorkerChild, [](const std::vector<std::string>& Args) {
  static std::string step;
  static int left = 0;
  const std::string how = Args.at(4);
  if (how == "step") {
    step = Args.at(5);
    left = std::stoi(Args.at(6));
  } else if (how == "progress") {
    left = std::stoi(Args.at(5));
  }
  setenv("TMPDIR", fs::path(Args.at(1)).parent_path().c_str(), 1);
  CursorDatabase db(Args.at(1));
  std::string last;
  db.Database().SetOnLog([&](const AnsiString& Line) { last = Line; });
  if (how == "step") {
    SetOSFaultHook([](const char* Step) {
      if (step == Step && --left == 0) kill(getpid(), SIGKILL);
      return 0;
    });
  } else if (how == "progress") {
    db.Database().SetOnSteppedProgress([](const AnsiString&, Word) {
      if (--left == 0) kill(getpid(), SIGKILL);
    });
  }
  ChildWriteLine("started");
  auto list = TableList();
  const bool ok = Args.at(0) == "backup"
                      ? db.Database().Backup(Args.at(2), "Trial", static_cast<Byte>(std::stoi(Args.at(3))), *list,
                                             false, false)
                      : db.Database().Restore(Args.at(2), *list, false, false);
  SetOSFaultHook(nullptr);
  ChildWriteLine(ok ? "done" : "failed: " + last);
  return 0;
});

// Runs the worker to its end or its death: "done", "failed: ...",
// "killed" or what else it ended with. How says how it was to die.
std::string RunWorker(std::mt19937& Rng, const std::string& Operation, const std::string& Folder,
                      const std::string& Path, Byte Level, bool Timed, const std::vector<const char*>& Steps,
                      int TimeLimitSeconds, std::string& How) {
  std::vector<std::string> args = {Operation, Folder, Path, std::to_string(Level)};
  int delayUs = -1;
  const int way = static_cast<int>(Timed ? Rng() % 3 : 1 + Rng() % 2);
  if (way == 0) {
    delayUs = static_cast<int>(Rng() % 40000);
    args.push_back("delay");
    How = "after " + std::to_string(delayUs) + " us";
  } else if (way == 1) {
    const std::string step = Steps[Rng() % Steps.size()];
    const int k = 1 + static_cast<int>(Rng() % (step == "write" ? 60 : 10));
    args.insert(args.end(), {"step", step, std::to_string(k)});
    How = "at " + step + " " + std::to_string(k);
  } else {
    const int k = 1 + static_cast<int>(Rng() % 20);
    args.insert(args.end(), {"progress", std::to_string(k)});
    How = "at progress report " + std::to_string(k);
  }
  Child child(WorkerChild, args);
  if (child.ReadLine(TimeLimitSeconds * 1000) != "started") return "the worker did not start";
  if (delayUs >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    child.Kill();
  }
  std::string end = child.ReadLine(TimeLimitSeconds * 1000);
  const int rc = child.Wait();
  if (end.empty()) end = rc == -SIGKILL ? "killed" : "exit " + std::to_string(rc);
  return end;
}

void AddFault(TrialResult& Result, const std::string& Fault) {
  Result.Failure += (Result.Failure.empty() ? "" : "; ") + Fault;
}

// The records of each table, its verification and what is left beside it,
// after the next open of Folder: each table must hold the records of one of
// the versions given (a table given no first version may be absent).
void CheckTables(TrialResult& Result, const std::string& Folder,
                 const std::map<std::string, std::optional<std::set<Integer>>>& Old,
                 const std::map<std::string, std::set<Integer>>& New, bool MustBeNew) {
  CursorDatabase db(Folder);
  for (const char* table : Tables) {
    std::set<Integer> ids;
    const bool opened = TableIDs(db, table, ids);
    const auto& old = Old.at(table);
    if (!opened) {
      if (old || MustBeNew) AddFault(Result, std::string(table) + " does not open");
      else if (!DatabaseTableFiles(db, table).empty()) AddFault(Result, std::string(table) + " is left in part");
      continue;
    }
    if (ids != New.at(table) && (MustBeNew || !old || ids != *old))
      AddFault(Result, std::string(table) + " holds neither its old records nor the backup's");
    std::vector<std::string> findings;
    if (!TableVerifiesClean(db, table, &findings))
      AddFault(Result, std::string(table) + " does not verify clean: " + (findings.empty() ? "" : findings.front()));
  }
  const std::string left = Leftovers(Folder);
  if (!left.empty()) AddFault(Result, "left beside the tables: " + left);
}

std::map<std::string, std::set<Integer>> IDsOf(const std::string& Folder) {
  std::map<std::string, std::set<Integer>> ids;
  CursorDatabase db(Folder);
  for (const char* table : Tables) TableIDs(db, table, ids[table]);
  return ids;
}

// --- kill-restore ---------------------------------------------------------------------------

TrialResult RunKillRestore(const std::string& Folder, unsigned Seed, TrialSize Size, const TrialKind& Kind) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const std::string source = Folder + "/source";
  const std::string target = Folder + "/target";
  const std::string path = Folder + "/backup.vbk";
  const Byte level = rng() % 2 == 0 ? 0 : static_cast<Byte>(1 + rng() % 9);
  MakeTables(source, ChooseSample(rng, Size));
  if (!BackUp(source, path, level)) {
    result.Failure = "the backup of the sound tables failed";
    return result;
  }
  const int variant = static_cast<int>(rng() % 3);
  MakeOldTables(target, variant);
  const std::vector<Byte> backup = ReadFileBytes(path);
  const auto newIDs = IDsOf(source);
  const auto oldIDs = IDsOf(target);
  std::map<std::string, std::optional<std::set<Integer>>> old;
  old["Items"] = variant <= 1 ? std::optional(oldIDs.at("Items")) : std::nullopt;
  old["Notes"] = variant == 0 ? std::optional(oldIDs.at("Notes")) : std::nullopt;
  std::string how;
  const std::string end = RunWorker(rng, "restore", target, path, level, Size == TrialSize::Long,
                                    {"share", "write", "sync folder", "rename"}, Kind.TimeLimitSeconds, how);
  result.Outcome = (end == "killed" ? "killed" : "finished") + std::string(" [") + how + "]";
  if (end != "killed" && end != "done") {
    result.Failure = "the restore ended with: " + end;
    return result;
  }
  CheckTables(result, target, old, newIDs, end == "done");
  if (ReadFileBytes(path) != backup) AddFault(result, "the backup file changed");
  return result;
}

// --- kill-backup ----------------------------------------------------------------------------

TrialResult RunKillBackup(const std::string& Folder, unsigned Seed, TrialSize Size, const TrialKind& Kind) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const std::string source = Folder + "/source";
  const std::string path = Folder + "/backups/nightly.vbk";
  const Byte level = rng() % 2 == 0 ? 0 : static_cast<Byte>(1 + rng() % 9);
  MakeTables(source, ChooseSample(rng, Size));
  fs::create_directories(Folder + "/backups");
  // The older backup holds Items alone.
  if (!BackUp(source, path, 0, false)) {
    result.Failure = "the older backup failed";
    return result;
  }
  const std::vector<Byte> older = ReadFileBytes(path);
  std::map<std::string, TFiles> sourceFiles;
  for (const char* table : Tables) sourceFiles[table] = FilesOf(source, table);
  std::string how;
  const std::string end = RunWorker(rng, "backup", source, path, level, Size == TrialSize::Long,
                                    {"share", "write", "replace", "sync folder"}, Kind.TimeLimitSeconds, how);
  result.Outcome = (end == "killed" ? "killed" : "finished") + std::string(" [") + how + "]";
  if (end != "killed" && end != "done") {
    result.Failure = "the backup ended with: " + end;
    return result;
  }
  const std::vector<Byte> now = ReadFileBytes(path);
  const bool isOlder = now == older;
  if (isOlder && end == "done") AddFault(result, "the finished backup is not under its name");
  // Whatever the name holds restores, whole.
  const std::string check = Folder + "/check";
  fs::create_directories(check);
  {
    CursorDatabase db(check);
    auto list = TableList();
    if (isOlder) list->Delete(1);
    if (!db.Database().Restore(path, *list, false, false))
      AddFault(result, std::string("the ") + (isOlder ? "older" : "new") + " backup does not restore");
    for (int i = 0; i < list->Count(); ++i) {
      const std::string table = list->Strings(i);
      if (DatabaseTableFiles(db, table) != sourceFiles.at(table)) AddFault(result, table + " restores other bytes");
      if (!TableVerifiesClean(db, table)) AddFault(result, table + " does not verify clean once restored");
    }
  }
  // The tables backed up are as they were.
  for (const char* table : Tables)
    if (FilesOf(source, table) != sourceFiles.at(table)) AddFault(result, std::string(table) + " changed");
  // What a killed backup left beside it went with the restore from its
  // folder.
  for (const std::string& name : Listing(Folder + "/backups"))
    if (name != "nightly.vbk") AddFault(result, "left beside the backup: " + name);
  return result;
}

// --- fuzz-backup ----------------------------------------------------------------------------

// Where each stored file's body lies in an encoded image.
struct TBodyPlace {
  std::size_t Section;
  std::string Extension;
  std::size_t Offset;
  std::size_t Length;
};

std::vector<TBodyPlace> BodyPlaces(const BackupImage& Image) {
  std::vector<TBodyPlace> places;
  std::size_t at = 16 + 8 + 8 + 1 + Image.Description.size() + 4;
  for (const std::string& name : Image.Names) at += 1 + name.size();
  for (std::size_t s = 0; s < Image.Sections.size(); ++s) {
    const BackupSection& section = Image.Sections[s];
    at += 1 + section.Data.Name.size() + 4 + 8;
    places.push_back({s, ".dat", at, section.Data.Body.size()});
    at += section.Data.Body.size() + 1 + section.Index.Name.size() + 8;
    places.push_back({s, ".idx", at, section.Index.Body.size()});
    at += section.Index.Body.size();
    if (section.Blob) {
      at += 1 + section.Blob->Name.size() + 8;
      places.push_back({s, ".blb", at, section.Blob->Body.size()});
      at += section.Blob->Body.size();
    }
  }
  return places;
}

BackupStoredFile& StoredFile(BackupImage& Image, std::mt19937& Rng) {
  BackupSection& section = Image.Sections[Rng() % Image.Sections.size()];
  const unsigned pick = Rng() % (section.Blob ? 3 : 2);
  return pick == 0 ? section.Data : pick == 1 ? section.Index : *section.Blob;
}

// Damages the sound image: the bytes to restore, a description of the
// damage, and the bytes flipped inside raw bodies (file offset, mask).
std::vector<Byte> Damage(BackupImage Image, Byte Level, std::mt19937& Rng, std::string& What,
                         std::vector<std::pair<std::size_t, Byte>>& Flips) {
  static const char* const BadNames[] = {"../evil.dat", "/evil.dat",   "sub/x.dat", "",          "..",
                                         "C:evil.dat",  "..\\evil.dat", "Items",     " Items.dat", "Notes.idx",
                                         "Items.blb",   "Items.dat/..", "evil.dat"};
  static const Int64 Sizes[] = {-1, 0, 1, 65535, 65536, 65537, Int64(1) << 40, 0x7fffffffffffffffLL};
  static const Integer Counts[] = {-1, 0, 1, 3, 1025, 0x7fffffff};
  unsigned kind = Rng() % 6;
  if (kind == 4 && Level == 0) kind = 0;
  switch (kind) {
    case 1: {
      std::vector<Byte> bytes = Image.Encode();
      const std::size_t cut = Rng() % bytes.size();
      What = "truncated at " + std::to_string(cut);
      bytes.resize(cut);
      return bytes;
    }
    case 2: {
      BackupStoredFile& file = StoredFile(Image, Rng);
      const unsigned pick = Rng() % 11;
      file.Size = pick < 8 ? Sizes[pick] : pick == 8 ? file.Size + 1 : pick == 9 ? file.Size - 1 : file.Size * 2;
      What = "the size of " + file.Name + " set to " + std::to_string(file.Size);
      return Image.Encode();
    }
    case 3: {
      const Integer count = Counts[Rng() % std::size(Counts)];
      if (Rng() % 2 == 0) {
        Image.Count = count;
        What = "the table count set to " + std::to_string(count);
      } else {
        Image.Sections[Rng() % Image.Sections.size()].BlobFields = count;
        What = "a BLOB field count set to " + std::to_string(count);
      }
      return Image.Encode();
    }
    case 4: {
      BackupStoredFile& file = StoredFile(Image, Rng);
      const std::vector<std::size_t> chunks = ChunkLengthOffsets(file.Body);
      if (chunks.empty()) return Damage(Image, 0, Rng, What, Flips);
      const std::size_t at = chunks[Rng() % chunks.size()];
      static const std::uint32_t Lengths[] = {0, 0xffffffffu, 1, 131073, 200000, 0x7fffffffu};
      std::uint32_t length = Lengths[Rng() % std::size(Lengths)];
      if (Rng() % 3 == 0) length = (file.Body[at] | (file.Body[at + 1] << 8)) + (Rng() % 2 == 0 ? 1u : -1u);
      for (int i = 0; i < 4; ++i) file.Body[at + static_cast<std::size_t>(i)] = static_cast<Byte>(length >> (8 * i));
      What = "a chunk length of " + file.Name + " set to " + std::to_string(static_cast<Integer>(length));
      return Image.Encode();
    }
    case 5: {
      BackupStoredFile& file = StoredFile(Image, Rng);
      const std::string bad = std::string(BadNames[Rng() % std::size(BadNames)]);
      What = "the name " + file.Name + " replaced by '" + bad + "'";
      file.Name = Rng() % 7 == 0 ? std::string("Ite\0ms.dat", 10) : bad;
      return Image.Encode();
    }
    default: {
      std::vector<Byte> bytes = Image.Encode();
      const int count = 1 + static_cast<int>(Rng() % 4);
      const std::vector<TBodyPlace> places = BodyPlaces(Image);
      What = "flipped";
      for (int i = 0; i < count; ++i) {
        const std::size_t at = Rng() % bytes.size();
        const Byte mask = static_cast<Byte>(1 + Rng() % 255);
        bytes[at] ^= mask;
        What += " " + std::to_string(at);
        if (Level == 0) Flips.emplace_back(at, mask);
      }
      return bytes;
    }
  }
}

TrialResult RunFuzzBackup(const std::string& Folder, unsigned Seed, TrialSize Size) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const std::string source = Folder + "/source";
  const std::string parent = Folder + "/parent";
  const std::string target = parent + "/target";
  const std::string sentinel = parent + "/sentinel";
  const Byte level = rng() % 2 == 0 ? 0 : 6;
  MakeTables(source, ChooseSample(rng, Size));
  const std::string soundPath = Folder + "/sound.vbk";
  if (!BackUp(source, soundPath, level)) {
    result.Failure = "the backup of the sound tables failed";
    return result;
  }
  BackupImage image;
  if (!BackupImage::Parse(ReadFileBytes(soundPath), image)) {
    result.Failure = "the sound backup does not read as one";
    return result;
  }
  MakeOldTables(target, 0);
  fs::create_directories(sentinel);
  WriteFileText(sentinel + "/keep.txt", "sentinel");
  std::string what;
  std::vector<std::pair<std::size_t, Byte>> flips;
  const std::vector<Byte> damaged = Damage(image, level, rng, what, flips);
  const std::string path = Folder + "/damaged.vbk";
  WriteFileBytes(path, damaged);

  // What each table may hold afterwards: its old files, or its source's
  // with the flips that fell inside its raw bodies.
  std::map<std::string, TFiles> oldFiles, newFiles;
  for (const char* table : Tables) {
    oldFiles[table] = FilesOf(target, table);
    newFiles[table] = FilesOf(source, table);
  }
  for (const auto& [at, mask] : flips) {
    for (const TBodyPlace& place : BodyPlaces(image)) {
      if (at < place.Offset || at >= place.Offset + place.Length) continue;
      std::vector<Byte>& bytes = newFiles[Tables[place.Section]][place.Extension];
      bytes[at - place.Offset] ^= mask;
    }
  }
  const std::set<std::string> folderListing = Listing(Folder);
  const std::set<std::string> parentListing = Listing(parent);
  const std::set<std::string> sentinelListing = Listing(sentinel);
  bool restored = false;
  {
    CursorDatabase db(target);
    AnsiString description;
    TDateTime time = 0;
    vdb::platform::TStringList names;
    db.Database().BackupInfo(path, description, time, names);
    restored = db.Database().Restore(path, *TableList(), false, false);
  }
  result.Outcome = std::string(restored ? "restored" : "refused") + " [" + what + "]";
  for (const char* table : Tables) {
    const TFiles files = FilesOf(target, table);
    if (files != oldFiles.at(table) && files != newFiles.at(table))
      AddFault(result, std::string(table) + " is neither as before nor its source");
  }
  if (Listing(Folder) != folderListing) AddFault(result, "the trial's folder changed");
  if (Listing(parent) != parentListing) AddFault(result, "the database's parent folder changed");
  if (Listing(sentinel) != sentinelListing) AddFault(result, "the sentinel folder changed");
  if (ReadFileBytes(path) != damaged) AddFault(result, "the backup file changed");
  {
    // The next open finishes whatever was begun.
    CursorDatabase db(target);
    std::set<Integer> ids;
    for (const char* table : Tables) TableIDs(db, table, ids);
  }
  const std::string left = Leftovers(target);
  if (!left.empty()) AddFault(result, "left beside the tables: " + left);
  return result;
}

TrialKind MakeKind(const std::string& Name, unsigned FixedSeeds,
                   std::function<TrialResult(const std::string&, unsigned, TrialSize, const TrialKind&)> Run) {
  TrialKind kind;
  kind.Name = Name;
  kind.TimeLimitSeconds = 60;
  kind.LongTimeLimitSeconds = 180;
  kind.FixedSeeds = FixedSeeds;
  kind.Run = [Name, Run](const std::string& Folder, unsigned Seed, TrialSize Size) {
    return Run(Folder, Seed, Size, *FindTrialKind(Name));
  };
  return kind;
}

}  // namespace

std::vector<TrialKind> BackupTrialKinds() {
  return {
      MakeKind("fuzz-backup", 16,
               [](const std::string& Folder, unsigned Seed, TrialSize Size, const TrialKind&) {
                 return RunFuzzBackup(Folder, Seed, Size);
               }),
      MakeKind("kill-backup", 6, RunKillBackup),
      MakeKind("kill-restore", 6, RunKillRestore),
  };
}

}  // namespace vdbtest
