#include "engine/dataset/vdb_index_defs.h"

#include "engine/dataset/vdb_table.h"
#include "platform/db_error.h"
#include "platform/exception.h"
#include "platform/index_defs.h"

namespace vdb::dataset {

using platform::HostText;
using platform::TCollectionUpdate;

namespace {

// Whether Fields begins with Prefix (without regard to case) and ends
// there or goes on with ";".
bool BeginsWithFields(const String& Fields, const String& Prefix) {
  if (Fields.size() < Prefix.size()) return false;
  if (!platform::SameText(Fields.substr(0, Prefix.size()), Prefix)) return false;
  return Fields.size() == Prefix.size() || Fields[Prefix.size()] == u';';
}

}  // namespace

// --- TVDBIndexDef -----------------------------------------------------------------

TVDBIndexDef::TVDBIndexDef(TVDBIndexDefs* Owner) : platform::TNamedItem(Owner) {}

TVDBIndexDef::TVDBIndexDef(TVDBIndexDefs* Owner, const String& Name, const String& Fields, TIndexOptions Options,
                           const String& DescFields, TIndexCompression Compression, bool NoKeyStats)
    : platform::TNamedItem(Owner),
      FFieldExpression(Fields),
      FDescFields(DescFields),
      FOptions(Options),
      FCompression(Compression),
      FNoKeyStatistics(NoKeyStats) {
  SetName(Name);
  Changed(false);
}

String TVDBIndexDef::Fields() const {
  return FOptions.Contains(platform::ixExpression) ? String() : FFieldExpression;
}

void TVDBIndexDef::SetFields(const String& Value) {
  if (Value == FFieldExpression && !FOptions.Contains(platform::ixExpression)) return;
  FOptions.Exclude(platform::ixExpression);
  FFieldExpression = Value;
  Changed(false);
}

void TVDBIndexDef::SetDescFields(const String& Value) {
  if (Value == FDescFields) return;
  if (!Value.empty()) FOptions.Include(platform::ixDescending);
  FDescFields = Value;
  Changed(false);
}

void TVDBIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  if (FOptions.Contains(platform::ixDescending) && FDescFields.empty()) FDescFields = Fields();
  Changed(false);
}

void TVDBIndexDef::SetCompression(TIndexCompression Value) {
  FCompression = Value;
  Changed(false);
}

void TVDBIndexDef::SetNoKeyStatistics(bool Value) {
  FNoKeyStatistics = Value;
  Changed(false);
}

String TVDBIndexDef::DisplayName() const {
  if (Name().empty() && FOptions.Contains(platform::ixPrimary)) return u"<Primary>";
  return Name();
}

void TVDBIndexDef::Assign(const platform::TObject* Source) {
  if (const auto* other = dynamic_cast<const TVDBIndexDef*>(Source)) {
    TCollectionUpdate update(Collection());
    SetName(other->Name());
    SetFields(other->Fields());
    SetDescFields(other->DescFields());
    SetOptions(other->Options());
    SetCompression(other->Compression());
    SetNoKeyStatistics(other->NoKeyStatistics());
    return;
  }
  if (const auto* generic = dynamic_cast<const platform::TIndexDef*>(Source)) {
    TCollectionUpdate update(Collection());
    SetName(generic->Name());
    SetFields(generic->Fields());
    SetDescFields(generic->DescFields());
    SetOptions(generic->Options());
    SetCompression(icNone);
    SetNoKeyStatistics(false);
    return;
  }
  platform::RaiseCannotAssign(platform::ClassNameOf(Source), ClassName());
}

void TVDBIndexDef::AssignTo(platform::TObject* Dest) const {
  auto* generic = dynamic_cast<platform::TIndexDef*>(Dest);
  if (!generic) platform::RaiseCannotAssign(ClassName(), platform::ClassNameOf(Dest));
  TCollectionUpdate update(generic->Collection());
  generic->SetName(Name());
  generic->SetFields(Fields());
  generic->SetDescFields(FDescFields);
  generic->SetOptions(FOptions);
}

// --- TVDBIndexDefs ----------------------------------------------------------------

TVDBIndexDefs::TVDBIndexDefs(TVDBTable* Table)
    : platform::TDefCollection(Table, Table), FTable(Table) {}

platform::TCollectionItem* TVDBIndexDefs::CreateItem() {
  return new TVDBIndexDef(this);
}

TVDBIndexDef* TVDBIndexDefs::AddIndexDef() {
  return static_cast<TVDBIndexDef*>(TCollection::Add());
}

void TVDBIndexDefs::Add(const String& Name, const String& Fields, TIndexOptions Options, const String& DescFields,
                        TIndexCompression Compression, bool NoKeyStatistics) {
  if (IndexOf(Name) >= 0) platform::DatabaseErrorFmt(HostText("Duplicate index name '%s'"), {Name}, FTable);
  TVDBIndexDef* def = AddIndexDef();
  def->SetName(Name);
  def->SetFields(Fields);
  def->SetDescFields(DescFields);
  TIndexOptions options = Options;
  if (def->Options().Contains(platform::ixDescending)) options.Include(platform::ixDescending);
  def->SetOptions(options);
  def->SetCompression(Compression);
  def->SetNoKeyStatistics(NoKeyStatistics);
}

TVDBIndexDef* TVDBIndexDefs::Find(const String& Name) const {
  auto* def = static_cast<TVDBIndexDef*>(TDefCollection::Find(Name));
  if (!def) platform::DatabaseErrorFmt(HostText("Index '%s' not found"), {Name}, FTable);
  return def;
}

TVDBIndexDef* TVDBIndexDefs::FindIndexForFields(const String& Fields) {
  TVDBIndexDef* def = GetIndexForFields(Fields, false);
  if (!def) platform::DatabaseErrorFmt(HostText("No index for fields '%s'"), {Fields}, FTable);
  return def;
}

TVDBIndexDef* TVDBIndexDefs::GetIndexForFields(const String& Fields, bool CaseInsensitive) {
  Update();
  auto eligible = [&](const TVDBIndexDef* def) {
    if (def->Options().Contains(platform::ixExpression)) return false;
    return !CaseInsensitive || def->Options().Contains(platform::ixCaseInsensitive);
  };
  for (int i = 0; i < Count(); ++i) {
    TVDBIndexDef* def = Items(i);
    if (eligible(def) && platform::SameText(def->Fields(), Fields)) return def;
  }
  for (int i = 0; i < Count(); ++i) {
    TVDBIndexDef* def = Items(i);
    if (eligible(def) && BeginsWithFields(def->Fields(), Fields)) return def;
  }
  return nullptr;
}

void TVDBIndexDefs::Update() {
  if (!FTable) return;
  UpdateDefs([this] { FTable->UpdateIndexDefs(); });
}

}  // namespace vdb::dataset
