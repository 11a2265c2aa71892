// The table manager's files: creating, opening and closing with the index
// file's rebuild rules, deleting, renaming, the index backup, and the flush
// rule that makes the data header's stamp the table's one sign of change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_password.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdbtest::AppendRecord;
using vdbtest::EngineErrorCode;
namespace fs = std::filesystem;

class TableManagerTest : public ::testing::Test {
protected:
  void SetUp() override { Database = std::make_unique<vdbtest::TestTableDatabase>(Dir.Path()); }
  void TearDown() override {
    Tables.clear();
    Database.reset();
  }

  // A table manager kept until the end of the test (freed before the
  // database).
  TVDBTableManager& Table(const AnsiString& Name, bool Exclusive = false) {
    Tables.push_back(Database->NewTableManager(Name, Exclusive));
    return *Tables.back();
  }
  // Creates Name with the test layout and closes it again.
  void CreateClosed(const AnsiString& Name, bool WithBlob = true) {
    TVDBTableManager& table = Table(Name, true);
    vdbtest::TestTableLayout(WithBlob).Create(table);
    table.CloseTable(false, false);
  }
  std::string Path(const std::string& Name) const { return Dir / Name; }
  bool Exists(const std::string& Name) const { return fs::exists(Path(Name)); }

  vdbtest::TempDir Dir;
  std::unique_ptr<vdbtest::TestTableDatabase> Database;
  std::vector<std::unique_ptr<TVDBTableManager>> Tables;
};

TEST_F(TableManagerTest, CreatedTableReopensAsCreated) {
  {
    TVDBTableManager& table = Table("Items", true);
    vdbtest::TestTableLayout().Create(table, false, "", 1033, "Stock items");
    EXPECT_TRUE(table.IsOpen());
    EXPECT_EQ(table.UseCount(), 1);
    table.CloseTable(false, false);
    EXPECT_FALSE(table.IsOpen());
  }
  for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) EXPECT_TRUE(Exists(name)) << name;

  // The name with and without the data extension is the same table (a
  // name that differs in case resolves to the file when it opens).
  for (const AnsiString name : {"Items", "Items.dat", " Items.DAT "}) {
    TVDBTableManager& table = Table(name);
    table.OpenTable(false, true);
    EXPECT_EQ(table.DataFile()->FileName(), Path("Items.dat")) << name;
    EXPECT_EQ(table.IndexFile()->FileName(), Path("Items.idx")) << name;
    EXPECT_EQ(table.BlobFile()->FileName(), Path("Items.blb")) << name;
    EXPECT_EQ(table.LocaleID(), 1033);
    EXPECT_EQ(table.UserMajorVersion(), 2);
    EXPECT_EQ(table.UserMinorVersion(), 3);
    EXPECT_EQ(table.Description(), "Stock items");
    EXPECT_EQ(table.FieldCount(), 3);
    EXPECT_EQ(table.BlobFieldCount(), 1);
    EXPECT_EQ(table.IndexCount(), 2);
    EXPECT_TRUE(table.AutoPrimaryIndex());
    EXPECT_EQ(table.GetIndexDefinition(1)->IndexName, "ByName");
    EXPECT_EQ(table.GetIndexDefinition(2)->IndexName, "ByID");
    EXPECT_EQ(table.GetIndexDefinition(TextIndexPos)->IndexName, "Sys Text");
    EXPECT_FALSE(table.MissingIndex());
    EXPECT_NE(table.TableLockManager(), nullptr);
    table.CloseTable(false, false);
  }
  // Every spelling registered the one lock-file entry.
  EXPECT_EQ(Database->FLockManager->TableCount(), 1);
}

