// Field objects and the field list of a dataset.
//
// A TField is a component that stands for one field of its dataset's
// records: it names the field, knows its type and size, and reads and writes
// the current record's value through the dataset (TAbstractDataSet), in the
// native form, which is the stored form of the record. The accessors
// (AsString, AsInteger, ...) convert between that form and the host's
// values; the field classes of field_classes.h say which conversions each
// type has. Text crosses as Windows-1252 in the record and as host strings
// outside. An access a type does not have raises EDatabaseError "Cannot
// access field '%s' as type %s"; a value that does not convert raises
// EConvertError; a value beyond the type's range raises EDatabaseError. A
// failed write leaves the record as it was.
//
// TFields is the dataset's list of its fields. A field joins it by
// SetDataSet and leaves it when it is freed or moved; the list frees the
// fields it still holds when it is cleared or freed, whoever owns them as a
// component. Names are unique in a list without regard to case, and
// FieldByName finds them through a hash.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/abstract_dataset.h"
#include "platform/component.h"
#include "platform/db_error.h"
#include "platform/events.h"
#include "platform/field_types.h"
#include "platform/host_string.h"
#include "platform/variant.h"

namespace vdb::platform {

class TField;

// The names of a ";"-separated list, each trimmed of blanks and control
// characters; an empty list, or an empty name after the last ";", gives no
// name.
std::vector<String> SplitFieldNames(const String& List);

using TFieldNotifyEvent = std::function<void(TField* Sender)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);
  // Leaves the dataset's field list.
  ~TField() override;

  virtual String ClassName() const { return u"TField"; }

  // --- Properties ---
  TAbstractDataSet* DataSet() const { return FDataSet; }
  // Joins ADataSet's field list (leaving the former one); both datasets must
  // be closed, and the name must be free in the new list ("Duplicate field
  // name '%s'").
  void SetDataSet(TAbstractDataSet* ADataSet);
  const String& FieldName() const { return FFieldName; }
  // A name another field of the dataset has raises "Duplicate field name
  // '%s'" and keeps the old name.
  void SetFieldName(const String& Value);
  // The number of the field in the record, from 1; 0 or less for a field
  // not in the record (calculated, lookup). Set by the dataset's binding.
  Integer FieldNo() const { return FFieldNo; }
  void SetFieldNo(Integer Value) { FFieldNo = Value; }
  TFieldType DataType() const { return FDataType; }
  // The type within the field class's types (ftString or ftFixedChar for a
  // string field, ftBlob or another BLOB type for a BLOB field).
  virtual void SetDataType(TFieldType Value) { FDataType = Value; }
  // Length of a string or byte field, decimal places of a BCD field, else 0.
  Integer Size() const { return FSize; }
  // A size outside the class's range raises "Invalid field size".
  void SetSize(Integer Value);
  // Bytes of the native value.
  virtual Integer DataSize() const { return 0; }
  // Where a calculated or lookup field lies in the dataset's calculated-field
  // area; set by the dataset's binding.
  Integer Offset() const { return FOffset; }
  void SetOffset(Integer Value) { FOffset = Value; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value) { FFieldKind = Value; }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // The label shown for the field: the one set, else the field's name.
  String DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const String& Value) { FDisplayLabel = Value; }
  // The name that messages give the field: its label.
  String DisplayName() const { return DisplayLabel(); }
  // The table and field the value comes from, as the record source says.
  const String& Origin() const { return FOrigin; }
  void SetOrigin(const String& Value) { FOrigin = Value; }
  virtual bool IsBlob() const { return false; }

  // Runs with every value written, before the dataset stores it; while it
  // runs the field reads as that value. An exception it raises stops the
  // write.
  TFieldNotifyEvent OnValidate;
  // Called by the dataset's SetFieldData with the native value (null:
  // null).
  void Validate(const void* Buffer);

  // --- Values ---
  virtual String AsString();
  virtual void SetAsString(const String& Value);
  virtual Integer AsInteger();
  virtual void SetAsInteger(Integer Value);
  virtual Int64 AsLargeInt();
  virtual void SetAsLargeInt(Int64 Value);
  virtual double AsFloat();
  virtual void SetAsFloat(double Value);
  virtual Currency AsCurrency();
  virtual void SetAsCurrency(Currency Value);
  virtual bool AsBoolean();
  virtual void SetAsBoolean(bool Value);
  virtual TDateTime AsDateTime();
  virtual void SetAsDateTime(TDateTime Value);
  // The value as a variant: null when the field is null.
  virtual TVariant AsVariant();
  // Null or unassigned clears the field; otherwise the value is written by
  // the setter of the variant's type (SetAsInteger for an integer, ...).
  virtual void SetAsVariant(const TVariant& Value);
  TVariant Value() { return AsVariant(); }
  void SetValue(const TVariant& Value) { SetAsVariant(Value); }
  virtual bool IsNull();
  virtual void Clear();
  // The value of Source (null when Source is null or has no value).
  virtual void Assign(TField* Source);

  // The value in the native form (NativeFormat true) or the class's form;
  // false when null. "Field '%s' has no dataset" without a dataset.
  bool GetData(void* Buffer, bool NativeFormat = true);
  void SetData(const void* Buffer, bool NativeFormat = true);

 protected:
  // The accepted range of Size for the class: by default only 0.
  virtual bool ValidSize(Integer Value) const { return Value == 0; }
  [[noreturn]] void AccessError(const char16_t* TypeName) const;
  [[noreturn]] void RangeError(const String& Value, const String& Min, const String& Max) const;
  const TFormatSettings& Settings() const;

 private:
  TAbstractDataSet* FDataSet = nullptr;
  String FFieldName;
  Integer FFieldNo = 0;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  Integer FOffset = 0;
  TFieldKind FFieldKind = fkData;
  bool FRequired = false;
  bool FReadOnly = false;
  String FDisplayLabel;
  String FOrigin;
  // While OnValidate runs: the value under test (null for null).
  bool FValidating = false;
  const void* FValueBuffer = nullptr;

  friend class TFields;
};

