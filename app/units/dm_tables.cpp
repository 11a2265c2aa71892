#include "app/units/dm_tables.h"

namespace vdb::app {

dataset::TVDBTable* NewTable(platform::TComponent* Owner, const char16_t* Name, const char16_t* Database,
                             const char16_t* Table) {
  auto* Result = new dataset::TVDBTable(Owner);
  Result->SetName(Name);
  Result->SetDatabaseName(Database);
  Result->SetTableName(Table);
  return Result;
}

void OpenOrRefresh(dataset::TVDBTable& Table) {
  if (Table.Active())
    Table.Refresh();
  else
    Table.Open();
}

}  // namespace vdb::app
