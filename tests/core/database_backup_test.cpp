// Database backup and restore through the database manager: the round trip,
// the file's layout, the log and progress texts, damaged backups, tables
// held open, injected failures and a writer in another process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_database_backup.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/string_list.h"
#include "support/backup_tables.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/tool_table_settings.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::BackupImage;
using vdbtest::CursorDatabase;
using vdbtest::TempDir;
namespace fs = std::filesystem;

using TFiles = std::map<std::string, std::vector<Byte>>;

std::unique_ptr<vdb::platform::TStringList> Names(std::initializer_list<std::string> Items) {
  auto list = std::make_unique<vdb::platform::TStringList>();
  for (const std::string& item : Items) list->Add(item);
  return list;
}

// One backup or restore: its result and its log.
struct TRun {
  bool Result = false;
  std::vector<std::string> Log;
  bool Logged(const std::string& Text) const {
    for (const std::string& line : Log)
      if (line.find(Text) != std::string::npos) return true;
    return false;
  }
};

TRun Backup(CursorDatabase& Db, const std::string& Path, Byte Level, std::initializer_list<std::string> Tables,
            const std::string& Description = "Nightly") {
  TRun run;
  Db.Database().SetOnLog([&](const AnsiString& Line) { run.Log.push_back(Line); });
  run.Result = Db.Database().Backup(Path, Description, Level, *Names(Tables), false, false);
  Db.Database().SetOnLog(nullptr);
  return run;
}

TRun Restore(CursorDatabase& Db, const std::string& Path, std::initializer_list<std::string> Tables) {
  TRun run;
  Db.Database().SetOnLog([&](const AnsiString& Line) { run.Log.push_back(Line); });
  run.Result = Db.Database().Restore(Path, *Names(Tables), false, false);
  Db.Database().SetOnLog(nullptr);
  return run;
}

// The names in a folder.
std::set<std::string> Listing(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.insert(entry.path().filename().string());
  return names;
}

// A folder of its own holding the sample tables: Items (no BLOBs) and Notes
// (memo and BLOB fields).
void CreateSample(CursorDatabase& Db, int Items = 120, int Notes = 30, int BlobBytes = 2000) {
  vdbtest::CreateItemsTable(Db, "Items", Items);
  vdbtest::CreateNotesTable(Db, "Notes", Notes, BlobBytes);
}

std::vector<Byte> DigestBytes(const TMD5Digest& Digest) {
  std::vector<Byte> bytes(16);
  MD5DigestToBytes(Digest, bytes.data());
  return bytes;
}

std::vector<Byte> LE(std::uint64_t Value, int Bytes) {
  std::vector<Byte> out;
  for (int i = 0; i < Bytes; ++i) out.push_back(static_cast<Byte>(Value >> (8 * i)));
  return out;
}

std::vector<Byte> Short(const std::string& Text) {
  std::vector<Byte> out{static_cast<Byte>(Text.size())};
  out.insert(out.end(), Text.begin(), Text.end());
  return out;
}

class DatabaseBackupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBTableSwap::RenameHook = nullptr;
    SetOSFaultHook(nullptr);
  }
  TempDir Dir{"vdb_backup"};
};

// --- Round trip, layout, texts ---------------------------------------------------------------

TEST_F(DatabaseBackupTest, RoundTripRestoresEveryFileByteForByte) {
  for (const bool memory : {false, true}) {
    for (const Byte level : {Byte{0}, Byte{6}}) {
      SCOPED_TRACE(std::string(memory ? "memory" : "folder") + ", level " + std::to_string(level));
      CursorDatabase source(memory);
      CreateSample(source);
      const std::string path = Dir / ("round-" + std::to_string(memory) + std::to_string(level) + ".vbk");
      const TDateTime before = CurrentDateTime();
      const TRun backup = Backup(source, path, level, {"Items", "Notes"}, "Round trip");
      const TDateTime after = CurrentDateTime();
      ASSERT_TRUE(backup.Result) << (backup.Log.empty() ? "" : backup.Log.back());

      AnsiString description;
      TDateTime time = 0;
      vdb::platform::TStringList tables;
      ASSERT_TRUE(source.Database().BackupInfo(path, description, time, tables));
      EXPECT_EQ(description, "Round trip");
      EXPECT_GE(time, before - 1e-6);
      EXPECT_LE(time, after + 1e-6);
      ASSERT_EQ(tables.Count(), 2);
      EXPECT_EQ(tables.Strings(0), "Items");
      EXPECT_EQ(tables.Strings(1), "Notes");

      TempDir second("vdb_restored");
      CursorDatabase target(second.Path());
      const TRun restore = Restore(target, path, {"Items", "Notes"});
      ASSERT_TRUE(restore.Result) << (restore.Log.empty() ? "" : restore.Log.back());
      for (const char* table : {"Items", "Notes"}) {
        EXPECT_EQ(vdbtest::DatabaseTableFiles(target, table), vdbtest::DatabaseTableFiles(source, table)) << table;
        EXPECT_TRUE(vdbtest::TableVerifiesClean(target, table)) << table;
        EXPECT_TRUE(vdbtest::TableVerifiesClean(source, table)) << table;
      }
      EXPECT_EQ(Listing(second.Path()), (std::set<std::string>{"Items.dat", "Items.idx", "Notes.blb", "Notes.dat",
                                                               "Notes.idx", "vdb.lck"}));
    }
  }
}

