// The table component: names and index selection, a closed component's
// information read from the files, exclusive opens against this process
// and another one, semaphores, read-only files, and the maintenance
// operations with their events, refusals and clean-up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/db_error.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/table_file_editor.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/tool_table_settings.h"

using namespace vdb;
using core::Byte;
using core::Integer;
using dataset::TVDBDatabase;
using dataset::TVDBTable;
using platform::AnsiToHost;
using platform::HostToAnsi;
using platform::String;
using vdbtest::ErrorCodeOf;
namespace fs = std::filesystem;

namespace {

using vdbtest::DatabaseErrorOf;

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

using Files = std::map<std::string, std::vector<Byte>>;

// Children: hold the table Items of folder argument 0 open (exclusively,
// or shared holding semaphore 5) until a line arrives.
int HoldItems(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase db(Args[0]);
  cursor::TVDBCursor* cursor = db.NewCursor("Items");
  cursor->SetExclusive(Args[1] == "exclusive");
  cursor->OpenCursor();
  if (Args[1] == "semaphore" && !cursor->LockSemaphore(5)) return 2;
  vdbtest::ChildWriteLine("holding");
  vdbtest::ChildReadLine();
  cursor->CloseCursor(false);
  return 0;
}
const bool HoldItemsRegistered = vdbtest::RegisterChild("hold_items", HoldItems);

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = std::make_unique<TVDBDatabase>(nullptr);
    Database->SetDatabaseName(u"JobsDatabase");
    Database->SetDirectory(platform::PathToHost(Folder.Path()));
    Database->SetKeepConnection(false);
  }
  void TearDown() override {
    core::TVDBTableSwap::RenameHook = nullptr;
    cursor::TVDBCursor::RepairRecordHook = nullptr;
    cursor::TVDBCursor::AlterStepHook = nullptr;
    cursor::TVDBCursor::IndexBuildHook = nullptr;
  }

  std::unique_ptr<TVDBTable> NewTable(const String& Name = u"Items") {
    auto table = std::make_unique<TVDBTable>(nullptr);
    table->SetName(u"ItemsTable");
    table->SetDatabaseName(u"JobsDatabase");
    table->SetTableName(Name);
    return table;
  }
  // Items: ItemID (auto-increment), JobID, DisplayOrder, Notes, Price; the
  // indexes JobIX (JobID) and DisplayOrderIX (JobID; DisplayOrder).
  std::unique_ptr<TVDBTable> CreateItems(const String& Name = u"Items") {
    auto table = NewTable(Name);
    table->FieldDefs().Add(u"ItemID", platform::ftAutoInc);
    table->FieldDefs().Add(u"JobID", platform::ftInteger);
    table->FieldDefs().Add(u"DisplayOrder", platform::ftInteger);
    table->FieldDefs().Add(u"Notes", platform::ftMemo);
    table->FieldDefs().Add(u"Price", platform::ftFloat);
    table->IndexDefs().Add(u"JobIX", u"JobID", {});
    table->IndexDefs().Add(u"DisplayOrderIX", u"JobID;DisplayOrder", {});
    Create(*table);
    return table;
  }
  static void Create(TVDBTable& Table, bool Encrypted = false, const String& Password = String()) {
    Table.CreateTable(0, 1, 0, Encrypted, Password, String(), 4096, 512, -1, String(), nullptr, String(),
                      String());
  }
  // Appends rows (JobID, DisplayOrder) through the open component's cursor.
  static void Append(TVDBTable& Table, const std::vector<std::pair<Integer, Integer>>& Rows) {
    cursor::TVDBCursor* cursor = Table.Handle();
    std::vector<Byte> record(cursor->RecordSize());
    for (auto [job, order] : Rows) {
      cursor->InitRecord(record.data());
      cursor->PutField(2, record.data(), &job);
      cursor->PutField(3, record.data(), &order);
      cursor->AppendRecord(record.data(), true);
    }
  }
  void FillItems(TVDBTable& Table, int Count) {
    std::vector<std::pair<Integer, Integer>> rows;
    for (int i = 1; i <= Count; ++i) rows.emplace_back(1, i);
    Table.SetExclusive(true);
    Table.Open();
    Append(Table, rows);
    Table.Close();
    Table.SetExclusive(false);
  }
  Files TableFiles(const std::string& Name = "Items") const { return vdbtest::ReadTableFiles(Folder.Path(), Name); }
  bool FileExists(const std::string& Name) const { return fs::exists(Folder.Path() + "/" + Name); }

  vdbtest::TempDir Folder{"vdb_table"};
  std::unique_ptr<TVDBDatabase> Database;
};

