// Optimising and copying tables: the optimised table's order, records,
// counters and backups; the swap of the copy under a rename that fails and
// under a process killed at each rename; a temporary folder on another file
// system; damage that must stop the optimise before the swap (an index
// that misses keys or leads to a record twice or past the records, a
// damaged status byte) and files that turned out read-only; and copies of
// what a cursor shows (a range, hidden and computed fields, a damaged
// status byte).
#include <gtest/gtest.h>

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/expr_test_record.h"
#include "support/expr_tree_dump.h"
#include "support/file_contents.h"
#include "support/table_file_editor.h"
#include "support/temp_dir.h"
#include "support/temp_table_settings.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdb::core::TVDBTableSwap;
using vdbtest::ErrorCodeOf;
namespace fs = std::filesystem;

constexpr Word FID = 1;
constexpr Word FName = 2;
constexpr Word FQty = 3;
const std::vector<vdbtest::TestField> kFields{
    {.Name = "ID", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Qty", .DataType = dtInteger, .SubType = sdtAutoInc},
};
const std::vector<vdbtest::TestIndex> kIndexes{{"ByName", {FName}}, {"ByID", {FID}, true}};
const char* const kTable = "Parts";

std::string NameOf(Integer Value) {
  char text[16];
  std::snprintf(text, sizeof text, "N%05d", static_cast<int>(Value));
  return text;
}

// What a test knows of a record: its fields and RecordID.
struct Row {
  Integer ID;
  std::string Name;
  Integer Qty;
  Integer RecordID;
  bool operator==(const Row&) const = default;
};

// Fills the table through an exclusive cursor: Count records whose names
// come in random order, every EveryDeleted-th of them (by value) deleted,
// and the keys of the others in every index. The records go straight into
// the record cache and the keys into the trees, with one flush at the end.
void FillTable(vdbtest::CursorDatabase& Db, Integer Count, Integer EveryDeleted = 5,
               const std::string& Name = kTable) {
  vdbtest::CreateTestTable(Db.Database(), Name, kFields, kIndexes);
  TVDBCursor* cursor = Db.NewCursor(Name);
  cursor->SetExclusive(true);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  TVDBTableManager& table = *cursor->TableManager();
  std::vector<Integer> order(static_cast<std::size_t>(Count));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(19));
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  std::vector<Integer> deleted;
  for (const Integer value : order) {
    cursor->InitRecord(record.data());
    cursor->PutField(FID, record.data(), &value);
    cursor->PutField(FName, record.data(), NameOf(value).c_str());
    cursor->PutField(FQty, record.data(), &value);
    TVDBCursor::PutRecordHash(cursor->CalcRecordHash(record.data()), record.data());
    const Integer number = vdbtest::AppendTestRecord(table, record.data());
    if (EveryDeleted > 0 && value % EveryDeleted == 0) {
      deleted.push_back(number);
      continue;
    }
    for (Byte slot = 0; slot <= table.IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      TVDBCursor::PutRecordID(table.GetLastRecordID(), record.data());
      cursor->GetKeyValues(record.data(), key.data());
      cursor->AddKey(key.data(), number);
    }
  }
  for (const Integer number : deleted) vdbtest::FreeTestRecord(table, number);
  cursor->SetLastAutoIncID(Count);
  cursor->FlushBuffers(true, false, true, true, false);
  cursor->CloseCursor(false);
  delete cursor;
}

// The records of an open cursor in its order.
std::vector<Row> RowsOf(TVDBCursor& Cursor) {
  std::vector<Row> rows;
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    if (TVDBCursor::GetRecordStatus(record.data()) != vdb::cursor::RecordInUse) continue;
    Row row{};
    bool blank = true;
    Cursor.GetField(FID, record.data(), &row.ID, blank);
    char name[32] = {};
    Cursor.GetField(FName, record.data(), name, blank);
    row.Name = name;
    Cursor.GetField(FQty, record.data(), &row.Qty, blank);
    row.RecordID = TVDBCursor::GetRecordID(record.data());
    rows.push_back(row);
  }
  return rows;
}

// Every index of the open cursor is a sound tree holding one key for each
// record in use (the clean verification this needs).
void ExpectIndexesSound(TVDBCursor& Cursor) {
  std::vector<Byte> record(Cursor.RecordSize());
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  const Integer inUse = Cursor.CountRecordsInUse();
  EXPECT_EQ(Cursor.TotalRecordCount(), inUse);
  for (Byte slot = 0; slot <= Cursor.TableManager()->IndexCount(); ++slot) {
    Cursor.InternalSetIndexPos(slot);
    EXPECT_TRUE(Cursor.VerifyIndexPage(Cursor.GetRootPageNumber(), nullptr, inUse)) << int(slot);
    for (Integer number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number) {
      ASSERT_TRUE(Cursor.ReadRecordToBuffer(number, false, 0, record.data(), false));
      if (TVDBCursor::GetRecordStatus(record.data()) != vdb::cursor::RecordInUse) continue;
      Cursor.GetKeyValues(record.data(), key.data());
      ASSERT_TRUE(Cursor.KeyExistsForRecord(key.data(), number)) << int(slot) << " " << number;
    }
  }
  Cursor.SetIndexPos(0);
}

// The table verifies clean (a verification writes nothing).
bool VerifiesClean(vdbtest::CursorDatabase& Db, const std::string& Table) {
  TVDBCursor* cursor = Db.NewCursor(Table);
  cursor->SetExclusive(true);
  std::vector<std::string> findings;
  cursor->SetOnLog([&](const AnsiString& Line) { findings.push_back(Line); });
  const bool sound = cursor->RepairTable(true, false, false, false, false, false);
  // Every line but the start and end lines is a finding.
  for (const std::string& line : findings)
    if (line.rfind("Verification of table ", 0) != 0) ADD_FAILURE() << Table << ": " << line;
  delete cursor;
  return sound;
}

class CursorOptimizeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBTableSwap::RenameHook = nullptr;
    TVDBTableSwap::StepHook = nullptr;
    SetOSFaultHook(nullptr);
    GetEngineManager().FTempTablesInDatabase = false;
  }

  TVDBCursor* Optimizer() {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetExclusive(true);
    return cursor;
  }
  // The table's rows by name order (the primary index when Index is empty).
  std::vector<Row> Rows(const std::string& Index = "ByName") {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->OpenCursor();
    cursor->SetIndexName(Index);
    std::vector<Row> rows = RowsOf(*cursor);
    cursor->CloseCursor(false);
    return rows;
  }
  std::vector<Row> PhysicalRows() {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    std::vector<Row> rows = RowsOf(*cursor);
    cursor->CloseCursor(false);
    return rows;
  }
  bool Exists(const std::string& Extension) const { return fs::exists(Db.Folder() + "/" + kTable + Extension); }
  // The files of the folder apart from the table's own and the lock file.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Db.Folder())) {
      const std::string name = entry.path().filename().string();
      if (name != "Parts.dat" && name != "Parts.idx" && entry.path().extension() != ".lck") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::vector<Byte>> TableBytes() const {
    return {vdbtest::ReadFileBytes(Db.Folder() + "/Parts.dat"), vdbtest::ReadFileBytes(Db.Folder() + "/Parts.idx")};
  }
  // Every file of the table by name: its own three and any backup or staged
  // copy beside them.
  std::map<std::string, std::vector<Byte>> AllTableFiles() const {
    return vdbtest::ReadTableFiles(Db.Folder(), kTable);
  }
  // Every file of the folder but the lock file, and putting such a set back.
  std::map<std::string, std::vector<Byte>> FolderFiles() const {
    std::map<std::string, std::vector<Byte>> files;
    for (const auto& entry : fs::directory_iterator(Db.Folder()))
      if (entry.path().extension() != ".lck")
        files[entry.path().filename().string()] = vdbtest::ReadFileBytes(entry.path().string());
    return files;
  }
  void PutFolderFiles(const std::map<std::string, std::vector<Byte>>& Files) const {
    for (const auto& entry : fs::directory_iterator(Db.Folder()))
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    for (const auto& [name, bytes] : Files) vdbtest::WriteFileBytes(Db.Folder() + "/" + name, bytes);
  }
  // No file of a swap is left beside the table.
  void ExpectNoSwapFiles() const {
    for (const char* extension : {".swp", ".dsg", ".isg", ".bsg", ".dhl", ".ihl", ".bhl"})
      EXPECT_FALSE(Exists(extension)) << extension;
  }

  vdbtest::CursorDatabase Db;
};

