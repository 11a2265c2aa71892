// Executing the table, index and maintenance statements: each executor
// hands its statement to one maintenance operation of the target's cursor,
// deciding how the cursor opens, what IF [NOT] EXISTS skips, which options
// pass and which of the cursor's events reach the statement.
//
// Assumes the preparation resolved the target (FResultDatabaseManager and
// the unopened FResultCursor, which the query owns and keeps for the next
// execution) and, for CREATE TABLE, CREATE INDEX and ALTER TABLE, built
// the definitions. The cursor's operations get copies of the definitions,
// which they complete in place, so that a statement runs again as
// prepared.
#include <memory>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "engine/sql/vdb_table_reference.h"
#include "engine/sql/vdb_transfer_file.h"

namespace vdb::sql {

using core::TVDBFieldDefinition;
using core::TVDBIndexDefinition;

namespace {

// The name by which DROP INDEX means the primary index.
constexpr const char* kPrimaryIndexName = "PRIMARY";
// The cursor's error for an index name no index has.
constexpr Word kInvalidIndexName = 10022;

// The statement's definitions as the cursor takes them: copies of the
// fields, and every index slot (an empty definition where none was built).
struct TBuiltDefinitions {
  explicit TBuiltDefinitions(const TVDBQueryManager& Query) : Indexes(QueryIndexDefinitionSlots) {
    Fields.reserve(Query.FFieldCount);
    for (Word i = 0; i < Query.FFieldCount; ++i) Fields.push_back(*Query.FFieldDefinitions[i]);
    for (std::size_t slot = 0; slot < Indexes.size(); ++slot)
      if (Query.FIndexDefinitions[slot] != nullptr) Indexes[slot] = *Query.FIndexDefinitions[slot];
  }
  std::vector<TVDBFieldDefinition> Fields;
  std::vector<TVDBIndexDefinition> Indexes;
};

// The cursor's handlers for one executor, each forwarding to the
// statement's event of its kind; all four go again on every exit, so that
// no cursor keeps a handler of a statement.
class TForwardedEvents {
 public:
  enum TKind : unsigned { Progress = 1, SteppedProgress = 2, DataLost = 4, Log = 8 };

  TForwardedEvents(const TVDBQueryManager& Query, cursor::TVDBCursor& Cursor, unsigned Kinds)
      : FCursor(Cursor) {
    if ((Kinds & Progress) != 0) Cursor.SetOnProgress([&Query](Word Percent) { Query.DoProgress(Percent); });
    if ((Kinds & SteppedProgress) != 0)
      Cursor.SetOnSteppedProgress(
          [&Query](const AnsiString& Step, Word Percent) { Query.DoSteppedProgress(Step, Percent); });
    if ((Kinds & DataLost) != 0)
      Cursor.SetOnDataLost([&Query](Byte Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
        Query.DoDataLost(Cause, Context, Continue, StopAsking);
      });
    if ((Kinds & Log) != 0) Cursor.SetOnLog([&Query](const AnsiString& Line) { Query.DoLog(Line); });
  }
  ~TForwardedEvents() {
    FCursor.SetOnProgress(nullptr);
    FCursor.SetOnSteppedProgress(nullptr);
    FCursor.SetOnDataLost(nullptr);
    FCursor.SetOnLog(nullptr);
  }
  TForwardedEvents(const TForwardedEvents&) = delete;
  TForwardedEvents& operator=(const TForwardedEvents&) = delete;