TEST_F(DatabaseBackupTest, ALevelZeroBackupIsLaidOutFieldByField) {
  CursorDatabase source;
  vdbtest::CreateItemsTable(source, "A", 3);
  vdbtest::CreateNotesTable(source, "B", 2, 300);
  const std::string path = Dir / "golden.vbk";
  ASSERT_TRUE(Backup(source, path, 0, {"A", "B.dat"}, "Golden").Result);
  const std::vector<Byte> stored = vdbtest::ReadFileBytes(path);
  const TFiles a = vdbtest::DatabaseTableFiles(source, "A");
  const TFiles b = vdbtest::DatabaseTableFiles(source, "B");
  ASSERT_EQ(a.count(".blb"), 0u);
  ASSERT_EQ(b.count(".blb"), 1u);

  vdbtest::ExpectGoldenBytes(stored, {
                                         {"signature", 0, DigestBytes(GetEngineManager().FSignatureDigest)},
                                         {"format version", 16, {0xC8, 0xAF, 0, 0, 0, 0, 0, 0}},
                                         {"description", 32, Short("Golden")},
                                         {"table count", 39, {2, 0, 0, 0}},
                                         {"first table name", 43, Short("A")},
                                         {"second table name", 45, Short("B")},
                                     });
  double time = 0;
  std::memcpy(&time, stored.data() + 24, 8);
  EXPECT_NEAR(time, CurrentDateTime(), 1.0 / 24);

  // The sections: A without a BLOB part, B with one.
  std::size_t at = 47;
  const auto expectFile = [&](const std::string& Field, const std::string& Name,
                              const std::vector<Byte>& Body) {
    vdbtest::ExpectGoldenBytes(stored, {{(Field + " name").c_str(), at, Short(Name)}});
    at += 1 + Name.size();
    vdbtest::ExpectGoldenBytes(stored, {{(Field + " size").c_str(), at, LE(Body.size(), 8)},
                                        {(Field + " body").c_str(), at + 8, Body}});
    at += 8 + Body.size();
  };
  const auto expectSection = [&](const std::string& Table, const TFiles& Files, Integer BlobFields) {
    vdbtest::ExpectGoldenBytes(stored, {{(Table + " data name").c_str(), at, Short(Table + ".dat")}});
    at += 1 + Table.size() + 4;
    vdbtest::ExpectGoldenBytes(stored, {{(Table + " BLOB fields").c_str(), at, LE(static_cast<std::uint32_t>(BlobFields), 4)},
                                        {(Table + " data size").c_str(), at + 4, LE(Files.at(".dat").size(), 8)},
                                        {(Table + " data body").c_str(), at + 12, Files.at(".dat")}});
    at += 12 + Files.at(".dat").size();
    expectFile(Table + " index", Table + ".idx", Files.at(".idx"));
    if (BlobFields > 0) expectFile(Table + " BLOB", Table + ".blb", Files.at(".blb"));
  };
  expectSection("A", a, 0);
  expectSection("B", b, 2);
  EXPECT_EQ(at, stored.size());
}

TEST_F(DatabaseBackupTest, LogAndProgressTextsFollowEachFile) {
  CursorDatabase source;
  // A BLOB file of several copy blocks, so that its progress takes steps.
  CreateSample(source, 50, 60, 9000);
  const std::string path = Dir / "texts.vbk";
  std::vector<std::pair<std::string, Word>> progress;
  source.Database().SetOnSteppedProgress(
      [&](const AnsiString& Step, Word Percent) { progress.emplace_back(Step, Percent); });
  const TRun backup = Backup(source, path, 0, {"Items", "Notes"});
  source.Database().SetOnSteppedProgress(nullptr);
  ASSERT_TRUE(backup.Result);
  const TFiles items = vdbtest::DatabaseTableFiles(source, "Items");
  const TFiles notes = vdbtest::DatabaseTableFiles(source, "Notes");
  const std::string db = source.Database().ProperDatabaseName();
  const auto bytes = [](const TFiles& Files, const char* Ext) { return std::to_string(Files.at(Ext).size()); };
  const std::string time = ".+";
  const auto quote = [](const std::string& Text) { return std::regex_replace(Text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); };
  const std::vector<std::string> backupLines = {
      quote("Backup of database " + db + " started at ") + time,
      quote("Backup file " + path + " created"),
      quote("Starting backup of table Items"),
      quote("Backing up table Items (data) " + bytes(items, ".dat") + " bytes"),
      quote("Backing up table Items (index) " + bytes(items, ".idx") + " bytes"),
      quote("Backup of table Items completed"),
      quote("Starting backup of table Notes"),
      quote("Backing up table Notes (data) " + bytes(notes, ".dat") + " bytes"),
      quote("Backing up table Notes (index) " + bytes(notes, ".idx") + " bytes"),
      quote("Backing up table Notes (BLOBs) " + bytes(notes, ".blb") + " bytes"),
      quote("Backup of table Notes completed"),
      quote("Backup of database " + db + " completed at ") + time,
  };
  ASSERT_EQ(backup.Log.size(), backupLines.size());
  for (std::size_t i = 0; i < backupLines.size(); ++i)
    EXPECT_TRUE(std::regex_match(backup.Log[i], std::regex(backupLines[i]))) << backup.Log[i];

  // Per file: 0 first, a report at each step of the session's progress
  // step, 100 last.
  const auto expectProgress = [&](const std::vector<std::string>& Steps) {
    std::vector<std::string> order;
    for (const auto& [step, percent] : progress)
      if (order.empty() || order.back() != step) order.push_back(step);
    EXPECT_EQ(order, Steps);
    const Word stride = source.Database().ProgressPercent();
    for (const std::string& step : Steps) {
      std::vector<Word> percents;
      for (const auto& [name, percent] : progress)
        if (name == step) percents.push_back(percent);
      ASSERT_GE(percents.size(), 2u) << step;
      EXPECT_EQ(percents.front(), 0) << step;
      EXPECT_EQ(percents.back(), 100) << step;
      for (std::size_t i = 1; i + 1 < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1] + stride) << step;
    }
    std::size_t blobReports = 0;
    for (const auto& [name, percent] : progress) blobReports += name == "Notes (BLOBs)";
    EXPECT_GT(blobReports, 3u) << "the BLOB file's steps";
  };
  expectProgress({"Items (data)", "Items (indexes)", "Notes (data)", "Notes (indexes)", "Notes (BLOBs)"});

  TempDir second("vdb_restored");
  CursorDatabase target(second.Path());
  progress.clear();
  target.Database().SetOnSteppedProgress(
      [&](const AnsiString& Step, Word Percent) { progress.emplace_back(Step, Percent); });
  const TRun restore = Restore(target, path, {"ITEMS", "notes"});
  target.Database().SetOnSteppedProgress(nullptr);
  ASSERT_TRUE(restore.Result);
  const std::string targetDb = target.Database().ProperDatabaseName();
  const std::vector<std::string> restoreLines = {
      quote("Restore of database " + targetDb + " started at ") + time,
      quote("Backup file " + path + " read"),
      quote("Starting restore of table ITEMS"),
      quote("Restoring table ITEMS (data) " + bytes(items, ".dat") + " bytes"),
      quote("Restoring table ITEMS (indexes) " + bytes(items, ".idx") + " bytes"),
      quote("Restore of table ITEMS completed"),
      quote("Starting restore of table notes"),
      quote("Restoring table notes (data) " + bytes(notes, ".dat") + " bytes"),
      quote("Restoring table notes (indexes) " + bytes(notes, ".idx") + " bytes"),
      quote("Restoring table notes (BLOBs) " + bytes(notes, ".blb") + " bytes"),
      quote("Restore of table notes completed"),
      quote("Restore of database " + targetDb + " completed at ") + time,
  };
  ASSERT_EQ(restore.Log.size(), restoreLines.size());
  for (std::size_t i = 0; i < restoreLines.size(); ++i)
    EXPECT_TRUE(std::regex_match(restore.Log[i], std::regex(restoreLines[i]))) << restore.Log[i];
  // The steps name the files the restore puts in place, as stored.
  expectProgress({"Items (data)", "Items (indexes)", "Notes (data)", "Notes (indexes)", "Notes (BLOBs)"});
}

