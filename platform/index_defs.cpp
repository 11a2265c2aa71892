#include "platform/index_defs.h"

#include "platform/db_error.h"

namespace vdb::platform {

TIndexDef::TIndexDef(TIndexDefs* Owner) : TNamedItem(Owner) {}

TIndexDef::TIndexDef(TIndexDefs* Owner, const String& Name, const String& Fields, TIndexOptions Options)
    : TNamedItem(Owner), FFields(Fields), FOptions(Options) {
  SetName(Name);
  Changed(false);
}

void TIndexDef::SetFields(const String& Value) {
  FFields = Value;
  Changed(false);
}

void TIndexDef::SetDescFields(const String& Value) {
  FDescFields = Value;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  FOptions = Value;
  Changed(false);
}

TCollectionItem* TIndexDefs::CreateItem() { return new TIndexDef(this); }

void TIndexDefs::Add(const String& Name, const String& Fields, TIndexOptions Options) {
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(u"Duplicate index name '%s'", {Name}, FDataSet);
  new TIndexDef(this, Name, Fields, Options);
}

TIndexDef* TIndexDefs::Find(const String& Name) const {
  auto* Def = static_cast<TIndexDef*>(TDefCollection::Find(Name));
  if (!Def) DatabaseErrorFmt(u"Index '%s' not found", {Name}, FDataSet);
  return Def;
}

void TIndexDefs::Update() {
  UpdateDefs([this] {
    if (FDataSet) FDataSet->UpdateIndexDefs();
  });
}

}  // namespace vdb::platform