TEST_F(CursorOptimizeTest, OptimiseOnANameIndexRewritesInNameOrder) {
  FillTable(Db, 10000);
  const std::vector<Row> before = Rows();
  ASSERT_EQ(before.size(), 8000u);
  TVDBCursor* counters = Db.NewCursor(kTable);
  counters->OpenCursor();
  const Integer lastRecordID = counters->LastRecordID();
  const Integer lastAutoInc = counters->LastAutoIncID();
  counters->CloseCursor(false);

  TVDBCursor* optimizer = Optimizer();
  std::vector<Word> progress;
  optimizer->SetOnProgress([&](Word Percent) { progress.push_back(Percent); });
  EXPECT_EQ(optimizer->OptimizeTable("byname", false, false), 8000);
  EXPECT_FALSE(optimizer->IsOpen());
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);

  // The physical order is the name order, with every field and RecordID
  // as it was.
  EXPECT_EQ(PhysicalRows(), before);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(OtherFiles(), (std::vector<std::string>{"Parts.dbk", "Parts.ibk"}));

  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->LastRecordID(), lastRecordID);
  EXPECT_EQ(cursor->LastAutoIncID(), lastAutoInc);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 8000);
  EXPECT_EQ(cursor->NextFreeRecordNumber(), 8001);
  EXPECT_EQ(cursor->GetIndexDefinition(1)->IndexName, "ByName");
  EXPECT_TRUE(cursor->IndexIsUnique(2));
  ExpectIndexesSound(*cursor);
  // A new record takes the next RecordID of the source.
  std::vector<Byte> record(cursor->RecordSize());
  cursor->InitRecord(record.data());
  const Integer id = 20000;
  cursor->PutField(FID, record.data(), &id);
  cursor->AppendRecord(record.data());
  EXPECT_EQ(TVDBCursor::GetRecordID(cursor->CurrentRecordBuffer()), lastRecordID + 1);
  cursor->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

TEST_F(CursorOptimizeTest, EmptyTableAndPrimaryOrder) {
  vdbtest::CreateTestTable(Db.Database(), kTable, kFields, kIndexes);
  TVDBCursor* optimizer = Optimizer();
  std::vector<Word> progress;
  optimizer->SetOnProgress([&](Word Percent) { progress.push_back(Percent); });
  EXPECT_EQ(optimizer->OptimizeTable("", false, false), 0);
  EXPECT_EQ(progress, std::vector<Word>{100});
  EXPECT_TRUE(Exists(".dbk"));
  EXPECT_TRUE(Rows().empty());

  fs::remove(Db.Folder() + "/Parts.dbk");
  fs::remove(Db.Folder() + "/Parts.ibk");
  FillTable(Db, 300, 3);
  const std::vector<Row> before = Rows("");
  EXPECT_EQ(Optimizer()->OptimizeTable("", true, false), 200);
  EXPECT_EQ(PhysicalRows(), before);
  // Without backups nothing but the table stays in the folder.
  EXPECT_TRUE(OtherFiles().empty());
}

TEST_F(CursorOptimizeTest, PreconditionsAndUnknownIndexChangeNothing) {
  FillTable(Db, 50);
  const auto bytes = TableBytes();
  TVDBCursor* open = Optimizer();
  open->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { open->OptimizeTable("", false, false); }), 10031);
  open->CloseCursor(false);
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor(kTable)->OptimizeTable("", false, false); }), 10253);
  TVDBCursor* readOnly = Optimizer();
  readOnly->SetReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { readOnly->OptimizeTable("", false, false); }), 11013);
  EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable("NoSuchIndex", false, false); }), 10022);
  EXPECT_EQ(TableBytes(), bytes);
  EXPECT_TRUE(OtherFiles().empty());
}

TEST_F(CursorOptimizeTest, ATableAnotherProcessHasOpenIsLeftAlone) {
  FillTable(Db, 30);
  const auto bytes = TableBytes();
  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), kTable});
  ASSERT_EQ(peer.ReadLine(), "ready");
  EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable("ByName", true, false); }), 11013);
  EXPECT_EQ(TableBytes(), bytes);
  EXPECT_TRUE(OtherFiles().empty());
  peer.Send("count");
  EXPECT_EQ(peer.ReadLine(), "ok 24");
  // Both processes still read the same first record.
  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->OpenCursor();
  EXPECT_EQ(vdbtest::ReadRecordValue(*cursor->TableManager(), 1), PhysicalRows().front().ID);
  cursor->ReadUnlockTable();
  cursor->CloseCursor(false);
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(CursorOptimizeTest, AnIndexMissingKeysStopsBeforeTheSwap) {
  FillTable(Db, 400);
  {
    TVDBCursor* cursor = Optimizer();
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
    cursor->InternalSetIndexPos(1);
    Integer removed = 0;
    for (Integer number = 1; removed < 5; ++number) {
      ASSERT_TRUE(cursor->ReadRecordToBuffer(number, false, 0, record.data(), false));
      if (TVDBCursor::GetRecordStatus(record.data()) != vdb::cursor::RecordInUse) continue;
      cursor->GetKeyValues(record.data(), key.data());
      cursor->DeleteKey(key.data());
      ++removed;
    }
    cursor->FlushBuffers(true, false, true, true, false);
    cursor->CloseCursor(false);
  }
  const auto bytes = TableBytes();
  EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable("ByName", false, false); }), 8965);
  EXPECT_EQ(TableBytes(), bytes);
  EXPECT_TRUE(OtherFiles().empty());
  // The primary index still leads to every record.
  EXPECT_EQ(Optimizer()->OptimizeTable("", false, false), 320);
}

// Points the ByName key of record Victim (in use) at record Target
// instead, so that the index leads to Target where Victim should be.
void RepointNameKey(vdbtest::CursorDatabase& Db, Integer Victim, Integer Target) {
  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
  cursor->InternalSetIndexPos(1);
  ASSERT_TRUE(cursor->ReadRecordToBuffer(Victim, false, 0, record.data(), false));
  ASSERT_EQ(TVDBCursor::GetRecordStatus(record.data()), vdb::cursor::RecordInUse);
  cursor->GetKeyValues(record.data(), key.data());
  cursor->DeleteKey(key.data());
  cursor->AddKey(key.data(), Target);
  cursor->FlushBuffers(true, false, true, true, false);
  cursor->CloseCursor(false);
}

