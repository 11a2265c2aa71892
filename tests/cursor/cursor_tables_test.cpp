// Creating, deleting, renaming and emptying tables through the cursor: the
// files a create leaves (or, when it fails, does not leave), the refusals
// that must leave existing tables untouched, a second process holding the
// table, the password of an encrypted table, and the data header of tables
// older than the current file version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_file_signature.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/index_tree_builder.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
namespace fs = std::filesystem;

// The first field is the ID integer at the start of the record, as the
// table peer child expects it.
const std::vector<vdbtest::TestField> kPartFields = {
    {.Name = "ID", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
};

// What a create is given; the definitions are completed by the create.
struct NewTable {
  std::vector<TVDBFieldDefinition> Fields = vdbtest::MakeFieldDefinitions(kPartFields);
  std::vector<TVDBIndexDefinition> Indexes = std::vector<TVDBIndexDefinition>(IndexDefinitionSlots);
  Byte IndexCount = 0;
  Integer IndexPageSize = 4096;
  Integer BlobBlockSize = 512;
  bool Encrypted = false;
  AnsiString Password;
  AnsiString Description = "Parts list";
  vdb::platform::TStringList* StopWords = nullptr;
  TVDBCharSet SpaceChars{};

  void AddIndex(const std::string& Name, std::vector<Word> KeyFields, bool Unique = false) {
    TVDBIndexDefinition& index = Indexes.at(++IndexCount);
    index.IndexName = Name;
    index.KeyUnique = Unique;
    for (std::size_t i = 0; i < KeyFields.size(); ++i) index.KeyFields[i] = KeyFields[i];
  }
  void Create(TVDBCursor& Cursor, bool Overwrite = false, bool LeaveOpen = false) {
    Cursor.CreateTable(0, 2, 3, Encrypted, Password, Description, IndexPageSize, BlobBlockSize, 0, StopWords,
                       SpaceChars, TVDBCharSet{}, Overwrite, static_cast<Word>(Fields.size()), Fields,
                       IndexCount, Indexes, LeaveOpen);
  }
};

class CursorTablesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBCursor::CreateFilesMadeHook = nullptr;
    TVDBCursor::OpenStepHook = nullptr;
    SetOSFaultHook(nullptr);
  }

  // A closed exclusive cursor on Name, as a create wants it.
  TVDBCursor* Creator(const std::string& Name) {
    TVDBCursor* cursor = Db.NewCursor(Name);
    cursor->SetExclusive(true);
    return cursor;
  }
  std::string PathOf(const std::string& Name, const std::string& Extension) const {
    return Db.Folder() + "/" + Name + Extension;
  }
  // The table files in the folder (the lock file left out).
  std::vector<std::string> TableFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Db.Folder())) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".dat" || extension == ".idx" || extension == ".blb") {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::vector<Byte>> FilesOf(const std::string& Name) const {
    return {vdbtest::ReadFileBytes(PathOf(Name, ".dat")), vdbtest::ReadFileBytes(PathOf(Name, ".idx")),
            vdbtest::ReadFileBytes(PathOf(Name, ".blb"))};
  }
  Word FieldCountOf(const std::string& Name) {
    TVDBCursor* cursor = Db.NewCursor(Name);
    cursor->OpenCursor();
    const Word count = cursor->FieldCount();
    cursor->CloseCursor(false);
    return count;
  }

  vdbtest::CursorDatabase Db;
  NewTable Parts;
};

TEST_F(CursorTablesTest, CreatedTableReopensWithItsDefinitions) {
  Parts.AddIndex(" ByName ", {2});
  Parts.IndexPageSize = 1020;  // raised to a multiple of 8
  Parts.BlobBlockSize = 500;
  TVDBCursor* creator = Creator("Parts");
  Parts.Create(*creator);
  EXPECT_FALSE(creator->IsOpen());
  EXPECT_EQ(TableFiles(), (std::vector<std::string>{"Parts.blb", "Parts.dat", "Parts.idx"}));

  TVDBCursor* cursor = Db.NewCursor("Parts");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->IndexPageSize(), 1024);
  EXPECT_EQ(cursor->BlobBlockSize(), 504);
  EXPECT_EQ(cursor->Description(), "Parts list");
  EXPECT_EQ(cursor->UserMajorVersion(), 2);
  EXPECT_EQ(cursor->UserMinorVersion(), 3);
  ASSERT_EQ(cursor->FieldCount(), 3);
  for (Word i = 1; i <= 3; ++i) {
    const TVDBFieldDefinition* field = cursor->GetFieldDefinitionByPos(i);
    EXPECT_EQ(field->FieldName, kPartFields[i - 1u].Name);
    EXPECT_EQ(field->Offset, Parts.Fields[i - 1u].Offset);
    EXPECT_EQ(field->DataSize, Parts.Fields[i - 1u].DataSize);
  }
  const TVDBIndexDefinition* byName = cursor->GetIndexDefinition(1);
  EXPECT_EQ(byName->IndexName, "ByName");
  EXPECT_EQ(byName->KeySize, GetFieldKeySize(Parts.Fields[1]) + 1 + 4);
  EXPECT_EQ(cursor->GetIndexDefinition(0)->KeyFields[0], RecordIDFieldNum);
  EXPECT_EQ(cursor->GetIndexDefinition(TextIndexPos)->IndexName, "Sys Text");
  EXPECT_TRUE(cursor->IndexExists("BYNAME"));
}

