// The record view over an engine record, on a copy of the small demo
// Library: one row whose buffer is the engine's own, assignments that land
// in that buffer only while editing, the old values, the data file's own
// field definitions, memos, and bindings that end without touching the
// buffers of the record before.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/units/database_schema.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "engine/dataset/vdb_trigger_record.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"
#include "support/demo_database_copy.h"
#include "support/file_contents.h"
#include "support/test_table_dataset.h"
#include "support/tool_table_settings.h"

namespace {

using namespace vdb;
using core::Byte;
using core::Integer;
using core::Word;
using cursor::TVDBCursor;
using dataset::TVDBTriggerRecord;
using platform::String;
using platform::TVariant;

using Bytes = std::vector<Byte>;

class TriggerRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataset::GetDefaultSession()->Open();
    dataset::GetDefaultSession()->AddPassword(platform::Utf8ToHost(vdbtest::DemoDatabaseCopy::Password()));
    Db.SetDatabaseName(u"ViewLibrary");
    Db.SetDirectory(platform::PathToHost(Folder));
    Material.SetDatabaseName(u"ViewLibrary");
    Material.SetTableName(u"Material");
    Material.Open();
    Cursor = Material.Handle();
    Record = ReadRecord(*Cursor, 3);
    Old = Record;
    PutRate(Old, 99.0);
  }
  void TearDown() override {
    Material.Close();
    Db.Close();
    dataset::GetDefaultSession()->RemoveAllPasswords();
  }

  // Record Number (physical, which the demo rows share with LibResID).
  static Bytes ReadRecord(TVDBCursor& C, Integer Number) {
    Bytes buffer(C.RecordSize(), 0);
    EXPECT_TRUE(C.SetToRecordNumber(Number));
    EXPECT_EQ(C.GetCurrentRecord(buffer.data(), false), cursor::ReadOK);
    return buffer;
  }
  Word RateNo() const { return Cursor->GetFieldDefinitionByName("Rate")->FieldNum; }
  double RateIn(const Bytes& Buffer) const {
    double value = 0;
    bool blank = true;
    Cursor->GetField(RateNo(), Buffer.data(), &value, blank);
    return blank ? NAN : value;
  }
  void PutRate(Bytes& Buffer, double Value) { Cursor->PutField(RateNo(), Buffer.data(), &Value); }
  // The bytes of Material's three files.
  std::vector<Bytes> TableFiles() const {
    std::vector<Bytes> files;
    for (const char* extension : {".dat", ".idx", ".blb"})
      files.push_back(vdbtest::ReadFileBytes(Folder + "Material" + extension));
    return files;
  }

  vdbtest::ToolTableSettings Tool;
  vdbtest::DemoDatabaseCopy Copy{app::dkLibrary};
  const std::string Folder = Copy.Folder();
  dataset::TVDBDatabase Db{nullptr};
  dataset::TVDBTable Material{nullptr};
  TVDBCursor* Cursor = nullptr;
  Bytes Record;
  Bytes Old;
};

TEST_F(TriggerRecordTest, ABoundViewIsOneRowOverTheEngineBuffer) {
  const double rate = RateIn(Record);
  TVDBTriggerRecord view;
  view.Bind(Cursor, 3, Record.data(), Old.data(), false);
  dataset::TVDBRecordDataSet& rows = view.RecordDataSet();

  rows.First();
  EXPECT_FALSE(rows.Eof());
  EXPECT_EQ(view.RecNo(), 3);
  EXPECT_EQ(view.FieldByName(u"LibResID")->AsInteger(), 3);
  EXPECT_DOUBLE_EQ(view.GetFieldValue(u"Rate").AsDouble(), rate);
  EXPECT_EQ(view.RecordID(), TVDBCursor::GetRecordID(Record.data()));
  EXPECT_EQ(view.RecordSize(), Cursor->RecordSize());
  rows.Next();
  EXPECT_TRUE(rows.Eof());
  EXPECT_EQ(view.FieldByName(u"LibResID")->AsInteger(), 3);  // still the one row
  rows.First();
  EXPECT_FALSE(rows.Eof());
  EXPECT_EQ(rows.RecordCount(), 1);

  platform::host::TStringList names;
  view.GetFieldNames(names);
  ASSERT_EQ(names.Count(), view.FieldCount());
  EXPECT_EQ(names.Strings(0), u"LibResID");
  EXPECT_EQ(view.FindField(u"NoSuchField"), nullptr);

  // A value another writer puts into the buffer shows at once: the view
  // keeps no copy.
  PutRate(Record, 41.25);
  EXPECT_DOUBLE_EQ(view.GetFieldValue(u"Rate").AsDouble(), 41.25);
}

