// The dataset over a table cursor: reading and moving through a table, the
// record buffer layout and bookmarks, a record another process deletes,
// field values of every engine type, BLOBs, counts and settings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_md5.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "platform/currency.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_dataset.h"

using namespace vdb;
using core::Byte;
using core::Integer;
using core::Word;
using cursor::TVDBCursor;
using dataset::TVDBDatabase;
using platform::HostText;
using platform::String;
using vdbtest::TestTableDataSet;

namespace {

using vdbtest::DatabaseErrorOf;

// The jobs table: JobID, ItemID (integers) and Name (a string of 38), the
// secondary indexes ByJobItem (JobID; ItemID) and ByName.
const std::vector<vdbtest::TestField> kJobFields{{.Name = "JobID", .DataType = core::dtInteger},
                                                 {.Name = "ItemID", .DataType = core::dtInteger},
                                                 {.Name = "Name", .DataType = core::dtString, .Length = 38}};
const std::vector<vdbtest::TestIndex> kJobIndexes{{.Name = "ByJobItem", .KeyFields = {1, 2}},
                                                  {.Name = "ByName", .KeyFields = {3}}};

// Row I (from 1) of the jobs table: job (I - 1) / 100 + 1, item 100 - (I - 1)
// % 100 (falling within a job), name "Item <I>".
Integer JobOf(Integer I) { return (I - 1) / 100 + 1; }
Integer ItemOf(Integer I) { return 100 - (I - 1) % 100; }

// Appends Count rows to Table of Database through a cursor.
void FillJobs(core::TVDBDatabaseManager& Database, const std::string& Table, Integer Count) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  for (Integer i = 1; i <= Count; ++i) {
    cursor->InitRecord(record.data());
    const Integer job = JobOf(i), item = ItemOf(i);
    cursor->PutField(1, record.data(), &job);
    cursor->PutField(2, record.data(), &item);
    char name[39] = {};
    std::snprintf(name, sizeof name, "Item %d", i);
    cursor->PutField(3, record.data(), name);
    cursor->AppendRecord(record.data(), true);
  }
  cursor->CloseCursor(false);
}

constexpr Integer kJobRows = 10000;

// A database component "JobsDatabase" of the default session on a folder
// that holds the jobs table of 10,000 rows, made once for the suite.
class DataSetCoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = new vdbtest::TempDir("vdb_dataset");
    vdbtest::CursorDatabase setup(Folder->Path());
    vdbtest::CreateTestTable(setup.Database(), "Jobs", kJobFields, kJobIndexes);
    FillJobs(setup.Database(), "Jobs", kJobRows);
  }
  static void TearDownTestSuite() {
    delete Folder;
    Folder = nullptr;
  }
  void SetUp() override {
    Database = std::make_unique<TVDBDatabase>(nullptr);
    Database->SetDatabaseName(HostText("JobsDatabase"));
    Database->SetDirectory(platform::PathToHost(Folder->Path()));
    Database->Open();
  }
  std::unique_ptr<TestTableDataSet> Jobs(bool Physical = false) {
    auto result = std::make_unique<TestTableDataSet>();
    result->SetDatabaseName(HostText("JobsDatabase"));
    result->TableName = "Jobs";
    result->PhysicalOrder = Physical;
    return result;
  }
  // A new table in the database, with the fields given.
  void CreateTable(const std::string& Name, const std::vector<vdbtest::TestField>& Fields) {
    vdbtest::CreateTestTable(*Database->Handle(), Name, Fields);
  }

  static inline vdbtest::TempDir* Folder = nullptr;
  std::unique_ptr<TVDBDatabase> Database;
};

Integer IntField(TestTableDataSet& DataSet, const char* Name) {
  return DataSet.FieldByName(HostText(Name))->AsInteger();
}

