// The field and index definitions of a table component, on a table whose
// own filling of them is a test hook: the size rule, adding with the
// clean-up of a refused item, the refusals naming the table, the index
// setters and the search for the index of a list of fields, assignment to
// and from the class library's definitions, and the conversion of engine
// field definitions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_field_defs.h"
#include "engine/dataset/vdb_index_defs.h"
#include "platform/convert_error.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"
#include "engine/dataset/vdb_table.h"
#include "platform/index_defs.h"

using namespace vdb;
using namespace vdb::platform;
using dataset::TVDBFieldDef;
using dataset::TVDBFieldDefs;
using dataset::TVDBIndexDef;
using dataset::TVDBIndexDefs;

namespace {

// The message of the exception of type E that Call raises; empty for none.
template <class E = EDatabaseError>
String MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const E& Error) {
    return Error.Message();
  }
  return String();
}

// A table component whose own filling of the definitions is replaced by
// counters and a hook, with class library index definitions to assign to
// and from.
class DefinitionsTable : public dataset::TVDBTable {
 public:
  DefinitionsTable() : TVDBTable(nullptr) {}
  ~DefinitionsTable() override { CloseOnDestroy(); }

  TFieldDefs& GenericFieldDefs() { return TDataSet::FieldDefs(); }
  TIndexDefs GenericIndexDefs{this};
  // Runs as InitFieldDefs (counted in InitFieldDefsCalls).
  std::function<void(DefinitionsTable&)> OnInitFieldDefs;
  int InitFieldDefsCalls = 0;
  int UpdateIndexDefsCalls = 0;

  void InitFieldDefs() override {
    ++InitFieldDefsCalls;
    if (OnInitFieldDefs) OnInitFieldDefs(*this);
  }
  void UpdateIndexDefs() override { ++UpdateIndexDefsCalls; }
};

class DefinitionsTest : public ::testing::Test {
 protected:
  DefinitionsTest() { Table.SetName(u"JobsTable"); }

  DefinitionsTable Table;
  TVDBFieldDefs Fields{&Table};
  TVDBIndexDefs Indexes{&Table};
};

TEST_F(DefinitionsTest, TheSizeRuleAndTheDefaultSizes) {
  struct Case {
    TFieldType Type;
    Integer Size;
    bool Valid;
  };
  const Case cases[] = {
      {ftString, 1, true},     {ftString, 512, true},   {ftString, 513, false},  {ftString, 0, false},
      {ftFixedChar, 20, true}, {ftWideString, 600, false}, {ftGuid, 38, true},   {ftBytes, 0, false},
      {ftVarBytes, 512, true}, {ftBCD, 0, true},        {ftBCD, 32, true},       {ftBCD, 33, false},
      {ftBCD, -1, false},      {ftInteger, 0, true},    {ftInteger, 4, false},   {ftArray, 10, false},
      {ftUnknown, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(c.Size));
    EXPECT_EQ(MessageOf([&] { dataset::CheckFieldSize(c.Type, c.Size); }),
              c.Valid ? String() : String(u"Invalid field size"));
  }

  const std::pair<TFieldType, Integer> defaults[] = {
      {ftString, 20}, {ftFixedChar, 20}, {ftWideString, 20}, {ftBCD, 4},  {ftBytes, 16},
      {ftVarBytes, 16}, {ftArray, 10},   {ftGuid, 38},        {ftBlob, 0}, {ftInteger, 0},
  };
  TVDBFieldDef* def = Fields.AddFieldDef();
  for (const auto& [type, size] : defaults) {
    def->SetSize(0);
    def->SetDataType(type);
    EXPECT_EQ(def->Size(), size) << type;
  }
  // The value stays stored when the check fails; 0 is never checked.
  def->SetDataType(ftString);
  EXPECT_EQ(MessageOf([&] { def->SetSize(600); }), u"Invalid field size");
  EXPECT_EQ(def->Size(), 600);
  def->SetSize(0);
  EXPECT_EQ(def->Size(), 0);
  // An unknown type checks nothing.
  def->SetDataType(ftUnknown);
  def->SetSize(7);
  EXPECT_EQ(def->Size(), 7);
}