TEST_F(DatabaseBackupTest, EdgeCasesOfTheHeaderAndTheTableList) {
  CursorDatabase source;
  CreateSample(source, 20, 5);
  const std::string path = Dir / "edge.vbk";
  // A long description keeps its first 255 characters; ".dat" is cut off.
  std::string description(300, 'd');
  for (std::size_t i = 0; i < description.size(); ++i) description[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(Backup(source, path, 0, {"Items.dat", "Notes"}, description).Result);
  AnsiString stored;
  TDateTime time = 0;
  vdb::platform::TStringList tables;
  ASSERT_TRUE(source.Database().BackupInfo(path, stored, time, tables));
  EXPECT_EQ(stored, description.substr(0, 255));
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables.Strings(0), "Items");

  // An empty list reads the whole file and restores nothing.
  TempDir second("vdb_restored");
  CursorDatabase target(second.Path());
  const std::set<std::string> before = Listing(second.Path());
  const TRun none = Restore(target, path, {});
  EXPECT_TRUE(none.Result);
  EXPECT_EQ(Listing(second.Path()), before);

  // A file that is not a backup, and one that is not there.
  const std::string text = Dir / "not-a-backup.vbk";
  vdbtest::WriteFileText(text, "These are not the bytes of a backup of any database at all.");
  for (const std::string& name : {text, Dir / "missing.vbk"}) {
    tables.Clear();
    tables.Add("left over");
    EXPECT_FALSE(source.Database().BackupInfo(name, stored, time, tables)) << name;
    EXPECT_EQ(tables.Count(), 0) << name;
  }
  const TRun wrong = Restore(target, text, {"Items"});
  EXPECT_FALSE(wrong.Result);
  EXPECT_TRUE(wrong.Logged("is not valid"));
  EXPECT_EQ(Listing(second.Path()), before);

  // A table the backup lacks is named in a failure line; the others are
  // restored.
  const TRun lacking = Restore(target, path, {"Items", "Ghost"});
  EXPECT_FALSE(lacking.Result);
  EXPECT_TRUE(lacking.Logged("Error during restore of database"));
  EXPECT_TRUE(lacking.Logged("Ghost"));
  EXPECT_FALSE(lacking.Logged("Restore of database " + target.Database().ProperDatabaseName() + " completed"));
  EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Items"), vdbtest::DatabaseTableFiles(source, "Items"));
}