TEST_F(TableManagerTest, EncryptedTableNeedsItsPasswordFromTheSession) {
  {
    TVDBTableManager& table = Table("Secret", true);
    vdbtest::TestTableLayout().Create(table, true, "open sesame");
    EXPECT_TRUE(table.Encrypted());
    AppendRecord(table, 42);
    table.CloseTable(false, false);
  }
  // The header never is enciphered; the definitions are.
  const std::string bytes = vdbtest::ReadWholeFile(Path("Secret.dat"));
  EXPECT_EQ(bytes.find("Notes"), std::string::npos);

  vdbtest::TestTableDatabase other(Dir.Path());
  std::unique_ptr<TVDBTableManager> table = other.NewTableManager("Secret");
  EXPECT_EQ(EngineErrorCode([&] { table->OpenTable(false, true); }), 10498);
  EXPECT_FALSE(table->IsOpen());
  EXPECT_EQ(table->UseCount(), 0);

  // A prompt that supplies a wrong password first, then the right one.
  int asked = 0;
  other.FSession->SetOnPassword([&] {
    ++asked;
    other.FSession->AddPassword(asked == 1 ? "wrong" : "open sesame");
    return true;
  });
  table->OpenTable(false, true);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(table->Password(), "open sesame");
  EXPECT_EQ(table->GetFieldDefinitionByPos(3)->FieldName, "Notes");
  EXPECT_EQ(vdbtest::ReadRecordValue(*table, 1), 42);
  table->CloseTable(false, false);
  table.reset();
}

TEST_F(TableManagerTest, MissingIndexFileIsRebuiltWithTheDefaultDefinitions) {
  CreateClosed("Items");
  ASSERT_TRUE(fs::remove(Path("Items.idx")));

  TVDBTableManager& table = Table("Items");
  table.OpenTable(false, true);
  EXPECT_TRUE(table.MissingIndex());
  EXPECT_EQ(table.IndexCount(), 0);
  EXPECT_TRUE(table.AutoPrimaryIndex());
  EXPECT_EQ(table.GetIndexDefinition(0)->KeySize, 5);
  EXPECT_TRUE(table.GetIndexDefinition(0)->KeyUnique);
  const TVDBIndexDefinition& text = *table.GetIndexDefinition(TextIndexPos);
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, 68);
  EXPECT_EQ(text.KeyCompressionType, 3);
  EXPECT_TRUE(text.NoKeyStatistics);
  EXPECT_EQ(table.PhysicalPagesUsed(), 0);
  table.CloseTable(false, false);

  EXPECT_TRUE(Exists("Items.idx"));
  table.OpenTable(false, true);
  EXPECT_FALSE(table.MissingIndex());
  EXPECT_EQ(table.GetIndexDefinition(TextIndexPos)->IndexName, "Sys Text");
  table.CloseTable(false, false);
}

TEST_F(TableManagerTest, UnreadableIndexFileIsRebuiltOnlyByARepairOpen) {
  CreateClosed("Items");
  // The header survives, the definitions are cut off.
  fs::resize_file(Path("Items.idx"), 1000);
  const std::string before = vdbtest::ReadWholeFile(Path("Items.idx"));

  struct TCase {
    TVDBOpenPurpose Purpose;
    Word Error;
  };
  for (const TCase& c : {TCase{opNormal, 9217}, TCase{opVerify, 9217}}) {
    TVDBTableManager& table = Table("Items");
    EXPECT_EQ(EngineErrorCode([&] { table.OpenTable(false, true, c.Purpose); }), c.Error) << int(c.Purpose);
    EXPECT_FALSE(table.IsOpen());
    EXPECT_EQ(table.UseCount(), 0);
    EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.idx")), before) << int(c.Purpose);
  }

  TVDBTableManager& table = Table("Items");
  table.OpenTable(false, false, opRepair);
  EXPECT_TRUE(table.MissingIndex());
  EXPECT_EQ(table.IndexCount(), 0);
  table.CloseTable(false, false);
  EXPECT_NE(vdbtest::ReadWholeFile(Path("Items.idx")), before);
}