TEST_F(CursorOptimizeTest, AnIndexLeadingToARecordTwiceOrToNoneStopsBeforeTheSwap) {
  // The key of one record in use leads elsewhere; the index still holds as
  // many keys as there are records in use.
  struct Case {
    const char* What;
    Integer Target;  // 0: the next record in use
  };
  const Case cases[] = {
      {"another record in use, which the index then leads to twice", 0},
      {"the number the next appended record would take", 61},
      {"a number far past the records of the file", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* ext : {".dat", ".idx", ".dbk", ".ibk"}) fs::remove(Db.Folder() + "/" + kTable + ext);
    FillTable(Db, 60);
    const std::vector<Row> rows = Rows("");
    const vdbtest::TableFileEditor editor(Db.Folder(), kTable);
    std::vector<Integer> inUse;
    for (Integer number = 1; inUse.size() < 2; ++number)
      if (editor.RecordStatus(number) == vdb::cursor::RecordInUse) inUse.push_back(number);
    RepointNameKey(Db, inUse[0], c.Target != 0 ? c.Target : inUse[1]);
    const auto files = AllTableFiles();
    EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable("ByName", false, false); }), 8965);
    EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable("ByName", true, false); }), 8965);
    EXPECT_EQ(AllTableFiles(), files);
    EXPECT_TRUE(OtherFiles().empty());
    if (c.Target != 0) {
      // A reader along the index meets the same damage and writes nothing.
      TVDBCursor* reader = Db.NewCursor(kTable);
      reader->OpenCursor();
      EXPECT_EQ(ErrorCodeOf([&] {
                  reader->SetIndexName("ByName");
                  RowsOf(*reader);
                }),
                8965);
      reader->CloseCursor(false);
      EXPECT_EQ(AllTableFiles(), files);
    }
    // The primary index leads to every record once: that optimise keeps
    // them all, each once.
    EXPECT_EQ(Optimizer()->OptimizeTable("", false, false), 48);
    EXPECT_EQ(PhysicalRows(), rows);
  }
}

TEST_F(CursorOptimizeTest, AFailedRenameIsUndoneAtOnce) {
  FillTable(Db, 120);
  const std::vector<Row> rows = Rows();
  for (const bool suppress : {false, true}) {
    // Two files of the table set aside, two staged files moved in.
    for (int step = 1; step <= 4; ++step) {
      const auto bytes = TableBytes();
      TVDBTableSwap::RenameHook = [step](int Step) {
        if (Step == step) throw std::runtime_error("rename failed");
      };
      EXPECT_THROW(Optimizer()->OptimizeTable("ByName", suppress, false), std::runtime_error) << step;
      TVDBTableSwap::RenameHook = nullptr;
      EXPECT_EQ(TableBytes(), bytes) << step;
      EXPECT_TRUE(OtherFiles().empty() || OtherFiles() == (std::vector<std::string>{"Parts.dbk", "Parts.ibk"}))
          << step;
      EXPECT_EQ(Rows(), rows) << step;
    }
  }
}

// A child that runs the optimise of the table Args[3] (Parts when not
// given) in the folder Args[0] and dies at rename Args[1] without
// unwinding, as a killed process would; Args[2] "1" keeps no backups.
int KilledOptimizer(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  const int step = std::stoi(Args.at(1));
  TVDBTableSwap::RenameHook = [step](int Step) {
    if (Step == step) _exit(9);
  };
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName(Args.size() > 3 ? Args[3] : std::string(kTable));
  cursor->SetExclusive(true);
  cursor->OptimizeTable("ByName", Args.at(2) == "1", false);
  GetEngineManager().CloseSession(session);
  return 0;
}
const bool KilledOptimizerRegistered = vdbtest::RegisterChild("killed_optimizer", KilledOptimizer);

TEST_F(CursorOptimizeTest, AProcessKilledAtEachRenameLeavesAnOpenableTable) {
  FillTable(Db, 150);
  const std::vector<Row> rows = Rows();
  for (const char* suppress : {"0", "1"}) {
    for (int step = 1; step <= 4; ++step) {
      vdbtest::Child child("killed_optimizer", {Db.Folder(), std::to_string(step), suppress});
      ASSERT_EQ(child.Wait(), 9) << step;
      EXPECT_TRUE(Exists(".swp")) << step;
      // The next open completes the swap: the optimised table.
      EXPECT_EQ(PhysicalRows(), rows) << step;
      EXPECT_FALSE(Exists(".swp"));
      for (const char* staged : {".dsg", ".isg", ".dhl", ".ihl"}) EXPECT_FALSE(Exists(staged)) << step;
      EXPECT_EQ(Exists(".dbk"), std::string(suppress) == "0");
      TVDBCursor* cursor = Db.NewCursor(kTable);
      cursor->OpenCursor();
      ExpectIndexesSound(*cursor);
      cursor->CloseCursor(false);
      EXPECT_TRUE(VerifiesClean(Db, kTable)) << step;
      fs::remove(Db.Folder() + "/Parts.dbk");
      fs::remove(Db.Folder() + "/Parts.ibk");
    }
  }
}

TEST_F(CursorOptimizeTest, AKilledSwapOfATableNamedWithSpacesIsCompleted) {
  const std::string name = "Parts of  2024";
  FillTable(Db, 40, 5, name);
  vdbtest::Child child("killed_optimizer", {Db.Folder(), "3", "0", name});
  ASSERT_EQ(child.Wait(), 9);
  ASSERT_TRUE(fs::exists(Db.Folder() + "/" + name + ".swp"));
  TVDBCursor* cursor = Db.NewCursor(name);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  const std::vector<Row> rows = RowsOf(*cursor);
  cursor->CloseCursor(false);
  EXPECT_FALSE(fs::exists(Db.Folder() + "/" + name + ".swp"));
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const Row& A, const Row& B) { return A.Name < B.Name; }));
  EXPECT_TRUE(VerifiesClean(Db, name));
}

TEST_F(CursorOptimizeTest, LeftoversOfEarlierRunsAreDealtWith) {
  FillTable(Db, 60);
  const std::vector<Row> rows = Rows();
  // A staged copy without a marker goes with the next optimise.
  vdbtest::WriteFileBytes(Db.Folder() + "/Parts.dsg", std::vector<Byte>(100, 7));
  EXPECT_EQ(PhysicalRows().size(), rows.size());
  EXPECT_TRUE(Exists(".dsg"));
  EXPECT_EQ(Optimizer()->OptimizeTable("ByName", true, false), 48);
  EXPECT_TRUE(OtherFiles().empty());

  // A marker that does not read as one moves nothing and is reported.
  const auto bytes = TableBytes();
  const auto marker = [&](const std::string& Text) {
    vdbtest::WriteFileBytes(Db.Folder() + "/Parts.swp", std::vector<Byte>(Text.begin(), Text.end()));
  };
  marker("x\n");
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor(kTable)->OpenCursor(); }), 8961);
  // An empty marker, of a process killed before it wrote the marker and so
  // before any rename: the marker and the staged copy go, the table stays.
  marker("");
  vdbtest::WriteFileBytes(Db.Folder() + "/Parts.dsg", std::vector<Byte>(100, 7));
  EXPECT_EQ(PhysicalRows(), rows);
  EXPECT_FALSE(Exists(".swp"));
  EXPECT_FALSE(Exists(".dsg"));
  EXPECT_EQ(TableBytes(), bytes);
  marker("x\n");
  // Names in the marker are never followed: only the swap's own names are
  // accepted.
  marker("VDB table swap\nstaged data ../Other.dsg\n");
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor(kTable)->OpenCursor(); }), 8961);
  EXPECT_EQ(TableBytes(), bytes);
  // A marker of a finished swap changes nothing and goes.
  marker("VDB table swap\nstaged data Parts.dsg\nstaged index Parts.isg\nbackups yes\n"
         "source data Parts.dat\nsource index Parts.idx\nswap\naside data Parts.dbk\naside index Parts.ibk\n"
         "placed data Parts.dat\nplaced index Parts.idx\ndone\n");
  EXPECT_EQ(PhysicalRows(), rows);
  EXPECT_FALSE(Exists(".swp"));
  EXPECT_EQ(TableBytes(), bytes);
}

bool IsTmpfs(const char* Path) {
  struct statfs info{};
  return statfs(Path, &info) == 0 && info.f_type == 0x01021994;
}

