#include "platform/field.h"

#include <unicode/uchar.h>

#include <cstring>
#include <memory>

#include "platform/collection.h"
#include "platform/currency.h"

namespace vdb::platform {

std::vector<String> SplitFieldNames(const String& List) {
  std::vector<String> Names;
  std::size_t Start = 0;
  while (Start <= List.size()) {
    std::size_t End = List.find(u';', Start);
    if (End == String::npos) End = List.size();
    String Name = List.substr(Start, End - Start);
    const auto Blank = [](char16_t C) { return C <= u' '; };
    while (!Name.empty() && Blank(Name.back())) Name.pop_back();
    std::size_t Lead = 0;
    while (Lead < Name.size() && Blank(Name[Lead])) ++Lead;
    Name.erase(0, Lead);
    if (!Name.empty() || End < List.size()) Names.push_back(Name);
    Start = End + 1;
  }
  return Names;
}

namespace {

String UpperKey(const String& Name) {
  String Key = Name;
  for (char16_t& C : Key) C = static_cast<char16_t>(u_toupper(C));
  return Key;
}

}  // namespace

// --- TField ------------------------------------------------------------------

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() {
  if (FDataSet) FDataSet->Fields().Remove(this);
}

void TField::SetDataSet(TAbstractDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (ADataSet) {
    ADataSet->CheckInactive();
    ADataSet->Fields().Add(this);  // leaves the former list
  } else {
    FDataSet->Fields().Remove(this);
  }
}

void TField::SetFieldName(const String& Value) {
  if (Value == FFieldName) return;
  if (FDataSet) FDataSet->Fields().CheckFieldName(Value, this);
  FFieldName = Value;
  if (FDataSet) FDataSet->Fields().Changed();
}

void TField::SetSize(Integer Value) {
  if (FDataSet) FDataSet->CheckInactive();
  if (!ValidSize(Value)) DatabaseError(u"Invalid field size");
  FSize = Value;
}

void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  struct TRestore {
    TField& Field;
    ~TRestore() {
      Field.FValidating = false;
      Field.FValueBuffer = nullptr;
    }
  } Restore{*this};
  FValueBuffer = Buffer;
  FValidating = true;
  OnValidate(this);
}