TEST_F(TableManagerTest, VerificationOpenCreatesNoMissingIndexFile) {
  CreateClosed("Items");
  ASSERT_TRUE(fs::remove(Path("Items.idx")));
  TVDBTableManager& table = Table("Items");
  EXPECT_EQ(EngineErrorCode([&] { table.OpenTable(false, false, opVerify); }), 11010);
  EXPECT_FALSE(Exists("Items.idx"));
  table.OpenTable(false, false, opRepair);
  EXPECT_TRUE(table.MissingIndex());
  table.CloseTable(false, false);
}

TEST_F(TableManagerTest, MissingBlobFileFailsTheOpenAndLeavesTheTableClosed) {
  CreateClosed("Items");
  ASSERT_TRUE(fs::remove(Path("Items.blb")));
  // Also when the database keeps tables open: a failed open must not leave
  // half of the files open behind a table that looks open.
  Database->FKeepTablesOpen = true;
  TVDBTableManager& table = Table("Items");
  EXPECT_EQ(EngineErrorCode([&] { table.OpenTable(false, true); }), 11010);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_FALSE(table.DataFile()->IsOpen());
  EXPECT_FALSE(table.IndexFile()->IsOpen());
  EXPECT_EQ(table.UseCount(), 0);
  EXPECT_EQ(EngineErrorCode([&] { table.OpenTable(false, true); }), 11010);
}

TEST_F(TableManagerTest, WritingOnlyAnIndexPageAdvancesTheDataHeaderStampOnDisk) {
  CreateClosed("Items");
  TVDBTableManager& table = Table("Items");
  table.OpenTable(false, true);
  const auto diskStamp = [&] {
    const std::string bytes = vdbtest::ReadWholeFile(Path("Items.dat"));
    TVDBDataHeader header;
    ReadDataHeader(TVDBConstByteSpan(reinterpret_cast<const Byte*>(bytes.data()), DataHeaderSize), header);
    return header.UpdateStamp;
  };
  const Integer before = diskStamp();
  const std::string dataBefore = vdbtest::ReadWholeFile(Path("Items.dat"));
  vdbtest::AppendIndexPage(table);
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(table.PhysicalPagesUsed(), 1);
  EXPECT_EQ(diskStamp(), before + 1);
  EXPECT_EQ(table.LastDataUpdateStamp(), before + 1);
  // Nothing else of the data file changed.
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.dat")).substr(DataHeaderSize), dataBefore.substr(DataHeaderSize));

  // A flush with nothing to write writes nothing.
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(diskStamp(), before + 1);
  table.CloseTable(false, false);
}

TEST_F(TableManagerTest, FailedCreateDeletesOnlyWhatItCreated) {
  // The index file cannot be created (its name is taken by a folder): the
  // data file this call made goes, the folder stays.
  fs::create_directory(Path("Broken.idx"));
  {
    TVDBTableManager& table = Table("Broken", true);
    EXPECT_NE(EngineErrorCode([&] { vdbtest::TestTableLayout().Create(table); }), 0);
    EXPECT_FALSE(table.IsOpen());
    EXPECT_EQ(table.UseCount(), 0);
  }
  EXPECT_FALSE(Exists("Broken.dat"));
  EXPECT_TRUE(fs::is_directory(Path("Broken.idx")));
  EXPECT_FALSE(Exists("Broken.blb"));

  // Creating over a table that another user holds open fails at its data
  // file and leaves every file of that table as it was.
  CreateClosed("Items");
  TVDBTableManager& holder = Table("Items");
  holder.OpenTable(false, true);
  const std::string data = vdbtest::ReadWholeFile(Path("Items.dat"));
  const std::string index = vdbtest::ReadWholeFile(Path("Items.idx"));
  const std::string blob = vdbtest::ReadWholeFile(Path("Items.blb"));
  TVDBTableManager& creator = Table("Items", true);
  EXPECT_EQ(EngineErrorCode([&] { vdbtest::TestTableLayout().Create(creator); }), 11013);
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.dat")), data);
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.idx")), index);
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.blb")), blob);
  holder.CloseTable(false, false);

  // More than 256 BLOB fields.
  std::vector<TVDBFieldDefinition> fields(257);
  std::vector<const TVDBFieldDefinition*> pointers;
  Word offset = static_cast<Word>(RecordHeaderSize);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = static_cast<Word>(i + 1);
    fields[i].FieldName = "B" + std::to_string(i);
    fields[i].DataType = dtBlob;
    SetFieldDataSize(fields[i]);
    fields[i].Offset = offset;
    offset = static_cast<Word>(offset + fields[i].DataSize + 1);
    pointers.push_back(&fields[i]);
  }
  TVDBTableManager& many = Table("Many", true);
  EXPECT_EQ(EngineErrorCode([&] {
              many.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, static_cast<Word>(pointers.size()),
                               pointers, 0, {}, false, false);
            }),
            9498);
  EXPECT_FALSE(Exists("Many.dat"));
  EXPECT_FALSE(Exists("Many.idx"));
}