TEST_F(CursorOptimizeTest, TheTemporaryFolderMayLieOnAnotherFileSystem) {
  if (!IsTmpfs("/dev/shm")) GTEST_SKIP() << "/dev/shm is not a tmpfs";
  FillTable(Db, 200);
  const std::vector<Row> rows = Rows();
  const fs::path temp = fs::path("/dev/shm") / ("vdb_optimize_" + std::to_string(getpid()));
  fs::create_directories(temp);
  Db.Session().SetPrivateDirectory(temp.string());
  EXPECT_EQ(Optimizer()->OptimizeTable("ByName", false, false), 160);
  Db.Session().SetPrivateDirectory("");
  for (const auto& entry : fs::directory_iterator(temp))
    if (entry.path().extension() != ".lck") ADD_FAILURE() << entry.path();
  fs::remove_all(temp);
  EXPECT_EQ(PhysicalRows(), rows);
}

TEST_F(CursorOptimizeTest, TheTemporaryCopyMayLieInTheDatabaseFolder) {
  FillTable(Db, 200);
  const std::vector<Row> rows = Rows();
  GetEngineManager().FTempTablesInDatabase = true;
  EXPECT_EQ(Optimizer()->OptimizeTable("ByName", false, false), 160);
  EXPECT_EQ(OtherFiles(), (std::vector<std::string>{"Parts.dbk", "Parts.ibk"}));
  EXPECT_EQ(PhysicalRows(), rows);
}

// The names of the files of a folder but the lock file, without the
// table's backups.
std::set<std::string> FilesOf(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".lck" || extension == ".dbk" || extension == ".ibk" || extension == ".bbk") continue;
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The table restructured by an alteration that adds a field.
void AddField(vdbtest::CursorDatabase& Db) {
  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<TVDBFieldDefinition> fields;
  for (Word position = 1; position <= cursor->PhysicalFieldCount(); ++position)
    fields.push_back(*cursor->TableManager()->GetFieldDefinitionByPos(position));
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  const Byte count = cursor->IndexCount();
  for (Byte slot = 0; slot <= count; ++slot) indexes[slot] = *cursor->GetIndexDefinition(slot);
  const Integer pageSize = cursor->IndexPageSize();
  const Integer blockSize = cursor->BlobBlockSize();
  cursor->CloseCursor(false);
  TVDBFieldDefinition extra =
      vdbtest::MakeFieldDefinitions({{.Name = "Extra", .DataType = dtInteger}}).front();
  extra.FieldNum = static_cast<Word>(fields.size() + 1);
  fields.push_back(extra);
  cursor->AlterTable(0, 0, 0, false, "", "Altered", pageSize, blockSize, -1, nullptr, TVDBCharSet{},
                     TVDBCharSet{}, false, false, false, static_cast<Word>(fields.size()), fields, count,
                     indexes);
}

class CursorOptimizeTempSettings : public CursorOptimizeTest,
                                   public ::testing::WithParamInterface<vdbtest::TempTableSettings> {};

// Optimise and alter build their copy under a temporary name that they take
// in the temporary folder (the database folder, or the private folder) and
// leave nothing there, under the engine's extensions and the tool's: two
// optimisations, one that fails at its swap and an alteration that
// restructures the table leave each folder holding the files it held
// before (the table's backups aside).
TEST_P(CursorOptimizeTempSettings, MaintenanceLeavesNoFileInEitherFolder) {
  const vdbtest::ScopedTempTableSettings settings(GetParam());
  FillTable(Db, 120);
  const std::string privateFolder = Db.Session().PrivateDirectory();
  ASSERT_FALSE(fs::equivalent(privateFolder, Db.Folder()));
  const std::set<std::string> folder = FilesOf(Db.Folder());
  const std::set<std::string> privateFiles = FilesOf(privateFolder);
  const std::vector<Row> rows = Rows();
  struct Step {
    const char* Name;
    std::function<void()> Run;
  };
  const std::vector<Step> steps{
      {"optimise", [&] { EXPECT_EQ(Optimizer()->OptimizeTable("ByName", false, false), 96); }},
      {"optimise again", [&] { EXPECT_EQ(Optimizer()->OptimizeTable("", false, false), 96); }},
      {"optimise failing at its swap",
       [&] {
         TVDBTableSwap::RenameHook = [](int) { throw std::runtime_error("rename failed"); };
         EXPECT_THROW(Optimizer()->OptimizeTable("ByName", true, false), std::runtime_error);
         TVDBTableSwap::RenameHook = nullptr;
       }},
      {"alter", [&] { AddField(Db); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Run();
    EXPECT_EQ(FilesOf(Db.Folder()), folder);
    EXPECT_EQ(FilesOf(privateFolder), privateFiles);
    EXPECT_EQ(Rows(), rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, CursorOptimizeTempSettings,
                         ::testing::ValuesIn(vdbtest::AllTempTableSettings()),
                         [](const ::testing::TestParamInfo<vdbtest::TempTableSettings>& Info) {
                           return vdbtest::TempTableSettingsName(Info.param);
                         });

TEST_F(CursorOptimizeTest, TheInMemoryDatabaseIsOptimisedInMemory) {
  vdbtest::CursorDatabase memory(true);
  FillTable(memory, 90);
  TVDBCursor* optimizer = memory.NewCursor(kTable);
  optimizer->SetExclusive(true);
  EXPECT_EQ(optimizer->OptimizeTable("ByName", false, false), 72);
  TVDBCursor* cursor = memory.NewCursor(kTable);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  const std::vector<Row> rows = RowsOf(*cursor);
  ASSERT_EQ(rows.size(), 72u);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const Row& A, const Row& B) { return A.Name < B.Name; }));
  cursor->CloseCursor(false);
}

TEST_F(CursorOptimizeTest, ATableWhoseFilesAreReadOnlyIsLeftAsItIs) {
  FillTable(Db, 40);
  const auto files = AllTableFiles();
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms writable = readOnly | fs::perms::owner_write;
  const std::vector<std::vector<const char*>> cases{{".dat"}, {".idx"}, {".dat", ".idx"}};
  for (const auto& extensions : cases) {
    SCOPED_TRACE(extensions.size() == 2 ? "both" : extensions[0]);
    for (const char* ext : extensions) fs::permissions(Db.Folder() + "/" + kTable + ext, readOnly);
    for (const bool suppress : {false, true})
      EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable("ByName", suppress, false); }), 11013);
    EXPECT_EQ(AllTableFiles(), files);
    EXPECT_TRUE(OtherFiles().empty());
    for (const char* ext : {".dat", ".idx"}) {
      const bool made = std::find_if(extensions.begin(), extensions.end(), [&](const char* E) {
                          return std::string(E) == ext;
                        }) != extensions.end();
      EXPECT_EQ(fs::status(Db.Folder() + "/" + kTable + ext).permissions() & fs::perms::all,
                made ? readOnly : writable)
          << ext;
    }
    for (const char* ext : extensions) fs::permissions(Db.Folder() + "/" + kTable + ext, writable);
  }
  EXPECT_EQ(Optimizer()->OptimizeTable("ByName", true, false), 32);
}

// --- Copying ----------------------------------------------------------------------------

class CursorCopyTest : public CursorOptimizeTest {
 protected:
  TVDBCursor* OpenSource() {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->OpenCursor();
    return cursor;
  }
  std::vector<Byte> NameRecord(TVDBCursor& Cursor, Integer Value) {
    std::vector<Byte> record(Cursor.RecordSize());
    Cursor.InitRecord(record.data());
    Cursor.PutField(FName, record.data(), NameOf(Value).c_str());
    return record;
  }
};