// --- A closed component ---------------------------------------------------------

TEST_F(TableTest, AClosedComponentReadsTheFilesAndStaysClosed) {
  auto items = CreateItems();
  FillItems(*items, 10);
  auto closed = NewTable();
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(closed->VersionNum(), u"4.00");
  EXPECT_EQ(closed->LastAutoIncValue(), 10);
  EXPECT_EQ(closed->IndexPageSize(), 4096);
  EXPECT_FALSE(closed->Encrypted());
  closed->IndexDefs().Update();
  EXPECT_EQ(closed->IndexDefs().Count(), 3);
  platform::host::TStringList names;
  closed->GetIndexNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), u"JobIX");
  EXPECT_EQ(names.Strings(1), u"DisplayOrderIX");
  EXPECT_EQ(closed->IndexDefs().Items(2)->Fields(), u"JobID;DisplayOrder");
  EXPECT_TRUE(closed->IndexDefs().Items(0)->Options().Contains(platform::ixPrimary));
  EXPECT_EQ(closed->FieldDefs().Count(), 5);
  EXPECT_EQ(closed->FieldDefs().Items(0)->DataType(), platform::ftAutoInc);
  EXPECT_TRUE(closed->Exists());
  EXPECT_FALSE(closed->Active());
  EXPECT_FALSE(Database->Connected());
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Reading the definitions is the component's own doing.
  EXPECT_FALSE(closed->StoreDefs());
  closed->IndexDefs().Items(1)->SetFields(u"DisplayOrder");
  EXPECT_TRUE(closed->StoreDefs());

  auto missing = NewTable(u"Nothing");
  EXPECT_FALSE(missing->Exists());
  auto unnamed = NewTable(u"");
  EXPECT_FALSE(unnamed->Exists());
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed->Open(); }), u"ItemsTable: Missing table name");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed->FieldDefs().Update(); }), u"ItemsTable: Missing table name");
  EXPECT_EQ(unnamed->EngineVersion(), u"1.00 Build 1");
  unnamed->SetEngineVersion(u"1.01 Build 1");
  EXPECT_EQ(unnamed->EngineVersion(), u"1.00 Build 1");
}

// --- Names and index selection ----------------------------------------------------

TEST_F(TableTest, NamesAndIndexSelection) {
  auto items = CreateItems();
  const String folder = platform::PathToHost(Folder.Path());
  for (const String& name : {folder + u"/Items", folder + u"\\Items"}) {
    auto table = std::make_unique<TVDBTable>(nullptr);
    table->SetTableName(name);
    EXPECT_EQ(table->DatabaseName(), folder + u"/");
    EXPECT_EQ(table->TableName(), u"Items");
  }

  // A plain name outside ASCII reaches the files as the engine's 8-bit
  // bytes.
  auto priced = CreateItems(u"Pr\u00e4ise");
  EXPECT_TRUE(FileExists("Pr\xe4ise.dat"));
  EXPECT_EQ(priced->TableName(), u"Pr\u00e4ise");

  items->Open();
  items->SetTableName(u"Items");  // the same name: nothing to do
  EXPECT_EQ(DatabaseErrorOf([&] { items->SetTableName(u"Other"); }),
            u"ItemsTable: Cannot perform this operation on an open dataset");
  EXPECT_EQ(DatabaseErrorOf([&] { items->SetExclusive(true); }),
            u"ItemsTable: Cannot perform this operation on an open dataset");
  EXPECT_EQ(items->FullTableName(), folder + u"/Items");

  items->SetIndexFieldNames(u"JobID;DisplayOrder");
  EXPECT_EQ(items->IndexName(), u"");
  EXPECT_EQ(items->IndexFieldNames(), u"JobID;DisplayOrder");
  EXPECT_EQ(items->Handle()->IndexName(), "DisplayOrderIX");
  EXPECT_EQ(DatabaseErrorOf([&] { items->SetIndexFieldNames(u"Price"); }),
            u"ItemsTable: No index for fields 'Price'");
  items->SetIndexName(u"JobIX");
  EXPECT_EQ(items->IndexFieldNames(), u"");
  EXPECT_EQ(items->Handle()->IndexName(), "JobIX");
  EXPECT_EQ(ErrorCodeOf([&] { items->SetIndexName(u"Nope"); }), 10022);
  items->Close();

  // Selected while closed: the open selects it, a field list is resolved.
  items->SetIndexFieldNames(u"JobID");
  items->Open();
  EXPECT_EQ(items->Handle()->IndexName(), "JobIX");
  items->Close();
  items->SetIndexFieldNames(u"Price");
  EXPECT_EQ(DatabaseErrorOf([&] { items->Open(); }), u"ItemsTable: No index for fields 'Price'");
  EXPECT_FALSE(items->Active());
  items->SetIndexName(u"Nope");
  EXPECT_EQ(ErrorCodeOf([&] { items->Open(); }), 10022);
  EXPECT_FALSE(items->Active());
  EXPECT_FALSE(Database->Connected());
}

