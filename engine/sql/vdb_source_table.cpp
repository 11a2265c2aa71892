// Source tables: naming a table, opening it, reading it alone and with the
// tables joined to it, its list of joins, and freeing it. A destructor
// raises nothing: what closing a cursor or a database raises is dropped,
// and the rest is still freed.
#include "engine/sql/vdb_source_table.h"

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_definition.h"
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

TVDBSourceTable::TVDBSourceTable(TVDBQueryManager* Owner) : FQueryManager(Owner) {}

TVDBSourceTable::~TVDBSourceTable() {
  FJoinScanTokens.reset();
  FJoins.Clear();
  Close();
}

void TVDBSourceTable::SetTableName(const AnsiString& Value) {
  if (FCursor != nullptr && FCursor->IsOpen()) return;
  FReference = SourceTableReference(Value);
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

void TVDBSourceTable::FindFirstFieldName(Word& FieldNum, AnsiString& FieldName) const {
  FieldNum = 0;
  FieldName.clear();
  if (FCursor == nullptr || !FCursor->IsOpen()) return;
  const core::TVDBFieldDefinition& first = *FCursor->GetPhysicalFieldDefinitionByPos(1);
  FieldNum = first.FieldNum;
  FieldName = first.FieldName;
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
      FNoCurrentRow = true;
      return false;
    }
    // The engine's one rule for a live record: a free one is passed over,
    // a damaged status byte is reported rather than skipped without a word.
    if (!FCursor->IsLiveRecord(record)) continue;
    // The scan condition reads this row as the current one.
    FNoCurrentRow = false;
    if (FJoinScanTokens == nullptr || FQueryManager->ConditionHolds(*FJoinScanTokens)) return true;
  }
}

// --- Joins ----------------------------------------------------------------------------------

void TVDBSourceTable::AddJoin(TVDBJoinType JoinType, expressions::TVDBExprTree NextJoinToken,
                              TVDBSourceTable* NewTargetTable) {
  for (Integer i = 0; i < JoinCount(); ++i) {
    TVDBJoin& join = *Join(i);
    if (join.FTargetTable != NewTargetTable || (join.FJoinType != JoinType && join.FJoinType != jtNone))
      continue;
    join.AddJoinTokens(JoinType, std::move(NextJoinToken));
    return;
  }
  auto join = std::make_unique<TVDBJoin>(this, NewTargetTable, std::move(NextJoinToken), JoinType);
  FJoins.Add(join.release());
}

void TVDBSourceTable::BumpJoinOrders() {
  for (Integer i = 0; i < JoinCount(); ++i) {
    const TVDBJoin& join = *Join(i);
    if (join.FJoinType == jtNone) continue;
    join.FTargetTable->FJoinOrder = static_cast<Word>(FJoinOrder + 1);
    join.FTargetTable->BumpJoinOrders();
  }
}

void TVDBSourceTable::ReduceJoins() {
  for (Integer i = 0; i < JoinCount(); ++i)
    if (Join(i)->FJoinTokens != nullptr) Join(i)->ReduceJoinExpression();
}

void TVDBSourceTable::VerifyJoins(bool AllowUnknownTypes, bool SetupParameters) {
  for (Integer i = 0; i < JoinCount(); ++i)
    if (expressions::TVDBExprToken* condition = Join(i)->GetJoinTokens())
      FQueryManager->VerifyJoinExpression(*condition, AllowUnknownTypes, SetupParameters);
}

void TVDBSourceTable::BuildJoinFilters() {
  for (Integer i = 0; i < JoinCount(); ++i) Join(i)->BuildJoinFilter();
}

void TVDBSourceTable::ResetJoinFilters() {
  for (Integer i = 0; i < JoinCount(); ++i) Join(i)->ResetJoinFilter();
}

Integer TVDBSourceTable::GetJoinPosition(const TVDBJoin& ExistingJoin) const {
  Integer position = 0;
  for (Integer i = 0; i < JoinCount(); ++i)
    if (ExistingJoin.DependsUpon(Join(i)->FTargetTable)) position = i + 1;
  return position;
}