TEST_F(CursorCopyTest, ACopyWithARangeHoldsTheVisibleRecords) {
  FillTable(Db, 500);
  TVDBCursor* source = OpenSource();
  source->SetIndexName("ByName");
  const auto low = NameRecord(*source, 100);
  const auto high = NameRecord(*source, 199);
  source->SetRange(false, low.data(), 1, high.data(), 1);
  const std::vector<Row> visible = RowsOf(*source);
  ASSERT_EQ(visible.size(), 80u);
  std::vector<Word> progress;
  source->SetOnProgress([&](Word Percent) { progress.push_back(Percent); });
  source->CopyTable("", "Range", true, false, true);
  EXPECT_TRUE(source->IsOpen());
  EXPECT_TRUE(source->IsEOF());
  EXPECT_EQ(progress.back(), 100);

  TVDBCursor* copy = Db.NewCursor("Range");
  copy->SetSourceTable(true);
  copy->OpenCursor();
  EXPECT_EQ(RowsOf(*copy), visible);
  EXPECT_EQ(copy->LastRecordID(), source->LastRecordID());
  ExpectIndexesSound(*copy);
  copy->CloseCursor(false);

  // A copy onto an existing name replaces it; without indexes only the
  // automatic primary index is made.
  source->ResetRange();
  source->CopyTable(Db.Folder() + "/", "Range", false, false, true);
  copy->SetSourceTable(false);
  copy->OpenCursor();
  EXPECT_EQ(copy->TableManager()->IndexCount(), 0);
  EXPECT_EQ(copy->TotalRecordCount(), 400);
  ExpectIndexesSound(*copy);
  copy->CloseCursor(false);
  source->CloseCursor(false);
}

TEST_F(CursorCopyTest, HiddenFieldsDroppedAndComputedFieldsStored) {
  FillTable(Db, 40);
  TVDBCursor* source = OpenSource();
  vdb::expressions::TVDBExprParser parser(nullptr);
  vdbtest::SetUpFilterParser(parser);
  vdb::expressions::TVDBExprTree doubled =
      vdbtest::ParseWhole(parser, "ID * 2", vdb::expressions::FilterParseOptions);
  vdb::expressions::TVDBExprVerifier verifier(nullptr);
  verifier.SetErrorCode(10051);
  verifier.SetOnVerifyField([&](vdb::expressions::TVDBExprToken& T) {
    const TVDBFieldDefinition* d = source->GetFieldDefinitionByName(T.FFieldName);
    T.FDataType = d->DataType;
    T.FSubType = d->SubType;
    T.SetDataSize(d->DataSize);
    T.FDataDecimals = d->DataDecimals;
    T.FFieldNumber = d->FieldNum;
    return true;
  });
  verifier.VerifyExpression(*doubled, true, true, false);
  // ID hidden (its unique index cannot come along), and a computed field
  // that doubles it.
  std::vector<TVDBFieldDefinition> fields;
  for (Word i = 1; i <= 3; ++i) fields.push_back(*source->GetFieldDefinitionByPos(i));
  fields[0].Hidden = true;
  TVDBFieldDefinition twice{};
  twice.FieldNum = 4;
  twice.FieldName = "Twice";
  twice.DataType = dtInteger;
  twice.ExpressionField = true;
  twice.ExpressionTokens = doubled.get();
  fields.push_back(twice);
  source->SetFieldMapping(4, fields);
  source->SetIndexName("ByName");
  source->CopyTable("", "Mapped", true, false, true);
  source->CloseCursor(false);

  TVDBCursor* copy = Db.NewCursor("Mapped");
  copy->OpenCursor();
  ASSERT_EQ(copy->FieldCount(), 3);
  EXPECT_EQ(copy->GetFieldDefinitionByPos(1)->FieldName, "Name");
  EXPECT_EQ(copy->GetFieldDefinitionByPos(3)->FieldName, "Twice");
  EXPECT_FALSE(copy->GetFieldDefinitionByPos(3)->ExpressionField);
  ASSERT_EQ(copy->TableManager()->IndexCount(), 1);
  EXPECT_EQ(copy->GetIndexDefinition(1)->IndexName, "ByName");
  EXPECT_EQ(copy->GetIndexDefinition(1)->KeyFields[0], 1);
  EXPECT_EQ(copy->TotalRecordCount(), 32);
  ExpectIndexesSound(*copy);
  copy->SetIndexName("ByName");
  std::vector<Byte> record(copy->RecordSize());
  std::vector<std::string> names;
  copy->SetToBegin();
  while (copy->GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    char name[32] = {};
    Integer value = 0;
    bool blank = true;
    copy->GetField(1, record.data(), name, blank);
    copy->GetField(3, record.data(), &value, blank);
    ASSERT_FALSE(blank);
    EXPECT_EQ(value, 2 * std::stoi(std::string(name).substr(1))) << name;
    names.emplace_back(name);
  }
  EXPECT_EQ(names.size(), 32u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  copy->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean(Db, "Mapped"));
}

// --- Tables with BLOB fields --------------------------------------------------------------

// The BLOB values of the open cursor's records in its order: each record's
// ID and the bytes of its Notes field (empty for a null one).
std::vector<std::pair<Integer, std::vector<Byte>>> BlobValues(TVDBCursor& Cursor) {
  std::vector<std::pair<Integer, std::vector<Byte>>> values;
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    Integer id = 0;
    bool blank = true;
    Cursor.GetField(1, record.data(), &id, blank);
    Integer size = 0;
    Cursor.OpenBlob(2, record.data(), 1, false, false, size);
    std::vector<Byte> value(static_cast<std::size_t>(size));
    Integer read = 0;
    if (size > 0) Cursor.GetBlob(2, record.data(), 0, value.data(), size, read, false);
    Cursor.FreeBlob(2, record.data(), false, false);
    values.emplace_back(id, std::move(value));
  }
  return values;
}

// A damaged status byte of a record with a BLOB value: neither the
// optimise nor the copy may drop the record or carry it over.
TEST_F(CursorOptimizeTest, ADamagedStatusByteStopsOptimiseAndCopyAndChangesNothing) {
  vdbtest::CreateTestTable(Db.Database(), kTable,
                           {{.Name = "ID", .DataType = dtInteger}, {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo}},
                           {{"ByID", {1}, true}});
  {
    TVDBCursor* cursor = Optimizer();
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    for (Integer id = 1; id <= 12; ++id) {
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), &id);
      const std::vector<Byte> value(static_cast<std::size_t>(id * 300), static_cast<Byte>(id));
      Integer size = 0;
      cursor->OpenBlob(2, record.data(), 2, false, false, size);
      cursor->PutBlob(2, record.data(), 0, value.data(), static_cast<Integer>(value.size()), false);
      cursor->AppendRecord(record.data());
      while (cursor->ValidBlobHandle(2, record.data(), false)) cursor->FreeBlob(2, record.data(), false, false);
    }
    cursor->CloseCursor(false);
  }
  ASSERT_TRUE(Exists(".blb"));
  const vdbtest::TableFileEditor editor(Db.Folder(), kTable);
  // 3 is a live record only in a cached-updates copy.
  for (const Byte status : {Byte{2}, Byte{3}, Byte{7}, Byte{255}}) {
    SCOPED_TRACE(int(status));
    editor.SetRecordStatus(5, status);
    const auto files = AllTableFiles();
    for (const char* index : {"ByID", ""})
      EXPECT_EQ(ErrorCodeOf([&] { Optimizer()->OptimizeTable(index, false, false); }), 8962) << index;
    EXPECT_EQ(AllTableFiles(), files);
    EXPECT_EQ(OtherFiles(), (std::vector<std::string>{"Parts.blb"}));
    for (const bool physical : {false, true}) {
      TVDBCursor* source = Db.NewCursor(kTable);
      source->SetSourceTable(physical);
      source->OpenCursor();
      if (!physical) source->SetIndexName("ByID");
      EXPECT_EQ(ErrorCodeOf([&] { source->CopyTable("", "Copied", true, false, true); }), 8962) << physical;
      source->CloseCursor(false);
      // What the copy wrote before it met the record stays, as a failed
      // copy leaves it.
      for (const char* ext : {".dat", ".idx", ".blb"}) fs::remove(Db.Folder() + "/Copied" + ext);
    }
    EXPECT_EQ(AllTableFiles(), files);
  }
  editor.SetRecordStatus(5, 0);
  EXPECT_EQ(Optimizer()->OptimizeTable("ByID", true, false), 12);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