TEST_F(DataSetCoreTest, ReadsEveryRecordForwardAndBackAndMovesByNumber) {
  auto jobs = Jobs();
  jobs->Open();
  ASSERT_EQ(jobs->RecordCount(), kJobRows);
  Integer row = 0;
  for (jobs->First(); !jobs->Eof(); jobs->Next()) {
    ++row;
    ASSERT_EQ(IntField(*jobs, "JobID"), JobOf(row)) << row;
    ASSERT_EQ(IntField(*jobs, "ItemID"), ItemOf(row)) << row;
  }
  EXPECT_EQ(row, kJobRows);
  for (jobs->Last(); !jobs->Bof(); jobs->Prior()) {
    ASSERT_EQ(IntField(*jobs, "JobID"), JobOf(row)) << row;
    ASSERT_EQ(IntField(*jobs, "ItemID"), ItemOf(row)) << row;
    --row;
  }
  EXPECT_EQ(row, 0);

  jobs->First();
  jobs->MoveBy(4999);
  EXPECT_EQ(jobs->RecNo(), 5000);
  EXPECT_EQ(jobs->FieldByName(HostText("Name"))->AsString(), HostText("Item 5000"));
  jobs->SetRecNo(7000);
  EXPECT_EQ(jobs->RecNo(), 7000);
  EXPECT_EQ(jobs->FieldByName(HostText("Name"))->AsString(), HostText("Item 7000"));

  // The ring scrolls by more than it holds, both ways.
  jobs->SetBufferCount(10);
  EXPECT_EQ(jobs->MoveBy(250), 250);
  EXPECT_EQ(jobs->RecNo(), 7250);
  EXPECT_EQ(jobs->FieldByName(HostText("Name"))->AsString(), HostText("Item 7250"));
  EXPECT_EQ(jobs->MoveBy(-250), -250);
  EXPECT_EQ(jobs->RecNo(), 7000);
  EXPECT_EQ(jobs->FieldByName(HostText("Name"))->AsString(), HostText("Item 7000"));
}

TEST_F(DataSetCoreTest, ADataSetWithoutACursorStaysClosed) {
  dataset::TVDBDataSet plain(nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { plain.Open(); }), HostText("Error creating table handle"));
  EXPECT_FALSE(plain.Active());
  EXPECT_EQ(plain.Handle(), nullptr);
}

TEST_F(DataSetCoreTest, FieldsComeFromTheVisibleDefinitionsWithTheirLabelsAndOrigins) {
  auto jobs = Jobs();
  jobs->AfterCursorOpen = [](TVDBCursor& Cursor) {
    Cursor.GetFieldDefinition(2)->Description = "Item number";
    Cursor.GetFieldDefinition(3)->Hidden = true;
  };
  jobs->Open();
  ASSERT_EQ(jobs->FieldCount(), 2);
  EXPECT_EQ(jobs->FindField(HostText("Name")), nullptr);
  EXPECT_EQ(jobs->FieldDefs().Count(), 2);
  platform::TField* item = jobs->FieldByName(HostText("ItemID"));
  EXPECT_EQ(item->DisplayLabel(), HostText("ItemID"));
  EXPECT_EQ(item->Origin(), HostText("Jobs.ItemID"));
  jobs->SetAutoDisplayLabels(true);
  EXPECT_EQ(item->DisplayLabel(), HostText("Item number"));
  // A definition without a description keeps the field's own label.
  EXPECT_EQ(jobs->FieldByName(HostText("JobID"))->DisplayLabel(), HostText("JobID"));
}