TEST_F(TableManagerTest, DeleteNeedsTheWholeTable) {
  CreateClosed("Items");
  ASSERT_TRUE(fs::remove(Path("Items.idx")));
  EXPECT_EQ(EngineErrorCode([&] { Table("Items").DeleteTable(); }), 11010);
  EXPECT_TRUE(Exists("Items.dat"));

  CreateClosed("Other", false);
  Table("Other").DeleteTable();
  EXPECT_FALSE(Exists("Other.dat"));
  EXPECT_FALSE(Exists("Other.idx"));
  EXPECT_EQ(EngineErrorCode([&] { Table("Nothing").DeleteTable(); }), 11010);
}

TEST_F(TableManagerTest, RenameMovesAllFilesOrNone) {
  EXPECT_EQ(EngineErrorCode([&] { Table("Nothing").RenameTable(Database.get(), "Else", false); }), 11010);

  CreateClosed("Items");
  Table("Items").RenameTable(Database.get(), "Goods.dat", false);
  for (const char* name : {"Goods.dat", "Goods.idx", "Goods.blb"}) EXPECT_TRUE(Exists(name)) << name;
  for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) EXPECT_FALSE(Exists(name)) << name;

  // The index file's new name is taken: the data file goes back.
  { std::ofstream(Path("Stock.idx")) << "in the way"; }
  EXPECT_NE(EngineErrorCode([&] { Table("Goods").RenameTable(Database.get(), "Stock", false); }), 0);
  for (const char* name : {"Goods.dat", "Goods.idx", "Goods.blb"}) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_FALSE(Exists("Stock.dat"));
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Stock.idx")), "in the way");

  // Backup names replace the backups that are there.
  { std::ofstream(Path("Goods.ibk")) << "old backup"; }
  const std::string index = vdbtest::ReadWholeFile(Path("Goods.idx"));
  Table("Goods").RenameTable(Database.get(), "Goods", true);
  for (const char* name : {"Goods.dbk", "Goods.ibk", "Goods.bbk"}) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Goods.ibk")), index);
  EXPECT_FALSE(Exists("Goods.dat"));
}

TEST_F(TableManagerTest, RenameIntoAnotherFolder) {
  CreateClosed("Items");
  vdbtest::TempDir otherDir;
  vdbtest::TestTableDatabase other(otherDir.Path());
  Table("Items").RenameTable(&other, "Items", false);
  for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) {
    EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(fs::exists(otherDir / name)) << name;
  }
}

// Holds a table open in another process until told to quit.
class OpenTableElsewhere {
public:
  OpenTableElsewhere(const std::string& Folder, const std::string& Name)
      : FChild(vdbtest::TablePeerChild, {Folder, Name}) {
    EXPECT_EQ(FChild.ReadLine(), "ready");
  }
  ~OpenTableElsewhere() {
    FChild.Send("quit");
    FChild.Wait();
  }

private:
  vdbtest::Child FChild;
};