bool TField::GetData(void* Buffer, bool NativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(u"Field '%s' has no dataset", {DisplayName()});
  if (FValidating) {
    if (FValueBuffer == nullptr) return false;
    if (Buffer) {
      if (NativeFormat) std::memcpy(Buffer, FValueBuffer, static_cast<std::size_t>(DataSize()));
      else FDataSet->DataConvert(this, FValueBuffer, Buffer, false);
    }
    return true;
  }
  return FDataSet->GetFieldData(this, Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(u"Field '%s' has no dataset", {DisplayName()});
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

void TField::AccessError(const char16_t* TypeName) const {
  DatabaseErrorFmt(u"Cannot access field '%s' as type %s", {DisplayName(), String(TypeName)});
}

void TField::RangeError(const String& Value, const String& Min, const String& Max) const {
  DatabaseErrorFmt(u"%s is not a valid value for field '%s'. The allowed range is %s to %s",
                   {Value, DisplayName(), Min, Max});
}

const TFormatSettings& TField::Settings() const {
  static const TFormatSettings Default;
  return FDataSet ? FDataSet->FormatSettings() : Default;
}

String TField::AsString() { AccessError(u"String"); }
void TField::SetAsString(const String&) { AccessError(u"String"); }
Integer TField::AsInteger() { AccessError(u"Integer"); }
void TField::SetAsInteger(Integer) { AccessError(u"Integer"); }
Int64 TField::AsLargeInt() { AccessError(u"LargeInt"); }
void TField::SetAsLargeInt(Int64) { AccessError(u"LargeInt"); }
double TField::AsFloat() { AccessError(u"Float"); }
void TField::SetAsFloat(double) { AccessError(u"Float"); }
Currency TField::AsCurrency() { return DoubleToCurrency(AsFloat()); }
void TField::SetAsCurrency(Currency Value) { SetAsFloat(CurrencyToDouble(Value)); }
bool TField::AsBoolean() { AccessError(u"Boolean"); }
void TField::SetAsBoolean(bool) { AccessError(u"Boolean"); }
TDateTime TField::AsDateTime() { AccessError(u"DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError(u"DateTime"); }
TVariant TField::AsVariant() { AccessError(u"Variant"); }

void TField::SetAsVariant(const TVariant& Value) {
  switch (Value.VarType()) {
    case varEmpty:
    case varNull: Clear(); return;
    case varBoolean: SetAsBoolean(Value.AsBoolean()); return;
    case varSmallInt:
    case varInteger: SetAsInteger(Value.AsInteger()); return;
    case varInt64: SetAsLargeInt(Value.AsInt64()); return;
    case varDouble: SetAsFloat(Value.AsDouble()); return;
    case varCurrency: SetAsCurrency(Value.AsCurrency()); return;
    case varDate: SetAsDateTime(Value.AsDouble()); return;
    case varString: SetAsString(Value.AsString()); return;
  }
}

bool TField::IsNull() { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

void TField::Assign(TField* Source) {
  if (Source == nullptr || Source->IsNull()) {
    Clear();
    return;
  }
  SetAsVariant(Source->AsVariant());
}

// --- TFields -----------------------------------------------------------------

TFields::~TFields() {
  OnChange = nullptr;
  Clear();
}

TField* TFields::Fields(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(u"List index out of bounds (" + AnsiToHost(std::to_string(Index)) + u")");
  return FList[static_cast<std::size_t>(Index)];
}

int TFields::IndexOf(const TField* Field) const {
  for (std::size_t I = 0; I < FList.size(); ++I)
    if (FList[I] == Field) return static_cast<int>(I);
  return -1;
}

TField* TFields::FindField(const String& FieldName) const {
  if (!FIndexValid) {
    FIndex.clear();
    for (TField* F : FList) FIndex.emplace(UpperKey(F->FieldName()), F);  // the first of a name stays
    FIndexValid = true;
  }
  const auto It = FIndex.find(UpperKey(FieldName));
  return It == FIndex.end() ? nullptr : It->second;
}

TField* TFields::FieldByName(const String& FieldName) const {
  TField* Field = FindField(FieldName);
  if (!Field) DatabaseErrorFmt(u"Field '%s' not found", {FieldName}, FDataSet);
  return Field;
}

TField* TFields::FieldByNumber(Integer FieldNo) const {
  for (TField* F : FList)
    if (F->FieldNo() == FieldNo) return F;
  return nullptr;
}

std::vector<TField*> TFields::GetFieldList(const String& FieldNames) const {
  std::vector<TField*> Result;
  for (const String& Name : SplitFieldNames(FieldNames)) Result.push_back(FieldByName(Name));
  return Result;
}

TVariant TFields::FieldValues(const String& FieldName) const { return FieldByName(FieldName)->AsVariant(); }

void TFields::SetFieldValues(const String& FieldName, const TVariant& Value) {
  FieldByName(FieldName)->SetAsVariant(Value);
}

void TFields::CheckFieldName(const String& FieldName, const TField* Except) const {
  if (FieldName.empty()) DatabaseError(u"Field name missing", FDataSet);
  const TField* Other = FindField(FieldName);
  if (Other && Other != Except) DatabaseErrorFmt(u"Duplicate field name '%s'", {FieldName}, FDataSet);
}

void TFields::Add(TField* Field) {
  if (Field->FDataSet == FDataSet && IndexOf(Field) >= 0) return;
  CheckFieldName(Field->FieldName(), nullptr);
  FList.reserve(FList.size() + 1);  // nothing below may fail once the field left its list
  if (Field->FDataSet) Field->FDataSet->Fields().Remove(Field);
  FList.push_back(Field);
  Field->FDataSet = FDataSet;
  const bool IndexValid = FIndexValid;
  Changed();
  if (IndexValid) {  // a new name joins the hash; no rebuild per field added
    FIndex.emplace(UpperKey(Field->FieldName()), Field);
    FIndexValid = true;
  }
}

void TFields::Remove(TField* Field) {
  const int Index = IndexOf(Field);
  if (Index < 0) return;
  FList.erase(FList.begin() + Index);
  Field->FDataSet = nullptr;
  Changed();
}

void TFields::Clear() {
  if (FList.empty()) return;
  while (!FList.empty()) {
    TField* Last = FList.back();
    FList.pop_back();
    Last->FDataSet = nullptr;
    std::unique_ptr<TField> Free(Last);  // a field with an owner leaves its owner's list
  }
  Changed();
}

void TFields::Changed() {
  FIndexValid = false;
  if (OnChange) OnChange(this);
}

}  // namespace vdb::platform