TEST_F(CursorOptimizeTest, BlobValuesSurviveOptimiseAndCopy) {
  vdbtest::CreateTestTable(Db.Database(), kTable,
                           {{.Name = "ID", .DataType = dtInteger}, {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo}},
                           {{"ByID", {1}, true}});
  {
    TVDBCursor* cursor = Optimizer();
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    for (Integer id = 40; id >= 1; --id) {
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), &id);
      if (id % 7 != 0) {
        // Values from a few bytes to several blocks.
        std::vector<Byte> value(static_cast<std::size_t>(id * 97), static_cast<Byte>(id));
        Integer size = 0;
        cursor->OpenBlob(2, record.data(), 2, false, false, size);
        cursor->PutBlob(2, record.data(), 0, value.data(), static_cast<Integer>(value.size()), false);
      }
      cursor->AppendRecord(record.data());
      while (cursor->ValidBlobHandle(2, record.data(), false)) cursor->FreeBlob(2, record.data(), false, false);
    }
    for (Integer number = 3; number <= 40; number += 9) {
      cursor->SetCurrentRecord(number);
      std::vector<Byte> copy(cursor->RecordSize());
      cursor->GetCurrentRecord(copy.data(), true);
      cursor->DeleteRecord(copy.data());
    }
    cursor->CloseCursor(false);
  }
  const auto values = [&](const std::string& Table, const std::string& Index) {
    TVDBCursor* cursor = Db.NewCursor(Table);
    cursor->OpenCursor();
    cursor->SetIndexName(Index);
    auto result = BlobValues(*cursor);
    cursor->CloseCursor(false);
    return result;
  };
  const auto before = values(kTable, "ByID");
  ASSERT_EQ(before.size(), 35u);
  EXPECT_EQ(Optimizer()->OptimizeTable("ByID", false, false), 35);
  EXPECT_EQ(values(kTable, "ByID"), before);
  EXPECT_TRUE(Exists(".bbk"));

  TVDBCursor* source = Db.NewCursor(kTable);
  source->OpenCursor();
  source->SetIndexName("ByID");
  source->CopyTable("", "Copied", true, false, true);
  source->CloseCursor(false);
  EXPECT_EQ(values("Copied", "ByID"), before);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
  EXPECT_TRUE(VerifiesClean(Db, "Copied"));
}

// The OS layer fails the next step named Step once with Errno.
void FailNextOSStep(const std::string& Step, int Errno) {
  auto armed = std::make_shared<bool>(true);
  SetOSFaultHook([Step, Errno, armed](const char* Name) {
    if (!*armed || Step != Name) return 0;
    *armed = false;
    return Errno;
  });
}

TEST_F(CursorOptimizeTest, EachFailedRenameDeleteOrSyncOfASwapLeavesOneTableWhole) {
  FillTable(Db, 60);
  const std::vector<Row> rows = Rows();
  const auto original = FolderFiles();
  const std::vector<Row> oldOrder = PhysicalRows();
  enum class Fault { IOError, ReadOnlyFileSystem, HeldByAnother };
  for (const bool suppress : {false, true}) {
    for (const Fault fault : {Fault::IOError, Fault::ReadOnlyFileSystem, Fault::HeldByAnother}) {
      bool reached = true;
      for (int at = 1; reached; ++at) {
        PutFolderFiles(original);
        std::string what;
        reached = false;
        // Another opener's share lock on the file.
        Integer holder = InvalidOSHandle;
        TVDBTableSwap::StepHook = [&](const char* Operation, int Number, const AnsiString& FileName) {
          if (Number != at) return;
          reached = true;
          what = std::string(Operation) + " " + fs::path(FileName).filename().string();
          const bool sync = std::string(Operation) == "sync";
          if (fault == Fault::HeldByAnother) {
            // A folder has no share lock to conflict with.
            if (sync) return;
            holder = OSOpenFile(FileName, true, false, false, false);
            ASSERT_NE(holder, InvalidOSHandle);
          } else {
            const std::string step = sync ? "sync folder" : std::string(Operation) == "rename" ? "rename" : "share";
            FailNextOSStep(step, fault == Fault::IOError ? EIO : EROFS);
          }
        };
        bool failed = false;
        try {
          Optimizer()->OptimizeTable("ByName", suppress, false);
        } catch (const std::exception&) {
          failed = true;
        }
        TVDBTableSwap::StepHook = nullptr;
        SetOSFaultHook(nullptr);
        if (holder != InvalidOSHandle) OSCloseFile(holder);
        if (!reached) break;
        SCOPED_TRACE(std::string(suppress ? "no backups, " : "backups, ") + std::to_string(int(fault)) + ", " +
                     what);
        if (failed) {
          // Undone at once: the old table, byte for byte. A staged file that
          // another opener held until now goes with the next open.
          EXPECT_EQ(AllTableFiles().at("Parts.dat"), original.at("Parts.dat"));
          EXPECT_EQ(AllTableFiles().at("Parts.idx"), original.at("Parts.idx"));
          EXPECT_EQ(PhysicalRows(), oldOrder);
          ExpectNoSwapFiles();
        } else {
          // The new table is whole; clean-up left over goes with the next
          // open.
          EXPECT_EQ(PhysicalRows(), rows);
          ExpectNoSwapFiles();
        }
        EXPECT_EQ(Rows(), rows);
        EXPECT_TRUE(VerifiesClean(Db, kTable));
      }
    }
  }
}