 private:
  cursor::TVDBCursor& FCursor;
};

}  // namespace

void TVDBQueryManager::ExecuteTableStatement() {
  switch (FQueryType) {
    case sqlCreateTable:
      return ExecuteCreateTable();
    case sqlAlterTable:
      return ExecuteAlterTable();
    case sqlEmptyTable:
      return ExecuteEmptyTable();
    case sqlOptimizeTable:
      return ExecuteOptimizeTable();
    case sqlExportTable:
      return ExecuteExportTable();
    case sqlImportTable:
      return ExecuteImportTable();
    case sqlVerifyTable:
      return ExecuteVerifyTable();
    case sqlRepairTable:
      return ExecuteRepairTable();
    case sqlUpgradeTable:
      return ExecuteUpgradeTable();
    case sqlDropTable:
      return ExecuteDropTable();
    case sqlRenameTable:
      return ExecuteRenameTable();
    case sqlCreateIndex:
      return ExecuteCreateIndex();
    case sqlDropIndex:
      return ExecuteDropIndex();
    default:
      ExecuteError(StatementTypeName(FQueryType) + " statements are not available yet");
  }
}

cursor::TVDBCursor& TVDBQueryManager::StatementTarget(bool Exclusive) {
  // The preparation resolved the target; a statement that reaches here
  // without one (released with its database) is refused.
  if (FResultCursor == nullptr) ExecuteError("The SQL statement has not been prepared");
  cursor::TVDBCursor& target = *FResultCursor;
  target.SetExclusive(Exclusive);
  target.SetTemporary(false);
  target.SetResultSet(false);
  target.SetSystemOpen(false);
  return target;
}

bool TVDBQueryManager::TargetMissing() const {
  return FOnlyIfExists && !FResultDatabaseManager->TableExists(FResultCursor->TableName(), false, false);
}

bool TVDBQueryManager::GivesTextParameters() const {
  return FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
}

void TVDBQueryManager::ExecuteCreateTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (FOnlyIfNotExists && FResultDatabaseManager->TableExists(target.TableName(), false, false)) return;
  TBuiltDefinitions built(*this);
  target.CreateTable(FLocaleID, static_cast<Word>(FUserMajorVersion), FUserMinorVersion, FEncrypted,
                     FEncryptionPassword, FDescription, FIndexPageSize, FBlobBlockSize, FLastAutoInc,
                     GivesTextParameters() ? FStopWords.get() : nullptr, FSpaceChars, FIncludeChars, false,
                     FFieldCount, built.Fields, FIndexCount, built.Indexes, false);
}

void TVDBQueryManager::ExecuteCreateIndex() {
  TVDBIndexDefinition definition = *FIndexDefinitions[FIndexCount];
  cursor::TVDBCursor& target = StatementTarget(false);
  {
    target.OpenCursor();
    cursor::TCloseOnExit close{target};
    // By name alone: an index of that name stays whatever its columns.
    if (FOnlyIfNotExists && target.IndexExists(definition.IndexName)) return;
  }
  target.SetExclusive(true);
  target.OpenCursor();
  cursor::TCloseOnExit close{target};
  TForwardedEvents events(*this, target, TForwardedEvents::Progress);
  // Records whose key a unique index holds already are dropped only when
  // someone was asked: the schema updates run such statements without a
  // handler, and the cursor alone would purge the duplicates.
  target.SetOnDataLost([this](Byte Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
    if (FStatementManager->OnDataLost())
      DoDataLost(Cause, Context, Continue, StopAsking);
    else
      Continue = false;
  });
  target.AddSecondaryIndex(definition, false, true, true);
  // A failure to close after a good build is the statement's to report.
  target.CloseCursor(true);
}

void TVDBQueryManager::ExecuteAlterTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  // What the preparation found unchanged is not touched, not even to see
  // whether the table exists.
  if (!FStructureAltered || TargetMissing()) return;
  TBuiltDefinitions built(*this);
  const bool text = GivesTextParameters();
  TForwardedEvents events(*this, target, TForwardedEvents::Progress | TForwardedEvents::DataLost);
  target.AlterTable(FLocaleID, static_cast<Word>(FUserMajorVersion), FUserMinorVersion, FEncrypted,
                    FEncryptionPassword, FDescription, FIndexPageSize, FBlobBlockSize, FLastAutoInc,
                    text ? FStopWords.get() : nullptr, text ? FSpaceChars : core::TVDBCharSet{},
                    text ? FIncludeChars : core::TVDBCharSet{}, FNoBackups, true, true, FFieldCount,
                    built.Fields, FIndexCount, built.Indexes);
}

void TVDBQueryManager::ExecuteEmptyTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (TargetMissing()) return;
  target.OpenCursor();
  cursor::TCloseOnExit close{target};
  const Integer records = target.RecordCount();
  target.EmptyTable();
  target.CloseCursor(true);
  FRowsAffected = records;
}

void TVDBQueryManager::ExecuteOptimizeTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (TargetMissing()) return;
  TForwardedEvents events(*this, target, TForwardedEvents::Progress);
  FRowsAffected = target.OptimizeTable(FResultIndexName, FNoBackups, true);
}

void TVDBQueryManager::ExecuteExportTable() {
  ExecuteTextTransfer(true);
}

void TVDBQueryManager::ExecuteImportTable() {
  ExecuteTextTransfer(false);
}