TEST_F(DatabaseBackupTest, AFailedBackupLeavesTheOlderOneAsItWas) {
  CursorDatabase source;
  CreateSample(source, 20, 5);
  const std::string path = Dir / "older.vbk";
  ASSERT_TRUE(Backup(source, path, 0, {"Items"}).Result);
  std::vector<Byte> older = vdbtest::ReadFileBytes(path);
  const auto expectOlder = [&](const TRun& Run, const std::string& Why) {
    EXPECT_FALSE(Run.Result) << Why;
    EXPECT_TRUE(Run.Logged("Error during backup of database ")) << Why;
    EXPECT_EQ(vdbtest::ReadFileBytes(path), older) << Why;
    EXPECT_EQ(Listing(Dir.Path()), (std::set<std::string>{"older.vbk"})) << Why;
  };
  expectOlder(Backup(source, path, 10, {"Items", "Notes"}), "level 10");
  expectOlder(Backup(source, path, 0, {"Items", "Ghost"}), "a table that does not exist");
  // A failure at each write, at the share lock of each file and at the
  // replacing rename.
  for (const char* step : {"write", "share", "replace"}) {
    bool ranThrough = false;
    for (int k = 1; k <= 400 && !ranThrough; ++k) {
      int seen = 0;
      SetOSFaultHook([&](const char* Step) { return std::string(Step) == step && ++seen == k ? EIO : 0; });
      const TRun run = Backup(source, path, 6, {"Items", "Notes"});
      SetOSFaultHook(nullptr);
      ranThrough = seen < k;
      if (run.Result) {
        // The fault was never reached, or a retry absorbed it: the new
        // backup is whole under its name.
        older = vdbtest::ReadFileBytes(path);
        AnsiString description;
        TDateTime time = 0;
        vdb::platform::TStringList tables;
        EXPECT_TRUE(source.Database().BackupInfo(path, description, time, tables));
        EXPECT_EQ(tables.Count(), 2);
        continue;
      }
      expectOlder(run, std::string(step) + " " + std::to_string(k));
    }
    EXPECT_TRUE(ranThrough) << step;
    ASSERT_TRUE(Backup(source, path, 0, {"Items"}).Result);
    older = vdbtest::ReadFileBytes(path);
  }
}

// --- Names and temporary files ----------------------------------------------------------------

// A backup named like a table file of its folder, under the tool's
// settings (its temporary tables in the database folder): refused with the
// backup's own error before any byte is written; every file of the folder
// stays as it was and none appears.
TEST_F(DatabaseBackupTest, ABackupNamedLikeATableFileOfItsFolderIsRefusedBeforeAnyByte) {
  vdbtest::ToolTableSettings tool;
  CursorDatabase source;
  CreateSample(source, 20, 4);
  // A temporary table's file and an optimise's backup of Items stand beside.
  vdbtest::WriteFileText(source.Folder() + "/12345.ldat", "temporary table");
  vdbtest::WriteFileText(source.Folder() + "/Items.dbk", "older Items");
  TempDir other("vdb_other_tables");
  {
    CursorDatabase elsewhere(other.Path());
    vdbtest::CreateItemsTable(elsewhere, "Parts", 3);
  }
  for (const std::string& path :
       {source.Folder() + "/Items.dat", source.Folder() + "/ITEMS.DAT", source.Folder() + "/Items.idx",
        source.Folder() + "/Notes.blb", source.Folder() + "/12345.ldat", source.Folder() + "/Items.dbk",
        other.Path() + "/Parts.dat"}) {
    SCOPED_TRACE(path);
    const std::string folder = path.substr(0, path.rfind('/'));
    const TFiles before = vdbtest::ReadFolderFiles(folder);
    const TRun run = Backup(source, path, 6, {"Items", "Notes"});
    EXPECT_FALSE(run.Result);
    ASSERT_FALSE(run.Log.empty());
    const std::string refusal =
        "VDB Engine Error # 11013 Access denied to table or backup file '" + path + "'";
    EXPECT_EQ(run.Log.back(),
              "Error during backup of database " + source.Database().ProperDatabaseName() + " - " + refusal);
    EXPECT_FALSE(run.Logged("created"));
    EXPECT_EQ(vdbtest::ReadFolderFiles(folder), before);
  }
  EXPECT_TRUE(vdbtest::TableVerifiesClean(source, "Items"));
}

// Runs a backup of Items and Notes of the folder (argument 0) to the file
// argument 1 that stops at its first progress report, says "copying" and
// waits for a line; then says "done" and its result.
int PausedBackup(const std::vector<std::string>& Args) {
  CursorDatabase db(Args.at(0));
  bool paused = false;
  db.Database().SetOnSteppedProgress([&](const AnsiString&, Word) {
    if (paused) return;
    paused = true;
    vdbtest::ChildWriteLine("copying");
    vdbtest::ChildReadLine();
  });
  const bool result = db.Database().Backup(Args.at(1), "Paused", 0, *Names({"Items", "Notes"}), false, false);
  vdbtest::ChildWriteLine(std::string("done ") + (result ? "1" : "0"));
  return 0;
}
const bool gPausedBackupChild = vdbtest::RegisterChild("backup_paused", PausedBackup);

// The temporary files of a backup's folder (".vbt").
std::set<std::string> TemporaryFiles(const std::string& Folder) {
  std::set<std::string> names;
  for (const std::string& name : Listing(Folder))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, BackupTempExtension) == 0) names.insert(name);
  return names;
}