TEST_F(DataSetCoreTest, BuffersHoldImageInfoAndBookmarkOfTheOrderInUse) {
  auto physical = Jobs(true);
  physical->Open();
  ASSERT_EQ(physical->RecordSizeOf(), physical->Handle()->RecordSize());
  EXPECT_EQ(physical->BookmarkBytes(), 4);
  EXPECT_EQ(physical->RecInfoOfs(), physical->RecordSizeOf());
  EXPECT_EQ(physical->RecBufSize(), physical->RecordSizeOf() + 5 + 4);

  auto jobs = Jobs();
  jobs->Open();
  EXPECT_EQ(jobs->BookmarkBytes(), 5);  // the automatic RecordID index
  EXPECT_EQ(jobs->RecBufSize(), jobs->RecordSizeOf() + 5 + 5);

  jobs->SelectIndex("ByName");
  const Word keySize = jobs->Handle()->KeySize();
  ASSERT_GE(keySize, 40);
  EXPECT_EQ(jobs->BookmarkBytes(), keySize);
  EXPECT_EQ(jobs->KeySize(), keySize);
  EXPECT_EQ(jobs->RecBufSize(), jobs->RecordSizeOf() + 5 + keySize);
  // Every buffer of the ring is remade at the new size: a ring of several
  // buffers reads and moves without overrunning one.
  jobs->SetBufferCount(8);
  jobs->First();
  jobs->MoveBy(20);
  const String name = jobs->FieldByName(HostText("Name"))->AsString();
  const platform::TBookmark mark = jobs->Bookmark();
  ASSERT_EQ(mark.size(), keySize);
  jobs->Last();
  jobs->MoveBy(-30);
  ASSERT_NE(jobs->FieldByName(HostText("Name"))->AsString(), name);
  jobs->GotoBookmark(mark);
  EXPECT_EQ(jobs->FieldByName(HostText("Name"))->AsString(), name);
  EXPECT_TRUE(jobs->BookmarkValid(mark));
  // A bookmark of the former order is not one of this order.
  EXPECT_FALSE(jobs->BookmarkValid(platform::TBookmark(5, 1)));
}

TEST_F(DataSetCoreTest, CompareBookmarksOrdersEmptyBookmarksFirstOfAll) {
  auto jobs = Jobs();
  jobs->Open();
  const platform::TBookmark first = jobs->Bookmark();
  jobs->Next();
  const platform::TBookmark second = jobs->Bookmark();
  const platform::TBookmark none;
  struct Case {
    const platform::TBookmark& A;
    const platform::TBookmark& B;
    int Expected;
  };
  for (const Case& c : {Case{none, none, 0}, Case{none, first, 1}, Case{first, none, -1},
                        Case{first, second, -1}, Case{second, first, 1}, Case{first, first, 0}})
    EXPECT_EQ(jobs->CompareBookmarks(c.A, c.B), c.Expected);
  EXPECT_EQ(DatabaseErrorOf([&] { jobs->CompareBookmarks(first, platform::TBookmark(4, 0)); }),
            HostText("Invalid bookmark"));
}

TEST_F(DataSetCoreTest, GetRecordAtTheEndGivesEofAndTheRecordNumber) {
  auto jobs = Jobs();
  jobs->Open();
  jobs->Last();
  std::vector<Byte> buffer(jobs->RecBufSize(), 0xAA);
  std::memset(buffer.data() + jobs->RecInfoOfs(), 0xAA, 4);
  EXPECT_EQ(jobs->GetRecord(buffer.data(), platform::gmNext, true), platform::grEOF);
  Integer number = 0;
  std::memcpy(&number, buffer.data() + jobs->RecInfoOfs(), sizeof number);
  EXPECT_EQ(number, jobs->Handle()->GetRecordNumber());
}

// A second process: deletes the record of code argument 2 from the table
// argument 1 in the folder (argument 0) and says "deleted".
int DeleteMarkedRecord(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase database(Args.at(0));
  std::unique_ptr<TVDBCursor> cursor(database.NewCursor(Args.at(1)));
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  while (cursor->GetNextRecord(record.data()) == 0) {
    Integer code = 0;
    bool blank = true;
    cursor->GetField(1, record.data(), &code, blank);
    if (code != std::stoi(Args.at(2))) continue;
    cursor->DeleteRecord(record.data(), true);
    cursor->CloseCursor(false);
    vdbtest::ChildWriteLine("deleted");
    return 0;
  }
  return 1;
}
const bool DeleteMarkedRecordRegistered = vdbtest::RegisterChild("delete_marked_record", DeleteMarkedRecord);

// Appends records of Code 1 to Count to Table, of a single field Code,
// through a cursor.
void AppendCodes(core::TVDBDatabaseManager& Database, const std::string& Table, Integer Count) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  for (Integer code = 1; code <= Count; ++code) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &code);
    cursor->AppendRecord(record.data(), true);
  }
  cursor->CloseCursor(false);
}