// --- Exclusivity and semaphores ---------------------------------------------------

TEST_F(TableTest, AnExclusiveHolderRefusesOpenAndVerification) {
  auto items = CreateItems();
  FillItems(*items, 3);
  auto check = [&](const char* Who) {
    SCOPED_TRACE(Who);
    auto other = NewTable();
    other->SetExclusive(true);
    EXPECT_EQ(ErrorCodeOf([&] { other->Open(); }), 11013);
    EXPECT_EQ(ErrorCodeOf([&] { other->VerifyTable(); }), 11013);
    EXPECT_FALSE(other->Active());
  };
  items->SetExclusive(true);
  items->Open();
  check("this process");
  items->Close();
  EXPECT_FALSE(Database->Connected());

  vdbtest::Child holder("hold_items", {Folder.Path(), "exclusive"});
  ASSERT_EQ(holder.ReadLine(), "holding");
  check("another process");
  EXPECT_FALSE(Database->Connected());
  holder.Send("done");
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(NewTable()->VerifyTable());
}

TEST_F(TableTest, SemaphoresHeldElsewhereOrOutOfRange) {
  auto items = CreateItems();
  dataset::GetDefaultSession()->SetLockRetryCount(2);
  dataset::GetDefaultSession()->SetLockWaitTime(10);
  EXPECT_EQ(DatabaseErrorOf([&] { items->LockSemaphore(1); }),
            u"ItemsTable: Cannot perform this operation on a closed dataset");
  vdbtest::Child holder("hold_items", {Folder.Path(), "semaphore"});
  ASSERT_EQ(holder.ReadLine(), "holding");
  items->Open();
  EXPECT_FALSE(items->LockSemaphore(5));
  EXPECT_FALSE(items->LockSemaphore(0));
  EXPECT_FALSE(items->LockSemaphore(1025));
  EXPECT_TRUE(items->LockSemaphore(6));
  EXPECT_TRUE(items->UnlockSemaphore(6));
  holder.Send("done");
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(items->LockSemaphore(5));
  EXPECT_TRUE(items->UnlockSemaphore(5));
  items->Close();
}

// --- Read-only files --------------------------------------------------------------

TEST_F(TableTest, ReadOnlyFilesOpenReadOnlyAndRefuseWritingMaintenance) {
  auto items = CreateItems();
  FillItems(*items, 5);
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    const std::string path = Folder.Path() + "/Items" + ext;
    if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                          fs::perm_options::remove);
  }
  const Files before = TableFiles();
  auto table = NewTable();
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  table->Close();
  EXPECT_EQ(ErrorCodeOf([&] { table->RepairTable(false); }), 11013);
  EXPECT_EQ(ErrorCodeOf([&] { table->OptimizeTable(u"", true); }), 11013);
  EXPECT_TRUE(table->VerifyTable());
  EXPECT_EQ(TableFiles(), before);
  EXPECT_FALSE(Database->Connected());
}

// --- Verify and repair ------------------------------------------------------------