// A backup killed half-way leaves its temporary file; the next backup or
// restore in that folder removes it, and never the file of a backup that
// another process is still writing there, which then completes.
TEST_F(DatabaseBackupTest, TheTemporaryFileOfAKilledBackupGoesWithTheNextBackupOrRestoreThere) {
  CursorDatabase source;
  CreateSample(source, 200, 20, 4000);
  CursorDatabase second;
  CreateSample(second, 10, 2);
  const auto killHalfWay = [&](const std::string& Name) {
    vdbtest::Child child("backup_paused", {source.Folder(), Dir / Name});
    ASSERT_EQ(child.ReadLine(), "copying");
    child.Kill();
    child.Wait();
  };
  killHalfWay("killed.vbk");
  const std::set<std::string> left = TemporaryFiles(Dir.Path());
  ASSERT_EQ(left.size(), 1u);
  {
    // The next backup, in another process, removes it before it writes its
    // own; that one stays while a backup of this process runs beside it.
    vdbtest::Child running("backup_paused", {source.Folder(), Dir / "running.vbk"});
    ASSERT_EQ(running.ReadLine(), "copying");
    const std::set<std::string> held = TemporaryFiles(Dir.Path());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NE(held, left);
    ASSERT_TRUE(Backup(second, Dir / "next.vbk", 0, {"Items"}).Result);
    EXPECT_EQ(TemporaryFiles(Dir.Path()), held);
    running.Send("go on");
    EXPECT_EQ(running.ReadLine(), "done 1");
    EXPECT_EQ(running.Wait(), 0);
  }
  EXPECT_EQ(TemporaryFiles(Dir.Path()), std::set<std::string>{});
  TempDir restored("vdb_restored");
  CursorDatabase target(restored.Path());
  ASSERT_TRUE(Restore(target, Dir / "running.vbk", {"Items", "Notes"}).Result);
  EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Notes"), vdbtest::DatabaseTableFiles(source, "Notes"));
  killHalfWay("killed again.vbk");
  ASSERT_EQ(TemporaryFiles(Dir.Path()).size(), 1u);
  ASSERT_TRUE(Restore(target, Dir / "next.vbk", {"Items"}).Result);
  EXPECT_EQ(TemporaryFiles(Dir.Path()), std::set<std::string>{});
  EXPECT_EQ(Listing(Dir.Path()), (std::set<std::string>{"next.vbk", "running.vbk"}));
}

// --- Damaged backups --------------------------------------------------------------------------

struct TDamage {
  const char* Name;
  Byte Level;
  // 1 when the damage lies in the second section past its first fields (the
  // first table is restored), 0 when it lies before, -1 in the header.
  int Section;
  const char* Message;
  std::function<void(BackupImage& Image, std::vector<Byte>& Bytes)> Apply;
};

// Edits the model (Bytes empty) or the encoded bytes (Bytes given).
TDamage Model(const char* Name, Byte Level, int Section, std::function<void(BackupImage&)> Edit,
              const char* Message = "is not valid") {
  return {Name, Level, Section, Message, [Edit](BackupImage& Image, std::vector<Byte>& Bytes) {
            Edit(Image);
            Bytes = Image.Encode();
          }};
}

TDamage Truncate(const char* Name, Byte Level, int Section, std::function<std::size_t(const BackupImage&)> Cut) {
  return {Name, Level, Section, "is not valid", [Cut](BackupImage& Image, std::vector<Byte>& Bytes) {
            Bytes = Image.Encode();
            Bytes.resize(Cut(Image));
          }};
}

// Offsets in the encoded image.
std::size_t NamesOffset(const BackupImage& Image) { return 32 + 1 + Image.Description.size() + 4; }
std::size_t SectionOffset(const BackupImage& Image, std::size_t Section) {
  std::size_t at = NamesOffset(Image);
  for (const std::string& name : Image.Names) at += 1 + name.size();
  for (std::size_t i = 0; i < Section; ++i) {
    const vdbtest::BackupSection& s = Image.Sections[i];
    at += 1 + s.Data.Name.size() + 4 + 8 + s.Data.Body.size() + 1 + s.Index.Name.size() + 8 + s.Index.Body.size();
    if (s.Blob) at += 1 + s.Blob->Name.size() + 8 + s.Blob->Body.size();
  }
  return at;
}
std::size_t DataBodyOffset(const BackupImage& Image, std::size_t Section) {
  return SectionOffset(Image, Section) + 1 + Image.Sections[Section].Data.Name.size() + 4 + 8;
}