TEST_F(CursorTablesTest, ExistingTableIsReplacedOnlyWhenAsked) {
  Parts.Create(*Creator("Parts"));
  const auto before = FilesOf("Parts");

  NewTable other;
  other.Fields = vdbtest::MakeFieldDefinitions({{.Name = "Code", .DataType = dtString, .Length = 4}});
  TVDBCursor* creator = Creator("parts");  // names compare without regard to case
  EXPECT_EQ(ErrorCodeOf([&] { other.Create(*creator); }), 13060);
  EXPECT_FALSE(creator->IsOpen());
  EXPECT_EQ(FilesOf("Parts"), before);
  EXPECT_EQ(FieldCountOf("Parts"), 3);

  other.Create(*Creator("Parts"), true);
  EXPECT_EQ(FieldCountOf("Parts"), 1);
  // The replaced table's BLOB file does not stay behind.
  EXPECT_EQ(TableFiles(), (std::vector<std::string>{"Parts.dat", "Parts.idx"}));
}

TEST_F(CursorTablesTest, CreatePreconditions) {
  TVDBCursor* shared = Db.NewCursor("Parts");
  EXPECT_EQ(ErrorCodeOf([&] { Parts.Create(*shared); }), 10253);
  TVDBCursor* readOnly = Creator("Parts");
  readOnly->SetReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { Parts.Create(*readOnly); }), 11013);
  NewTable broken;
  broken.Encrypted = true;  // without a password
  EXPECT_EQ(ErrorCodeOf([&] { broken.Create(*Creator("Parts")); }), 10015);
  EXPECT_TRUE(TableFiles().empty());
}

TEST_F(CursorTablesTest, FailedCreateLeavesNoFileAndCanBeRetried) {
  TVDBCursor::CreateFilesMadeHook = [] { throw std::runtime_error("disk full"); };
  TVDBCursor* creator = Creator("Parts");
  EXPECT_THROW(Parts.Create(*creator), std::runtime_error);
  EXPECT_FALSE(creator->IsOpen());
  EXPECT_TRUE(TableFiles().empty());
  TVDBCursor::CreateFilesMadeHook = nullptr;

  // The open of a create that leaves the table open fails at each step.
  for (int step = 1; step <= TVDBCursor::OpenStepCount; ++step) {
    TVDBCursor::OpenStepHook = [step](int Step) {
      if (Step == step) throw std::runtime_error("open failed");
    };
    NewTable table;
    EXPECT_THROW(table.Create(*creator, false, true), std::runtime_error) << step;
    EXPECT_FALSE(creator->IsOpen());
    EXPECT_TRUE(TableFiles().empty()) << step;
  }
  TVDBCursor::OpenStepHook = nullptr;
  Parts.Create(*creator, false, true);
  EXPECT_TRUE(creator->IsOpen());
  EXPECT_EQ(creator->RecordCount(), 0);
}