TEST_F(TableTest, VerificationAndRepairReportThroughTheEvents) {
  auto items = CreateItems();
  FillItems(*items, 5);
  items->Open();
  const core::Word offset = items->Handle()->GetFieldDefinition(3)->Offset;
  items->Close();
  std::vector<std::string> log;
  items->OnVerifyLog = [&](platform::TObject* Sender, const String& Line) {
    EXPECT_EQ(Sender, items.get());
    log.push_back(HostToAnsi(Line));
  };
  EXPECT_TRUE(items->VerifyTable());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front().rfind("Verification of table ", 0), 0u) << log.front();
  EXPECT_NE(log.front().find("started at "), std::string::npos);
  EXPECT_NE(log.back().find("completed at "), std::string::npos);
  // No handler: nothing fires, the same answer.
  items->OnVerifyLog = nullptr;
  log.clear();
  EXPECT_TRUE(items->VerifyTable());
  EXPECT_TRUE(log.empty());

  // One flipped byte of record 3's DisplayOrder.
  {
    vdbtest::TableFileEditor editor(Folder.Path(), "Items");
    editor.FlipByte(vdbtest::TableFile::Data, editor.RecordOffset(3) + offset + 1, 0x10);
  }
  const Files damaged = TableFiles();
  items->OnVerifyLog = [&](platform::TObject*, const String& Line) { log.push_back(HostToAnsi(Line)); };
  EXPECT_FALSE(items->VerifyTable());
  const auto finding = std::find_if(log.begin(), log.end(), [](const std::string& Line) {
    return Line.find("Checksum for physical record #") != std::string::npos;
  });
  ASSERT_NE(finding, log.end());
  EXPECT_NE(finding->find("is invalid and the data is most likely corrupted"), std::string::npos);
  EXPECT_EQ(TableFiles(), damaged);

  dataset::GetDefaultSession()->SetProgressSteps(80);
  std::map<std::string, std::vector<int>> steps;
  std::vector<std::string> repairLog;
  items->OnRepairProgress = [&](platform::TObject*, const String& Step, core::Word Percent) {
    steps[HostToAnsi(Step)].push_back(Percent);
  };
  items->OnRepairLog = [&](platform::TObject*, const String& Line) { repairLog.push_back(HostToAnsi(Line)); };
  EXPECT_FALSE(items->RepairTable(true));
  dataset::GetDefaultSession()->SetProgressSteps(20);
  EXPECT_TRUE(steps.count("Rebuilding indexes"));
  for (const auto& [step, percents] : steps) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
  }
  EXPECT_TRUE(std::any_of(repairLog.begin(), repairLog.end(), [](const std::string& Line) {
    return Line.find("Checksum for physical record #") != std::string::npos &&
           Line.size() >= 13 && Line.compare(Line.size() - 13, 13, ", error fixed") == 0;
  }));
  EXPECT_TRUE(items->VerifyTable());
  EXPECT_FALSE(Database->Connected());

  items->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { items->VerifyTable(); }),
            u"ItemsTable: Cannot perform this operation on an open dataset");
  items->Close();
}

// A table without its index file, with the tool's settings: a verification
// reports it, returns false and writes nothing (no byte of any file
// changes, no file appears); the repair makes the file anew, and the table
// then verifies clean. Without its data file the table is still missing.
TEST_F(TableTest, AVerificationOfATableWithoutItsIndexFileReportsItAndWritesNothing) {
  vdbtest::ToolTableSettings tool;
  auto items = CreateItems();
  FillItems(*items, 5);
  fs::remove(Folder / "Items.idx");
  Database->Open();
  const Files before = vdbtest::ReadFolderFiles(Folder.Path());
  std::vector<std::string> log;
  items->OnVerifyLog = [&](platform::TObject*, const String& Line) { log.push_back(HostToAnsi(Line)); };
  EXPECT_FALSE(items->VerifyTable());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].rfind("Verification of table ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "Index file missing, the table must be repaired");
  EXPECT_NE(log[2].find("completed at "), std::string::npos) << log[2];
  EXPECT_EQ(vdbtest::ReadFolderFiles(Folder.Path()), before);
  EXPECT_FALSE(items->RepairTable(false));
  log.clear();
  EXPECT_TRUE(items->VerifyTable());
  EXPECT_EQ(log.size(), 2u);
  fs::remove(Folder / "Items.dat");
  EXPECT_EQ(ErrorCodeOf([&] { items->VerifyTable(); }), 11010);
}

