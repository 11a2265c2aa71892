#include "engine/dataset/vdb_field_defs.h"

#include <memory>

#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_table.h"
#include "platform/db_error.h"
#include "platform/exception.h"
#include "platform/field.h"
#include "platform/field_classes.h"

namespace vdb::dataset {

using platform::AnsiToHost;
using platform::HostText;
using platform::TCollectionUpdate;

namespace {

// A string, bytes or variable-bytes type refined by its sub-type.
TFieldType RefinedByLengthSubType(TFieldType DataType, Byte SubType) {
  if (SubType == core::sdtFixedChar) return platform::ftFixedChar;
  if (SubType == core::sdtGUID) return platform::ftGuid;
  return DataType;
}

TFieldType BlobFieldType(Byte SubType) {
  switch (SubType) {
    case 22:
    case 24:
    case 33: return platform::ftMemo;
    case 26: return platform::ftGraphic;
    default: return platform::ftBlob;
  }
}

}  // namespace

// --- Plain routines -----------------------------------------------------------

void CheckFieldSize(TFieldType DataType, Integer Size) {
  Integer low = 0, high = 0;
  switch (DataType) {
    case platform::ftString:
    case platform::ftFixedChar:
    case platform::ftWideString:
    case platform::ftGuid:
    case platform::ftBytes:
    case platform::ftVarBytes:
      low = 1;
      high = 512;
      break;
    case platform::ftBCD: high = 32; break;
    default: break;
  }
  if (Size < low || Size > high) platform::DatabaseError(HostText("Invalid field size"));
}

void ConvertFieldDefinition(const core::TVDBFieldDefinition& Definition, Integer& FieldNo, String& Name,
                            TFieldType& DataType, Integer& Size, bool& Required, String& DefaultValue,
                            String& MinValue, String& MaxValue, String& Description, TFieldCharCase& CharCase,
                            Byte& Compression) {
  using namespace platform;
  FieldNo = Definition.FieldNum;
  Name = AnsiToHost(Definition.FieldName);
  Required = Definition.Required;
  // A character case the engine does not know (a damaged header) changes
  // nothing.
  CharCase = Definition.CharCase <= fcUpperCase ? static_cast<TFieldCharCase>(Definition.CharCase) : fcNoChange;
  Compression = Definition.Compression;
  DefaultValue = AnsiToHost(Definition.Default);
  MinValue = AnsiToHost(Definition.Minimum);
  MaxValue = AnsiToHost(Definition.Maximum);
  Description = AnsiToHost(Definition.Description);

  static constexpr TFieldType kTypes[24] = {
      ftUnknown, ftString,  ftDate,     ftBlob,    ftBoolean, ftSmallint, ftInteger, ftFloat,
      ftBCD,     ftBytes,   ftTime,     ftDateTime, ftWord,   ftInteger,  ftUnknown, ftVarBytes,
      ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,    ftArray,    ftReference, ftDataSet};
  const Byte type = Definition.DataType;
  const Byte subType = Definition.SubType;
  DataType = type < 24 ? kTypes[type] : ftUnknown;
  Size = 0;
  switch (type) {
    case core::dtString:
    case core::dtBytes:
    case core::dtVarBytes:
      DataType = RefinedByLengthSubType(DataType, subType);
      Size = Definition.Length;
      break;
    case core::dtBlob: DataType = BlobFieldType(subType); break;
    case core::dtInteger:
      if (subType == core::sdtAutoInc) DataType = ftAutoInc;
      break;
    case core::dtFloat:
      if (subType == core::sdtMoney) DataType = ftCurrency;
      break;
    case core::dtBCD: Size = Definition.Decimals; break;
    default: break;
  }
}

// --- TVDBFieldDef -----------------------------------------------------------------

TVDBFieldDef::TVDBFieldDef(TVDBFieldDefs* Owner) : platform::TNamedItem(Owner) {}

TVDBFieldDef::TVDBFieldDef(TVDBFieldDefs* Owner, const String& Name, TFieldType DataType, Integer Size,
                           bool Required, const String& DefaultValue, const String& MinValue,
                           const String& MaxValue, const String& Description, TFieldCharCase CharCase,
                           Byte Compression, Integer FieldNo)
    : platform::TNamedItem(Owner) {
  // A refusal here unwinds the base, which takes the item out of Owner.
  CheckFieldSize(DataType, Size);
  SetName(Name);
  FFieldNo = FieldNo;
  FDataType = DataType;
  FSize = Size;
  if (Required) FAttributes.Include(platform::faRequired);
  FDefaultValue = DefaultValue;
  FMinValue = MinValue;
  FMaxValue = MaxValue;
  FDescription = Description;
  FCharCase = CharCase;
  FCompression = Compression;
  Changed(false);
}

void TVDBFieldDef::SetFieldNo(Integer Value) {
  FFieldNo = Value;
  Changed(false);
}

void TVDBFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = platform::DefaultFieldSize(Value);
  Changed(false);
}