TEST_F(CursorTablesTest, EmptyTableDropsRecordsAndKeepsTextParameters) {
  vdb::platform::TStringList stopWords;
  stopWords.Add("bolt");
  stopWords.Add("nut");
  Parts.StopWords = &stopWords;
  Parts.SpaceChars.Include(' ');
  Parts.SpaceChars.Include('-');
  TVDBCursor* cursor = Creator("Parts");
  Parts.Create(*cursor, false, true);
  ASSERT_TRUE(cursor->IsOpen());
  ASSERT_NE(cursor->FTextStopWords, nullptr);
  EXPECT_EQ(cursor->FTextStopWords->Count(), 2);
  EXPECT_EQ(cursor->FTextSpaceChars, Parts.SpaceChars);
  EXPECT_EQ(cursor->FTextIncludeChars, TVDBEngineManager::GetDefaultTextIndexIncludeChars());  // none given

  std::vector<Byte> record(cursor->RecordSize(), 0);
  cursor->SetIndexPos(NoIndexPos);  // physical order: no keys are written here
  vdbtest::AppendRecord(*cursor->TableManager(), 1);
  vdbtest::AppendRecord(*cursor->TableManager(), 2);
  cursor->ForceRefresh();
  EXPECT_EQ(cursor->RecordCount(), 2);

  cursor->EmptyTable();
  EXPECT_EQ(cursor->RecordCount(), 0);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 0);
  EXPECT_EQ(cursor->FTextStopWords->Count(), 2);
  EXPECT_EQ(cursor->FTextStopWords->Strings(0), "bolt");
  EXPECT_EQ(cursor->FTextSpaceChars, Parts.SpaceChars);
  EXPECT_TRUE(cursor->FTextParamsDirty);
  EXPECT_EQ(cursor->GetNextRecord(record.data()), vdb::cursor::ReadEndOfTable);
  cursor->CloseCursor(false);

  TVDBCursor* shared = Db.NewCursor("Parts");
  shared->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { shared->EmptyTable(); }), 10253);
  EXPECT_EQ(ErrorCodeOf([&] { shared->DeleteTable(); }), 10031);
  EXPECT_EQ(ErrorCodeOf([&] { shared->RenameTable("Other"); }), 10031);
}

TEST_F(CursorTablesTest, DefaultTextParametersWhenNoneGiven) {
  TVDBCursor* cursor = Creator("Parts");
  Parts.Create(*cursor, false, true);
  vdb::platform::TStringList defaults;
  TVDBCharSet space, include;
  GetEngineManager().GetDefaultTextIndexParams(defaults, space, include);
  EXPECT_EQ(cursor->FTextStopWords->Count(), defaults.Count());
  EXPECT_EQ(cursor->FTextSpaceChars, space);
  EXPECT_EQ(cursor->FTextIncludeChars, include);
}

TEST_F(CursorTablesTest, RenameNeverReplacesATable) {
  Parts.Create(*Creator("Parts"));
  NewTable other;
  other.Fields = vdbtest::MakeFieldDefinitions({{.Name = "Code", .DataType = dtString, .Length = 4}});
  other.Create(*Creator("Codes"));
  const auto parts = FilesOf("Parts");

  TVDBCursor* cursor = Db.NewCursor("Parts");
  EXPECT_NE(ErrorCodeOf([&] { cursor->RenameTable("Codes"); }), 0);
  EXPECT_EQ(FilesOf("Parts"), parts);
  EXPECT_EQ(FieldCountOf("Parts"), 3);
  EXPECT_EQ(FieldCountOf("Codes"), 1);

  cursor->RenameTable("Items");
  EXPECT_FALSE(Db.Database().TableExists("Parts", false, false));
  EXPECT_EQ(FieldCountOf("Items"), 3);
  EXPECT_EQ(vdbtest::ReadFileBytes(PathOf("Items", ".dat")), parts[0]);
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor("Missing")->RenameTable("Other"); }), 11010);
}

TEST_F(CursorTablesTest, DeleteWhileAnotherProcessHasTheTableOpen) {
  Parts.Fields =
      vdbtest::MakeFieldDefinitions({{.Name = "ID"}, {.Name = "Name", .DataType = dtString, .Length = 20}});
  Parts.Create(*Creator("Parts"));
  TVDBCursor* cursor = Db.NewCursor("Parts");
  {
    vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "Parts"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteTable(); }), 11013);
    EXPECT_EQ(TableFiles(), (std::vector<std::string>{"Parts.dat", "Parts.idx"}));
    peer.Send("count");
    EXPECT_EQ(peer.ReadLine(), "ok 0");
    peer.Send("quit");
    EXPECT_EQ(peer.Wait(), 0);
  }
  cursor->DeleteTable();
  EXPECT_TRUE(TableFiles().empty());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteTable(); }), 11010);
}