TEST_F(DataSetCoreTest, ARecordDeletedByAnotherProcessFailsOnlyTheCheckedReRead) {
  CreateTable("Single", {{.Name = "Code", .DataType = core::dtInteger}});
  AppendCodes(*Database->Handle(), "Single", 1);
  auto single = std::make_unique<TestTableDataSet>();
  single->SetDatabaseName(HostText("JobsDatabase"));
  single->TableName = "Single";
  single->Open();
  ASSERT_EQ(single->FieldByName(HostText("Code"))->AsInteger(), 1);

  vdbtest::Child child("delete_marked_record", {Folder->Path(), "Single", "1"});
  ASSERT_EQ(child.ReadLine(), "deleted");
  ASSERT_EQ(child.Wait(), 0);

  // The cursor takes the other process's change as a refresh brings it in.
  single->Handle()->Refresh();
  std::vector<Byte> buffer(single->RecBufSize());
  EXPECT_EQ(single->GetRecord(buffer.data(), platform::gmCurrent, false), platform::grError);
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { single->GetRecord(buffer.data(), platform::gmCurrent, true); }), 8709);
  single->Close();
}

// A bookmark of a record deleted since, here or by another process, in
// either order: going to it raises "Record not found" and leaves the row
// shown as it was, never its neighbour; the next move starts from that row
// as it would have.
TEST_F(DataSetCoreTest, GoingToTheBookmarkOfADeletedRecordRaisesAndStaysWhereItWas) {
  struct Case {
    const char* Table;
    bool Physical;
    bool ElsewhereDeleted;
  };
  // Deleted here, then by another process.
  for (const Case& c : {Case{"Marks", false, false}, Case{"PhysicalMarks", true, false},
                        Case{"MarksElsewhere", false, true}, Case{"PhysicalMarksElsewhere", true, true}}) {
    SCOPED_TRACE(c.Table);
    CreateTable(c.Table, {{.Name = "Code", .DataType = core::dtInteger}});
    AppendCodes(*Database->Handle(), c.Table, 4);
    auto marks = std::make_unique<TestTableDataSet>();
    marks->SetDatabaseName(HostText("JobsDatabase"));
    marks->TableName = c.Table;
    marks->PhysicalOrder = c.Physical;
    marks->Open();
    platform::TField* code = marks->FieldByName(HostText("Code"));
    marks->SetRecNo(2);
    ASSERT_EQ(code->AsInteger(), 2);
    const platform::TBookmark mark = marks->Bookmark();
    if (c.ElsewhereDeleted) {
      marks->First();
      vdbtest::Child child("delete_marked_record", {Folder->Path(), c.Table, "2"});
      ASSERT_EQ(child.ReadLine(), "deleted");
      ASSERT_EQ(child.Wait(), 0);
      // The other process's change comes in as the cursor refreshes.
      marks->Handle()->Refresh();
    } else {
      marks->Delete();
      marks->First();
    }
    // Where the next move from the first row goes.
    marks->Next();
    const Integer next = code->AsInteger();
    marks->First();
    ASSERT_EQ(code->AsInteger(), 1);
    EXPECT_EQ(DatabaseErrorOf([&] { marks->GotoBookmark(mark); }), HostText("Record not found"));
    EXPECT_EQ(code->AsInteger(), 1);
    marks->Next();
    EXPECT_EQ(code->AsInteger(), next);
    EXPECT_FALSE(marks->BookmarkValid(mark));
    marks->Close();
  }
}

// Appends one record to Table: Fill puts the values into the record buffer
// (BLOB fields opened read-write and left open); the BLOB buffers are
// released after the append.
void AppendThroughCursor(core::TVDBDatabaseManager& Database, const std::string& Table,
                         const std::function<void(TVDBCursor&, Byte*)>& Fill) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  cursor->InitRecord(record.data());
  Fill(*cursor, record.data());
  cursor->AppendRecord(record.data(), true);
  for (Word field = 1; field <= cursor->FieldCount(); ++field)
    while (cursor->GetFieldDefinition(field)->DataType == core::dtBlob &&
           cursor->ValidBlobHandle(field, record.data(), false))
      cursor->FreeBlob(field, record.data(), false, false);
  cursor->CloseCursor(false);
}