void TVDBFieldDef::SetSize(Integer Value) {
  FSize = Value;
  Changed(false);
  if (FDataType != platform::ftUnknown && Value != 0) CheckFieldSize(FDataType, Value);
}

void TVDBFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

void TVDBFieldDef::SetRequired(bool Value) {
  TFieldAttributes attributes = FAttributes;
  if (Value)
    attributes.Include(platform::faRequired);
  else
    attributes.Exclude(platform::faRequired);
  SetAttributes(attributes);
}

void TVDBFieldDef::SetDefaultValue(const String& Value) {
  FDefaultValue = Value;
  Changed(false);
}

void TVDBFieldDef::SetMinValue(const String& Value) {
  FMinValue = Value;
  Changed(false);
}

void TVDBFieldDef::SetMaxValue(const String& Value) {
  FMaxValue = Value;
  Changed(false);
}

void TVDBFieldDef::SetDescription(const String& Value) {
  FDescription = Value;
  Changed(false);
}

void TVDBFieldDef::SetCharCase(TFieldCharCase Value) {
  FCharCase = Value;
  Changed(false);
}

void TVDBFieldDef::SetCompression(Byte Value) {
  FCompression = Value;
  Changed(false);
}

platform::TFieldClass TVDBFieldDef::FieldClass() const {
  const auto* defs = dynamic_cast<const TVDBFieldDefs*>(Collection());
  if (!defs || !defs->Table()) return nullptr;
  return defs->Table()->GetFieldClass(FDataType);
}

platform::TField* TVDBFieldDef::CreateField(platform::TComponent* Owner, const String& FieldName) {
  TFieldAttributes attributes = FAttributes;
  if (FDataType == platform::ftFixedChar) attributes.Include(platform::faFixed);
  const auto* defs = dynamic_cast<const TVDBFieldDefs*>(Collection());
  return platform::CreateDefinedField(FieldClass(), Owner, Name(), FieldName, FDataType, FSize, attributes,
                                      defs ? defs->Table() : nullptr);
}

void TVDBFieldDef::Assign(const platform::TObject* Source) {
  if (const auto* other = dynamic_cast<const TVDBFieldDef*>(Source)) {
    TCollectionUpdate update(Collection());
    SetFieldNo(other->FieldNo());
    SetName(other->Name());
    SetDataType(other->DataType());
    SetSize(other->Size());
    SetAttributes(other->Attributes());
    SetDefaultValue(other->DefaultValue());
    SetMinValue(other->MinValue());
    SetMaxValue(other->MaxValue());
    SetDescription(other->Description());
    SetCharCase(other->CharCase());
    SetCompression(other->Compression());
    return;
  }
  if (const auto* generic = dynamic_cast<const platform::TFieldDef*>(Source)) {
    TCollectionUpdate update(Collection());
    SetFieldNo(generic->FieldNo());
    SetName(generic->Name());
    SetDataType(generic->DataType());
    SetSize(generic->Size());
    SetAttributes(generic->Attributes());
    return;
  }
  platform::RaiseCannotAssign(platform::ClassNameOf(Source), ClassName());
}

void TVDBFieldDef::AssignTo(platform::TObject* Dest) const {
  auto* generic = dynamic_cast<platform::TFieldDef*>(Dest);
  if (!generic) platform::RaiseCannotAssign(ClassName(), platform::ClassNameOf(Dest));
  TCollectionUpdate update(generic->Collection());
  generic->SetFieldNo(FFieldNo);
  generic->SetName(Name());
  generic->SetDataType(FDataType);
  generic->SetSize(FSize);
  generic->SetAttributes(FAttributes);
}

// --- TVDBFieldDefs ----------------------------------------------------------------