TEST_F(CursorTablesTest, EncryptedTableNeedsItsPassword) {
  Parts.Encrypted = true;
  Parts.Password = "  open sesame ";
  Parts.Create(*Creator("Vault"));
  Db.Session().DeleteAllPasswords();

  // Every wrong password is followed by another request, until one is
  // declined.
  int asked = 0;
  Db.Session().SetOnPassword([&] {
    ++asked;
    if (asked > 2) return false;
    Db.Session().AddPassword("wrong " + std::to_string(asked));
    return true;
  });
  TVDBCursor* cursor = Db.NewCursor("Vault");
  try {
    cursor->DeleteTable();
    FAIL() << "deleted without the password";
  } catch (const std::exception& E) {
    EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(E), 10498);
    EXPECT_EQ(std::string(E.what()).find("sesame"), std::string::npos);
  }
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(TableFiles().size(), 3u);

  Db.Session().SetOnPassword([&] {
    Db.Session().AddPassword("  open sesame ");
    return true;
  });
  TVDBDataHeader header;
  AnsiString password;
  cursor->GetDataHeader(header, password);
  EXPECT_EQ(password, "  open sesame ");
  cursor->DeleteTable();
  EXPECT_TRUE(TableFiles().empty());
}

TEST_F(CursorTablesTest, LongestNonUniqueKeyOfTheLargestPages) {
  // Seven strings of 512 and one more: their key parts add up to Sum.
  const auto table = [](Word LastLength) {
    NewTable t;
    std::vector<vdbtest::TestField> fields;
    for (int i = 0; i < 7; ++i)
      fields.push_back({.Name = "S" + std::to_string(i), .DataType = dtString, .Length = 512});
    fields.push_back({.Name = "Last", .DataType = dtString, .Length = LastLength});
    t.Fields = vdbtest::MakeFieldDefinitions(fields);
    t.IndexPageSize = 16384;
    t.AddIndex("Wide", {1, 2, 3, 4, 5, 6, 7, 8});
    return t;
  };
  const auto sum = [](const NewTable& T) {
    Integer s = 0;
    for (const TVDBFieldDefinition& f : T.Fields) s += GetFieldKeySize(f) + 1;
    return s;
  };
  NewTable tooLong = table(503);
  ASSERT_EQ(sum(tooLong), 4103);
  EXPECT_EQ(ErrorCodeOf([&] { tooLong.Create(*Creator("Wide")); }), 10026);
  EXPECT_TRUE(TableFiles().empty());

  NewTable longest = table(502);
  ASSERT_EQ(sum(longest), 4102);
  longest.Create(*Creator("Wide"));
  EXPECT_EQ(longest.Indexes[1].KeySize, 4106);
  TVDBCursor* cursor = Db.NewCursor("Wide");
  cursor->SetExclusive(true);
  cursor->OpenCursor();  // the header checks of the open pass
  EXPECT_EQ(cursor->GetIndexDefinition(1)->KeySize, 4106);
  std::vector<AnsiString> lines;
  bool dataValid = false, indexValid = false, blobValid = false, fixable = false;
  cursor->TableManager()->RepairHeaders([&](const AnsiString& Line) { lines.push_back(Line); }, true,
                                        dataValid, indexValid, blobValid, fixable);
  EXPECT_TRUE(dataValid && indexValid && blobValid);
  EXPECT_TRUE(lines.empty()) << lines.front();

  // Keys of that size build a tree that searches and verifies clean.
  TVDBTableManager& manager = *cursor->TableManager();
  constexpr Integer Records = 40;
  std::vector<std::vector<Byte>> records;
  for (Integer n = 1; n <= Records; ++n) {
    TVDBRecord* record = nullptr;
    manager.GetRecord(nullptr, n, false, rdNone, record);
    cursor->InitRecord(record->Buffer());
    for (Word field = 1; field <= 8; ++field) {
      const std::string text = "value " + std::to_string((n * 7 + field) % Records) + std::string(400, 'x');
      cursor->PutField(field, record->Buffer(), text.c_str());
    }
    record->SetStatus(RecordStatusInUse);
    record->SetID(manager.GetNextRecordID());
    record->SetIsDirty(true);
    records.emplace_back(record->Buffer(), record->Buffer() + cursor->RecordSize());
    manager.PutRecord(record);
    manager.IncRecordCount();
  }
  cursor->InternalSetIndexPos(1);
  ASSERT_EQ(cursor->KeySize(), 4106);
  std::vector<vdbtest::IndexTreeEntry> entries;
  for (Integer n = 1; n <= Records; ++n) {
    std::vector<Byte> key(cursor->KeySize());
    cursor->GetKeyValues(records[static_cast<std::size_t>(n - 1)].data(), key.data());
    entries.push_back({key, n});
  }
  std::sort(entries.begin(), entries.end(), [&](const auto& A, const auto& B) {
    return cursor->CompareKeys(A.Key.data(), B.Key.data(), cursor->KeySize()) < 0;
  });
  ASSERT_GE(vdbtest::BulkLoadIndex(*manager.IndexFile(), 1, entries), 2);  // three keys a page at most
  manager.FlushBuffers(false, true, true, false, false);
  cursor->SynchLastUpdateStamps();
  cursor->ClearRange();
  cursor->RefreshRangeAndFilters();
  for (const vdbtest::IndexTreeEntry& entry : entries) {
    ASSERT_TRUE(cursor->FindKey(entry.Key.data(), false, false));
    EXPECT_EQ(cursor->GetPhysicalRecordNumber(), entry.RecordNumber);
  }
  EXPECT_TRUE(cursor->VerifyIndexPage(cursor->GetRootPageNumber(), nullptr, Records));
  EXPECT_TRUE(vdbtest::CheckIndexTree(*manager.IndexFile(), 1).Sound());
}