std::vector<TDamage> Damages() {
  const auto dataName = [](const char* Name, std::string Value) {
    return Model(Name, 0, 0, [Value](BackupImage& I) { I.Sections[0].Data.Name = Value; });
  };
  const auto chunkLength = [](const char* Name, std::uint32_t Value) {
    return TDamage{Name, 6, 0, "is not valid", [Value](BackupImage& Image, std::vector<Byte>& Bytes) {
                     auto& body = Image.Sections[0].Data.Body;
                     const std::size_t at = vdbtest::ChunkLengthOffsets(body).at(0);
                     for (int i = 0; i < 4; ++i) body[at + static_cast<std::size_t>(i)] = static_cast<Byte>(Value >> (8 * i));
                     Bytes = Image.Encode();
                   }};
  };
  return {
      dataName("a name climbing out", "../evil.dat"),
      dataName("a name from the root", "/evil.dat"),
      dataName("a name with a folder", "sub/x.dat"),
      dataName("an empty name", ""),
      dataName("a name with a NUL", std::string("Ite\0ms.dat", 10)),
      dataName("a name with a backslash", "..\\Items.dat"),
      dataName("a name with the wrong extension", "Items.idx"),
      Model("an index name of another table", 0, 0, [](BackupImage& I) { I.Sections[0].Index.Name = "Notes.idx"; }),
      Model("a BLOB name of another table", 0, 1, [](BackupImage& I) { I.Sections[1].Blob->Name = "Items.blb"; }),
      Model("a table count of -1", 0, -1, [](BackupImage& I) { I.Count = -1; }),
      Model("a table count of 2^31-1", 0, -1, [](BackupImage& I) { I.Count = 0x7fffffff; }),
      Model("a BLOB field count of 2000", 0, 0, [](BackupImage& I) { I.Sections[0].BlobFields = 2000; }),
      Model("a BLOB field count of -1", 0, 0, [](BackupImage& I) { I.Sections[1].BlobFields = -1; }),
      Model("a data size of -1", 0, 0, [](BackupImage& I) { I.Sections[0].Data.Size = -1; }),
      Model("a data size beyond the file", 0, 0, [](BackupImage& I) { I.Sections[0].Data.Size += 1000000000; }),
      Model("a raw size short by one", 0, 0, [](BackupImage& I) { I.Sections[0].Index.Size -= 1; }),
      Model("a raw size short by one in the last section", 0, 1, [](BackupImage& I) { I.Sections[1].Blob->Size -= 1; }),
      TDamage{"a byte after the last section", 0, 1, "is not valid",
              [](BackupImage& Image, std::vector<Byte>& Bytes) {
                Bytes = Image.Encode();
                Bytes.push_back(0);
              }},
      Model("a compressed size beyond its chunks", 6, 0, [](BackupImage& I) { I.Sections[0].Data.Size += 1; }),
      Model("a compressed size short of its chunks", 6, 1, [](BackupImage& I) { I.Sections[1].Index.Size -= 1; }),
      Model("a time that is not a number", 0, -1, [](BackupImage& I) { I.Time = std::nan(""); }),
      Truncate("truncation in the header", 0, -1, [](const BackupImage&) { return std::size_t{20}; }),
      Truncate("truncation in the names", 0, -1, [](const BackupImage& I) { return NamesOffset(I) + 3; }),
      Truncate("truncation in a data body", 0, 0, [](const BackupImage& I) { return DataBodyOffset(I, 0) + 100; }),
      Truncate("truncation in an index body", 0, 0,
               [](const BackupImage& I) { return DataBodyOffset(I, 0) + I.Sections[0].Data.Body.size() + 20; }),
      Truncate("truncation in a BLOB body", 0, 1, [](const BackupImage& I) { return SectionOffset(I, 2) - 10; }),
      Truncate("truncation in a compressed body", 6, 1,
               [](const BackupImage& I) { return DataBodyOffset(I, 1) + 30; }),
      chunkLength("a chunk length of 0", 0),
      chunkLength("a chunk length of -1", 0xffffffffu),
      chunkLength("a chunk length of 200000", 200000),
      TDamage{"a flipped byte inside a chunk", 6, 0, "Error uncompressing data",
              [](BackupImage& Image, std::vector<Byte>& Bytes) {
                auto& body = Image.Sections[0].Data.Body;
                body[vdbtest::ChunkLengthOffsets(body).at(0) + 4 + 40] ^= 0x5A;
                Bytes = Image.Encode();
              }},
  };
}

TEST_F(DatabaseBackupTest, DamagedBackupsChangeNoTableAndWriteNothingOutsideTheFolder) {
  // The sound backups, and the tables' older versions in the target folder.
  CursorDatabase source;
  CreateSample(source, 60, 12, 500);
  std::map<Byte, BackupImage> sound;
  for (const Byte level : {Byte{0}, Byte{6}}) {
    const std::string path = Dir / ("sound" + std::to_string(level) + ".vbk");
    ASSERT_TRUE(Backup(source, path, level, {"Items", "Notes"}).Result);
    const std::vector<Byte> bytes = vdbtest::ReadFileBytes(path);
    ASSERT_TRUE(BackupImage::Parse(bytes, sound[level]));
    ASSERT_EQ(sound[level].Encode(), bytes);
  }
  const std::string parent = Dir / "parent";
  const std::string folder = parent + "/target";
  const std::string sentinel = parent + "/sentinel";
  fs::create_directories(folder);
  fs::create_directories(sentinel);
  vdbtest::WriteFileText(sentinel + "/keep.txt", "sentinel");
  CursorDatabase target(folder);
  vdbtest::CreateItemsTable(target, "Items", 9, 500);
  vdbtest::CreateNotesTable(target, "Notes", 3, 100);
  const TFiles oldItems = vdbtest::DatabaseTableFiles(target, "Items");
  const TFiles oldNotes = vdbtest::DatabaseTableFiles(target, "Notes");
  const TFiles newItems = vdbtest::DatabaseTableFiles(source, "Items");
  const std::set<std::string> parentListing = Listing(parent);
  const std::set<std::string> folderListing = Listing(folder);
  const std::set<std::string> sentinelListing = Listing(sentinel);

  for (const TDamage& damage : Damages()) {
    SCOPED_TRACE(damage.Name);
    BackupImage image = sound.at(damage.Level);
    std::vector<Byte> bytes;
    damage.Apply(image, bytes);
    const std::string path = Dir / "damaged.vbk";
    vdbtest::WriteFileBytes(path, bytes);
    const TRun run = Restore(target, path, {"Items", "Notes"});
    EXPECT_FALSE(run.Result);
    EXPECT_TRUE(run.Logged("Error during restore of database ")) << (run.Log.empty() ? "" : run.Log.back());
    EXPECT_TRUE(run.Logged(damage.Message)) << (run.Log.empty() ? "" : run.Log.back());
    // Tables before the damaged section are restored, the damaged one and
    // those after it are as they were.
    EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Items"), damage.Section == 1 ? newItems : oldItems);
    EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Notes"), oldNotes);
    EXPECT_EQ(Listing(folder), folderListing);
    EXPECT_EQ(Listing(parent), parentListing);
    EXPECT_EQ(Listing(sentinel), sentinelListing);
    EXPECT_EQ(vdbtest::ReadFileBytes(path), bytes);
    if (damage.Section < 0) {
      AnsiString description;
      TDateTime time = 0;
      vdb::platform::TStringList tables;
      EXPECT_FALSE(target.Database().BackupInfo(path, description, time, tables));
      EXPECT_EQ(tables.Count(), 0);
    }
    // The next case starts from the older Items again.
    if (damage.Section == 1) {
      for (const auto& [extension, content] : oldItems) vdbtest::WriteFileBytes(folder + "/Items" + extension, content);
    }
  }
  EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "Items"));
  EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "Notes"));
}