void PutBlobValue(TVDBCursor& Cursor, Byte* Record, Word Field, const std::vector<Byte>& Value) {
  Integer size = 0;
  Cursor.OpenBlob(Field, Record, cursor::BlobOpenReadWrite, false, false, size);
  Cursor.PutBlob(Field, Record, 0, Value.data(), static_cast<Integer>(Value.size()), false);
}

template <class T>
std::vector<Byte> Native(T Value) {
  std::vector<Byte> bytes(sizeof Value);
  std::memcpy(bytes.data(), &Value, sizeof Value);
  return bytes;
}

std::vector<Byte> Text(const std::string& Value, std::size_t Size) {
  std::vector<Byte> bytes(Size, 0);
  std::memcpy(bytes.data(), Value.data(), Value.size());
  return bytes;
}

TEST_F(DataSetCoreTest, FieldsReadTheValueTheCursorWroteForEveryEngineType) {
  std::vector<Byte> bcd(platform::BcdFieldSize, 0);
  platform::CurrToBcdField(123400, bcd.data(), 2);  // 12.34
  struct Case {
    vdbtest::TestField Field;
    std::vector<Byte> Value;  // the native form; the autoinc value is the engine's
    platform::TFieldType Type;
  };
  const std::vector<Case> cases{
      {{.Name = "Str", .DataType = core::dtString, .Length = 10}, Text("caf\xE9", 11), platform::ftString},
      {{.Name = "Fixed", .DataType = core::dtString, .SubType = core::sdtFixedChar, .Length = 4}, Text("AB", 5),
       platform::ftFixedChar},
      {{.Name = "Guid", .DataType = core::dtString, .SubType = core::sdtGUID, .Length = 38},
       Text("{00000000-0000-0000-0000-000000000001}", 39), platform::ftGuid},
      {{.Name = "Small", .DataType = core::dtSmallInt}, Native<std::int16_t>(-7), platform::ftSmallint},
      {{.Name = "Int", .DataType = core::dtInteger}, Native<Integer>(123456), platform::ftInteger},
      {{.Name = "Wrd", .DataType = core::dtWord}, Native<Word>(65000), platform::ftWord},
      {{.Name = "Auto", .DataType = core::dtInteger, .SubType = core::sdtAutoInc}, Native<Integer>(1),
       platform::ftAutoInc},
      {{.Name = "Large", .DataType = core::dtLargeInt}, Native<std::int64_t>(std::int64_t{1} << 40),
       platform::ftLargeint},
      {{.Name = "Bool", .DataType = core::dtBoolean}, Native<std::int16_t>(1), platform::ftBoolean},
      {{.Name = "Flt", .DataType = core::dtFloat}, Native<double>(2.5), platform::ftFloat},
      {{.Name = "Money", .DataType = core::dtFloat, .SubType = core::sdtMoney}, Native<double>(12.25),
       platform::ftCurrency},
      {{.Name = "Dec", .DataType = core::dtBCD, .Decimals = 2}, bcd, platform::ftBCD},
      {{.Name = "Day", .DataType = core::dtDate}, Native<Integer>(738000), platform::ftDate},
      {{.Name = "Tim", .DataType = core::dtTime}, Native<Integer>(3600000), platform::ftTime},
      {{.Name = "Stamp", .DataType = core::dtTimeStamp}, Native<double>(63'000'000'000'000.0), platform::ftDateTime},
      {{.Name = "Byt", .DataType = core::dtBytes, .Length = 4}, {1, 2, 3, 4}, platform::ftBytes},
      {{.Name = "VarByt", .DataType = core::dtVarBytes, .Length = 6}, {2, 0, 'x', 'y', 0, 0}, platform::ftVarBytes},
      {{.Name = "Memo", .DataType = core::dtBlob, .SubType = core::sdtMemo}, Text("caf\xE9 au lait", 12),
       platform::ftMemo},
      {{.Name = "Blb", .DataType = core::dtBlob}, {0, 1, 2, 255}, platform::ftBlob},
  };
  std::vector<vdbtest::TestField> fields;
  for (const Case& c : cases) fields.push_back(c.Field);
  CreateTable("Types", fields);
  // Row 1 holds every value; row 2 none (the autoinc field gets its next
  // value).
  AppendThroughCursor(*Database->Handle(), "Types", [&](TVDBCursor& Cursor, Byte* Record) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Word number = static_cast<Word>(i + 1);
      if (cases[i].Type == platform::ftAutoInc) continue;
      if (cases[i].Field.DataType == core::dtBlob) PutBlobValue(Cursor, Record, number, cases[i].Value);
      else Cursor.PutField(number, Record, cases[i].Value.data());
    }
  });
  AppendThroughCursor(*Database->Handle(), "Types", [](TVDBCursor&, Byte*) {});

  TestTableDataSet types;
  types.SetDatabaseName(HostText("JobsDatabase"));
  types.TableName = "Types";
  types.Open();
  ASSERT_EQ(types.FieldCount(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Field.Name);
    platform::TField* field = types.FieldByName(platform::AnsiToHost(cases[i].Field.Name));
    EXPECT_EQ(field->DataType(), cases[i].Type);
    ASSERT_FALSE(field->IsNull());
    if (platform::IsBlobFieldType(cases[i].Type)) {
      platform::TBlobByteData bytes;
      EXPECT_EQ(types.GetBlobFieldData(field->FieldNo(), bytes), static_cast<Integer>(cases[i].Value.size()));
      EXPECT_EQ(bytes, cases[i].Value);
      continue;
    }
    std::vector<Byte> read(static_cast<std::size_t>(field->DataSize()), 0xCC);
    ASSERT_TRUE(field->GetData(read.data()));
    EXPECT_EQ(read, cases[i].Value);
  }
  EXPECT_EQ(types.FieldByName(HostText("Str"))->AsString(), String(u"caf\u00E9"));
  EXPECT_EQ(types.FieldByName(HostText("Dec"))->AsCurrency(), 123400);
  EXPECT_EQ(types.FieldByName(HostText("Large"))->AsLargeInt(), std::int64_t{1} << 40);

  types.Next();
  ASSERT_FALSE(types.Eof());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field.Name);
    platform::TField* field = types.FieldByName(platform::AnsiToHost(c.Field.Name));
    if (c.Type == platform::ftAutoInc) EXPECT_EQ(field->AsInteger(), 2);
    else EXPECT_TRUE(field->IsNull());
  }
}

