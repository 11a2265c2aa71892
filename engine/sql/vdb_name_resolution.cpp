// The look-ups by which a statement's names are found: tables by their
// correlation names, and the table a column reads. Correlation names
// compare by the engine's case-insensitive comparison of 8-bit text, as
// the optimiser's alias lists do.
#include "engine/core/vdb_os_locale.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

void TVDBQueryManager::CheckDuplicateAlias(const AnsiString& AliasName, const TVDBSourceTable* Table) {
  for (Integer i = 0; i < FSourceTables.Count(); ++i) {
    const TVDBSourceTable& other = *FSourceTables.Get<TVDBSourceTable>(i);
    if (&other == Table || core::CompareTextAnsi(other.FAliasName, AliasName) != 0) continue;
    Verifier().GeneralError(other.FLine, other.FColumn,
                            "Duplicate table or table correlation name " + AliasName);
  }
}

TVDBSourceTable* TVDBQueryManager::FindColumnTable(const expressions::TVDBExprToken& Column) const {
  const auto* owner = dynamic_cast<const TVDBQueryManager*>(Column.FSourceObject);
  const core::TVDBObjectList& tables = (owner != nullptr ? owner : this)->FSourceTables;
  for (Integer i = 0; i < tables.Count(); ++i)
    if (tables.Get<TVDBSourceTable>(i) == Column.FDataSource) return tables.Get<TVDBSourceTable>(i);
  for (Integer i = 0; i < tables.Count(); ++i) {
    auto* table = tables.Get<TVDBSourceTable>(i);
    if (Column.FSourceAlias.empty() ? table->FindField(Column.FFieldName) != 0
                                    : core::CompareTextAnsi(table->FAliasName, Column.FSourceAlias) == 0)
      return table;
  }
  return nullptr;
}

}  // namespace vdb::sql
