// Preparing a parsed query: its nested queries first, then the query by its
// type. The transaction statements need no preparation; a statement whose
// preparation is not part of the engine yet fails with an execution error
// saying so, before anything is opened.
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

void TVDBQueryManager::PrepareQuery() {
  for (Integer i = 0; i < FSubQueries.Count(); ++i) SubQuery(i)->PrepareQuery();
  for (Integer i = 0; i < FMergeQueries.Count(); ++i) MergeQuery(i)->PrepareQuery();
  switch (FQueryType) {
    case sqlStartTransaction:
    case sqlRollback:
    case sqlCommit:
      return;
    default:
      ExecuteError(StatementTypeName(FQueryType) + " statements are not available yet");
  }
}

}  // namespace vdb::sql