void TVDBQueryManager::ExecuteTextTransfer(bool Export) {
  // The file is judged before anything is opened or made.
  const std::optional<AnsiString> file = TransferFilePath(FResultFile, *DatabaseManager());
  if (!file.has_value()) ExecuteError(OutsideTransferFoldersMessage(FResultFile));
  cursor::TVDBCursor& target = StatementTarget(FResultExclusive);
  if (TargetMissing()) return;
  target.OpenCursor();
  cursor::TCloseOnExit close{target};

  // The columns: copies of the definitions COLUMNS names, in its order, or
  // of every field in field order. An import with headers passes none: the
  // file's first line names them, in slots the import fills and empties.
  const bool fromHeaders = !Export && FHeaders;
  std::vector<TVDBFieldDefinition> columns;
  if (!fromHeaders) {
    if (FFields != nullptr && FFields->Count() > 0) {
      for (int i = 0; i < FFields->Count(); ++i)
        columns.push_back(*target.GetFieldDefinitionByName(FFields->Strings(i)));
    } else {
      for (Word position = 1; position <= target.FieldCount(); ++position)
        columns.push_back(*target.GetFieldDefinition(position));
    }
  }
  std::vector<TVDBFieldDefinition*> slots(fromHeaders ? MaxQueryFieldDefinitions : columns.size(), nullptr);
  for (std::size_t i = 0; i < columns.size(); ++i) slots[i] = &columns[i];
  const Word count = static_cast<Word>(columns.size());

  TForwardedEvents events(*this, target, TForwardedEvents::Progress);
  if (Export) {
    TVDBExportFile written(*file);
    const Integer rows = target.ExportTable(written.Name(), FDelimiter, count, slots, FDateFormat,
                                            FTimeFormat, FDecSeparator, FHeaders, true);
    written.Commit();
    FRowsAffected = rows;
  } else {
    FRowsAffected = target.ImportTable(*file, FDelimiter, count, slots, FDateFormat, FTimeFormat,
                                       FDecSeparator, FHeaders, true);
  }
}

void TVDBQueryManager::ExecuteVerifyTable() {
  ExecuteRepair(true);
}

void TVDBQueryManager::ExecuteRepairTable() {
  ExecuteRepair(false);
}

void TVDBQueryManager::ExecuteRepair(bool VerifyOnly) {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (TargetMissing()) return;
  TForwardedEvents events(*this, target, TForwardedEvents::SteppedProgress | TForwardedEvents::Log);
  const bool sound =
      target.RepairTable(VerifyOnly, false, true, true, !VerifyOnly && FForceIndexRebuild, false);
  // Whether the table was sound is the statement's outcome.
  FRowsAffected = sound ? 0 : 1;
}

void TVDBQueryManager::ExecuteUpgradeTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (TargetMissing()) return;
  TForwardedEvents events(*this, target, TForwardedEvents::SteppedProgress | TForwardedEvents::Log);
  target.UpgradeTable(true, true);
}

void TVDBQueryManager::ExecuteDropTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (TargetMissing()) return;
  target.DeleteTable();
}

void TVDBQueryManager::ExecuteRenameTable() {
  cursor::TVDBCursor& target = StatementTarget(true);
  if (TargetMissing()) return;
  // The parser kept the new name in the table's folder: its name part is
  // the new name there.
  target.RenameTable(SplitTableReference(core::NormalizePathDelimiters(FNewResultTableName)).Name);
}

void TVDBQueryManager::ExecuteDropIndex() {
  cursor::TVDBCursor& target = StatementTarget(true);
  target.OpenCursor();
  cursor::TCloseOnExit close{target};
  const AnsiString name = core::TrimAnsi(FResultIndexName);
  if (core::CompareTextAnsi(name, kPrimaryIndexName) == 0) {
    // The empty name is the cursor's for the primary index: only PRIMARY
    // leads to it.
    if (!FOnlyIfExists || !target.AutoPrimaryIndex()) target.DeleteIndex("");
  } else if (name.empty()) {
    if (!FOnlyIfExists) target.RaiseTableError(kInvalidIndexName, {.IndexName = FResultIndexName});
  } else if (!FOnlyIfExists || target.IndexExists(name)) {
    target.DeleteIndex(name);
  }
  target.CloseCursor(true);
}

void TVDBQueryManager::DoAbortProgress(Word PercentDone, bool& Abort) const {
  FStatementManager->DoAbortProgress(PercentDone, Abort);
}

void TVDBQueryManager::DoProgress(Word PercentDone) const {
  FStatementManager->DoProgress(PercentDone);
}

void TVDBQueryManager::DoSteppedProgress(const AnsiString& Step, Word PercentDone) const {
  FStatementManager->DoSteppedProgress(Step, PercentDone);
}

void TVDBQueryManager::DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue,
                                  bool& StopAsking) const {
  FStatementManager->DoDataLost(Cause, ContextInfo, Continue, StopAsking);
}

void TVDBQueryManager::DoLog(const AnsiString& LogMessage) const {
  FStatementManager->DoLog(LogMessage);
}

}  // namespace vdb::sql
