// Index definitions: the indexes of a dataset's record source, each a name,
// its fields (separated by ";"), the fields that sort descending and its
// options.
//
// TIndexDefs is the dataset's collection of them. Update asks the dataset to
// fill it (TAbstractDataSet::UpdateIndexDefs) when it is out of date; any
// change made from outside marks it out of date again.
#pragma once

#include "platform/abstract_dataset.h"
#include "platform/collection.h"
#include "platform/field_types.h"

namespace vdb::platform {

class TIndexDefs;

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TIndexDefs* Owner);
  TIndexDef(TIndexDefs* Owner, const String& Name, const String& Fields, TIndexOptions Options);
  String ClassName() const override { return u"TIndexDef"; }

  const String& Fields() const { return FFields; }
  void SetFields(const String& Value);
  const String& DescFields() const { return FDescFields; }
  void SetDescFields(const String& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);

 private:
  String FFields;
  String FDescFields;
  TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TAbstractDataSet* ADataSet) : TDefCollection(ADataSet, ADataSet), FDataSet(ADataSet) {}

  TAbstractDataSet* DataSet() const { return FDataSet; }
  TIndexDef* Items(int Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  // A name that a definition has already (without regard to case) raises
  // "Duplicate index name '%s'" with the dataset and adds nothing.
  void Add(const String& Name, const String& Fields, TIndexOptions Options);
  // The definition of that name without regard to case; none raises "Index
  // '%s' not found" with the dataset.
  TIndexDef* Find(const String& Name) const;
  // Fills the definitions from the dataset when they are out of date.
  void Update();

 protected:
  using TDefCollection::Update;
  TCollectionItem* CreateItem() override;

 private:
  TAbstractDataSet* FDataSet;
};

}  // namespace vdb::platform
