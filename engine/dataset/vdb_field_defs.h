// The field definitions of a table component: the class library's field
// definition (number, name, type, size, attributes) with what the engine
// stores per field besides: default value, minimum, maximum, description,
// character case and compression.
//
// TVDBFieldDefs is the table's collection of them; the table is the
// collection's owner and dataset, and refusals that name the table begin
// with its name. The size rule (CheckFieldSize) holds for every definition:
// string, fixed-character, wide-string, GUID, bytes and variable-bytes
// fields need a size from 1 to 512, BCD fields 0 to 32, every other type 0.
// Setting Size checks it unless the type is unknown or the size 0, and the
// value stays stored when the check fails.
//
// ConvertFieldDefinition reads an engine field definition into these
// values; the datasets use it for their own field definitions too.
#pragma once

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_types.h"
#include "platform/collection.h"
#include "platform/field_defs.h"
#include "platform/field_types.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using core::Byte;
using core::Integer;
using platform::String;
using platform::TFieldAttributes;
using platform::TFieldType;

enum TFieldCharCase : Byte { fcNoChange, fcLowerCase, fcUpperCase };

// "Invalid field size" when Size is outside the range of DataType.
void CheckFieldSize(TFieldType DataType, Integer Size);

// The field-definition values of an engine field definition: the texts in
// 8-bit form converted, the type from the engine type and sub-type (codes
// the table does not know give ftUnknown), the size from the length of
// string and byte fields and the decimals of BCD fields, else 0.
void ConvertFieldDefinition(const core::TVDBFieldDefinition& Definition, Integer& FieldNo, String& Name,
                            TFieldType& DataType, Integer& Size, bool& Required, String& DefaultValue,
                            String& MinValue, String& MaxValue, String& Description, TFieldCharCase& CharCase,
                            Byte& Compression);

class TVDBFieldDefs;
class TVDBTable;

class TVDBFieldDef : public platform::TNamedItem {
 public:
  // An empty definition at the end of Owner.
  explicit TVDBFieldDef(TVDBFieldDefs* Owner);
  // Joins Owner, checks the size rule for DataType and Size (a refusal
  // leaves no item behind), then stores every value as given.
  TVDBFieldDef(TVDBFieldDefs* Owner, const String& Name, TFieldType DataType, Integer Size, bool Required,
               const String& DefaultValue, const String& MinValue, const String& MaxValue,
               const String& Description, TFieldCharCase CharCase, Byte Compression, Integer FieldNo);
  String ClassName() const override { return u"TVDBFieldDef"; }

  Integer FieldNo() const { return FFieldNo; }
  void SetFieldNo(Integer Value);
  TFieldType DataType() const { return FDataType; }
  // Also sets Size to the type's default size.
  void SetDataType(TFieldType Value);
  Integer Size() const { return FSize; }
  void SetSize(Integer Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(platform::faRequired); }
  void SetRequired(bool Value);
  const String& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const String& Value);
  const String& MinValue() const { return FMinValue; }
  void SetMinValue(const String& Value);
  const String& MaxValue() const { return FMaxValue; }
  void SetMaxValue(const String& Value);
  const String& Description() const { return FDescription; }
  void SetDescription(const String& Value);
  TFieldCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TFieldCharCase Value);
  // The compression level of a BLOB field; 0 for none.
  Byte Compression() const { return FCompression; }
  void SetCompression(Byte Value);

  // The field class the owning table makes for DataType; null for a type
  // without one or outside a collection of field definitions.
  platform::TFieldClass FieldClass() const;
  // A field of that class owned by Owner (may be null), with the size, the
  // name (FieldName when given, else the definition's), Required and
  // ReadOnly from the attributes, the type, fixed length for a string with
  // faFixed or of type ftFixedChar, in the table's field list. A type
  // without a class raises "Field '%s' is of an unknown type".
  platform::TField* CreateField(platform::TComponent* Owner, const String& FieldName = String());

  // From a class library field definition: number, name, type, size and
  // attributes; from another of these, all its values; inside the update
  // bracket of this definition's collection. Any other source raises the
  // assignment error.
  void Assign(const platform::TObject* Source);
  // Into a class library field definition, inside its collection's update
  // bracket: number, name, type, size and attributes. Any other target
  // raises the assignment error.
  void AssignTo(platform::TObject* Dest) const;

 private:
  Integer FFieldNo = 0;
  Integer FSize = 0;
  TFieldType FDataType = platform::ftUnknown;
  TFieldAttributes FAttributes;
  String FDefaultValue;
  String FMinValue;
  String FMaxValue;
  String FDescription;
  TFieldCharCase FCharCase = fcNoChange;
  Byte FCompression = 0;
};

