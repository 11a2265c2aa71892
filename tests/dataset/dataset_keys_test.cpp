// The dataset's index keys and ranges: ranges applied from the key
// buffers, applied once, open at one end, linked to a master's fields,
// saved and restored; editing a key buffer; key fields without a field
// object; a switch to an unknown index.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "platform/db_error.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_dataset.h"

using namespace vdb;
using core::Byte;
using core::Integer;
using dataset::kiCurRangeEnd;
using dataset::kiCurRangeStart;
using dataset::kiRangeEnd;
using dataset::kiRangeStart;
using dataset::TVDBDatabase;
using platform::HostText;
using platform::String;
using platform::TVariant;
using vdbtest::TestTableDataSet;

namespace {

using vdbtest::DatabaseErrorOf;

using Row = std::pair<Integer, Integer>;  // JobID, ItemID

// Lines: JobID, ItemID and Name; the index ByJobItem (JobID; ItemID). Jobs 1
// to 10 with items 1 to 5 each, appended from the last job and item to the
// first, so that the index order is not the order of the records.
class DataSetKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      vdbtest::CursorDatabase setup(Folder.Path());
      vdbtest::CreateTestTable(setup.Database(), "Lines",
                               {{.Name = "JobID", .DataType = core::dtInteger},
                                {.Name = "ItemID", .DataType = core::dtInteger},
                                {.Name = "Name", .DataType = core::dtString, .Length = 20}},
                               {{.Name = "ByJobItem", .KeyFields = {1, 2}}});
      std::unique_ptr<cursor::TVDBCursor> cursor(setup.NewCursor("Lines"));
      cursor->OpenCursor();
      std::vector<Byte> record(cursor->RecordSize());
      for (Integer job = 10; job >= 1; --job)
        for (Integer item = 5; item >= 1; --item) {
          cursor->InitRecord(record.data());
          cursor->PutField(1, record.data(), &job);
          cursor->PutField(2, record.data(), &item);
          cursor->AppendRecord(record.data(), true);
        }
      cursor->CloseCursor(false);
    }
    Database = std::make_unique<TVDBDatabase>(nullptr);
    Database->SetDatabaseName(HostText("JobsDatabase"));
    Database->SetDirectory(platform::PathToHost(Folder.Path()));
    Lines = NewLines();
    Lines->Open();
    Lines->SelectIndex("ByJobItem");
  }
  static std::unique_ptr<TestTableDataSet> NewLines() {
    auto lines = std::make_unique<TestTableDataSet>();
    lines->SetDatabaseName(HostText("JobsDatabase"));
    lines->TableName = "Lines";
    return lines;
  }
  // The rows the dataset shows, from the first.
  std::vector<Row> Shown() {
    std::vector<Row> rows;
    for (Lines->First(); !Lines->Eof(); Lines->Next())
      rows.emplace_back(Lines->FieldByName(HostText("JobID"))->AsInteger(),
                        Lines->FieldByName(HostText("ItemID"))->AsInteger());
    return rows;
  }
  static std::vector<Row> Items(Integer Job, Integer From, Integer To) {
    std::vector<Row> rows;
    for (Integer item = From; item <= To; ++item) rows.emplace_back(Job, item);
    return rows;
  }
  void KeyCount(dataset::TKeyIndex Index, Integer Count) {
    Lines->SetKeyBuffer(Index, false);
    Lines->SetKeyFieldCount(Count);
    Lines->PostKeyBuffer(true);
  }

  vdbtest::TempDir Folder{"vdb_dataset_keys"};
  std::unique_ptr<TVDBDatabase> Database;
  std::unique_ptr<TestTableDataSet> Lines;
};

TEST_F(DataSetKeysTest, ARangeShowsItsRowsInOrderAndIsSentOnlyWhenItChanges) {
  Lines->SetKeyFields(kiRangeStart, {TVariant(Integer{7})});
  Lines->SetKeyFields(kiRangeEnd, {TVariant(Integer{7}), TVariant(Integer{3})});
  EXPECT_TRUE(Lines->SetCursorRange());
  EXPECT_TRUE(Lines->Handle()->RangeInEffect());
  EXPECT_EQ(Shown(), Items(7, 1, 3));
  EXPECT_FALSE(Lines->SetCursorRange());
  // Only the end's field count changes: the end is job 7 as a whole.
  KeyCount(kiRangeEnd, 1);
  EXPECT_TRUE(Lines->SetCursorRange());
  EXPECT_EQ(Shown(), Items(7, 1, 5));
  EXPECT_EQ(Lines->RecordCount(), 5);
  EXPECT_FALSE(Lines->SetCursorRange());
}

TEST_F(DataSetKeysTest, ARangeWithOnlyAStartIsOpenAtTheEnd) {
  Lines->SetKeyFields(kiRangeStart, {TVariant(Integer{9})});
  ASSERT_TRUE(Lines->SetCursorRange());
  std::vector<Row> expected = Items(9, 1, 5);
  for (const Row& row : Items(10, 1, 5)) expected.push_back(row);
  EXPECT_EQ(Shown(), expected);
}