TEST_F(CursorOptimizeTest, ASwapWithoutBackupsWhoseSecondDeleteFailsLeavesTheNewTableWhole) {
  FillTable(Db, 60);
  const std::vector<Row> rows = Rows();
  int deletes = 0;
  TVDBTableSwap::StepHook = [&](const char* Operation, int, const AnsiString&) {
    if (std::string(Operation) == "delete" && ++deletes == 2) FailNextOSStep("share", EIO);
  };
  EXPECT_EQ(Optimizer()->OptimizeTable("ByName", true, false), 48);
  TVDBTableSwap::StepHook = nullptr;
  EXPECT_GE(deletes, 2);
  // The held index file stayed, with the record of the finished swap.
  EXPECT_TRUE(Exists(".ihl"));
  EXPECT_TRUE(Exists(".swp"));
  EXPECT_FALSE(Exists(".dhl"));
  // The table is the new one; the next open removes what stayed.
  EXPECT_EQ(PhysicalRows(), rows);
  ExpectNoSwapFiles();
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

TEST_F(CursorOptimizeTest, AMarkerCutAtEveryByteIsRecoveredByWhatItRecords) {
  FillTable(Db, 30);
  const std::vector<Row> rows = Rows();
  const std::vector<Row> oldOrder = PhysicalRows();
  // The folder as it is before each step of a swap: the files of every
  // earlier step, and the marker with every earlier step's line.
  std::vector<std::map<std::string, std::vector<Byte>>> states;
  TVDBTableSwap::StepHook = [&](const char*, int, const AnsiString&) {
    if (Exists(".swp")) states.push_back(FolderFiles());
  };
  Optimizer()->OptimizeTable("ByName", true, false);
  TVDBTableSwap::StepHook = nullptr;
  ASSERT_GT(states.size(), 4u);
  const std::string& full = [&]() -> const std::string& {
    static std::string text;
    const auto& marker = states.back().at("Parts.swp");
    text.assign(marker.begin(), marker.end());
    return text;
  }();
  ASSERT_NE(full.find("\ndone\n"), std::string::npos);
  // A process killed while it wrote the line of a step has made the step:
  // the files of the next state, the marker cut anywhere in the lines
  // written since the last state.
  std::size_t from = 0;
  for (const auto& state : states) {
    const std::size_t to = state.at("Parts.swp").size();
    for (std::size_t cut = from; cut <= to; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + full.substr(0, cut));
      auto files = state;
      files["Parts.swp"].resize(cut);
      PutFolderFiles(files);
      const bool swapped = full.substr(0, cut).find("\nswap\n") != std::string::npos;
      // A verification writes nothing to a swap it finds unfinished.
      if (full.substr(0, cut).find("\ndone\n") == std::string::npos) {
        TVDBCursor* verifier = Db.NewCursor(kTable);
        verifier->SetExclusive(true);
        std::vector<std::string> lines;
        verifier->SetOnLog([&](const AnsiString& Line) { lines.push_back(Line); });
        EXPECT_FALSE(verifier->RepairTable(true, false, false, false, false, false));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "Unfinished table swap found, repair or open the table to complete it");
        delete verifier;
        EXPECT_EQ(FolderFiles(), files);
      }
      EXPECT_EQ(PhysicalRows(), swapped ? rows : oldOrder);
      ExpectNoSwapFiles();
      EXPECT_TRUE(VerifiesClean(Db, kTable));
    }
    from = to;
  }
}

// A child that optimises the table of folder Args[0] Args[1] times, by turns
// on the name and the primary index, with and without backups; the other
// process's hold of the table is waited for. After each optimise the table
// must hold Args[2] records, in the data file and through the name index.
// Exit 0, or 2 at a count that does not match, 3 at an unexpected error.
int RepeatedOptimizer(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase db(Args.at(0));
  const int rounds = std::stoi(Args.at(1));
  const Integer expected = std::stoi(Args.at(2));
  for (int round = 0; round < rounds; ++round) {
    try {
      TVDBCursor* cursor = db.NewCursor(kTable);
      cursor->SetExclusive(true);
      const Integer copied = cursor->OptimizeTable(round % 2 == 0 ? "ByName" : "", round % 3 == 0, false);
      if (copied != expected) return 2;
      TVDBCursor* reader = db.NewCursor(kTable);
      reader->OpenCursor();
      reader->SetIndexName("ByName");
      const Integer inUse = reader->CountRecordsInUse();
      const Integer viewed = reader->GetRecordCount();
      reader->CloseCursor(false);
      if (inUse != expected || viewed != expected) return 2;
    } catch (const vdb::dataset::EVDBEngineError& Error) {
      // The other process holds the table or its swap.
      if (Error.ErrorCode() != 11013) {
        std::fprintf(stderr, "round %d: %s\n", round, Error.what());
        return 3;
      }
      usleep(1000);
    }
  }
  return 0;
}
const bool RepeatedOptimizerRegistered = vdbtest::RegisterChild("repeated_optimizer", RepeatedOptimizer);

TEST_F(CursorOptimizeTest, TwoProcessesOptimisingOneTableNeverMixTheirFiles) {
  FillTable(Db, 40);
  const std::vector<Row> rows = Rows();
  // VDB_SWAP_ROUNDS shortens (or lengthens) the run.
  const char* setting = std::getenv("VDB_SWAP_ROUNDS");
  const std::string rounds = setting != nullptr ? setting : "300";
  vdbtest::Child first("repeated_optimizer", {Db.Folder(), rounds, "32"});
  vdbtest::Child second("repeated_optimizer", {Db.Folder(), rounds, "32"});
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(Rows(), rows);
  ExpectNoSwapFiles();
  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->OpenCursor();
  ExpectIndexesSound(*cursor);
  cursor->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

}  // namespace

// The engine's IndexBuildMemory for one scope: 0 makes every copy add its
// keys one by one.
class BuildMemory {
 public:
  explicit BuildMemory(Int64 Bytes) : FSaved(TVDBCursor::IndexBuildMemory) { TVDBCursor::IndexBuildMemory = Bytes; }
  ~BuildMemory() { TVDBCursor::IndexBuildMemory = FSaved; }
  BuildMemory(const BuildMemory&) = delete;
  BuildMemory& operator=(const BuildMemory&) = delete;

 private:
  Int64 FSaved;
};

// A table an optimise or a copy left, read every way: physically (as rows
// and as the stored bytes of each record: status, number, RecordID, hash,
// fields), by name, by ID and along its primary index; its indexes sound
// and its verification clean.
struct OptimisedTable {
  std::vector<Row> Physical, ByName, ByID, Primary;
  std::vector<std::vector<Byte>> Stored;
  bool operator==(const OptimisedTable&) const = default;
};

OptimisedTable ReadOptimisedTable(vdbtest::CursorDatabase& Db, const std::string& Name) {
  TVDBCursor* cursor = Db.NewCursor(Name);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  OptimisedTable result;
  result.Physical = RowsOf(*cursor);
  std::vector<Byte> record(cursor->RecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == vdb::cursor::ReadOK)
    result.Stored.emplace_back(record.begin(), record.begin() + cursor->PhysicalRecordSize());
  cursor->CloseCursor(false);
  cursor->SetSourceTable(false);
  cursor->OpenCursor();
  ExpectIndexesSound(*cursor);
  for (auto [index, rows] : {std::pair{"ByName", &result.ByName}, {"ByID", &result.ByID}, {"", &result.Primary}}) {
    cursor->SetIndexName(index);
    *rows = RowsOf(*cursor);
  }
  cursor->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean(Db, Name)) << Name;
  return result;
}

// Optimise and CopyTable append the copy's records without keys and write
// each tree whole from its sorted keys; when the keys do not fit the memory
// each goes into its tree as it comes. Either way every index of the copy
// shows the same records in the same order, and the copy verifies clean.
TEST_F(CursorOptimizeTest, CopiesBuiltInBulkHoldWhatCopiesBuiltKeyByKeyHold) {
  const auto resultOf = [&](const std::string& Name) { return ReadOptimisedTable(Db, Name); };
  std::vector<OptimisedTable> optimised, copied;
  for (const Int64 memory : {TVDBCursor::IndexBuildMemory, Int64{0}}) {
    SCOPED_TRACE(memory == 0 ? "key by key" : "in bulk");
    const BuildMemory scope(memory);
    const std::string name = memory == 0 ? "Single" : "Bulk";
    FillTable(Db, 3000, 5, name);
    TVDBCursor* optimizer = Db.NewCursor(name);
    optimizer->SetExclusive(true);
    EXPECT_EQ(optimizer->OptimizeTable("ByName", true, false), 2400);
    optimised.push_back(resultOf(name));
    ASSERT_EQ(optimised.back().Physical, optimised.back().ByName);

    TVDBCursor* source = Db.NewCursor(name);
    source->OpenCursor();
    source->SetIndexName("ByID");
    source->CopyTable("", name + "Copy", true, false, true);
    source->CloseCursor(false);
    copied.push_back(resultOf(name + "Copy"));
    EXPECT_EQ(copied.back().Physical, copied.back().ByID);
  }
  EXPECT_EQ(optimised[0], optimised[1]);
  EXPECT_EQ(copied[0], copied[1]);
  EXPECT_EQ(optimised[0].ByName, copied[0].ByName);
}