class TFields : public TObject {
 public:
  explicit TFields(TAbstractDataSet* ADataSet) : FDataSet(ADataSet) {}
  // Frees the fields still in the list.
  ~TFields() override;

  TAbstractDataSet* DataSet() const { return FDataSet; }
  int Count() const { return static_cast<int>(FList.size()); }
  // Index from 0 to Count - 1, else EListError.
  TField* Fields(int Index) const;
  TField* operator[](int Index) const { return Fields(Index); }
  int IndexOf(const TField* Field) const;

  // The field of that name without regard to case, or null.
  TField* FindField(const String& FieldName) const;
  // The same; none raises "Field '%s' not found" with the dataset.
  TField* FieldByName(const String& FieldName) const;
  // The field of that field number, or null.
  TField* FieldByNumber(Integer FieldNo) const;
  // The fields of a ";"-separated list of names (SplitFieldNames), in its
  // order; FieldByName's error for a name no field has.
  std::vector<TField*> GetFieldList(const String& FieldNames) const;
  // The value of the named field, and its setter (FieldByName's error for a
  // name that no field has).
  TVariant FieldValues(const String& FieldName) const;
  void SetFieldValues(const String& FieldName, const TVariant& Value);

  // Adds Field (which must be of this list's dataset); Remove takes it out
  // without freeing it; Clear frees every field, the last first.
  void Add(TField* Field);
  void Remove(TField* Field);
  void Clear();

  // Runs after the list changed (a field added, removed or renamed).
  TNotifyEvent OnChange;

 private:
  void Changed();
  void CheckFieldName(const String& FieldName, const TField* Except) const;
  friend class TField;

  TAbstractDataSet* FDataSet;
  std::vector<TField*> FList;
  // Fields by their name in upper case; rebuilt after a change.
  mutable std::unordered_map<String, TField*> FIndex;
  mutable bool FIndexValid = false;
};

}  // namespace vdb::platform