// The open's header check counts the record number of a non-unique key too:
// a unique key of 4106 bytes made non-unique on disk no longer fits.
TEST_F(CursorTablesTest, HeaderCheckCountsTheRecordNumberOfANonUniqueKey) {
  NewTable t;
  std::vector<vdbtest::TestField> fields;
  for (int i = 0; i < 7; ++i)
    fields.push_back({.Name = "S" + std::to_string(i), .DataType = dtString, .Length = 512});
  fields.push_back({.Name = "Last", .DataType = dtString, .Length = 506});
  t.Fields = vdbtest::MakeFieldDefinitions(fields);
  t.IndexPageSize = 16384;
  t.AddIndex("Wide", {1, 2, 3, 4, 5, 6, 7, 8}, true);
  t.Create(*Creator("Wide"));
  ASSERT_EQ(t.Indexes[1].KeySize, 4106);
  EXPECT_EQ(FieldCountOf("Wide"), 8);

  std::vector<Byte> index = vdbtest::ReadFileBytes(PathOf("Wide", ".idx"));
  const std::size_t slot = IndexHeaderSize + IndexDefinitionSize;
  index.at(slot + index_definition_offsets::KeyUnique) = 0;
  PutWord(TVDBByteSpan(index), slot + index_definition_offsets::KeySize, 4110);
  vdbtest::WriteFileBytes(PathOf("Wide", ".idx"), index);
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor("Wide")->OpenCursor(); }), 8961);
}

TEST(CursorTablesMemoryTest, TablesOfTheInMemoryDatabase) {
  vdbtest::CursorDatabase memory(true);
  NewTable parts;
  TVDBCursor* creator = memory.NewCursor("Parts");
  creator->SetExclusive(true);
  parts.Create(*creator);
  EXPECT_EQ(ErrorCodeOf([&] { parts.Create(*creator); }), 13060);
  TVDBCursor* cursor = memory.NewCursor("Parts");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->FieldCount(), 3);
  cursor->CloseCursor(false);
  cursor->RenameTable("Items");
  EXPECT_FALSE(memory.Database().TableExists("Parts", false, false));
  TVDBCursor* items = memory.NewCursor("Items");
  items->DeleteTable();
  EXPECT_FALSE(memory.Database().TableExists("Items", false, false));
}

TEST_F(CursorTablesTest, CreateCommitsARunningTransactionFirst) {
  Parts.Create(*Creator("Parts"));
  Db.Database().StartTransaction(false, nullptr);
  ASSERT_TRUE(Db.Database().InTransaction());
  NewTable other;
  other.Create(*Creator("Other"));
  EXPECT_FALSE(Db.Database().InTransaction());
}

TEST_F(CursorTablesTest, BackupAndRestoreMoveTheWholeTable) {
  Parts.Create(*Creator("Parts"));
  const auto files = FilesOf("Parts");
  TVDBCursor* cursor = Db.NewCursor("Parts");
  cursor->InternalBackupTable();
  EXPECT_EQ(TableFiles(), std::vector<std::string>{});
  EXPECT_EQ(vdbtest::ReadFileBytes(PathOf("Parts", ".dbk")), files[0]);
  EXPECT_EQ(vdbtest::ReadFileBytes(PathOf("Parts", ".ibk")), files[1]);
  EXPECT_EQ(vdbtest::ReadFileBytes(PathOf("Parts", ".bbk")), files[2]);

  NewTable copy;
  copy.Create(*Creator("Copy"));
  Db.NewCursor("Copy")->InternalRestoreTable(&Db.Database(), "Restored");
  EXPECT_EQ(TableFiles(), (std::vector<std::string>{"Restored.blb", "Restored.dat", "Restored.idx"}));
  EXPECT_EQ(FieldCountOf("Restored"), 3);
}

