#include "platform/field_defs.h"

#include <memory>

#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/field_classes.h"

namespace vdb::platform {

Integer DefaultFieldSize(TFieldType DataType) {
  switch (DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return 20;
    case ftBCD: return 4;
    case ftBytes:
    case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

// --- TFieldDef -----------------------------------------------------------------

TFieldDef::TFieldDef(TFieldDefs* Owner) : TNamedItem(Owner) {}

TFieldDef::TFieldDef(TFieldDefs* Owner, const String& Name, TFieldType DataType, Integer Size, bool Required,
                     Integer FieldNo)
    : TNamedItem(Owner), FFieldNo(FieldNo), FDataType(DataType), FSize(Size) {
  if (Required) FAttributes.Include(faRequired);
  SetName(Name);
  Changed(false);
}

Integer TFieldDef::FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }

void TFieldDef::SetFieldNo(Integer Value) {
  FFieldNo = Value;
  Changed(false);
}

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = DefaultFieldSize(Value);
  Changed(false);
}

void TFieldDef::SetSize(Integer Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
  TFieldAttributes Attributes = FAttributes;
  if (Value) Attributes.Include(faRequired);
  else Attributes.Exclude(faRequired);
  SetAttributes(Attributes);
}

TFieldClass TFieldDef::FieldClass() const {
  const auto* Defs = dynamic_cast<const TFieldDefs*>(Collection());
  if (Defs && Defs->DataSet()) return Defs->DataSet()->GetFieldClass(FDataType);
  return DefaultFieldClass(FDataType);
}

TField* CreateDefinedField(TFieldClass Class, TComponent* Owner, const String& DefName, const String& FieldName,
                           TFieldType DataType, Integer Size, TFieldAttributes Attributes, TAbstractDataSet* DataSet) {
  if (!Class) DatabaseErrorFmt(u"Field '%s' is of an unknown type", {DefName});
  std::unique_ptr<TField> Field(Class->Create(Owner));  // freed (and gone from Owner) on a failure
  Field->SetSize(Size);
  Field->SetFieldName(FieldName.empty() ? DefName : FieldName);
  Field->SetRequired(Attributes.Contains(faRequired));
  Field->SetReadOnly(Attributes.Contains(faReadonly));
  Field->SetDataType(DataType);
  if (Attributes.Contains(faFixed) && DataType == ftString)
    if (auto* Text = dynamic_cast<TStringField*>(Field.get())) Text->SetFixedChar(true);
  if (DataSet) Field->SetDataSet(DataSet);
  return Field.release();
}

TField* TFieldDef::CreateField(TComponent* Owner, const String& FieldName) {
  const auto* Defs = dynamic_cast<const TFieldDefs*>(Collection());
  return CreateDefinedField(FieldClass(), Owner, Name(), FieldName, FDataType, FSize, FAttributes,
                            Defs ? Defs->DataSet() : nullptr);
}

// --- TFieldDefs ----------------------------------------------------------------

TCollectionItem* TFieldDefs::CreateItem() { return new TFieldDef(this); }

void TFieldDefs::Add(const String& Name, TFieldType DataType, Integer Size, bool Required) {
  if (Name.empty()) DatabaseError(u"Field name missing", FDataSet);
  BeginUpdate();
  try {
    new TFieldDef(this, Name, DataType, Size, Required, Count() + 1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TFieldDef* TFieldDefs::Find(const String& Name) const {
  auto* Def = static_cast<TFieldDef*>(TDefCollection::Find(Name));
  if (!Def) DatabaseErrorFmt(u"Field '%s' not found", {Name}, FDataSet);
  return Def;
}

void TFieldDefs::Update() {
  UpdateDefs([this] {
    if (FDataSet) FDataSet->InitFieldDefs();
  });
}

}  // namespace vdb::platform