void TVDBSourceTable::AddJoinScanTokens(expressions::TVDBExprTree NextJoinToken) {
  expressions::AddAndCondition(FJoinScanTokens, std::move(NextJoinToken));
}

bool TVDBSourceTable::IsJoinedTo(TVDBJoinType NewJoinType, const TVDBSourceTable* NewTargetTable) const {
  return GetJoin(NewJoinType, NewTargetTable) != nullptr;
}

TVDBJoin* TVDBSourceTable::GetJoin(TVDBJoinType NewJoinType, const TVDBSourceTable* NewTargetTable) const {
  for (Integer i = 0; i < JoinCount(); ++i)
    if (Join(i)->FJoinType == NewJoinType && Join(i)->FTargetTable == NewTargetTable) return Join(i);
  return nullptr;
}

// --- Joined reading ---------------------------------------------------------------------------

bool TVDBSourceTable::InitializeJoins(bool StopAtFailure, bool Forward) {
  bool all = true;
  for (Integer i = 0; i < JoinCount(); ++i) {
    if (Join(i)->InitializeJoin(Forward)) continue;
    all = false;
    if (StopAtFailure) break;
  }
  return all;
}

void TVDBSourceTable::ClearJoinedRows() {
  for (Integer i = 0; i < JoinCount(); ++i) {
    TVDBSourceTable& target = *Join(i)->FTargetTable;
    target.FNoCurrentRow = true;
    target.ClearJoinedRows();
  }
}

bool TVDBSourceTable::ReadJoinedRow(bool Found, bool Forward, bool InitializeAll) {
  for (; Found; Found = Forward ? NextRecord() : PriorRecord())
    if (InitializeJoins(!InitializeAll, Forward)) return true;
  // A target that read a row for this table's last candidate must not show
  // it beside a table that has none.
  ClearJoinedRows();
  return false;
}

bool TVDBSourceTable::FirstRecordRead([[maybe_unused]] TVDBJoinType JoinType) {
  return ReadJoinedRow(FirstRecord(), true, true);
}

bool TVDBSourceTable::LastRecordRead([[maybe_unused]] TVDBJoinType JoinType) {
  return ReadJoinedRow(LastRecord(), false, true);
}

bool TVDBSourceTable::RefreshRecordRead() {
  return ReadJoinedRow(RefreshRecord(), true, false);
}

bool TVDBSourceTable::NextRecordRead() {
  if (JoinCount() > 0 && PriorJoinReadNext(JoinCount() - 1)) return true;
  return ReadJoinedRow(NextRecord(), true, false);
}

bool TVDBSourceTable::PriorRecordRead() {
  if (JoinCount() > 0 && PriorJoinReadPrior(JoinCount() - 1)) return true;
  return ReadJoinedRow(PriorRecord(), false, false);
}

bool TVDBSourceTable::PriorJoinReadNext(Integer JoinPos) {
  if (JoinPos < 0) return false;
  TVDBJoin& join = *Join(JoinPos);
  // A target without a row (an outer join's blank) has nothing to advance.
  if (!join.FTargetTable->FNoCurrentRow && join.FTargetTable->NextRecordRead()) return true;
  if (!PriorJoinReadNext(JoinPos - 1)) return false;
  // The joins before this one moved: it starts again with their values.
  return join.InitializeJoin();
}

bool TVDBSourceTable::PriorJoinReadPrior(Integer JoinPos) {
  if (JoinPos < 0) return false;
  TVDBJoin& join = *Join(JoinPos);
  if (!join.FTargetTable->FNoCurrentRow && join.FTargetTable->PriorRecordRead()) return true;
  if (!PriorJoinReadPrior(JoinPos - 1)) return false;
  return join.InitializeJoin(false);
}

TVDBTableReference SourceTableReference(const AnsiString& Reference) {
  TVDBTableReference reference = SplitTableReference(core::NormalizePathDelimiters(Reference));
  reference.Name = cursor::TVDBCursor::NormalizeTableName(reference.Name);
  return reference;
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