// Each line of the verification and repair logs comes with what it is, so
// that no caller reads it back from the text: the opening line first, the
// closing line last, findings between them, a repair's findings with the
// ending their text shows, and the kind as the text tells it. Damages: a
// record's checksum, and the index file gone with the tool's settings,
// whose repair cannot bring back the secondary index definitions.
TEST_F(TableTest, TheLogEventsGiveEachLineItsKindAndTheRepairsEnding) {
  vdbtest::ToolTableSettings tool;
  struct TCase {
    const char* What;
    const char* Table;
    bool Checksum;
    // What the repair's findings must include.
    std::optional<core::TVDBRepairEnding> Ending;
  };
  const TCase Cases[] = {{"checksum", "Checked", true, core::reFixed},
                         {"index file gone", "Indexless", false, core::reCannotBeFixed}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto items = CreateItems(AnsiToHost(C.Table));
    FillItems(*items, 5);
    items->Open();
    const core::Word offset = items->Handle()->GetFieldDefinition(3)->Offset;
    items->Close();
    if (C.Checksum) {
      vdbtest::TableFileEditor editor(Folder.Path(), C.Table);
      editor.FlipByte(vdbtest::TableFile::Data, editor.RecordOffset(3) + offset + 1, 0x10);
    } else {
      fs::remove(Folder / (std::string(C.Table) + ".idx"));
    }
    for (const bool Verify : {true, false}) {
      SCOPED_TRACE(Verify ? "verification" : "repair");
      std::vector<dataset::TVDBLogLine> lines;
      const dataset::TRepairLogEvent keep = [&](platform::TObject*, const dataset::TVDBLogLine& Line) {
        lines.push_back(Line);
      };
      items->OnVerifyLog = keep;
      items->OnRepairLog = keep;
      EXPECT_FALSE(Verify ? items->VerifyTable() : items->RepairTable(false));
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines.front().Kind, core::rlOpening);
      EXPECT_EQ(lines.back().Kind, core::rlClosing);
      bool met = false;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const dataset::TVDBLogLine& line = lines[i];
        SCOPED_TRACE(HostToAnsi(line.Text));
        if (i > 0 && i + 1 < lines.size()) {
          EXPECT_EQ(line.Kind, core::rlFinding);
        }
        const core::TVDBRepairLineKind textKind = core::RepairLineKind(HostToAnsi(line.Text));
        EXPECT_EQ(line.Unfixable() ? core::rlUnfixable : line.Kind, textKind);
        // A verification's findings have no ending.
        if (Verify) {
          EXPECT_FALSE(line.Ending);
        }
        if (line.Ending == C.Ending) met = true;
      }
      EXPECT_EQ(met, !Verify);
    }
  }
}

// --- Optimise ---------------------------------------------------------------------

TEST_F(TableTest, OptimiseWritesTheRecordsInIndexOrderAndKeepsBackups) {
  auto items = CreateItems();
  std::vector<Integer> orders(10000);
  std::iota(orders.begin(), orders.end(), 1);
  std::shuffle(orders.begin(), orders.end(), std::mt19937(43));
  std::vector<std::pair<Integer, Integer>> rows;
  for (Integer order : orders) rows.emplace_back(1, order);
  items->SetExclusive(true);
  items->Open();
  Append(*items, rows);
  const core::Word offset = items->Handle()->GetFieldDefinition(3)->Offset;
  items->Close();
  items->SetExclusive(false);

  const Files before = TableFiles();
  EXPECT_EQ(ErrorCodeOf([&] { items->OptimizeTable(u"Nope", false); }), 10022);
  EXPECT_EQ(TableFiles(), before);

  std::vector<core::Word> progress;
  items->OnOptimizeProgress = [&](platform::TObject*, core::Word Percent) { progress.push_back(Percent); };
  items->OptimizeTable(u"DisplayOrderIX", false);
  EXPECT_FALSE(progress.empty());
  vdbtest::TableFileEditor editor(Folder.Path(), "Items");
  bool ordered = true;
  for (Integer n = 1; n <= 10000 && ordered; ++n) ordered = editor.RecordInt(n, offset + 1u) == n;
  EXPECT_TRUE(ordered);
  for (const char* name : {"Items.dbk", "Items.ibk", "Items.bbk"}) EXPECT_TRUE(FileExists(name)) << name;
  for (const auto& entry : fs::directory_iterator(Folder.Path())) {
    const std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext == ".dat" || ext == ".idx" || ext == ".blb" || ext == ".dbk" || ext == ".ibk" ||
                ext == ".bbk" || ext == ".lck")
        << entry.path();
  }
  EXPECT_TRUE(items->VerifyTable());
}