TEST_F(CursorTablesTest, BlobSpaceCountsChainsOfAllRecordsAndFreeBlocks) {
  Parts.BlobBlockSize = 64;  // 46 data bytes a block
  TVDBCursor* cursor = Creator("Parts");
  Parts.Create(*cursor, false, true);
  EXPECT_EQ(cursor->GetBlobSpaceUsed(), 0);
  TVDBTableManager& table = *cursor->TableManager();
  // Blocks 1 to 7: heads of 100 bytes (three blocks' worth) and of 10
  // bytes, and a free chain 4 -> 5.
  const auto setBlock = [&](Integer Number, Integer Total, Integer Next) {
    TVDBBlock* block = nullptr;
    ASSERT_TRUE(table.GetBlock(nullptr, Number, false, rdNone, block));
    block->SetTotalLength(Total);
    block->SetNextNumber(Next);
    table.PutBlock(block);
  };
  setBlock(1, 100, 2);
  setBlock(2, 0, 3);
  setBlock(3, 0, 0);
  setBlock(4, 0, 5);
  setBlock(5, 0, 0);
  setBlock(6, 10, 0);
  setBlock(7, 0, 0);
  table.SetNextFreeBlockNumber(4);
  ASSERT_EQ(table.PhysicalBlocksUsed(), 7);

  const Word notes = Parts.Fields[2].Offset;
  const auto append = [&](bool HasBlob, Integer FirstBlock) {
    std::vector<Byte> record(cursor->RecordSize(), 0);
    record[notes] = HasBlob ? 1 : 0;
    PutInteger(TVDBByteSpan(record), notes + 1u, FirstBlock);
    return vdbtest::AppendTestRecord(table, record.data());
  };
  append(true, 1);
  append(false, 7);                                 // blank: its number does not count
  vdbtest::FreeTestRecord(table, append(true, 6));  // deleted records count too
  append(true, 999);                                // no such block: nothing
  append(true, 0);
  EXPECT_EQ(cursor->GetBlobSpaceUsed(), 3 * 64 + 64 + 2 * 64);

  // A free chain that loops ends after at most every block once.
  setBlock(5, 0, 4);
  EXPECT_EQ(cursor->GetBlobSpaceUsed(), 3 * 64 + 64 + 7 * 64);
  // No free chain: its head is one past the last block.
  table.SetNextFreeBlockNumber(8);
  EXPECT_EQ(cursor->GetBlobSpaceUsed(), 3 * 64 + 64);
}

// A data file of an older version: the 127-byte header, the rest zero.
class OldDataHeaderTest : public CursorTablesTest {
 protected:
  static constexpr Byte ScrambleSeed = 0x5A;
  static constexpr Byte ScrambleKey = 0xC3;

  std::vector<Byte> OldHeader(Byte Version, bool Encrypted, const std::string& Password = "") {
    std::vector<Byte> bytes(1024, 0);
    const TVDBByteSpan b(bytes);
    PutInteger(b, 0, 77);
    PutInteger(b, 4, 1024);
    b[8] = Version;
    PutInteger(b, 9, 3);
    PutInteger(b, 13, 5);
    PutInteger(b, 17, 41);
    PutWord(b, 21, 60);
    PutWord(b, 23, 4);
    PutWord(b, 25, 1);
    PutDouble(b, 27, 36526.5);
    PutShortString(b, 35, 50, "Old parts");
    b[86] = Encrypted ? 1 : 0;
    PutShortString(b, 87, 15, Password);
    PutWord(b, 103, 1033);
    PutWord(b, 105, 0);
    PutWord(b, 107, 4);
    PutWord(b, 109, 9);
    PutInteger(b, 112, 12);
    if (Encrypted) {
      ScrambleBuffer(&bytes[35], 51, ScrambleSeed, ScrambleKey);
      ScrambleBuffer(&bytes[87], 16, ScrambleSeed, ScrambleKey);
    }
    return bytes;
  }
  Word HeaderCode(const std::vector<Byte>& Bytes, TVDBDataHeader& Header, AnsiString& Password) {
    vdbtest::WriteFileBytes(PathOf("Old", ".dat"), Bytes);
    return ErrorCodeOf([&] { Db.NewCursor("Old")->GetDataHeader(Header, Password); });
  }
};

