// The statement manager: preparing, executing and releasing one statement.
// The engine must exist: errors are raised through the engine manager.
#include "engine/sql/vdb_statement_manager.h"

#include <algorithm>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"
#include "platform/string_list.h"

namespace vdb::sql {

namespace {

// The context of every error until the leading keywords are known.
constexpr const char* StatementContext = "SQL statement";

// Sets the code, database, table and context every error of the parser or
// the verifier carries.
void SetErrorSettings(expressions::TVDBExprErrorSettings& Settings, const AnsiString& DatabaseName) {
  Settings.SetErrorCode(SQLParsingError);
  Settings.SetErrorDBName(DatabaseName);
  Settings.SetErrorTableName("");
  Settings.SetErrorContext(StatementContext);
}

}  // namespace

TVDBStatementManager::TVDBStatementManager(core::TVDBDatabaseManager* Owner)
    : FDatabaseManager(Owner),
      FExpressionParser(std::make_unique<expressions::TVDBExprParser>(this)),
      FExpressionVerifier(std::make_unique<expressions::TVDBExprVerifier>(this)),
      FQueryManager(std::make_unique<TVDBQueryManager>(this)),
      FConstantParameters(std::make_unique<core::TVDBObjectList>(false)),
      FPlan(std::make_unique<platform::TStringList>()) {
  if (FDatabaseManager != nullptr) FDatabaseManager->AddStatementManager(this);
}

TVDBStatementManager::~TVDBStatementManager() {
  // The session's notification runs application code; what it raises
  // cannot leave a destructor, and the statement is unregistered all the
  // same.
  if (FDatabaseManager != nullptr) {
    try {
      FDatabaseManager->RemoveStatementManager(this);
    } catch (...) {
    }
  }
  Reset();
}

void TVDBStatementManager::Reset() {
  FPrepared = false;
  // The query's trees hold the parameter tokens: the list goes empty first.
  if (FConstantParameters != nullptr) FConstantParameters->Clear();
  FQueryManager.reset();
  FExpressionParser.reset();
  FExpressionVerifier.reset();
  FPlan.reset();
  FConstantParameters.reset();
}

void TVDBStatementManager::PrepareStatement(const char* SQLText, Integer SQLLineOffset,
                                            Integer SQLColumnOffset) {
  if (FExpressionParser == nullptr) ExecuteError("The statement was released with its database");
  FPrepared = false;
  FStatementType = 0;
  FTableName.clear();
  FHiddenRanges.clear();
  // A new query for each text: nothing of an earlier preparation stays.
  FConstantParameters->Clear();
  FQueryManager = std::make_unique<TVDBQueryManager>(this);

  const AnsiString databaseName = ProperDatabaseName();
  SetErrorSettings(*FExpressionParser, databaseName);
  FExpressionParser->SetObjectContext(FQueryManager.get());
  FExpressionParser->SetExpression(SQLText, SQLLineOffset, SQLColumnOffset);
  FExpressionParser->NextToken();
  SetErrorSettings(*FExpressionVerifier, databaseName);

  // The request is in place before the parse, so that a SELECT ... INTO
  // can withdraw it.
  FQueryManager->FWantLiveResult = FWantLiveResult;
  FQueryManager->ParseQuery(nullptr);
  FStatementType = FQueryManager->FQueryType;
  if (FStatementType == sqlSelect) {
    FQueryManager->FMaxNumOfRows = FMaxNumOfRows;
  } else {
    FQueryManager->FWantLiveResult = true;
    FQueryManager->FMaxNumOfRows = -1;
  }
  FQueryManager->PrepareQuery();
  FIsLiveResult = FQueryManager->IsLiveResult();
  FInPlaceResult = FQueryManager->FInPlaceResult;
  FSelectAllColumns = FQueryManager->FSelectAllColumns;
  FParametersCount = FConstantParameters->Count();
  if (FStatementType >= sqlInsert && FStatementType <= sqlDelete) {
    if (const TVDBSourceTable* target = FQueryManager->MasterSourceTable()) FTableName = target->FTableName;
  } else if (FStatementType >= sqlCreateTable && FStatementType <= sqlDropIndex) {
    if (FQueryManager->FResultCursor != nullptr) FTableName = FQueryManager->FResultCursor->TableName();
  }
  FPrepared = true;
}

void TVDBStatementManager::ExecuteStatement(cursor::TVDBCursor*& ResultSet, [[maybe_unused]] Word ParamCount,
                                            [[maybe_unused]] void* ParamDefinitions,
                                            [[maybe_unused]] Byte* RecordBuffer, bool GenPlan,
                                            AnsiString& PlanText, [[maybe_unused]] bool SendProgress,
                                            [[maybe_unused]] bool SendDataLost,
                                            [[maybe_unused]] bool SendLog) {
  ResultSet = nullptr;
  PlanText.clear();
  if (!FPrepared) ExecuteError("The SQL statement has not been prepared");
  FGeneratePlan = GenPlan;
  FPlan->Clear();
  FQueryManager->ExecuteQuery(ResultSet);
  FExecutionTime = FQueryManager->FExecutionTime;
  FRowsAffected = FQueryManager->FRowsAffected;
  core::GetEngineManager().SQLTrigger(SessionManager(), FDatabaseManager, FStatementType, DisplayedText(),
                                      FExecutionTime, FRowsAffected);
  if (!GenPlan) return;
  for (int i = 0; i < FPlan->Count(); ++i) {
    if (i > 0) PlanText += "\r\n";
    PlanText += FPlan->Strings(i);
  }
}

void TVDBStatementManager::ExecuteError(const AnsiString& ErrorMessage) const {
  core::GetEngineManager().RaiseError(SQLExecutionError,
                                      {.DatabaseName = ProperDatabaseName(), .Message = ErrorMessage});
}

void TVDBStatementManager::HideTextRange(Integer Start, Integer Length) {
  FHiddenRanges.emplace_back(Start, Length);
}

AnsiString TVDBStatementManager::DisplayedText() const {
  if (FExpressionParser == nullptr) return AnsiString();
  return DisplayedText(0, static_cast<Integer>(FExpressionParser->Expression().size()));
}

AnsiString TVDBStatementManager::DisplayedText(Integer Start, Integer Length) const {
  if (FExpressionParser == nullptr) return AnsiString();
  const AnsiString whole = FExpressionParser->Expression();
  const auto clip = [&](Integer Offset) {
    return std::min(whole.size(), static_cast<std::size_t>(std::max<Integer>(Offset, 0)));
  };
  const std::size_t begin = clip(Start);
  const std::size_t finish = std::max(begin, clip(Start + std::max<Integer>(Length, 0)));
  std::vector<std::pair<Integer, Integer>> ranges = FHiddenRanges;
  std::sort(ranges.begin(), ranges.end());
  AnsiString shown;
  std::size_t from = begin;
  for (const auto& [start, length] : ranges) {
    const std::size_t first = std::max(from, clip(start));
    const std::size_t end = std::min(finish, clip(start + std::max<Integer>(length, 0)));
    // What an earlier range hid already is not shown twice; a range outside
    // the slice shows nothing.
    if (end <= first) continue;
    shown.append(whole, from, first - from);
    shown += HiddenText;
    from = end;
  }
  shown.append(whole, from, finish - from);
  return shown;
}

core::TVDBSessionManager* TVDBStatementManager::SessionManager() const {
  return FDatabaseManager != nullptr ? FDatabaseManager->SessionManager() : nullptr;
}

AnsiString TVDBStatementManager::ProperDatabaseName() const {
  return FDatabaseManager != nullptr ? FDatabaseManager->ProperDatabaseName() : AnsiString();
}

cursor::TVDBCursor* TVDBStatementManager::ResultCursor() const {
  return FQueryManager != nullptr ? FQueryManager->FResultCursor : nullptr;
}

Integer TVDBStatementManager::LocaleID() const {
  cursor::TVDBCursor* result = ResultCursor();
  return FStatementType == sqlSelect && result != nullptr ? result->LocaleID() : 0;
}

Word TVDBStatementManager::ProgressPercent() const {
  const core::TVDBSessionManager* session = SessionManager();
  return session != nullptr ? session->ProgressPercent() : 0;
}

void TVDBStatementManager::SetMaxNumOfRows(Integer Value) {
  if (Value == FMaxNumOfRows) return;
  FMaxNumOfRows = Value;
  if (FQueryManager != nullptr) FQueryManager->FMaxNumOfRows = Value;
}

void TVDBStatementManager::DoAbortProgress(Word PercentDone, bool& Abort) const {
  if (FOnAbortProgress) FOnAbortProgress(PercentDone, Abort);
}

void TVDBStatementManager::DoProgress(Word PercentDone) const {
  if (FOnProgress) FOnProgress(PercentDone);
}

void TVDBStatementManager::DoSteppedProgress(const AnsiString& Step, Word PercentDone) const {
  if (FOnSteppedProgress) FOnSteppedProgress(Step, PercentDone);
}

void TVDBStatementManager::DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue,
                                      bool& StopAsking) const {
  if (FOnDataLost) FOnDataLost(Cause, ContextInfo, Continue, StopAsking);
}

void TVDBStatementManager::DoLog(const AnsiString& LogMessage) const {
  if (FOnLog) FOnLog(LogMessage);
}

}  // namespace vdb::sql
