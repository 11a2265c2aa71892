// Source tables and joins: naming a table, opening it, reading it alone,
// and freeing both. A destructor raises nothing: what closing a cursor or
// a database raises is dropped, and the rest is still freed.
#include "engine/sql/vdb_source_table.h"

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

namespace {

constexpr const char* kMemoryDatabaseName = "Memory";

// A folder as a source table names its database: without the trailing
// delimiter, but for the root, which stays itself.
AnsiString FolderName(const AnsiString& Folder) {
  const AnsiString name = core::ExcludeTrailingDelimiter(Folder);
  return name.empty() ? core::TrimAnsi(Folder) : name;
}

}  // namespace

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
  Close();
}

void TVDBSourceTable::SetTableName(const AnsiString& Value) {
  if (FCursor != nullptr && FCursor->IsOpen()) return;
  FReference = SplitTableReference(core::NormalizePathDelimiters(Value));
  FReference.Name = cursor::TVDBCursor::NormalizeTableName(FReference.Name);
  FTableName = FReference.Name;
  const core::TVDBDatabaseManager* database =
      FQueryManager != nullptr ? FQueryManager->DatabaseManager() : nullptr;
  if (FReference.InMemory() || (!FReference.HasFolder() && database != nullptr && database->InMemory())) {
    FDatabaseName = kMemoryDatabaseName;
  } else if (FReference.HasFolder()) {
    FDatabaseName = FolderName(FReference.Folder);
  } else {
    FDatabaseName = database != nullptr ? FolderName(database->Directory()) : AnsiString();
  }
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TVDBSourceTable::SetAliasName(const AnsiString& Value) {
  if (FCursor != nullptr && FCursor->IsOpen()) return;
  FAliasName = Value;
}

void TVDBSourceTable::Open(bool WantLive) {
  if (FCursor != nullptr && FCursor->IsOpen()) return;
  Close();
  if (FQueryManager->DatabaseManager() == nullptr)
    FQueryManager->ExecuteError("The statement has no database");
  core::TVDBDatabaseManager& statementDatabase = *FQueryManager->DatabaseManager();
  // The parser refused other folders already; a name that reaches here by
  // another road is refused the same way.
  if (!TableReferenceAllowed(FReference, &statementDatabase))
    FQueryManager->ExecuteError(OutsideDatabaseMessage(FReference.Folder + FReference.Name));
  try {
    FDatabaseManager = OpenReferencedDatabase(FReference, statementDatabase);
    FCursor.reset(new cursor::TVDBCursor(FDatabaseManager));
    FCursor->SetTableName(FTableName);
    FCursor->SetReadOnly(!WantLive);
    FCursor->SetExclusive(FExclusive);
    FCursor->SetSourceTable(true);
    FCursor->OpenCursor();
    FRecordSize = FCursor->RecordSize();
    FCurRecordBuffer = std::make_unique<Byte[]>(FRecordSize);
    FCursor->SetToBegin();
    FCursor->GetNextRecord(FCurRecordBuffer.get());
  } catch (...) {
    Close();
    throw;
  }
}

void TVDBSourceTable::Close() {
  FCurRecordBuffer.reset();
  FRecordSize = 0;
  if (FCursor != nullptr) {
    try {
      if (FCursor->IsOpen()) FCursor->CloseCursor(false);
    } catch (...) {
    }
    FCursor.reset();
  }
  if (FDatabaseManager != nullptr) {
    core::TVDBDatabaseManager* database = FDatabaseManager;
    FDatabaseManager = nullptr;
    try {
      database->SessionManager()->CloseDatabase(database, false);
    } catch (...) {
    }
  }
}

Word TVDBSourceTable::FindField(const AnsiString& SourceFieldName) const {
  if (FCursor == nullptr || !FCursor->IsOpen()) return 0;
  return FCursor->GetPhysicalFieldNumber(SourceFieldName);
}

bool TVDBSourceTable::FirstRecord() {
  FCursor->SetToBegin();
  return ReadQualifying(true);
}

bool TVDBSourceTable::LastRecord() {
  FCursor->SetToEnd();
  return ReadQualifying(false);
}

bool TVDBSourceTable::NextRecord() {
  return ReadQualifying(true);
}

bool TVDBSourceTable::PriorRecord() {
  return ReadQualifying(false);
}

bool TVDBSourceTable::RefreshRecord() {
  return ReadQualifying(true);
}

bool TVDBSourceTable::ReadQualifying(bool Forward) {
  FBeginOfTable = false;
  FEndOfTable = false;
  Byte* record = FCurRecordBuffer.get();
  for (;;) {
    const Word result = Forward ? FCursor->GetNextRecord(record) : FCursor->GetPriorRecord(record);
    if (result != cursor::ReadOK) {
      const bool atStart =
          result == cursor::ReadBeginningOfTable || (result != cursor::ReadEndOfTable && !Forward);
      (atStart ? FBeginOfTable : FEndOfTable) = true;
      return false;
    }
    // The engine's one rule for a live record: a free one is passed over,
    // a damaged status byte is reported rather than skipped without a word.
    if (!FCursor->IsLiveRecord(record)) continue;
    if (FJoinScanTokens == nullptr || FQueryManager->ConditionHolds(*FJoinScanTokens)) return true;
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