TEST_F(DefinitionsTest, AddingStoresEveryValueAndARefusalLeavesNoItem) {
  EXPECT_EQ(Fields.Add(u"Code", ftString, 0), 0);
  EXPECT_EQ(Fields.Items(0)->Size(), 0);
  // The constructor applies the rule to the same values.
  EXPECT_EQ(MessageOf([&] {
              new TVDBFieldDef(&Fields, u"Code2", ftString, 0, false, u"", u"", u"", u"", dataset::fcNoChange, 0, 2);
            }),
            u"Invalid field size");
  EXPECT_EQ(Fields.Count(), 1);
  EXPECT_EQ(MessageOf([&] { Fields.Add(u"Price", ftBCD, 33); }), u"Invalid field size");
  EXPECT_EQ(MessageOf([&] { Fields.Add(u"Qty", ftInteger, 4); }), u"Invalid field size");
  EXPECT_EQ(MessageOf<EListError>([&] { Fields.Insert(5, u"Far", ftInteger); }), u"List index out of bounds (5)");
  EXPECT_EQ(Fields.Count(), 1);

  EXPECT_EQ(Fields.Add(7, u"Price", ftBCD, 32, true, u"0", u"-1", u"1000", u"Caf\u00e9 price",
                       dataset::fcUpperCase, 6),
            1);
  EXPECT_EQ(Fields.Insert(0, 3, u"Memo", ftMemo), 0);
  EXPECT_EQ(Fields.Insert(3, u"Last", ftDate), 3);
  ASSERT_EQ(Fields.Count(), 4);
  const TVDBFieldDef& price = *Fields.Find(u"PRICE");
  EXPECT_EQ(price.Index(), 2);
  EXPECT_EQ(price.FieldNo(), 7);
  EXPECT_EQ(price.DataType(), ftBCD);
  EXPECT_EQ(price.Size(), 32);
  EXPECT_TRUE(price.Required());
  EXPECT_TRUE(price.Attributes().Contains(faRequired));
  EXPECT_EQ(price.DefaultValue(), u"0");
  EXPECT_EQ(price.MinValue(), u"-1");
  EXPECT_EQ(price.MaxValue(), u"1000");
  EXPECT_EQ(price.Description(), u"Caf\u00e9 price");
  EXPECT_EQ(price.CharCase(), dataset::fcUpperCase);
  EXPECT_EQ(price.Compression(), 6);
  EXPECT_EQ(Fields.Items(0)->FieldNo(), 3);
  EXPECT_EQ(Fields.Items(3)->FieldNo(), 0);
  EXPECT_EQ(Fields.Items(3)->Name(), u"Last");
}

