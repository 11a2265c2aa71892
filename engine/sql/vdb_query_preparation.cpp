// Preparing a parsed query: its nested queries first, then the query by its
// type; and the resolution of the table a statement targets. The
// transaction statements need no preparation; a statement whose
// preparation is not part of the engine yet fails with an execution error
// saying so, before anything is opened.
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_table_reference.h"

namespace vdb::sql {

void TVDBQueryManager::PrepareQuery() {
  for (Integer i = 0; i < FSubQueries.Count(); ++i) SubQuery(i)->PrepareQuery();
  for (Integer i = 0; i < FMergeQueries.Count(); ++i) MergeQuery(i)->PrepareQuery();
  switch (FQueryType) {
    case sqlCreateTable:
      BuildCreateTableDefinitions();
      return;
    case sqlCreateIndex:
      BuildCreateIndexDefinition();
      return;
    case sqlStartTransaction:
    case sqlRollback:
    case sqlCommit:
      return;
    default:
      ExecuteError(StatementTypeName(FQueryType) + " statements are not available yet");
  }
}

void TVDBQueryManager::OpenResultCursor() {
  CloseResultCursor();
  core::TVDBEngineManager& engine = core::GetEngineManager();
  core::TVDBDatabaseManager& database = *DatabaseManager();
  core::TVDBSessionManager& session = *SessionManager();
  const AnsiString reference = core::NormalizePathDelimiters(FResultTableName);

  if (reference.empty()) {
    FResultDatabaseManager = session.OpenDatabase("", session.PrivateDirectory(), false, false, false);
    const AnsiString name =
        core::ExtractTableName(FResultDatabaseManager->GetTempTableName(true), engine.FDataExtension);
    // The name is taken by its empty temporary data file until the result
    // makes a table of it.
    FReservedResultFile = FResultDatabaseManager->Directory() + name + engine.FDataTempExtension;
    FResultCursor = new cursor::TVDBCursor(FResultDatabaseManager);
    FResultCursor->SetTableName(name);
    FResultCursor->SetErrorTableName("query (" + name + ")");
    return;
  }

  const TVDBTableReference target = SplitTableReference(reference);
  // The parser refused other folders already; a reference that reaches
  // here by another road is refused the same way.
  if (!TableReferenceAllowed(target, &database)) ExecuteError(OutsideDatabaseMessage(FResultTableName));
  FResultDatabaseManager = OpenReferencedDatabase(target, database);
  FResultCursor = new cursor::TVDBCursor(FResultDatabaseManager);
  FResultCursor->SetTableName(target.Name);
  FResultCursor->CheckTableFileName(target.Name);
}

}  // namespace vdb::sql
