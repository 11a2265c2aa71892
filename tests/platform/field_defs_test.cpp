// Field and index definitions over a stand-in dataset: the update cycle,
// the field classes of the types, and the fields a definition makes.
#include "platform/field_defs.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/field_classes.h"
#include "platform/index_defs.h"
#include "support/field_record_holder.h"

namespace vdb::platform {
namespace {

using vdbtest::FieldRecordHolder;

String Message(const std::function<void()>& Run) {
  try {
    Run();
  } catch (const EDatabaseError& E) {
    return E.Message();
  }
  return u"(nothing raised)";
}

TEST(FieldDefsTest, UpdateFillsTheDefinitionsOnlyWhenTheyAreOutOfDate) {
  FieldRecordHolder Holder;
  Holder.OnInitFieldDefs = [](FieldRecordHolder& H) {
    H.FieldDefs.Clear();
    H.FieldDefs.Add(u"JobID", ftInteger, 0, true);
    H.FieldDefs.Add(u"Name", ftString, 40);
  };
  Holder.FieldDefs.Update();
  Holder.FieldDefs.Update();
  EXPECT_EQ(Holder.InitFieldDefsCalls, 1);
  EXPECT_TRUE(Holder.FieldDefs.Updated());
  ASSERT_EQ(Holder.FieldDefs.Count(), 2);
  EXPECT_EQ(Holder.FieldDefs.Items(1)->FieldNo(), 2);
  EXPECT_TRUE(Holder.FieldDefs.Items(0)->Required());

  // A change from outside marks them out of date: the next Update refills.
  Holder.FieldDefs.Find(u"name")->SetSize(60);
  EXPECT_FALSE(Holder.FieldDefs.Updated());
  Holder.FieldDefs.Update();
  EXPECT_EQ(Holder.InitFieldDefsCalls, 2);
  EXPECT_EQ(Holder.FieldDefs.Find(u"Name")->Size(), 40);
  Holder.FieldDefs.AddFieldDef();
  EXPECT_FALSE(Holder.FieldDefs.Updated());
}

TEST(FieldDefsTest, AFailedFillLeavesThemOutOfDateAndANestedUpdateDoesNothing) {
  FieldRecordHolder Holder;
  bool Fail = true;
  Holder.OnInitFieldDefs = [&](FieldRecordHolder& H) {
    H.FieldDefs.Update();  // from inside the fill: no second fill
    H.FieldDefs.Add(u"A", ftInteger);
    if (Fail) throw std::runtime_error("source gone");
  };
  EXPECT_THROW(Holder.FieldDefs.Update(), std::runtime_error);
  EXPECT_EQ(Holder.InitFieldDefsCalls, 1);
  EXPECT_FALSE(Holder.FieldDefs.Updated());
  EXPECT_EQ(Holder.FieldDefs.UpdateCount(), 0);  // the bracket is closed
  Fail = false;
  Holder.FieldDefs.Clear();
  Holder.FieldDefs.Update();
  EXPECT_EQ(Holder.InitFieldDefsCalls, 2);
  EXPECT_TRUE(Holder.FieldDefs.Updated());
}

TEST(FieldDefsTest, RefusalsNameTheDataSet) {
  FieldRecordHolder Holder;
  Holder.SetName(u"tblJobs");
  EXPECT_EQ(Message([&] { Holder.FieldDefs.Add(u"", ftInteger); }), u"tblJobs: Field name missing");
  EXPECT_EQ(Holder.FieldDefs.Count(), 0);
  EXPECT_EQ(Message([&] { Holder.FieldDefs.Find(u"x"); }), u"tblJobs: Field 'x' not found");
  Holder.IndexDefs.Add(u"ByJob", u"JobID", {ixPrimary});
  EXPECT_EQ(Message([&] { Holder.IndexDefs.Add(u"BYJOB", u"Name", {}); }), u"tblJobs: Duplicate index name 'BYJOB'");
  EXPECT_EQ(Holder.IndexDefs.Count(), 1);
  EXPECT_EQ(Message([&] { Holder.IndexDefs.Find(u"x"); }), u"tblJobs: Index 'x' not found");
}

TEST(FieldDefsTest, SettingTheTypeGivesItsDefaultSize) {
  struct Case {
    TFieldType Type;
    Integer Size;
  };
  const Case Cases[] = {{ftString, 20}, {ftFixedChar, 20}, {ftWideString, 20}, {ftBCD, 4}, {ftBytes, 16},
                        {ftVarBytes, 16}, {ftArray, 10},   {ftGuid, 38},       {ftInteger, 0}, {ftMemo, 0}};
  FieldRecordHolder Holder;
  TFieldDef* Def = Holder.FieldDefs.AddFieldDef();
  for (const Case& C : Cases) {
    Def->SetSize(99);
    Def->SetDataType(C.Type);
    EXPECT_EQ(Def->Size(), C.Size) << C.Type;
  }
}

TEST(FieldClassTest, EveryMappedTypeHasItsClass) {
  struct Case {
    TFieldType Type;
    const char16_t* Class;
  };
  const Case Cases[] = {
      {ftString, u"TStringField"},     {ftFixedChar, u"TStringField"},  {ftGuid, u"TGuidField"},
      {ftSmallint, u"TSmallintField"}, {ftInteger, u"TIntegerField"},   {ftWord, u"TWordField"},
      {ftAutoInc, u"TAutoIncField"},   {ftLargeint, u"TLargeintField"}, {ftBoolean, u"TBooleanField"},
      {ftFloat, u"TFloatField"},       {ftCurrency, u"TCurrencyField"}, {ftBCD, u"TBCDField"},
      {ftDate, u"TDateField"},         {ftTime, u"TTimeField"},         {ftDateTime, u"TDateTimeField"},
      {ftBytes, u"TBytesField"},       {ftVarBytes, u"TVarBytesField"}, {ftBlob, u"TBlobField"},
      {ftMemo, u"TMemoField"},         {ftGraphic, u"TGraphicField"},   {ftFmtMemo, u"TMemoField"},
      {ftTypedBinary, u"TBlobField"}};
  for (const Case& C : Cases) {
    const TFieldClass Class = DefaultFieldClass(C.Type);
    ASSERT_NE(Class, nullptr) << C.Type;
    EXPECT_EQ(String(Class->Name), C.Class);
    std::unique_ptr<TField> Field(Class->Create(nullptr));
    EXPECT_EQ(Field->ClassName(), C.Class);
  }
  for (const TFieldType Type : {ftUnknown, ftCursor, ftADT, ftArray, ftReference, ftDataSet})
    EXPECT_EQ(DefaultFieldClass(Type), nullptr) << Type;
}

TEST(FieldClassTest, CreateFieldMakesAFieldOfTheClassInTheDataSet) {
  TComponent Module(nullptr);
  FieldRecordHolder Holder;
  Holder.SetName(u"tblJobs");
  struct Case {
    const char16_t* Name;
    TFieldType Type;
    Integer Size;
    TFieldAttributes Attributes;
    const char16_t* Class;
  };
  const Case Cases[] = {{u"Code", ftString, 30, {faRequired}, u"TStringField"},
                        {u"Fixed", ftString, 8, {faFixed}, u"TStringField"},
                        {u"Total", ftBCD, 2, {faReadonly}, u"TBCDField"},
                        {u"Notes", ftMemo, 0, {}, u"TMemoField"},
                        {u"Started", ftDateTime, 0, {faRequired, faReadonly}, u"TDateTimeField"}};
  for (const Case& C : Cases) {
    TFieldDef* Def = Holder.FieldDefs.AddFieldDef();
    Def->SetName(C.Name);
    Def->SetDataType(C.Type);
    Def->SetSize(C.Size);
    Def->SetAttributes(C.Attributes);
    TField* Field = Def->CreateField(&Module);
    EXPECT_EQ(Field->ClassName(), C.Class);
    EXPECT_EQ(Field->FieldName(), C.Name);
    EXPECT_EQ(Field->Size(), C.Size);
    EXPECT_EQ(Field->DataType(), C.Type == ftString && C.Attributes.Contains(faFixed) ? ftFixedChar : C.Type);
    EXPECT_EQ(Field->Required(), C.Attributes.Contains(faRequired));
    EXPECT_EQ(Field->ReadOnly(), C.Attributes.Contains(faReadonly));
    EXPECT_EQ(Field->DataSet(), &Holder);
    EXPECT_EQ(Field->Owner(), &Module);
  }
  EXPECT_EQ(Holder.Fields().Count(), 5);
  TField* Renamed = Holder.FieldDefs.Find(u"Code")->CreateField(nullptr, u"CodeCopy");
  EXPECT_EQ(Holder.Fields().FieldByName(u"CodeCopy"), Renamed);
}

TEST(FieldClassTest, AFailedCreateFieldLeavesNoField) {
  TComponent Module(nullptr);
  FieldRecordHolder Holder;
  Holder.SetName(u"tblJobs");
  Holder.FieldDefs.Add(u"JobID", ftInteger);
  Holder.FieldDefs.Find(u"JobID")->CreateField(&Module);
  struct Case {
    TFieldType Type;
    Integer Size;
    const char16_t* Name;
    const char16_t* Message;
  };
  const Case Cases[] = {{ftInteger, 4, u"Qty", u"Invalid field size"},
                        {ftADT, 0, u"Address", u"Field 'Address' is of an unknown type"},
                        {ftInteger, 0, u"JOBID", u"tblJobs: Duplicate field name 'JOBID'"}};
  for (const Case& C : Cases) {
    TFieldDef* Def = Holder.FieldDefs.AddFieldDef();
    Def->SetName(C.Name);
    Def->SetDataType(C.Type);
    Def->SetSize(C.Size);
    EXPECT_EQ(Message([&] { Def->CreateField(&Module); }), C.Message);
    EXPECT_EQ(Module.ComponentCount(), 1);
    EXPECT_EQ(Holder.Fields().Count(), 1);
  }
}

TEST(IndexDefsTest, UpdateAsksTheDataSetOnlyWhenOutOfDate) {
  FieldRecordHolder Holder;
  Holder.IndexDefs.Update();
  Holder.IndexDefs.Update();
  EXPECT_EQ(Holder.UpdateIndexDefsCalls, 1);
  Holder.IndexDefs.Add(u"ByName", u"Name;JobID", {ixCaseInsensitive});
  TIndexDef* Def = Holder.IndexDefs.Find(u"byname");
  EXPECT_EQ(Def->Fields(), u"Name;JobID");
  EXPECT_TRUE(Def->Options().Contains(ixCaseInsensitive));
  Def->SetDescFields(u"JobID");
  EXPECT_FALSE(Holder.IndexDefs.Updated());
  Holder.IndexDefs.Update();
  EXPECT_EQ(Holder.UpdateIndexDefsCalls, 2);
}

}  // namespace
}  // namespace vdb::platform