struct TVDBFieldDefs::TValues {
  Integer FieldNo;
  const String& Name;
  TFieldType DataType;
  Integer Size;
  bool Required;
  const String& DefaultValue;
  const String& MinValue;
  const String& MaxValue;
  const String& Description;
  TFieldCharCase CharCase;
  Byte Compression;
};

TVDBFieldDefs::TVDBFieldDefs(TVDBTable* Table)
    : platform::TDefCollection(Table, Table),
      FTable(Table),
      FTableFieldDefs(Table ? &Table->platform::TDataSet::FieldDefs() : nullptr) {}

platform::TCollectionItem* TVDBFieldDefs::CreateItem() {
  return new TVDBFieldDef(this);
}

TVDBFieldDef* TVDBFieldDefs::AddFieldDef() {
  return static_cast<TVDBFieldDef*>(TCollection::Add());
}

TVDBFieldDef* TVDBFieldDefs::InsertFieldDef(int InsertPos) {
  TCollectionUpdate update(this);
  std::unique_ptr<TVDBFieldDef> def(AddFieldDef());
  def->SetIndex(InsertPos);  // a position out of range frees the new item again
  return def.release();
}

int TVDBFieldDefs::AddDefinition(const int* InsertPos, const TValues& Values) {
  if (Values.Name.empty()) platform::DatabaseError(HostText("Field name missing"), FTable);
  TCollectionUpdate update(this);
  TVDBFieldDef* def = InsertPos ? InsertFieldDef(*InsertPos) : AddFieldDef();
  try {
    def->SetFieldNo(Values.FieldNo);
    def->SetName(Values.Name);
    def->SetDataType(Values.DataType);
    def->SetSize(Values.Size);
    def->SetRequired(Values.Required);
    def->SetDefaultValue(Values.DefaultValue);
    def->SetMinValue(Values.MinValue);
    def->SetMaxValue(Values.MaxValue);
    def->SetDescription(Values.Description);
    def->SetCharCase(Values.CharCase);
    def->SetCompression(Values.Compression);
  } catch (...) {
    delete def;  // it leaves the collection
    throw;
  }
  return def->Index();
}

int TVDBFieldDefs::Add(const String& Name, TFieldType DataType, Integer Size, bool Required,
                       const String& DefaultValue, const String& MinValue, const String& MaxValue,
                       const String& Description, TFieldCharCase CharCase, Byte Compression) {
  return AddDefinition(nullptr, {0, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue, Description,
                            CharCase, Compression});
}

int TVDBFieldDefs::Add(Integer FieldNo, const String& Name, TFieldType DataType, Integer Size, bool Required,
                       const String& DefaultValue, const String& MinValue, const String& MaxValue,
                       const String& Description, TFieldCharCase CharCase, Byte Compression) {
  return AddDefinition(nullptr, {FieldNo, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue,
                            Description, CharCase, Compression});
}

int TVDBFieldDefs::Insert(int InsertPos, const String& Name, TFieldType DataType, Integer Size, bool Required,
                          const String& DefaultValue, const String& MinValue, const String& MaxValue,
                          const String& Description, TFieldCharCase CharCase, Byte Compression) {
  return AddDefinition(&InsertPos, {0, Name, DataType, Size, Required, DefaultValue, MinValue,
                                                        MaxValue, Description, CharCase, Compression});
}

int TVDBFieldDefs::Insert(int InsertPos, Integer FieldNo, const String& Name, TFieldType DataType, Integer Size,
                          bool Required, const String& DefaultValue, const String& MinValue,
                          const String& MaxValue, const String& Description, TFieldCharCase CharCase,
                          Byte Compression) {
  return AddDefinition(&InsertPos, {FieldNo, Name, DataType, Size, Required, DefaultValue,
                                                        MinValue, MaxValue, Description, CharCase, Compression});
}

TVDBFieldDef* TVDBFieldDefs::Find(const String& Name) const {
  auto* def = static_cast<TVDBFieldDef*>(TDefCollection::Find(Name));
  if (!def) platform::DatabaseErrorFmt(HostText("Field '%s' not found"), {Name}, FTable);
  return def;
}

void TVDBFieldDefs::Update() {
  if (!FTableFieldDefs) return;
  FTableFieldDefs->SetUpdated(Updated());
  FTableFieldDefs->Update();
  SetUpdated(FTableFieldDefs->Updated());
}

}  // namespace vdb::dataset