TEST_F(TableManagerTest, FilesOpenInAnotherProcessAreNeitherRenamedNorDeleted) {
  CreateClosed("Items");
  {
    OpenTableElsewhere peer(Dir.Path(), "Items");
    EXPECT_EQ(EngineErrorCode([&] { Table("Items").RenameTable(Database.get(), "Goods", false); }), 11013);
    EXPECT_EQ(EngineErrorCode([&] { Table("Items").DeleteTable(); }), 11013);
    for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("Goods.dat"));
  }
  Table("Items").DeleteTable();
  EXPECT_FALSE(Exists("Items.dat"));
}

TEST_F(TableManagerTest, AnOpenRacingARenameOfTheTableWritesNothingAndRebuildsNoIndex) {
  CreateClosed("Items");
  std::vector<std::string> before;
  for (const char* ext : {".dat", ".idx", ".blb"}) before.push_back(vdbtest::ReadWholeFile(Path(std::string("Items") + ext)));
  // Another process renames the table between the open of the data file and
  // its share lock.
  bool raced = false;
  SetOSFaultHook([&](const char* step) {
    if (std::string(step) == "share" && !raced) {
      raced = true;
      for (const char* ext : {".dat", ".idx", ".blb"}) {
        fs::rename(Path(std::string("Items") + ext), Path(std::string("Items2") + ext));
      }
    }
    return 0;
  });
  TVDBTableManager& table = Table("Items");
  EXPECT_EQ(EngineErrorCode([&] { table.OpenTable(false, true); }), 11010);
  SetOSFaultHook(nullptr);
  EXPECT_TRUE(raced);
  EXPECT_FALSE(table.IsOpen());
  for (const char* ext : {".dat", ".idx", ".blb"}) EXPECT_FALSE(Exists(std::string("Items") + ext)) << ext;
  const char* exts[] = {".dat", ".idx", ".blb"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(vdbtest::ReadWholeFile(Path(std::string("Items2") + exts[i])), before[i]) << exts[i];
  }
}

// args: the database folder. For each line "create NAME" it creates the table
// with the test layout in a database of its own and answers "ok" or
// "E<engine error code>".
bool gTableCreator = vdbtest::RegisterChild("table_creator", [](const std::vector<std::string>& args) {
  vdbtest::ChildWriteLine("ready");
  for (;;) {
    const std::string line = vdbtest::ChildReadLine();
    if (line.rfind("create ", 0) != 0) break;
    vdbtest::TestTableDatabase database(args.at(0));
    std::unique_ptr<TVDBTableManager> table = database.NewTableManager(line.substr(7), true);
    const Word code = EngineErrorCode([&] {
      vdbtest::TestTableLayout().Create(*table);
      table->CloseTable(false, false);
    });
    table.reset();
    vdbtest::ChildWriteLine(code == 0 ? "ok" : "E" + std::to_string(code));
  }
  return 0;
});

TEST_F(TableManagerTest, TwoProcessesCreatingOneTableInTwoSpellingsLeaveOneSetOfFiles) {
  vdbtest::Child first("table_creator", {Dir.Path()}), second("table_creator", {Dir.Path()});
  ASSERT_EQ(first.ReadLine(), "ready");
  ASSERT_EQ(second.ReadLine(), "ready");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(round);
    first.Send("create Orders" + n);
    second.Send("create ORDERS" + n);
    const std::string one = first.ReadLine(), two = second.ReadLine();
    EXPECT_TRUE(one == "ok" || two == "ok") << one << " / " << two;
    // One spelling for all three files.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 6 && (name.rfind("Orders" + n + ".", 0) == 0 || name.rfind("ORDERS" + n + ".", 0) == 0)) {
        names.push_back(name);
      }
    }
    ASSERT_EQ(names.size(), 3u) << one << " / " << two;
    for (const std::string& name : names) EXPECT_EQ(name.substr(0, 6), names[0].substr(0, 6)) << name;
    TVDBTableManager& table = Table("Orders" + n);
    table.OpenTable(false, true);
    EXPECT_EQ(table.FieldCount(), 3);
    table.CloseTable(false, false);
    if (HasFailure()) break;
  }
  first.Send("quit");
  second.Send("quit");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
}