TEST_F(TriggerRecordTest, AssignmentsLandInTheEngineBufferOnlyWhileEditing) {
  const double rate = RateIn(Record);
  struct Case {
    const char* What;
    std::function<void(TVDBTriggerRecord&)> Steps;
    double RecordRate;  // NAN: as read
    bool Modified;
    bool Editing;
  };
  const auto oldRate = [](TVDBTriggerRecord& V) {
    return V.RecordDataSet().GetStateFieldValue(platform::dsOldValue, V.FieldByName(u"Rate")).AsDouble();
  };
  const std::vector<Case> cases{
      {"in edit the value lands in the buffer",
       [](TVDBTriggerRecord& V) {
         V.BeginEdit();
         V.SetFieldValue(u"Rate", TVariant(12.5));
       },
       12.5, true, true},
      {"EndEdit after a change posts, the value stays",
       [](TVDBTriggerRecord& V) {
         V.BeginEdit();
         V.SetFieldValue(u"Rate", TVariant(12.5));
         V.EndEdit();
       },
       12.5, false, false},
      {"EndEdit without a change cancels",
       [](TVDBTriggerRecord& V) {
         V.BeginEdit();
         V.EndEdit();
       },
       NAN, false, false},
      {"outside edit an assignment changes nothing and raises nothing",
       [](TVDBTriggerRecord& V) { V.SetFieldValue(u"Rate", TVariant(77.0)); }, NAN, false, false},
      {"the old value reads the old-record buffer, and assigning it is ignored",
       [&](TVDBTriggerRecord& V) {
         V.BeginEdit();
         EXPECT_DOUBLE_EQ(oldRate(V), 99.0);
         V.RecordDataSet().SetStateFieldValue(platform::dsOldValue, V.FieldByName(u"Rate"), TVariant(5.0));
         EXPECT_DOUBLE_EQ(oldRate(V), 99.0);
       },
       NAN, false, true},
  };
  const std::vector<Bytes> files = TableFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes record = Record;
    Bytes old = Old;
    TVDBTriggerRecord view;
    view.Bind(Cursor, 3, record.data(), old.data(), false);
    ASSERT_NO_THROW(c.Steps(view));
    EXPECT_DOUBLE_EQ(RateIn(record), std::isnan(c.RecordRate) ? rate : c.RecordRate);
    EXPECT_DOUBLE_EQ(RateIn(old), 99.0);
    EXPECT_EQ(view.Modified(), c.Modified);
    EXPECT_EQ(view.IsEditing(), c.Editing);
    view.EndEdit();
  }
  // Posting the view writes nothing: the engine writes its buffer.
  EXPECT_EQ(TableFiles(), files);
  EXPECT_DOUBLE_EQ(RateIn(ReadRecord(*Cursor, 3)), rate);
}

