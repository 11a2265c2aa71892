// Creating and freeing source tables and joins. A destructor raises
// nothing: what closing a cursor or a database raises is dropped, and the
// rest is still freed.
#include "engine/sql/vdb_source_table.h"

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::sql {

TVDBJoin::TVDBJoin(TVDBSourceTable* Owner, TVDBSourceTable* TargetTable,
                   expressions::TVDBExprTree NextJoinToken, TVDBJoinType JoinType)
    : FSourceTable(Owner),
      FJoinType(JoinType),
      FTargetTable(TargetTable),
      FJoinTokens(std::move(NextJoinToken)) {}

TVDBJoin::~TVDBJoin() {
  if (FJoinFilterHandle == 0 || FTargetTable == nullptr || FTargetTable->FCursor == nullptr) return;
  try {
    FTargetTable->FCursor->DropFilter(FJoinFilterHandle);
  } catch (...) {
  }
}

TVDBSourceTable::TVDBSourceTable(TVDBQueryManager* Owner) : FQueryManager(Owner) {}

TVDBSourceTable::~TVDBSourceTable() {
  FJoinScanTokens.reset();
  FJoins.Clear();
  FCurRecordBuffer.reset();
  if (FCursor != nullptr) {
    try {
      if (FCursor->IsOpen()) FCursor->CloseCursor(false);
    } catch (...) {
    }
    FCursor.reset();
  }
  if (FDatabaseManager != nullptr) {
    try {
      FDatabaseManager->SessionManager()->CloseDatabase(FDatabaseManager, false);
    } catch (...) {
    }
    FDatabaseManager = nullptr;
  }
}

namespace {

Integer CompareWords(Word First, Word Second) {
  return First < Second ? -1 : First > Second ? 1 : 0;
}

}  // namespace

Integer CompareSourceTableOutputOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second) {
  return CompareWords(static_cast<Word>(static_cast<TVDBSourceTable*>(First)->FOutputOrder),
                      static_cast<Word>(static_cast<TVDBSourceTable*>(Second)->FOutputOrder));
}

Integer CompareSourceTableJoinOrder(core::TVDBBaseObject* First, core::TVDBBaseObject* Second) {
  return CompareWords(static_cast<TVDBSourceTable*>(First)->FJoinOrder,
                      static_cast<TVDBSourceTable*>(Second)->FJoinOrder);
}

}  // namespace vdb::sql