TEST_F(DataSetKeysTest, LinkRangesTakeTheMasterValuesAsStartAndEnd) {
  auto master = NewLines();
  master->Open();
  master->SelectIndex("ByJobItem");
  master->First();
  master->MoveBy(16);  // job 4, item 2
  ASSERT_EQ(master->FieldByName(HostText("JobID"))->AsInteger(), 4);
  ASSERT_EQ(master->FieldByName(HostText("ItemID"))->AsInteger(), 2);
  Lines->SetLinkRanges({master->FieldByName(HostText("JobID")), master->FieldByName(HostText("ItemID"))});
  const dataset::TKeyBuffer& start = Lines->GetKeyBuffer(kiRangeStart);
  EXPECT_TRUE(start.Modified);
  EXPECT_EQ(start.FieldCount, 2);
  EXPECT_EQ(start, Lines->GetKeyBuffer(kiRangeEnd));
  ASSERT_TRUE(Lines->SetCursorRange());
  EXPECT_EQ(Shown(), (std::vector<Row>{{4, 2}}));
}

TEST_F(DataSetKeysTest, AKeyBufferIsEditedInTheSetKeyStateAndACancelBringsItBack) {
  EXPECT_EQ(DatabaseErrorOf([&] { Lines->KeyFieldCount(); }), HostText("Dataset is not in edit or insert mode"));
  Lines->SetKeyFields(kiRangeStart, {TVariant(Integer{3})});
  const dataset::TKeyBuffer before = Lines->GetKeyBuffer(kiRangeStart);
  Lines->SetKeyBuffer(kiRangeStart, false);
  ASSERT_EQ(Lines->State(), platform::dsSetKey);
  EXPECT_EQ(Lines->FieldByName(HostText("JobID"))->AsInteger(), 3);
  Lines->FieldByName(HostText("JobID"))->SetAsInteger(9);
  Lines->SetKeyFieldCount(2);
  EXPECT_EQ(DatabaseErrorOf([&] { Lines->FieldByName(HostText("Name"))->SetAsString(HostText("x")); }),
            HostText("Field 'Name' is not in the current index"));
  Lines->PostKeyBuffer(false);
  EXPECT_EQ(Lines->State(), platform::dsBrowse);
  EXPECT_EQ(Lines->GetKeyBuffer(kiRangeStart), before);
  // A post keeps the edit.
  Lines->SetKeyBuffer(kiRangeStart, true);
  Lines->FieldByName(HostText("JobID"))->SetAsInteger(6);
  Lines->PostKeyBuffer(true);
  EXPECT_TRUE(Lines->GetKeyBuffer(kiRangeStart).Modified);
  ASSERT_TRUE(Lines->SetCursorRange());
  EXPECT_EQ(Shown().front(), (Row{6, 1}));
}

TEST_F(DataSetKeysTest, RestoredKeyBuffersApplyTheSavedRangeAgain) {
  Lines->SetKeyFields(kiRangeStart, {TVariant(Integer{2})});
  Lines->SetKeyFields(kiRangeEnd, {TVariant(Integer{2})});
  ASSERT_TRUE(Lines->SetCursorRange());
  Lines->SaveKeyBuffers();
  EXPECT_TRUE(Lines->ResetCursorRange());
  EXPECT_FALSE(Lines->ResetCursorRange());
  EXPECT_EQ(Shown().size(), 50u);
  Lines->RestoreKeyBuffers();
  EXPECT_FALSE(Lines->GetKeyBuffer(kiCurRangeStart).Modified);
  EXPECT_FALSE(Lines->GetKeyBuffer(kiCurRangeEnd).Modified);
  EXPECT_TRUE(Lines->SetCursorRange());
  EXPECT_EQ(Shown(), Items(2, 1, 5));
}

TEST_F(DataSetKeysTest, KeyFieldsWithoutAFieldObjectAreNamedInTheRefusal) {
  // The automatic primary index: its key is the RecordID.
  Lines->SelectIndex("");
  ASSERT_EQ(Lines->IndexFieldCount(), 1);
  EXPECT_EQ(DatabaseErrorOf([&] { Lines->IndexFields(0); }), HostText("Cannot access index field 'RecordID'"));
  EXPECT_EQ(DatabaseErrorOf([&] { Lines->IndexFields(1); }), HostText("Field index out of range"));
  Lines->SelectIndex("ByJobItem");
  ASSERT_EQ(Lines->IndexFieldCount(), 2);
  EXPECT_EQ(Lines->IndexFields(1), Lines->FieldByName(HostText("ItemID")));
  // Without its field object a key field is named by its definition.
  auto only = NewLines();
  Lines->Close();
  auto* item = new platform::TIntegerField(only.get());
  item->SetFieldName(HostText("JobID"));
  item->SetDataSet(only.get());
  only->Open();
  only->SelectIndex("ByJobItem");
  EXPECT_EQ(only->IndexFields(0), item);
  EXPECT_EQ(DatabaseErrorOf([&] { only->IndexFields(1); }), HostText("Cannot access index field 'ItemID'"));
}

TEST_F(DataSetKeysTest, AnUnknownIndexIsRefusedAfterTheRangeIsResetAndTheDataSetStaysUsable) {
  Lines->SetKeyFields(kiRangeStart, {TVariant(Integer{5})});
  Lines->SetKeyFields(kiRangeEnd, {TVariant(Integer{5})});
  ASSERT_TRUE(Lines->SetCursorRange());
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { Lines->SelectIndex("Nope"); }), 10022);
  EXPECT_FALSE(Lines->Handle()->RangeInEffect());
  EXPECT_TRUE(Lines->Active());
  EXPECT_EQ(Shown().size(), 50u);
  EXPECT_EQ(Lines->IndexFieldCount(), 2);
}

}  // namespace
