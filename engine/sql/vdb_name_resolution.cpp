// The look-ups by which a statement's names are found: tables by their
// correlation names. Correlation names compare by the engine's
// case-insensitive comparison of 8-bit text, as the optimiser's alias
// lists do.
#include "engine/core/vdb_os_locale.h"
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

}  // namespace vdb::sql