// Optimise moves a record's fields as one block of bytes when they hold
// what copying each field would store, and copies the fields one by one
// otherwise: stored bytes that a field copy would change (text past its
// end, a trailing blank, a flag that is neither 0 nor 1, a null that keeps
// value bytes, a boolean of 2, a text flagged but empty, a text filling its
// field) come out of the optimise as CopyTable, which always copies field
// by field, stores them.
TEST_F(CursorOptimizeTest, StoredBytesComeOutOfOptimiseAsAFieldByFieldCopyStoresThem) {
  vdbtest::CreateTestTable(Db.Database(), kTable,
                           {{.Name = "ID", .DataType = dtInteger},
                            {.Name = "Name", .DataType = dtString, .Length = 12},
                            {.Name = "Code", .DataType = dtString, .SubType = sdtFixedChar, .Length = 8},
                            {.Name = "Done", .DataType = dtBoolean},
                            {.Name = "Qty", .DataType = dtInteger}},
                           {{"ByID", {1}, true}});
  std::size_t name = 0, code = 0, done = 0, qty = 0, size = 0;
  {
    TVDBCursor* cursor = Optimizer();
    cursor->OpenCursor();
    name = cursor->GetFieldDefinition(2)->Offset;
    code = cursor->GetFieldDefinition(3)->Offset;
    done = cursor->GetFieldDefinition(4)->Offset;
    qty = cursor->GetFieldDefinition(5)->Offset;
    size = static_cast<std::size_t>(cursor->PhysicalRecordSize());
    std::vector<Byte> record(cursor->RecordSize());
    // Appended in descending IDs, so that the optimise on ByID reverses them.
    for (Integer id = 10; id >= 1; --id) {
      cursor->InitRecord(record.data());
      const std::string text = "Name " + std::to_string(id);
      const Word yes = 1;
      cursor->PutField(1, record.data(), &id);
      cursor->PutField(2, record.data(), text.c_str());
      cursor->PutField(3, record.data(), "C ");
      cursor->PutField(4, record.data(), &yes);
      cursor->PutField(5, record.data(), &id);
      cursor->AppendRecord(record.data());
    }
    cursor->CloseCursor(false);
  }
  {
    const vdbtest::TableFileEditor editor(Db.Folder(), kTable);
    const auto put = [&](Integer RecNo, std::size_t Offset, std::vector<Byte> Bytes) {
      editor.SetRecordBytes(RecNo, Offset, Bytes.data(), Bytes.size());
    };
    put(2, name + 11, {'x'});                  // a byte past the end of the text
    put(3, name + 7, {' '});                   // "Name 8 ": a trailing blank
    put(4, qty, {2});                          // a flag of 2 is a null
    put(5, qty, {0});                          // a null that keeps its value
    put(6, done + 1, {2, 0});                  // a boolean of 2
    put(7, name + 1, std::vector<Byte>(12, 0));  // flagged, but no text
    put(8, name + 1, std::vector<Byte>(12, 'n'));  // no end inside the field
    put(9, code + 7, {'z'});                   // past the end of a fixed text
  }
  const auto fieldsByID = [&](const std::string& Table) {
    TVDBCursor* cursor = Db.NewCursor(Table);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    std::map<Integer, std::vector<Byte>> fields;
    std::vector<Byte> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
      Integer id = 0;
      bool blank = true;
      cursor->GetField(1, record.data(), &id, blank);
      // The fields and the padding; the header holds the copy's own number
      // and hash.
      fields[id].assign(record.begin() + RecordHeaderSize, record.begin() + static_cast<std::ptrdiff_t>(size));
      fields[id].push_back(static_cast<Byte>(TVDBCursor::GetRecordID(record.data())));
    }
    cursor->CloseCursor(false);
    return fields;
  };
  {
    TVDBCursor* source = Db.NewCursor(kTable);
    source->OpenCursor();
    source->CopyTable("", "Copied", true, false, true);
    source->CloseCursor(false);
  }
  const std::map<Integer, std::vector<Byte>> copied = fieldsByID("Copied");
  ASSERT_EQ(copied.size(), 10u);
  // Record 1 (ID 10) is as a field copy stores it and moves whole.
  EXPECT_EQ(copied.at(10), fieldsByID(kTable).at(10));
  EXPECT_EQ(Optimizer()->OptimizeTable("ByID", true, false), 10);
  EXPECT_EQ(fieldsByID(kTable), copied);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

// Optimise gathers its records in the order of its index in passes over
// the data file, each taking the records whose ranks fall in a window of
// OptimizeGatherMemory bytes: a table gathered in several passes is the
// table gathered in one.
TEST_F(CursorOptimizeTest, GatheringInSeveralPassesGivesTheTableOfOnePass) {
  const Int64 saved = TVDBCursor::OptimizeGatherMemory;
  struct TRestore {
    Int64 Saved;
    ~TRestore() { TVDBCursor::OptimizeGatherMemory = Saved; }
  } restore{saved};
  std::vector<OptimisedTable> results;
  // 2,400 live records: one pass, four passes of 700 ranks, a window of
  // 1,000 ranks whose last pass is short, and one of 2,300 whose last pass
  // takes so few records that it reads them one at a time.
  for (const Integer window : {0, 700, 1000, 2300}) {
    SCOPED_TRACE(window);
    const std::string name = "Gathered" + std::to_string(window);
    FillTable(Db, 3000, 5, name);
    TVDBCursor* optimizer = Db.NewCursor(name);
    optimizer->SetExclusive(true);
    optimizer->OpenCursor();
    const Int64 recordSize = optimizer->RecordSize();
    optimizer->CloseCursor(false);
    TVDBCursor::OptimizeGatherMemory = window == 0 ? saved : window * recordSize;
    EXPECT_EQ(optimizer->OptimizeTable("ByName", true, false), 2400);
    TVDBCursor::OptimizeGatherMemory = saved;
    const OptimisedTable result = ReadOptimisedTable(Db, name);
    EXPECT_EQ(result.Physical, result.ByName);
    EXPECT_EQ(result.Physical.size(), 2400u);
    results.push_back(result);
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  EXPECT_EQ(results[3], results[0]);
}

// Optimise bounds the caches of the source and of its copy while it works;
// with the engine's caches far above those bounds it leaves the table that
// it leaves with small caches.
TEST_F(CursorOptimizeTest, CachesAboveOptimisesBoundsGiveTheSameTable) {
  TVDBEngineManager& engine = GetEngineManager();
  struct TRestore {
    TVDBEngineManager& Engine;
    Integer Data, DataCount, Index, IndexCount;
    ~TRestore() {
      Engine.FMaxDataBufferSize = Data;
      Engine.FMaxDataBufferCount = DataCount;
      Engine.FMaxIndexBufferSize = Index;
      Engine.FMaxIndexBufferCount = IndexCount;
    }
  } restore{engine, engine.FMaxDataBufferSize, engine.FMaxDataBufferCount, engine.FMaxIndexBufferSize,
            engine.FMaxIndexBufferCount};
  std::vector<OptimisedTable> results;
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    if (large) {
      engine.FMaxDataBufferSize = 16 * 1024 * 1024;
      engine.FMaxDataBufferCount = 1024 * 1024;
      engine.FMaxIndexBufferSize = 16 * 1024 * 1024;
      engine.FMaxIndexBufferCount = 32 * 1024;
    }
    const std::string name = large ? "LargeCaches" : "SmallCaches";
    FillTable(Db, 12000, 5, name);
    TVDBCursor* optimizer = Db.NewCursor(name);
    optimizer->SetExclusive(true);
    EXPECT_EQ(optimizer->OptimizeTable("ByName", true, false), 9600);
    results.push_back(ReadOptimisedTable(Db, name));
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[0].Physical, results[0].ByName);
}