// --- Create, alter, data loss -----------------------------------------------------

TEST_F(TableTest, CreateTakesThePrimaryIndexFirstAndRefusesBadDefinitions) {
  auto table = NewTable(u"Parts");
  table->FieldDefs().Add(u"PartID", platform::ftInteger, 0, true);
  table->FieldDefs().Add(u"Name", platform::ftString, 30);
  table->IndexDefs().Add(u"A", u"Name", {});
  table->IndexDefs().Add(u"P", u"PartID", platform::TIndexOptions{platform::ixPrimary});
  Create(*table);
  EXPECT_EQ(table->IndexDefs().Items(0)->Name(), u"P");
  EXPECT_EQ(table->FieldDefs().Items(1)->FieldNo(), 2);
  auto reread = NewTable(u"Parts");
  reread->IndexDefs().Update();
  ASSERT_EQ(reread->IndexDefs().Count(), 2);
  // The engine keeps no name for a primary index.
  EXPECT_EQ(reread->IndexDefs().Items(0)->Name(), u"");
  EXPECT_EQ(reread->IndexDefs().Items(0)->Fields(), u"PartID");
  EXPECT_TRUE(reread->IndexDefs().Items(0)->Options().Contains(platform::ixPrimary));
  EXPECT_EQ(reread->IndexDefs().Items(1)->Name(), u"A");

  struct Case {
    const char* Title;
    int Primaries;
    int Secondaries;
    const char16_t* Message;
  };
  const Case cases[] = {
      {"two primary indexes", 2, 0, u"ItemsTable: Only one primary index allowed per table"},
      {"31 secondary indexes", 0, 31, u"ItemsTable: A table can have at most 30 secondary indexes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    auto bad = NewTable(u"Bad");
    bad->FieldDefs().Add(u"A", platform::ftInteger);
    bad->FieldDefs().Add(u"B", platform::ftInteger);
    for (int i = 0; i < c.Primaries; ++i)
      bad->IndexDefs().Add(AnsiToHost("P" + std::to_string(i)), i == 0 ? u"A" : u"B",
                           platform::TIndexOptions{platform::ixPrimary});
    for (int i = 0; i < c.Secondaries; ++i) bad->IndexDefs().Add(AnsiToHost("S" + std::to_string(i)), u"B", {});
    EXPECT_EQ(DatabaseErrorOf([&] { Create(*bad); }), c.Message);
    EXPECT_FALSE(FileExists("Bad.dat"));
    EXPECT_FALSE(Database->Connected());
  }
  auto wide = NewTable(u"Wide");
  for (int i = 0; i < 1025; ++i) wide->FieldDefs().Add(AnsiToHost("F" + std::to_string(i)), platform::ftSmallint);
  EXPECT_EQ(DatabaseErrorOf([&] { Create(*wide); }), u"ItemsTable: A table can have at most 1024 fields");
  EXPECT_FALSE(FileExists("Wide.dat"));

  // The full-text index's fields, stop words and character sets travel
  // through the last slot and read back from the closed table.
  auto text = NewTable(u"Notes");
  text->FieldDefs().Add(u"Code", platform::ftInteger);
  text->FieldDefs().Add(u"Body", platform::ftString, 60);
  platform::host::TStringList stop;
  stop.Add(u"the");
  stop.Add(u"and");
  text->CreateTable(0, 1, 0, false, String(), String(), 4096, 512, -1, u"Body", &stop, u" ,", u"-_");
  auto notes = NewTable(u"Notes");
  EXPECT_EQ(notes->TextIndexFields(), u"Body");
  const platform::host::TStringList& words = notes->TextIndexStopWords();
  ASSERT_EQ(words.Count(), 2);
  EXPECT_TRUE(words.IndexOf(u"the") >= 0 && words.IndexOf(u"and") >= 0);
  EXPECT_EQ(notes->TextIndexSpaceChars(), u" ,");
  EXPECT_EQ(notes->TextIndexIncludeChars(), u"-_");
  EXPECT_FALSE(notes->Active());

  // An encrypted table opens only with its password.
  auto secret = NewTable(u"Secret");
  secret->FieldDefs().Add(u"A", platform::ftInteger);
  Create(*secret, true, u"pass43");
  // Creating leaves the password with the session: forget it.
  dataset::GetDefaultSession()->RemoveAllPasswords();
  auto reader = NewTable(u"Secret");
  EXPECT_EQ(ErrorCodeOf([&] { reader->Open(); }), 10498);
  EXPECT_EQ(ErrorCodeOf([&] { reader->VersionNum(); }), 10498);
  dataset::GetDefaultSession()->AddPassword(u"pass43");
  reader->Open();
  EXPECT_TRUE(reader->Encrypted());
  reader->Close();
  dataset::GetDefaultSession()->RemoveAllPasswords();
}

TEST_F(TableTest, AlterNumbersANewFieldAfterTheHighest) {
  auto table = NewTable(u"Seven");
  for (int i = 1; i <= 7; ++i) table->FieldDefs().Add(AnsiToHost("F" + std::to_string(i)), platform::ftInteger);
  Create(*table);
  table->SetExclusive(true);
  table->Open();
  {
    cursor::TVDBCursor* cursor = table->Handle();
    std::vector<Byte> record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    Integer value = 77;
    cursor->PutField(7, record.data(), &value);
    cursor->AppendRecord(record.data(), true);
  }
  table->Close();
  auto altered = NewTable(u"Seven");
  altered->FieldDefs().Update();
  altered->FieldDefs().Add(u"Added", platform::ftInteger);
  altered->AlterTable(0, 1, 0, false, String(), String(), 4096, 512, -1, String(), nullptr, String(), String(),
                      true);
  EXPECT_EQ(altered->FieldDefs().Items(7)->FieldNo(), 8);
  altered->Open();
  EXPECT_EQ(altered->FieldByName(u"F7")->AsInteger(), 77);
  EXPECT_TRUE(altered->FieldByName(u"Added")->IsNull());
  EXPECT_EQ(altered->PhysicalRecordCount(), 1);
  altered->Close();
}

TEST_F(TableTest, AUniqueIndexOverEqualRowsStopsOrPurges) {
  auto items = CreateItems();
  items->SetExclusive(true);
  items->Open();
  Append(*items, {{1, 1}, {1, 1}});
  items->Close();
  const Files before = TableFiles();
  int asked = 0;
  items->OnDataLost = [&](platform::TObject*, dataset::TDataLossCause Cause, const String&, bool& Continue,
                          bool&) {
    ++asked;
    EXPECT_EQ(Cause, dataset::dlKeyViolation);
    Continue = false;
  };
  const platform::TIndexOptions unique{platform::ixUnique};
  EXPECT_EQ(ErrorCodeOf([&] { items->AddIndex(u"OrderIX", u"JobID;DisplayOrder", unique); }), 9729);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(TableFiles(), before);
  EXPECT_FALSE(Database->Connected());

  items->OnDataLost = nullptr;
  items->AddIndex(u"OrderIX", u"JobID;DisplayOrder", unique);
  items->Open();
  EXPECT_EQ(items->RecordCount(), 1);
  platform::host::TStringList names;
  items->GetIndexNames(names);
  EXPECT_EQ(names.Count(), 3);
  items->Close();
}

// --- Other operations -------------------------------------------------------------

TEST_F(TableTest, EmptyRenameAndIndexDeletion) {
  auto items = CreateItems();
  FillItems(*items, 4);
  items->Open();
  EXPECT_EQ(ErrorCodeOf([&] { items->EmptyTable(); }), 10253);
  items->Close();
  items->SetExclusive(true);
  items->Open();
  items->SetIndexName(u"JobIX");
  items->EmptyTable();
  EXPECT_TRUE(items->Active());
  EXPECT_TRUE(items->IsEmpty());
  EXPECT_EQ(items->PhysicalRecordCount(), 0);
  items->DeleteIndex(u"jobix");
  EXPECT_EQ(items->IndexName(), u"");
  EXPECT_EQ(items->IndexDefs().Count(), 2);
  items->DeleteAllIndexes();
  items->IndexDefs().Update();
  EXPECT_EQ(items->IndexDefs().Count(), 1);
  items->Close();
  items->SetExclusive(false);

  items->RenameTable(u"Lines");
  EXPECT_EQ(items->TableName(), u"Lines");
  EXPECT_TRUE(TableFiles("Items").empty());
  EXPECT_FALSE(TableFiles("Lines").empty());
  items->Open();
  EXPECT_EQ(items->FieldCount(), 5);
  items->Close();

  items->CopyTable(String(), u"Copied", true);
  EXPECT_TRUE(FileExists("Copied.dat"));
  items->DeleteTable();
  EXPECT_TRUE(TableFiles("Lines").empty());
  EXPECT_FALSE(Database->Connected());
}

// --- Failures inside an operation ---------------------------------------------------

TEST_F(TableTest, AFailureInsideAnOperationCleansUp) {
  struct Case {
    const char* Title;
    std::function<void()> Arm;
    std::function<void(TVDBTable&)> Run;
    bool Throws;  // else the failure is a finding of the run
  };
  const auto fail = [] { throw std::runtime_error("injected"); };
  const Case cases[] = {
      {"a repair's record pass", [&] { cursor::TVDBCursor::RepairRecordHook = [&](Integer) { fail(); }; },
       [](TVDBTable& T) { EXPECT_FALSE(T.RepairTable(true)); }, false},
      {"an alteration's step",
       [&] {
         cursor::TVDBCursor::AlterStepHook = [&](const char* Step) {
           if (std::string(Step) == "record") fail();
         };
       },
       [](TVDBTable& T) {
         T.FieldDefs().Update();
         T.FieldDefs().Add(u"Extra", platform::ftInteger);
         T.AlterTable(0, 1, 0, false, String(), String(), 4096, 512, -1, String(), nullptr, String(), String(),
                      true);
       },
       true},
      {"an optimisation's swap", [&] { core::TVDBTableSwap::RenameHook = [&](int) { fail(); }; },
       [](TVDBTable& T) { T.OptimizeTable(u"DisplayOrderIX", true); }, true},
  };
  auto items = CreateItems();
  FillItems(*items, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    auto table = NewTable();
    table->OnRepairLog = [](platform::TObject*, const String&) {};
    table->OnOptimizeProgress = [](platform::TObject*, core::Word) {};
    c.Arm();
    if (c.Throws)
      EXPECT_ANY_THROW(c.Run(*table));
    else
      c.Run(*table);
    TearDown();
    EXPECT_FALSE(Database->Connected());
    table->Open();
    EXPECT_EQ(table->RecordCount(), 20);
    table->Close();
  }

  // On the component's own cursor: its callbacks are cleared after the
  // failure, so a later report reaches no handler.
  items->SetExclusive(true);
  items->Open();
  int fired = 0;
  items->OnIndexProgress = [&](platform::TObject*, core::Word) { ++fired; };
  items->OnDataLost = [&](platform::TObject*, dataset::TDataLossCause, const String&, bool&, bool&) { ++fired; };
  cursor::TVDBCursor::IndexBuildHook = [&](Integer, bool) { fail(); };
  EXPECT_ANY_THROW(items->AddIndex(u"PriceIX", u"Price", {}));
  cursor::TVDBCursor::IndexBuildHook = nullptr;
  fired = 0;
  items->Handle()->DoProgress(50);
  bool go = true, stop = false;
  items->Handle()->DoDataLost(1, "x", go, stop);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(items->Active());
  EXPECT_EQ(items->RecordCount(), 20);
  items->Close();
  EXPECT_FALSE(Database->Connected());
}

}  // namespace