TEST_F(TableManagerTest, IndexBackupIsRestoredAndMovedHome) {
  CreateClosed("Items");
  vdbtest::TempDir tempDir;
  vdbtest::TestTableDatabase temp(tempDir.Path());
  TVDBTableManager& table = Table("Items", true);
  table.OpenTable(false, true);
  table.InternalBackupIndex(&temp);
  const std::string backup = vdbtest::ReadWholeFile(tempDir / "Items.ibk");
  EXPECT_EQ(backup, vdbtest::ReadWholeFile(Path("Items.idx")));

  vdbtest::AppendIndexPage(table);
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_NE(vdbtest::ReadWholeFile(Path("Items.idx")), backup);

  table.InternalRestoreIndex(&temp, false, false);
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.idx")), backup);
  EXPECT_FALSE(fs::exists(tempDir / "Items.ibk"));
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Items.ibk")), backup);

  // RemoveBackup deletes the backup without moving it.
  table.InternalBackupIndex(&temp);
  table.InternalRestoreIndex(&temp, true, true);
  EXPECT_FALSE(fs::exists(tempDir / "Items.ibk"));
  table.CloseTable(false, false);
}

TEST_F(TableManagerTest, FailedMoveOfTheIndexBackupKeepsTheBackup) {
  CreateClosed("Items");
  vdbtest::TempDir tempDir;
  vdbtest::TestTableDatabase temp(tempDir.Path());
  TVDBTableManager& table = Table("Items", true);
  table.OpenTable(false, true);
  table.InternalBackupIndex(&temp);
  const std::string backup = vdbtest::ReadWholeFile(tempDir / "Items.ibk");
  // The backup's place in the table's folder is taken by a folder.
  fs::create_directory(Path("Items.ibk"));
  EXPECT_NE(EngineErrorCode([&] { table.InternalRestoreIndex(&temp, true, false); }), 0);
  EXPECT_EQ(vdbtest::ReadWholeFile(tempDir / "Items.ibk"), backup);
  table.CloseTable(false, false);
}

TEST_F(TableManagerTest, ClosingATemporaryExclusiveTableWritesNothing) {
  TVDBTableManager& table = Table("Scratch", true);
  table.SetTemporary(true);
  vdbtest::TestTableLayout(false).Create(table);
  const std::string before = vdbtest::ReadWholeFile(Path("Scratch.dat"));
  AppendRecord(table, 1);
  table.CloseTable(true, false);
  EXPECT_EQ(vdbtest::ReadWholeFile(Path("Scratch.dat")), before);

  // A table that is not temporary is written by the same close.
  table.SetTemporary(false);
  table.OpenTable(false, true);
  AppendRecord(table, 2);
  table.CloseTable(true, false);
  EXPECT_GT(vdbtest::ReadWholeFile(Path("Scratch.dat")).size(), before.size());
}

TEST_F(TableManagerTest, KeptOpenSharedTableReusesItsFiles) {
  CreateClosed("Items");
  Database->FKeepTablesOpen = true;
  TVDBTableManager& table = Table("Items");
  table.OpenTable(false, true);
  table.CloseTable(false, false);
  EXPECT_TRUE(table.IsOpen());
  EXPECT_TRUE(table.DataFile()->IsOpen());
  EXPECT_EQ(table.UseCount(), 0);
  const Int64 reads = table.DataReads();
  table.OpenTable(false, true);
  EXPECT_EQ(table.UseCount(), 1);
  EXPECT_EQ(table.DataReads(), reads);

  // A system close really closes.
  table.CloseTable(false, true);
  EXPECT_TRUE(table.IsOpen());
  table.DecUseCount();
  table.CloseTable(false, true);
  EXPECT_FALSE(table.IsOpen());
}