TEST_F(DataSetCoreTest, RecordHashAndRecordIDComeFromTheHeaderOfTheActiveRow) {
  auto jobs = Jobs();
  EXPECT_EQ(DatabaseErrorOf([&] { jobs->RecordHash(); }),
            HostText("Cannot perform this operation on a closed dataset"));
  jobs->Open();
  jobs->MoveBy(3);
  const core::TMD5Digest digest = TVDBCursor::GetRecordHash(jobs->ActiveBuffer());
  const String hash = jobs->RecordHash();
  EXPECT_EQ(hash, platform::AnsiToHost(core::MD5DigestToHex(digest)));
  ASSERT_EQ(hash.size(), 32u);
  for (char16_t c : hash) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << int(c);
  EXPECT_EQ(jobs->RecordID(), 4);
  jobs->SetRecordID(77);
  EXPECT_EQ(TVDBCursor::GetRecordID(jobs->ActiveBuffer()), 77);
  EXPECT_EQ(jobs->RecordID(), 77);
}

TEST_F(DataSetCoreTest, BlobsReadBackWholeAndAnEmptyOneLeavesTheBytesAlone) {
  CreateTable("Blobs", {{.Name = "Code", .DataType = core::dtInteger}, {.Name = "Data", .DataType = core::dtBlob}});
  std::vector<Byte> big(1 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<Byte>((i * 7919) >> 3);
  AppendThroughCursor(*Database->Handle(), "Blobs",
                      [&](TVDBCursor& Cursor, Byte* Record) { PutBlobValue(Cursor, Record, 2, big); });
  AppendThroughCursor(*Database->Handle(), "Blobs", [](TVDBCursor&, Byte*) {});
  TestTableDataSet blobs;
  blobs.SetDatabaseName(HostText("JobsDatabase"));
  blobs.TableName = "Blobs";
  blobs.Open();
  platform::TBlobByteData bytes;
  EXPECT_EQ(blobs.GetBlobFieldData(2, bytes), static_cast<Integer>(big.size()));
  EXPECT_EQ(bytes, big);
  // The BLOB was given back: the record buffer holds no open handle.
  EXPECT_FALSE(blobs.Handle()->ValidBlobHandle(2, blobs.ActiveBuffer(), false));
  blobs.Next();
  platform::TBlobByteData kept{9, 8, 7};
  EXPECT_EQ(blobs.GetBlobFieldData(2, kept), 0);
  EXPECT_EQ(kept, (platform::TBlobByteData{9, 8, 7}));
}

TEST_F(DataSetCoreTest, AWriteInTheOldValueStateIsRefused) {
  auto jobs = Jobs();
  jobs->Open();
  platform::TField* name = jobs->FieldByName(HostText("Name"));
  EXPECT_EQ(DatabaseErrorOf([&] { jobs->SetStateFieldValue(platform::dsOldValue, name, String(u"x")); }),
            HostText("Field 'Name' cannot be modified"));
  EXPECT_EQ(name->AsString(), HostText("Item 1"));
}

TEST_F(DataSetCoreTest, CountsFollowTheEngineSettingAndReadSizesIgnoreZero) {
  auto jobs = Jobs();
  jobs->Open();
  Integer handle = 0;
  jobs->Handle()->AddFilter("JobID = 7", nullptr, false, nullptr, false, false, false, false, handle);
  jobs->Handle()->ActivateFilter(handle);
  ASSERT_TRUE(jobs->Handle()->FiltersInEffect());
  EXPECT_EQ(jobs->RecordCount(), 100);
  EXPECT_EQ(jobs->FilterRecordCount(), 100);
  EXPECT_FALSE(jobs->IsSequenced());
  dataset::TVDBEngineInstance& engine = *dataset::GetEngineInstance();
  engine.SetFilterRecordCounts(false);
  EXPECT_EQ(jobs->RecordCount(), kJobRows);
  EXPECT_EQ(jobs->FilterRecordCount(), 100);
  EXPECT_TRUE(jobs->IsSequenced());
  engine.SetFilterRecordCounts(true);

  jobs->SetRemoteReadSize(0);
  EXPECT_EQ(jobs->RemoteReadSize(), 1);
  jobs->SetRemoteReadSize(50);
  EXPECT_EQ(jobs->RemoteReadSize(), 50);
  jobs->SetLocalReadSize(-3);
  EXPECT_EQ(jobs->LocalReadSize(), 1);
  jobs->SetLocalReadSize(20);
  EXPECT_EQ(jobs->Handle()->ReadAheadRecords(), 20);
  EXPECT_EQ(jobs->FilterOptimizeLevel(), dataset::foFull);

  jobs->FlushBuffers();  // shared: only the operating system is asked
  jobs->Close();
  EXPECT_EQ(DatabaseErrorOf([&] { jobs->FlushBuffers(); }),
            HostText("Cannot perform this operation on a closed dataset"));
  EXPECT_EQ(DatabaseErrorOf([&] { jobs->RecordCount(); }),
            HostText("Cannot perform this operation on a closed dataset"));
}

TEST_F(DataSetCoreTest, FlushBuffersWritesAnExclusiveTablesBuffersOutsideATransaction) {
  CreateTable("Flushed", {{.Name = "Code", .DataType = core::dtInteger}});
  TestTableDataSet flushed;
  flushed.SetDatabaseName(HostText("JobsDatabase"));
  flushed.TableName = "Flushed";
  flushed.Exclusive = true;
  flushed.Open();
  TVDBCursor& cursor = *flushed.Handle();
  std::vector<Byte> record(cursor.RecordSize());
  for (Integer i = 0; i < 50; ++i) {
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), &i);
    cursor.AppendRecord(record.data(), true);
  }
  const auto dataFileSize = [&] { return std::filesystem::file_size(Folder->Path() + "/Flushed.dat"); };
  const auto before = dataFileSize();
  flushed.FlushBuffers();
  EXPECT_GT(dataFileSize(), before);
}
}  // namespace