TEST_F(TriggerRecordTest, ThePhysicalFlagReadsAndWritesByTheDataFilesDefinitions) {
  // A cursor that shows the table under definitions of its own: Code as
  // "Ref" first, then LibResID as "Key".
  vdbtest::TestTableDataSet mapped;
  mapped.SetDatabaseName(u"ViewLibrary");
  mapped.TableName = "Material";
  mapped.AfterCursorOpen = [](TVDBCursor& C) {
    std::vector<core::TVDBFieldDefinition> fields{*C.GetFieldDefinitionByName("Code"),
                                                  *C.GetFieldDefinitionByName("LibResID")};
    fields[0].FieldName = "Ref";
    fields[0].FieldNum = 1;
    fields[1].FieldName = "Key";
    fields[1].FieldNum = 2;
    C.SetFieldMapping(2, fields);
  };
  mapped.Open();
  TVDBCursor& c = *mapped.Handle();
  ASSERT_NE(c.FieldCount(), c.PhysicalFieldCount());
  Bytes record = ReadRecord(c, 3);

  TVDBTriggerRecord view;
  view.Bind(&c, 3, record.data(), nullptr, false);
  ASSERT_EQ(view.FieldCount(), 2);
  EXPECT_EQ(view.Fields()[0]->FieldName(), u"Ref");
  const String code = view.FieldByName(u"Ref")->AsString();
  EXPECT_EQ(view.FieldByName(u"Key")->AsInteger(), 3);

  view.Bind(&c, 3, record.data(), nullptr, true);
  ASSERT_EQ(view.FieldCount(), c.PhysicalFieldCount());
  EXPECT_EQ(view.Fields()[0]->FieldName(), u"LibResID");
  EXPECT_EQ(view.FieldByName(u"LibResID")->AsInteger(), 3);
  EXPECT_EQ(view.FieldByName(u"Code")->AsString(), code);
  EXPECT_EQ(view.FindField(u"Ref"), nullptr);
  view.BeginEdit();
  view.SetFieldValue(u"SectionID", TVariant(Integer{7}));
  view.EndEdit();
  Integer section = 0;
  bool blank = true;
  c.GetPhysicalField(c.GetPhysicalFieldDefinitionByName("SectionID")->FieldNum, record.data(), &section,
                     blank);
  EXPECT_EQ(section, 7);
  view.Unbind();
}

TEST_F(TriggerRecordTest, AMemoReadsThroughTheViewAndOneWrittenInEditStaysTheEngines) {
  dataset::TVDBTable items(nullptr);
  items.SetDatabaseName(u"ViewLibrary");
  items.SetTableName(u"Items");
  items.Open();
  TVDBCursor& c = *items.Handle();
  Bytes record = ReadRecord(c, 2);
  const Word description = c.GetFieldDefinitionByName("Description")->FieldNum;

  TVDBTriggerRecord view;
  view.Bind(&c, 2, record.data(), nullptr, false);
  items.SetRecNo(2);
  const String text = items.FieldByName(u"Description")->AsString();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(view.FieldByName(u"Description")->AsString(), text);
  platform::TBlobByteData bytes;
  EXPECT_EQ(view.GetBlobFieldData(description, bytes),
            static_cast<Integer>(platform::HostToAnsi(text).size()));

  // Written in edit and posted, the memo stays open on the engine's buffer
  // for the engine to write: the view frees nothing of it.
  const std::string longer(5000, 'm');
  view.BeginEdit();
  view.FieldByName(u"Description")->SetAsString(platform::Utf8ToHost(longer));
  view.EndEdit();
  ASSERT_TRUE(c.ValidBlobHandle(description, record.data(), false));
  Integer size = 0;
  c.GetBlobSize(description, record.data(), size, false);
  EXPECT_EQ(size, 5000);
  view.Unbind();
  c.FreeAllBlobs(false);
  EXPECT_FALSE(c.ValidBlobHandle(description, record.data(), false));
}

TEST_F(TriggerRecordTest, ABindingEndsWithoutTouchingTheFormerBuffers) {
  TVDBTriggerRecord view;
  {
    // Bound in edit to buffers that go away: binding anew and unbinding
    // read nothing of them (the sanitizer watches the freed bytes).
    auto gone = std::make_unique<Bytes>(Record);
    view.Bind(Cursor, 3, gone->data(), nullptr, false);
    view.BeginEdit();
    view.SetFieldValue(u"Rate", TVariant(1.5));
    gone.reset();
    Bytes next = ReadRecord(*Cursor, 4);
    view.Bind(Cursor, 4, next.data(), nullptr, false);
    EXPECT_FALSE(view.IsEditing());
    EXPECT_EQ(view.FieldByName(u"LibResID")->AsInteger(), 4);
    view.Unbind();
  }
  EXPECT_FALSE(view.IsBound());
}

}  // namespace