// --- Tables held open ----------------------------------------------------------------------

const bool gHoldChild = vdbtest::RegisterChild("backup_hold", [](const std::vector<std::string>& Args) {
  CursorDatabase db(Args.at(0));
  std::unique_ptr<TVDBCursor> cursor(db.NewCursor(Args.at(1)));
  cursor->OpenCursor();
  vdbtest::ChildWriteLine("open");
  vdbtest::ChildReadLine();
  cursor->CloseCursor(false);
  return 0;
});

TEST_F(DatabaseBackupTest, ATableHeldOpenIsLeftAsItWasAndTheTablesBeforeItAreRestored) {
  CursorDatabase source;
  CreateSample(source, 40, 8);
  const std::string path = Dir / "held.vbk";
  ASSERT_TRUE(Backup(source, path, 6, {"Items", "Notes"}).Result);
  TempDir second("vdb_restored");
  CursorDatabase target(second.Path());
  vdbtest::CreateItemsTable(target, "Items", 5, 900);
  vdbtest::CreateNotesTable(target, "Notes", 2);
  const TFiles oldNotes = vdbtest::DatabaseTableFiles(target, "Notes");
  const TFiles oldItems = vdbtest::DatabaseTableFiles(target, "Items");
  const std::set<std::string> listing = Listing(second.Path());
  {
    vdbtest::Child child("backup_hold", {second.Path(), "Notes"});
    ASSERT_EQ(child.ReadLine(), "open");
    const TRun run = Restore(target, path, {"Items", "Notes"});
    EXPECT_FALSE(run.Result);
    EXPECT_TRUE(run.Logged("Error during restore of database "));
    EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Notes"), oldNotes);
    EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Items"), vdbtest::DatabaseTableFiles(source, "Items"));
    EXPECT_EQ(Listing(second.Path()), listing);
    child.Send("close");
    EXPECT_EQ(child.Wait(), 0);
  }
  // Open in this process: 11013 before anything is staged.
  for (const auto& [extension, content] : oldItems) vdbtest::WriteFileBytes(second / ("Items" + extension), content);
  std::unique_ptr<TVDBCursor> cursor(target.NewCursor("Notes"));
  cursor->OpenCursor();
  const TRun run = Restore(target, path, {"Notes", "Items"});
  EXPECT_FALSE(run.Result);
  EXPECT_TRUE(run.Logged("Access denied"));
  EXPECT_EQ(vdbtest::DatabaseTableFiles(target, "Notes"), oldNotes);
  EXPECT_EQ(Listing(second.Path()), listing);
  cursor->CloseCursor(false);
  EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "Notes"));
  EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "Items"));
}

TEST_F(DatabaseBackupTest, RestoringANameOverAnotherSpellingLeavesOneSpelling) {
  CursorDatabase source;
  vdbtest::CreateItemsTable(source, "ITEMS", 25);
  const std::string path = Dir / "spelling.vbk";
  ASSERT_TRUE(Backup(source, path, 0, {"items"}).Result);
  TempDir second("vdb_restored");
  CursorDatabase target(second.Path());
  vdbtest::CreateItemsTable(target, "Items", 4, 700);
  ASSERT_TRUE(Restore(target, path, {"Items"}).Result);
  EXPECT_EQ(Listing(second.Path()), (std::set<std::string>{"ITEMS.dat", "ITEMS.idx", "vdb.lck"}));
  std::set<Integer> ids;
  ASSERT_TRUE(vdbtest::TableIDs(target, "Items", ids));
  EXPECT_EQ(ids.size(), 25u);
  EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "items"));
}

// --- Injected failures ---------------------------------------------------------------------

// Restores the backup into a copy of the template folder with a failure
// injected by Inject (which returns false once the fault has not been
// reached); each table must be either as it was or wholly restored, and
// verify clean, with nothing of the restore left beside it.
void SweepRestoreFailures(const std::string& Scratch, const std::string& Template, const std::string& BackupPath,
                          CursorDatabase& Source, const std::string& What,
                          const std::function<void(int K, int& Seen)>& Arm, const std::function<void()>& Disarm) {
  const std::set<std::string> listing = Listing(Template);
  bool ranThrough = false;
  for (int k = 1; k <= 300 && !ranThrough; ++k) {
    SCOPED_TRACE(What + " " + std::to_string(k));
    const std::string folder = Scratch + "/" + What + std::to_string(k);
    fs::copy(Template, folder);
    TFiles oldFiles[2];
    std::string names[2] = {"Items", "Notes"};
    bool result = false;
    int seen = 0;
    {
      CursorDatabase target(folder);
      for (int t = 0; t < 2; ++t) oldFiles[t] = vdbtest::DatabaseTableFiles(target, names[t]);
      Arm(k, seen);
      result = target.Database().Restore(BackupPath, *Names({"Items", "Notes"}), false, false);
      Disarm();
    }
    ranThrough = seen < k;
    if (ranThrough) {
      EXPECT_TRUE(result);
    }
    CursorDatabase after(folder);
    for (int t = 0; t < 2; ++t) {
      std::set<Integer> ids;
      const bool opened = vdbtest::TableIDs(after, names[t], ids);
      const TFiles files = vdbtest::DatabaseTableFiles(after, names[t]);
      // A table that had no files before has none, or all of the backup's.
      if (oldFiles[t].empty() && !opened) {
        EXPECT_TRUE(files.empty()) << names[t];
        continue;
      }
      ASSERT_TRUE(opened) << names[t];
      EXPECT_TRUE(files == oldFiles[t] || files == vdbtest::DatabaseTableFiles(Source, names[t])) << names[t];
      EXPECT_TRUE(vdbtest::TableVerifiesClean(after, names[t])) << names[t];
    }
    // Nothing of the restore is left beside the tables.
    std::set<std::string> allowed = listing;
    allowed.insert({"Notes.dat", "Notes.idx", "Notes.blb"});
    for (const std::string& name : Listing(folder)) EXPECT_EQ(allowed.count(name), 1u) << name;
    fs::remove_all(folder);
  }
  EXPECT_TRUE(ranThrough) << What;
}

