// The table components of the data modules: one made with its name, its
// database and its table, a persistent field added to one, and the start
// of every operation of a module that reads a table.
#pragma once

#include "engine/dataset/vdb_table.h"
#include "platform/component.h"
#include "platform/field.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

// A closed table component owned by Owner.
dataset::TVDBTable* NewTable(platform::TComponent* Owner, const char16_t* Name, const char16_t* Database,
                             const char16_t* Table);

// A persistent field of class F on the closed Table, owned by Owner; Size
// for a text field.
template <class F>
F* AddField(platform::TComponent* Owner, dataset::TVDBTable& Table, const char16_t* Name,
            const char16_t* FieldName, Integer Size = 0, bool Required = false) {
  auto* Field = new F(Owner);
  Field->SetName(Name);
  Field->SetFieldName(FieldName);
  if (Size > 0) Field->SetSize(Size);
  if (Required) Field->SetRequired(true);
  Field->SetDataSet(&Table);
  return Field;
}

// Opens a closed table, or reads an open one again, so that it shows what
// other users have changed.
void OpenOrRefresh(dataset::TVDBTable& Table);

}  // namespace vdb::app