TEST_F(OldDataHeaderTest, OldHeaderIsMappedIntoTheCurrentOne) {
  TVDBDataHeader header;
  AnsiString password;
  ASSERT_EQ(HeaderCode(OldHeader(5, false), header, password), 0);
  EXPECT_EQ(header.UpdateStamp, 77);
  EXPECT_EQ(header.BlobBlockSize, 1024);
  EXPECT_EQ(header.VersionNum, 5);
  EXPECT_EQ(header.NextFreeRecord, 3);
  EXPECT_EQ(header.NextEndingRecord, 5);
  EXPECT_EQ(header.LastRecordID, 41);
  EXPECT_EQ(header.LastAutoIncID, 41);
  EXPECT_EQ(header.RecordLength, 60);
  EXPECT_EQ(header.FieldCount, 4);
  EXPECT_EQ(header.BlobFieldCount, 1);
  EXPECT_EQ(header.LastUpdated, 36526.5);
  EXPECT_EQ(header.Description, "Old parts");
  EXPECT_FALSE(header.Encrypted);
  EXPECT_EQ(header.LocaleID, MakeLocaleID(1033, 0));
  EXPECT_EQ(header.UserMajorVersion, 4);
  EXPECT_EQ(header.UserMinorVersion, 9);
  EXPECT_EQ(header.LastBlobSignature, 12);
  EXPECT_EQ(header.IndexPageSize, 4096);
  EXPECT_EQ(header.RecordCount, 0);
  EXPECT_EQ(TableFileHeaderError(TableFileVersion, header.FileSignature), 0);  // this engine's
  EXPECT_EQ(header.Digest.A | header.Digest.B | header.Digest.C | header.Digest.D, 0u);
  EXPECT_TRUE(password.empty());
}

TEST_F(OldDataHeaderTest, EncryptedOldHeaderAndItsPassword) {
  TVDBDataHeader header;
  AnsiString password;
  Db.Session().AddPassword("oldpw");
  ASSERT_EQ(HeaderCode(OldHeader(4, true, "oldpw"), header, password), 0);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.Description, "Old parts");
  EXPECT_EQ(password, "oldpw");

  Db.Session().DeleteAllPasswords();
  int asked = 0;
  Db.Session().SetOnPassword([&] { return ++asked < 0; });
  EXPECT_EQ(HeaderCode(OldHeader(4, true, "oldpw"), header, password), 10498);
  EXPECT_EQ(asked, 1);

  // A length byte that no scrambled password of the format can give.
  std::vector<Byte> broken = OldHeader(4, true, "oldpw");
  broken[87] = static_cast<Byte>(0x40 ^ ScrambleSeed ^ ScrambleKey);
  EXPECT_EQ(HeaderCode(broken, header, password), 12036);
  EXPECT_TRUE(password.empty());
}

TEST_F(OldDataHeaderTest, VersionsAndSignaturesTheEngineRefuses) {
  TVDBDataHeader header;
  AnsiString password;
  EXPECT_EQ(HeaderCode(OldHeader(7, false), header, password), 12036);
  EXPECT_EQ(HeaderCode(OldHeader(200, false), header, password), 12036);

  // A current table whose signature is neither this engine's nor the
  // default one.
  Parts.Create(*Creator("Current"));
  std::vector<Byte> data = vdbtest::ReadFileBytes(PathOf("Current", ".dat"));
  data[9] ^= 0xFF;
  vdbtest::WriteFileBytes(PathOf("Current", ".dat"), data);
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor("Current")->GetDataHeader(header, password); }), 12036);
}

