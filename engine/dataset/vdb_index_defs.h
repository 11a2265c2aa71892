// The index definitions of a table component: the class library's index
// definition (name, fields separated by ";", descending fields, options)
// with the engine's key compression and key statistics.
//
// TVDBIndexDefs is the table's collection of them; the table is the
// collection's owner and dataset, and refusals that name the table begin
// with its name. GetIndexForFields finds the index of a list of fields: an
// index on exactly those fields first, else one whose fields begin with
// them.
#pragma once

#include "engine/core/vdb_types.h"
#include "platform/abstract_dataset.h"
#include "platform/collection.h"
#include "platform/field_types.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using core::Byte;
using platform::String;
using platform::TIndexOptions;

enum TIndexCompression : Byte { icNone, icDuplicateByte, icTrailingByte, icFull };

class TVDBIndexDefs;
class TVDBTable;

class TVDBIndexDef : public platform::TNamedItem {
 public:
  // An empty definition at the end of Owner.
  explicit TVDBIndexDef(TVDBIndexDefs* Owner);
  // Joins Owner and stores every value as given, without the setters'
  // rules.
  TVDBIndexDef(TVDBIndexDefs* Owner, const String& Name, const String& Fields, TIndexOptions Options,
               const String& DescFields, TIndexCompression Compression, bool NoKeyStats);
  String ClassName() const override { return u"TVDBIndexDef"; }

  // The fields as stored, also for an expression index.
  const String& FieldExpression() const { return FFieldExpression; }
  // Empty for an expression index (ixExpression).
  String Fields() const;
  // A value that differs, or any value on an expression index, is stored
  // and makes the index one of fields.
  void SetFields(const String& Value);
  const String& DescFields() const { return FDescFields; }
  // A non-empty value makes the index descending.
  void SetDescFields(const String& Value);
  TIndexOptions Options() const { return FOptions; }
  // A descending index without descending fields sorts every field
  // descending: DescFields becomes Fields.
  void SetOptions(TIndexOptions Value);
  TIndexCompression Compression() const { return FCompression; }
  void SetCompression(TIndexCompression Value);
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool Value);

  // The name, or "<Primary>" for an unnamed primary index.
  String DisplayName() const override;

  // From a class library index definition: name, fields, descending fields
  // and options through the setters, no compression and key statistics;
  // from another of these, all its values; inside the update bracket of
  // this definition's collection. Any other source raises the assignment
  // error.
  void Assign(const platform::TObject* Source);
  // Into a class library index definition, inside its collection's update
  // bracket: name, fields, descending fields and options. Any other target
  // raises the assignment error.
  void AssignTo(platform::TObject* Dest) const;

 private:
  String FFieldExpression;
  String FDescFields;
  TIndexOptions FOptions;
  TIndexCompression FCompression = icNone;
  bool FNoKeyStatistics = false;
};

class TVDBIndexDefs : public platform::TDefCollection {
 public:
  // Table owns the collection and is its dataset (may be null).
  explicit TVDBIndexDefs(TVDBTable* Table);

  platform::TAbstractDataSet* Table() const { return FTable; }
  TVDBIndexDef* Items(int Index) const { return static_cast<TVDBIndexDef*>(TCollection::Items(Index)); }
  TVDBIndexDef* GetIndexDef(int Index) const { return Items(Index); }
  // Assigns Value to the definition at Index.
  void SetIndexDef(int Index, const TVDBIndexDef* Value) { Items(Index)->Assign(Value); }

  // A new empty definition at the end.
  TVDBIndexDef* AddIndexDef();
  // A new definition: name, fields, descending fields (which may make it
  // descending), options (keeping that), compression, key statistics. A
  // name that a definition has already (without regard to case) raises
  // "Duplicate index name '%s'" with the table and adds nothing.
  void Add(const String& Name, const String& Fields, TIndexOptions Options, const String& DescFields = String(),
           TIndexCompression Compression = icNone, bool NoKeyStatistics = false);
  // The definition of that name without regard to case; none raises
  // "Index '%s' not found" with the table.
  TVDBIndexDef* Find(const String& Name) const;
  // GetIndexForFields (Fields, not CaseInsensitive); none raises "No index
  // for fields '%s'" with the table.
  TVDBIndexDef* FindIndexForFields(const String& Fields);
  // After Update, the first definition (in order) whose fields equal
  // Fields without regard to case, else the first whose fields begin with
  // them and go on with ";" or end there; expression indexes never match,
  // and with CaseInsensitive neither do indexes without ixCaseInsensitive.
  // Null when none matches.
  TVDBIndexDef* GetIndexForFields(const String& Fields, bool CaseInsensitive);
  // Has the table fill the definitions when they are out of date.
  void Update();

 protected:
  using TDefCollection::Update;
  platform::TCollectionItem* CreateItem() override;

 private:
  platform::TAbstractDataSet* FTable;
};

}  // namespace vdb::dataset