class TVDBFieldDefs : public platform::TDefCollection {
 public:
  // Table owns the collection and is its dataset; Update brings the
  // table's class library field definitions up to date with it (the table
  // fills both when they are out of date).
  explicit TVDBFieldDefs(TVDBTable* Table);

  platform::TAbstractDataSet* Table() const { return FTable; }
  TVDBFieldDef* Items(int Index) const { return static_cast<TVDBFieldDef*>(TCollection::Items(Index)); }
  TVDBFieldDef* GetFieldDef(int Index) const { return Items(Index); }
  // Assigns Value to the definition at Index.
  void SetFieldDef(int Index, const TVDBFieldDef* Value) { Items(Index)->Assign(Value); }

  // A new empty definition at the end, or at InsertPos (from 0 to Count;
  // another position raises EListError and adds nothing).
  TVDBFieldDef* AddFieldDef();
  TVDBFieldDef* InsertFieldDef(int InsertPos);
  // A new definition at the end (or at InsertPos) with the values given,
  // set in this order through the setters: number (0 when not given), name,
  // type (with its default size), size (the size rule), Required, default,
  // minimum, maximum, description, character case, compression. An empty
  // name raises "Field name missing" (with the table); any refusal frees the
  // new definition. Result: its index.
  int Add(const String& Name, TFieldType DataType, Integer Size = 0, bool Required = false,
          const String& DefaultValue = String(), const String& MinValue = String(),
          const String& MaxValue = String(), const String& Description = String(),
          TFieldCharCase CharCase = fcNoChange, Byte Compression = 0);
  int Add(Integer FieldNo, const String& Name, TFieldType DataType, Integer Size = 0, bool Required = false,
          const String& DefaultValue = String(), const String& MinValue = String(),
          const String& MaxValue = String(), const String& Description = String(),
          TFieldCharCase CharCase = fcNoChange, Byte Compression = 0);
  int Insert(int InsertPos, const String& Name, TFieldType DataType, Integer Size = 0, bool Required = false,
             const String& DefaultValue = String(), const String& MinValue = String(),
             const String& MaxValue = String(), const String& Description = String(),
             TFieldCharCase CharCase = fcNoChange, Byte Compression = 0);
  int Insert(int InsertPos, Integer FieldNo, const String& Name, TFieldType DataType, Integer Size = 0,
             bool Required = false, const String& DefaultValue = String(), const String& MinValue = String(),
             const String& MaxValue = String(), const String& Description = String(),
             TFieldCharCase CharCase = fcNoChange, Byte Compression = 0);
  // The definition of that name without regard to case; none raises
  // "Field '%s' not found" with the table.
  TVDBFieldDef* Find(const String& Name) const;
  // Brings the table's class library field definitions up to date (with
  // this collection's up-to-date flag) and takes their flag over.
  void Update();

 protected:
  using TDefCollection::Update;
  platform::TCollectionItem* CreateItem() override;

 private:
  struct TValues;
  // At the end without InsertPos.
  int AddDefinition(const int* InsertPos, const TValues& Values);

  platform::TAbstractDataSet* FTable;
  platform::TFieldDefs* FTableFieldDefs;
};

}  // namespace vdb::dataset