TEST_F(CursorTablesTest, ADeleteThatFailsLeavesTheTableWhole) {
  Parts.Create(*Creator("Parts"));
  const auto files = FilesOf("Parts");
  // The set-aside renames of the three files (each takes the file's share
  // lock first), and the delete of the first (the fourth share lock).
  struct Case {
    const char* Step;
    int At;
  };
  const Case cases[] = {{"rename", 1}, {"rename", 2}, {"rename", 3}, {"share", 4}};
  for (const Case& c : cases) {
    for (const int error : {EIO, EROFS}) {
      SCOPED_TRACE(std::string(c.Step) + " " + std::to_string(c.At) + " errno " + std::to_string(error));
      auto seen = std::make_shared<int>(0);
      // Only the steps after the table's header was read count.
      bool armed = false;
      TVDBCursor* cursor = Db.NewCursor("Parts");
      SetOSFaultHook([&, seen, step = std::string(c.Step), at = c.At](const char* Name) {
        if (!armed || step != Name || ++*seen != at) return 0;
        return error;
      });
      TVDBCursor::OpenStepHook = nullptr;
      TVDBDataHeader header;
      AnsiString password;
      cursor->GetDataHeader(header, password);
      armed = true;
      EXPECT_NE(ErrorCodeOf([&] { cursor->DeleteTable(); }), 0);
      SetOSFaultHook(nullptr);
      EXPECT_EQ(TableFiles(), (std::vector<std::string>{"Parts.blb", "Parts.dat", "Parts.idx"}));
      EXPECT_EQ(FilesOf("Parts"), files);
      EXPECT_EQ(FieldCountOf("Parts"), 3);
    }
  }
  Db.NewCursor("Parts")->DeleteTable();
  EXPECT_TRUE(TableFiles().empty());
}

TEST_F(CursorTablesTest, DeleteRenameAndCreateFinishAPendingSwapFirst) {
  // A swap recorded up to its first rename: the staged copy is a table of
  // another description.
  const auto leave = [&] {
    Parts.Description = "Staged copy";
    Parts.Create(*Creator("Staged"), true);
    Parts.Description = "Parts list";
    Parts.Create(*Creator("Parts"), true);
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string staged = std::string(extension) == ".dat" ? ".dsg" : extension == std::string(".idx") ? ".isg" : ".bsg";
      fs::rename(PathOf("Staged", extension), PathOf("Parts", staged));
    }
    const std::string marker =
        "VDB table swap\nstaged data Parts.dsg\nstaged index Parts.isg\nstaged blob Parts.bsg\nbackups no\n"
        "source data Parts.dat\nsource index Parts.idx\nsource blob Parts.blb\nswap\n";
    vdbtest::WriteFileBytes(PathOf("Parts", ".swp"), std::vector<Byte>(marker.begin(), marker.end()));
    return vdbtest::ReadFileBytes(PathOf("Parts", ".dsg"));
  };
  const auto swapFilesLeft = [&](const std::string& Name) {
    for (const char* extension : {".swp", ".dsg", ".isg", ".bsg", ".dhl", ".ihl", ".bhl"})
      if (fs::exists(PathOf(Name, extension))) return true;
    return false;
  };
  // Another process holds the marker: every one of them is refused and
  // nothing changes.
  leave();
  {
    const auto before = FilesOf("Parts");
    const Integer holder = OSOpenFile(PathOf("Parts", ".swp"), false, true, false, false);
    ASSERT_NE(holder, InvalidOSHandle);
    EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor("Parts")->DeleteTable(); }), 11013);
    EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor("Parts")->RenameTable("Items"); }), 11013);
    EXPECT_EQ(ErrorCodeOf([&] { Parts.Create(*Creator("Parts"), true); }), 11013);
    OSCloseFile(holder);
    EXPECT_EQ(FilesOf("Parts"), before);
    EXPECT_TRUE(swapFilesLeft("Parts"));
  }
  // The swap is finished before the table goes.
  leave();
  Db.NewCursor("Parts")->DeleteTable();
  EXPECT_TRUE(TableFiles().empty());
  EXPECT_FALSE(swapFilesLeft("Parts"));
  // The renamed table is the swapped one, and nothing of the swap stays
  // under the old name to complete over a later table.
  const auto staged = leave();
  Db.NewCursor("Parts")->RenameTable("Items");
  EXPECT_EQ(vdbtest::ReadFileBytes(PathOf("Items", ".dat")), staged);
  EXPECT_FALSE(swapFilesLeft("Parts"));
  Db.NewCursor("Items")->DeleteTable();
  // A table created over the name is the new one, for good.
  leave();
  Parts.Create(*Creator("Parts"), true);
  EXPECT_FALSE(swapFilesLeft("Parts"));
  const auto created = FilesOf("Parts");
  EXPECT_EQ(FieldCountOf("Parts"), 3);
  EXPECT_EQ(FilesOf("Parts"), created);
}

}  // namespace
