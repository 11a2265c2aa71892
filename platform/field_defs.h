// Field definitions: what a dataset's record source says of each field (its
// name, number, type, size and attributes), from which the dataset makes
// its default fields.
//
// TFieldDefs is the dataset's collection of them. Update asks the dataset
// to fill it (TAbstractDataSet::InitFieldDefs) when it is out of date; any
// change made from outside, to the list or to an item, marks it out of date
// again.
#pragma once

#include "platform/abstract_dataset.h"
#include "platform/collection.h"
#include "platform/field_types.h"

namespace vdb::platform {

class TFieldDefs;

// The size a definition gets when its type is set: 20 for ftString,
// ftFixedChar and ftWideString, 4 for ftBCD, 16 for ftBytes and ftVarBytes,
// 10 for ftArray, 38 for ftGuid, else 0.
Integer DefaultFieldSize(TFieldType DataType);

// The field a definition makes: of class Class (null raises "Field '%s' is
// of an unknown type" with DefName), owned by Owner (may be null), with the
// size, the name (FieldName when given, else DefName), Required and ReadOnly
// from the attributes, the type, fixed length for a string with faFixed, in
// the field list of DataSet (may be null). On any failure no field remains.
TField* CreateDefinedField(TFieldClass Class, TComponent* Owner, const String& DefName, const String& FieldName,
                           TFieldType DataType, Integer Size, TFieldAttributes Attributes, TAbstractDataSet* DataSet);

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TFieldDefs* Owner);
  TFieldDef(TFieldDefs* Owner, const String& Name, TFieldType DataType, Integer Size, bool Required, Integer FieldNo);
  String ClassName() const override { return u"TFieldDef"; }

  // The number given, else the position from 1.
  Integer FieldNo() const;
  void SetFieldNo(Integer Value);
  TFieldType DataType() const { return FDataType; }
  // Also sets Size to the type's default size.
  void SetDataType(TFieldType Value);
  Integer Size() const { return FSize; }
  void SetSize(Integer Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool Value);

  // The field class the collection's dataset makes for the type (the class
  // library's without a dataset); null for a type without one.
  TFieldClass FieldClass() const;
  // A field of that class owned by Owner (may be null), with the size, the
  // name (FieldName when given, else the definition's), Required and
  // ReadOnly from the attributes, the type, fixed length for a string with
  // faFixed, in the field list of the collection's dataset. A type without a
  // class raises "Field '%s' is of an unknown type"; on any failure no field
  // remains.
  TField* CreateField(TComponent* Owner, const String& FieldName = String());

 private:
  Integer FFieldNo = 0;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  TFieldAttributes FAttributes;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TAbstractDataSet* ADataSet) : TDefCollection(ADataSet, ADataSet), FDataSet(ADataSet) {}

  TAbstractDataSet* DataSet() const { return FDataSet; }
  TFieldDef* Items(int Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // An empty name raises "Field name missing" (with the dataset) and adds
  // nothing; the new definition gets its position as its number.
  void Add(const String& Name, TFieldType DataType, Integer Size = 0, bool Required = false);
  // The definition of that name without regard to case; none raises
  // "Field '%s' not found" with the dataset.
  TFieldDef* Find(const String& Name) const;
  // Fills the definitions from the dataset when they are out of date.
  void Update();

 protected:
  using TDefCollection::Update;
  TCollectionItem* CreateItem() override;

 private:
  TAbstractDataSet* FDataSet;
};

}  // namespace vdb::platform