TEST_F(TableManagerTest, UpdateStampsWrapInAllThreeFiles) {
  CreateClosed("Items");
  const auto stampOnDisk = [&](const std::string& Name) {
    return GetInteger(TVDBConstByteSpan(vdbtest::ReadFileBytes(Path(Name))), 0);
  };
  for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) {
    std::vector<Byte> bytes = vdbtest::ReadFileBytes(Path(name));
    PutInteger(TVDBByteSpan(bytes), 0, 0x7FFFFFFF);
    vdbtest::WriteFileBytes(Path(name), bytes);
  }
  TVDBTableManager& table = Table("Items", true);
  table.OpenTable(false, true);
  TVDBBufferedFile* files[] = {table.DataFile(), table.IndexFile(), table.BlobFile()};
  constexpr Integer kWrapped = static_cast<Integer>(0x80000000u);
  for (TVDBBufferedFile* file : files) {
    SCOPED_TRACE(file->FileName());
    ASSERT_EQ(file->LastUpdateStamp(), 0x7FFFFFFF);
    file->UpdateHeaderStamp();
    EXPECT_EQ(file->LastUpdateStamp(), kWrapped);
    file->WriteHeader(true);
    EXPECT_EQ(file->LastUpdateStamp(), kWrapped + 1);
  }
  EXPECT_EQ(stampOnDisk("Items.dat"), kWrapped + 1);
  EXPECT_EQ(stampOnDisk("Items.idx"), kWrapped + 1);
  EXPECT_EQ(stampOnDisk("Items.blb"), kWrapped + 1);
}

TEST_F(TableManagerTest, TableWithoutBlobFieldsReportsNoBlobFile) {
  CreateClosed("Plain", false);
  EXPECT_FALSE(Exists("Plain.blb"));
  TVDBTableManager& table = Table("Plain");
  table.OpenTable(false, true);
  EXPECT_EQ(table.LastBlobUpdateStamp(), 0);
  EXPECT_EQ(table.BlobFileSize(), 0);
  EXPECT_FALSE(table.BlobFile()->IsOpen());
  EXPECT_EQ(table.DataFileSize(), Int64(fs::file_size(Path("Plain.dat"))));
  EXPECT_EQ(table.IndexFileSize(), Int64(fs::file_size(Path("Plain.idx"))));
  table.CloseTable(false, false);
}

TEST_F(TableManagerTest, EmptyTableDropsRecordsAndPages) {
  CreateClosed("Items");
  TVDBTableManager& table = Table("Items", true);
  table.OpenTable(false, true);
  for (Integer i = 1; i <= 10; ++i) AppendRecord(table, i);
  vdbtest::AppendIndexPage(table);
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(table.RecordCount(), 10);
  table.EmptyTable();
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(table.PhysicalRecordsUsed(), 0);
  EXPECT_EQ(table.PhysicalPagesUsed(), 0);
  EXPECT_EQ(table.IndexCount(), 2);
  table.CloseTable(false, false);
  EXPECT_EQ(Int64(fs::file_size(Path("Items.dat"))), DataFileHeaderSize(3));
}

TEST_F(TableManagerTest, InMemoryDatabaseKeepsItsTablesInMemory) {
  Tables.clear();
  Database = std::make_unique<vdbtest::TestTableDatabase>("Memory/", true);
  TVDBTableManager& table = Table("Items", true);
  vdbtest::TestTableLayout().Create(table);
  AppendRecord(table, 7);
  table.CloseTable(false, false);
  EXPECT_TRUE(table.DataFile()->InMemory());
  table.OpenTable(false, true);
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(vdbtest::ReadRecordValue(table, 1), 7);
  table.CloseTable(false, false);
  table.DeleteTable();
  EXPECT_EQ(EngineErrorCode([&] { table.OpenTable(false, true); }), 11010);
}

}  // namespace