TEST_F(DatabaseBackupTest, AFailureAtAnyStepOfARestoreLeavesEachTableWhole) {
  CursorDatabase source;
  CreateSample(source, 80, 20, 4000);
  const std::string path = Dir / "sweep.vbk";
  ASSERT_TRUE(Backup(source, path, 6, {"Items", "Notes"}).Result);
  const std::string templ = Dir / "template";
  fs::create_directories(templ);
  {
    CursorDatabase old(templ);
    vdbtest::CreateItemsTable(old, "Items", 7, 300);
    vdbtest::CreateNotesTable(old, "Notes", 4);
  }
  // The same where Notes has no files yet: it receives its first.
  const std::string fresh = Dir / "fresh";
  fs::create_directories(fresh);
  {
    CursorDatabase old(fresh);
    vdbtest::CreateItemsTable(old, "Items", 7, 300);
  }
  SweepRestoreFailures(
      Dir.Path(), fresh, path, source, "fresh-rename",
      [](int K, int& Seen) {
        TVDBTableSwap::RenameHook = [K, &Seen](int) {
          if (++Seen == K) throw std::runtime_error("injected rename failure");
        };
      },
      [] { TVDBTableSwap::RenameHook = nullptr; });
  // At each rename of each table's swap.
  SweepRestoreFailures(
      Dir.Path(), templ, path, source, "rename",
      [](int K, int& Seen) {
        TVDBTableSwap::RenameHook = [K, &Seen](int) {
          if (++Seen == K) throw std::runtime_error("injected rename failure");
        };
      },
      [] { TVDBTableSwap::RenameHook = nullptr; });
  // At each OS step of each file: its creation, its writes, its syncs.
  for (const char* step : {"share", "write", "sync folder"}) {
    SweepRestoreFailures(
        Dir.Path(), templ, path, source, step,
        [step](int K, int& Seen) {
          SetOSFaultHook([step, K, &Seen](const char* Step) {
            return std::string(Step) == step && ++Seen == K ? EIO : 0;
          });
        },
        [] { SetOSFaultHook(nullptr); });
  }
}

// --- A writer in another process ---------------------------------------------------------------

// Appends records with IDs from the one given on to Items, one cursor
// each, retrying while a backup holds the table; says each tenth ID once it
// is written.
const bool gAppenderChild = vdbtest::RegisterChild("backup_appender", [](const std::vector<std::string>& Args) {
  CursorDatabase db(Args.at(0));
  for (int id = std::stoi(Args.at(1));; ++id) {
    while (vdbtest::EngineErrorCode([&] { vdbtest::AppendItem(db, "Items", id); }) != 0) usleep(1000);
    if (id % 10 == 0) vdbtest::ChildWriteLine(std::to_string(id));
  }
  return 0;
});

TEST_F(DatabaseBackupTest, ABackupUnderAConcurrentWriterRestoresEveryRecordAppendedBeforeIt) {
  TempDir folder("vdb_appended");
  {
    CursorDatabase setup(folder.Path());
    vdbtest::CreateItemsTable(setup, "Items", 0);
    vdbtest::CreateNotesTable(setup, "Notes", 40, 8000);
  }
  CursorDatabase source(folder.Path());
  const std::string path = Dir / "appended.vbk";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int first = 1 + 100000 * round;
    int before = 0;
    {
      vdbtest::Child child("backup_appender", {folder.Path(), std::to_string(first)});
      while (before < first + 200) {
        const std::string line = child.ReadLine();
        ASSERT_FALSE(line.empty());
        before = std::stoi(line);
      }
      // Notes first: the writer is busy on Items meanwhile.
      const TRun run = Backup(source, path, round == 1 ? 6 : 0, {"Notes", "Items"});
      ASSERT_TRUE(run.Result) << (run.Log.empty() ? "" : run.Log.back());
      child.Kill();
      child.Wait();
    }
    TempDir second("vdb_restored");
    CursorDatabase target(second.Path());
    ASSERT_TRUE(Restore(target, path, {"Items", "Notes"}).Result);
    std::set<Integer> ids;
    ASSERT_TRUE(vdbtest::TableIDs(target, "Items", ids));
    for (int id = first; id <= before; ++id) ASSERT_EQ(ids.count(id), 1u) << "record " << id << " of " << before;
    EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "Items"));
    EXPECT_TRUE(vdbtest::TableVerifiesClean(target, "Notes"));
    // The killed writer may have left a write half done: a repair sees to
    // the source before the next round.
    std::unique_ptr<TVDBCursor> repair(source.NewCursor("Items"));
    repair->SetExclusive(true);
    repair->RepairTable(false, false, false, false, false, false);
  }
}

}  // namespace