TEST_F(DefinitionsTest, RefusalsNameTheTableAndLeaveNothingBehind) {
  Fields.Add(u"Shape", ftADT);
  Indexes.Add(u"X", u"Code", {});
  struct Case {
    const char16_t* Text;
    std::function<void()> Call;
  };
  const Case cases[] = {
      {u"JobsTable: Field name missing", [&] { Fields.Add(u"", ftInteger); }},
      {u"JobsTable: Field name missing", [&] { Fields.Insert(0, 4, u"", ftInteger); }},
      {u"JobsTable: Field 'X' not found", [&] { Fields.Find(u"X"); }},
      {u"JobsTable: Duplicate index name 'x'", [&] { Indexes.Add(u"x", u"Name", {}); }},
      {u"JobsTable: Index 'Y' not found", [&] { Indexes.Find(u"Y"); }},
      {u"JobsTable: No index for fields 'Name'", [&] { Indexes.FindIndexForFields(u"Name"); }},
      {u"Field 'Shape' is of an unknown type", [&] { Fields.Find(u"Shape")->CreateField(&Table); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HostToUtf8(c.Text));
    EXPECT_EQ(MessageOf(c.Call), String(c.Text));
  }
  EXPECT_EQ(Fields.Count(), 1);
  EXPECT_EQ(Indexes.Count(), 1);
  EXPECT_EQ(Table.Fields().Count(), 0);
  EXPECT_EQ(Table.ComponentCount(), 0);
}

TEST_F(DefinitionsTest, UnnamedItemsAreNamedAfterTheTable) {
  EXPECT_EQ(Fields.AddFieldDef()->Name(), u"JobsTableVDBFi1");
  EXPECT_EQ(Fields.AddFieldDef()->Name(), u"JobsTableVDBFi2");
  EXPECT_EQ(Indexes.AddIndexDef()->Name(), u"JobsTableVDBIn1");
}

TEST_F(DefinitionsTest, TheIndexForAListOfFields) {
  struct Case {
    const char* Title;
    std::vector<std::pair<const char16_t*, const char16_t*>> Indexes;  // name, fields
    const char16_t* Fields;
    bool CaseInsensitive;
    const char16_t* Expected;  // null: none
  };
  const Case cases[] = {
      {"an exact match comes first", {{u"ByJob", u"JobID;ItemID"}, {u"ByJobOnly", u"JobID"}}, u"jobid", false,
       u"ByJobOnly"},
      {"a prefix followed by \";\"", {{u"ByJob", u"JobID;ItemID"}}, u"jobid", false, u"ByJob"},
      {"a prefix followed by a letter", {{u"ByJob", u"JobID;ItemID"}}, u"Job", false, nullptr},
      {"a longer list", {{u"ByJob", u"JobID"}}, u"JobID;ItemID", false, nullptr},
      {"case-insensitive asks for ixCaseInsensitive", {{u"ByName", u"Name"}}, u"Name", true, nullptr},
      {"the case-insensitive index", {{u"ByName", u"Name"}, {u"ByNameCI", u"NAME"}}, u"name", true, u"ByNameCI"},
      {"an expression index never matches", {{u"ByExpr", u"Name"}}, u"Name", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    TVDBIndexDefs defs(&Table);
    for (const auto& [name, fields] : c.Indexes) {
      const String n = name;
      TIndexOptions options;
      if (n == u"ByNameCI") options.Include(ixCaseInsensitive);
      if (n == u"ByExpr") options.Include(ixExpression);
      new TVDBIndexDef(&defs, n, fields, options, u"", dataset::icNone, false);
    }
    TVDBIndexDef* found = defs.GetIndexForFields(c.Fields, c.CaseInsensitive);
    if (c.Expected)
      EXPECT_TRUE(found && found->Name() == c.Expected) << (found ? HostToUtf8(found->Name()) : "none");
    else
      EXPECT_EQ(found, nullptr);
  }
  // The search brings the definitions up to date first.
  const int before = Table.UpdateIndexDefsCalls;
  Indexes.GetIndexForFields(u"A", false);
  EXPECT_EQ(Table.UpdateIndexDefsCalls, before + 1);
  Indexes.GetIndexForFields(u"A", false);
  EXPECT_EQ(Table.UpdateIndexDefsCalls, before + 1);
}

TEST_F(DefinitionsTest, TheIndexSettersAndTheDisplayName) {
  TVDBIndexDef* def = Indexes.AddIndexDef();
  def->SetFields(u"A;B");
  def->SetOptions({ixDescending});
  EXPECT_EQ(def->DescFields(), u"A;B");
  // Descending fields make the index descending.
  TVDBIndexDef* other = Indexes.AddIndexDef();
  other->SetFields(u"C");
  other->SetDescFields(u"C");
  EXPECT_TRUE(other->Options().Contains(ixDescending));
  Indexes.Add(u"ByCode", u"Code;Name", {ixUnique}, u"Name", dataset::icFull, true);
  const TVDBIndexDef& byCode = *Indexes.Find(u"bycode");
  EXPECT_EQ(byCode.Options(), (TIndexOptions{ixUnique, ixDescending}));
  EXPECT_EQ(byCode.DescFields(), u"Name");
  EXPECT_EQ(byCode.Compression(), dataset::icFull);
  EXPECT_TRUE(byCode.NoKeyStatistics());
  // An expression index shows no fields; setting them makes it one of
  // fields again, even with the same text.
  auto* expression =
      new TVDBIndexDef(&Indexes, u"ByExpr", u"Upper(Name)", {ixExpression}, u"", dataset::icNone, false);
  EXPECT_EQ(expression->Fields(), String());
  EXPECT_EQ(expression->FieldExpression(), u"Upper(Name)");
  expression->SetFields(u"Upper(Name)");
  EXPECT_FALSE(expression->Options().Contains(ixExpression));
  EXPECT_EQ(expression->Fields(), u"Upper(Name)");

  auto* primary = new TVDBIndexDef(&Indexes, u"", u"RecordID", {ixPrimary}, u"", dataset::icNone, false);
  EXPECT_EQ(primary->DisplayName(), u"<Primary>");
  primary->SetName(u"Main");
  EXPECT_EQ(primary->DisplayName(), u"Main");
}

TEST_F(DefinitionsTest, AssignmentWithTheClassLibrarysDefinitions) {
  // Field definitions.
  Table.GenericFieldDefs().Add(u"Code", ftString, 30, true);
  Fields.Add(5, u"Name", ftFixedChar, 40, false, u"x", u"a", u"z", u"Label", dataset::fcLowerCase, 0);
  TVDBFieldDef* copy = Fields.AddFieldDef();
  copy->Assign(Table.GenericFieldDefs().Items(0));
  EXPECT_EQ(copy->Name(), u"Code");
  EXPECT_EQ(copy->FieldNo(), 1);
  EXPECT_EQ(copy->DataType(), ftString);
  EXPECT_EQ(copy->Size(), 30);
  EXPECT_TRUE(copy->Required());
  copy->Assign(Fields.Items(0));
  EXPECT_EQ(copy->Name(), u"Name");
  EXPECT_EQ(copy->FieldNo(), 5);
  EXPECT_EQ(copy->Size(), 40);
  EXPECT_FALSE(copy->Required());
  EXPECT_EQ(copy->DefaultValue(), u"x");
  EXPECT_EQ(copy->MaxValue(), u"z");
  EXPECT_EQ(copy->CharCase(), dataset::fcLowerCase);
  Fields.Items(0)->AssignTo(Table.GenericFieldDefs().Items(0));
  EXPECT_EQ(Table.GenericFieldDefs().Items(0)->Name(), u"Name");
  EXPECT_EQ(Table.GenericFieldDefs().Items(0)->DataType(), ftFixedChar);
  EXPECT_EQ(Table.GenericFieldDefs().Items(0)->Size(), 40);
  EXPECT_FALSE(Table.GenericFieldDefs().Items(0)->Required());

  // Index definitions.
  Table.GenericIndexDefs.Add(u"ByName", u"Name;Code", {ixUnique, ixDescending});
  Table.GenericIndexDefs.Items(0)->SetDescFields(u"Code");
  TVDBIndexDef* index = Indexes.AddIndexDef();
  index->SetCompression(dataset::icFull);
  index->Assign(Table.GenericIndexDefs.Items(0));
  EXPECT_EQ(index->Name(), u"ByName");
  EXPECT_EQ(index->Fields(), u"Name;Code");
  EXPECT_EQ(index->DescFields(), u"Code");
  EXPECT_EQ(index->Options(), (TIndexOptions{ixUnique, ixDescending}));
  EXPECT_EQ(index->Compression(), dataset::icNone);
  Indexes.Add(u"ByCode", u"Code", {}, u"", dataset::icTrailingByte, true);
  index->Assign(Indexes.Find(u"ByCode"));
  EXPECT_EQ(index->Fields(), u"Code");
  EXPECT_EQ(index->Compression(), dataset::icTrailingByte);
  EXPECT_TRUE(index->NoKeyStatistics());
  index->AssignTo(Table.GenericIndexDefs.Items(0));
  EXPECT_EQ(Table.GenericIndexDefs.Items(0)->Name(), u"ByCode");
  EXPECT_EQ(Table.GenericIndexDefs.Items(0)->Fields(), u"Code");

  // Anything else is refused, and the target keeps its values.
  EXPECT_EQ(MessageOf<EConvertError>([&] { copy->Assign(index); }),
            u"Cannot assign a TVDBIndexDef to a TVDBFieldDef");
  EXPECT_EQ(MessageOf<EConvertError>([&] { index->Assign(nullptr); }), u"Cannot assign a nil to a TVDBIndexDef");
  EXPECT_EQ(MessageOf<EConvertError>([&] { index->AssignTo(copy); }),
            u"Cannot assign a TVDBIndexDef to a TVDBFieldDef");
  EXPECT_EQ(copy->Name(), u"Name");
}

TEST_F(DefinitionsTest, UpdateAsksTheTableOnlyWhenOutOfDate) {
  Table.OnInitFieldDefs = [&](DefinitionsTable& Holder) {
    Holder.GenericFieldDefs().Clear();
    Holder.GenericFieldDefs().Add(u"Code", ftInteger);
    Fields.Clear();
    Fields.Add(1, u"Code", ftInteger);
  };
  Fields.Update();
  EXPECT_EQ(Table.InitFieldDefsCalls, 1);
  EXPECT_TRUE(Fields.Updated());
  EXPECT_EQ(Fields.Find(u"code")->FieldNo(), 1);
  Fields.Update();
  EXPECT_EQ(Table.InitFieldDefsCalls, 1);
  // A change from outside puts them out of date again.
  Fields.Find(u"Code")->SetDescription(u"Job code");
  EXPECT_FALSE(Fields.Updated());
  Fields.Update();
  EXPECT_EQ(Table.InitFieldDefsCalls, 2);
}

TEST_F(DefinitionsTest, CreateFieldUsesTheTablesFieldClass) {
  Fields.Add(u"Code", ftFixedChar, 8, true);
  Fields.Add(u"Name", ftString, 30);
  Fields.Find(u"Name")->SetAttributes({faReadonly, faFixed});
  ASSERT_NE(Fields.Find(u"Code")->FieldClass(), nullptr);
  TField* code = Fields.Find(u"Code")->CreateField(&Table);
  TField* name = Fields.Find(u"Name")->CreateField(&Table, u"Title");
  EXPECT_EQ(code->FieldName(), u"Code");
  EXPECT_EQ(code->Size(), 8);
  EXPECT_TRUE(code->Required());
  EXPECT_TRUE(dynamic_cast<TStringField*>(code)->FixedChar());
  EXPECT_EQ(name->FieldName(), u"Title");
  EXPECT_TRUE(name->ReadOnly());
  EXPECT_TRUE(dynamic_cast<TStringField*>(name)->FixedChar());
  EXPECT_EQ(code->DataSet(), &Table);
  EXPECT_EQ(Table.Fields().Count(), 2);
  // Outside a collection of these definitions there is no class.
  TVDBFieldDef loose(nullptr);
  EXPECT_EQ(loose.FieldClass(), nullptr);
}

TEST(ConvertFieldDefinition, EveryEngineTypeAndSubType) {
  struct Case {
    core::Byte Type, SubType;
    TFieldType Expected;
    Integer Size;
  };
  // Length 40 and decimals 4 in every definition: only strings and bytes
  // take the length, only BCD the decimals.
  const Case cases[] = {
      {0, 0, ftUnknown, 0},     {1, 0, ftString, 40},       {1, 31, ftFixedChar, 40},  {1, 50, ftGuid, 40},
      {1, 32, ftString, 40},    {2, 0, ftDate, 0},          {3, 0, ftBlob, 0},         {3, 22, ftMemo, 0},
      {3, 24, ftMemo, 0},       {3, 33, ftMemo, 0},         {3, 26, ftGraphic, 0},     {3, 23, ftBlob, 0},
      {3, 25, ftBlob, 0},       {3, 27, ftBlob, 0},         {3, 32, ftBlob, 0},        {3, 34, ftBlob, 0},
      {3, 36, ftBlob, 0},       {3, 99, ftBlob, 0},         {4, 0, ftBoolean, 0},      {5, 0, ftSmallint, 0},
      {6, 0, ftInteger, 0},     {6, 29, ftAutoInc, 0},      {7, 0, ftFloat, 0},        {7, 21, ftCurrency, 0},
      {8, 0, ftBCD, 4},         {9, 0, ftBytes, 40},        {9, 31, ftFixedChar, 40},  {9, 50, ftGuid, 40},
      {10, 0, ftTime, 0},       {11, 0, ftDateTime, 0},     {12, 0, ftWord, 0},        {13, 0, ftInteger, 0},
      {14, 0, ftUnknown, 0},    {15, 0, ftVarBytes, 40},    {15, 31, ftFixedChar, 40}, {15, 50, ftGuid, 40},
      {16, 0, ftUnknown, 0},    {17, 0, ftUnknown, 0},      {18, 0, ftLargeint, 0},    {19, 0, ftLargeint, 0},
      {20, 0, ftADT, 0},        {21, 0, ftArray, 0},        {22, 0, ftReference, 0},   {23, 0, ftDataSet, 0},
      {24, 0, ftUnknown, 0},    {255, 0, ftUnknown, 0},     {6, 21, ftInteger, 0},     {7, 29, ftFloat, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.SubType));
    core::TVDBFieldDefinition definition;
    definition.FieldNum = 3;
    definition.FieldName = "Caf\xE9";
    definition.DataType = c.Type;
    definition.SubType = c.SubType;
    definition.Length = 40;
    definition.Decimals = 4;
    definition.Required = true;
    definition.CharCase = core::ccUpperCase;
    definition.Default = "d\xE9" "faut";
    definition.Minimum = "a";
    definition.Maximum = "\xE9t\xE9";
    definition.Description = "R\xE9sum\xE9";
    definition.Compression = 5;
    Integer fieldNo = -1, size = -1;
    String name, defaultValue, minValue, maxValue, description;
    TFieldType type = ftBlob;
    bool required = false;
    dataset::TFieldCharCase charCase = dataset::fcNoChange;
    core::Byte compression = 0;
    dataset::ConvertFieldDefinition(definition, fieldNo, name, type, size, required, defaultValue, minValue,
                                    maxValue, description, charCase, compression);
    EXPECT_EQ(type, c.Expected);
    EXPECT_EQ(size, c.Size);
    EXPECT_EQ(fieldNo, 3);
    EXPECT_EQ(name, u"Caf\u00e9");
    EXPECT_TRUE(required);
    EXPECT_EQ(charCase, dataset::fcUpperCase);
    EXPECT_EQ(compression, 5);
    EXPECT_EQ(defaultValue, u"d\u00e9faut");
    EXPECT_EQ(minValue, u"a");
    EXPECT_EQ(maxValue, u"\u00e9t\u00e9");
    EXPECT_EQ(description, u"R\u00e9sum\u00e9");
  }
}

}  // namespace
