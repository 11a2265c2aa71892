// The statement manager: one statement of the query language on one open
// database.
//
// It takes the statement's text, has its query manager parse and prepare
// it, executes it any number of times and hands back the result cursor,
// the rows affected, the execution time and, when asked, the execution
// plan. It owns the expression parser through which the whole statement is
// read (itself that parser's owner, so that "?" markers land in its
// parameter list), the verifier that type-checks it, the top-level query
// and the plan's lines.
//
// A statement registers itself with its database manager when it is
// created and unregisters itself when it is destroyed. The database's
// statement list owns its statements, so freeing the database manager
// frees them; resetting the database resets every statement, which then
// holds no prepared state and can only be destroyed.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::expressions {
class TVDBExprParser;
class TVDBExprVerifier;
}  // namespace vdb::expressions

namespace vdb::core {
class TVDBSessionManager;
}  // namespace vdb::core

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::sql {

using core::AnsiString;
using core::Byte;
using core::Integer;
using core::Word;

class TVDBQueryManager;

// The query language's own engine errors: every parse and preparation
// error ("SQL parsing error - %s at line %u, column %u") and every
// execution error of its own ("SQL execution error - %s").
inline constexpr Word SQLParsingError = 11949;
inline constexpr Word SQLExecutionError = 11950;

// What the displayed forms of a statement and its error messages show in
// place of a password.
inline constexpr const char* HiddenText = "'********'";

// The events through which the execution reports; each fires only when a
// handler is assigned.
using TVDBAbortProgressEvent = std::function<void(Word PercentDone, bool& Abort)>;
using TVDBProgressEvent = std::function<void(Word PercentDone)>;
using TVDBSteppedProgressEvent = core::TVDBSteppedProgressEvent;
using TVDBDataLostEvent =
    std::function<void(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking)>;
using TVDBLogEvent = core::TVDBLogEvent;

class TVDBStatementManager : public core::TVDBHandleObject {
 public:
  // Creates the parameter list, the query manager, the expression parser
  // and the verifier (owned by the statement, itself their owner) and the
  // plan list, and registers the statement with Owner (AddStatementManager),
  // whose list then owns it. Owner may be nullptr for a statement that is
  // only parsed.
  explicit TVDBStatementManager(core::TVDBDatabaseManager* Owner);
  // Unregisters the statement from its database (RemoveStatementManager),
  // then resets it.
  ~TVDBStatementManager() override;

  TVDBStatementManager(const TVDBStatementManager&) = delete;
  TVDBStatementManager& operator=(const TVDBStatementManager&) = delete;

  // Drops the statement's prepared state: frees the query manager, the
  // expression parser, the verifier, the plan list and the list of
  // parameter tokens and leaves them empty. Afterwards the statement can
  // only be destroyed. Fails in no way of its own.
  void Reset();

  // Parses and prepares SQLText, whose first character stands at line
  // SQLLineOffset, column SQLColumnOffset of the caller's editor (error
  // positions count from there). Each preparation starts from a new query,
  // so that a statement whose text failed prepares the next text afresh.
  // Errors are engine error 11949 at the offending token (11950 for a
  // statement the engine cannot run yet).
  void PrepareStatement(const char* SQLText, Integer SQLLineOffset, Integer SQLColumnOffset);
  // Executes the prepared statement. ResultSet: the result cursor of a
  // SELECT, else nullptr. PlanText: the plan's lines joined by CR LF when
  // GenPlan, else empty. The Send flags have no effect: the events fire
  // whenever a handler is assigned. Parameter values come with the
  // parameter exchange of the dataset layer; ParamCount and its buffers
  // are not read yet. 11950 when the statement is not prepared.
  void ExecuteStatement(cursor::TVDBCursor*& ResultSet, Word ParamCount, void* ParamDefinitions,
                        Byte* RecordBuffer, bool GenPlan, AnsiString& PlanText, bool SendProgress,
                        bool SendDataLost, bool SendLog);
  // Raises engine error 11950 with ErrorMessage and the database's proper
  // name, at line and column 0.
  [[noreturn]] void ExecuteError(const AnsiString& ErrorMessage) const;

  // Marks Length bytes of the prepared text from Start (a password) as
  // never to be shown; the preparation of each text starts without marks.
  void HideTextRange(Integer Start, Integer Length);
  // The prepared text as people see it (the plan's head, the SQL trigger):
  // every marked range shown as '********'. The text the parser reads is
  // unchanged.
  AnsiString DisplayedText() const;
  // The same for the Length bytes of the text from Start (a nested query's
  // own statement): a marked range is hidden as far as it falls inside.
  AnsiString DisplayedText(Integer Start, Integer Length) const;

  // --- Properties -----------------------------------------------------------

  core::TVDBDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  // The database's session.
  core::TVDBSessionManager* SessionManager() const;
  // The database's name as error messages show it.
  AnsiString ProperDatabaseName() const;
  // The parameter tokens in the order the "?" markers appear (not owned: the
  // tokens belong to the statement's expression trees); nil after Reset.
  core::TVDBObjectList* ConstantParameters() const { return FConstantParameters.get(); }
  // The query the statement parses into; nil after Reset.
  TVDBQueryManager* QueryManager() const { return FQueryManager.get(); }
  // The parser and verifier shared by the statement and its queries; nil
  // after Reset.
  expressions::TVDBExprParser* ExpressionParser() const { return FExpressionParser.get(); }
  expressions::TVDBExprVerifier* ExpressionVerifier() const { return FExpressionVerifier.get(); }
  // The lines of the execution plan; nil after Reset.
  platform::TStringList* Plan() const { return FPlan.get(); }
  // The query manager's result cursor; nil without a query manager.
  cursor::TVDBCursor* ResultCursor() const;
  // The result cursor's locale for a SELECT, else 0.
  Integer LocaleID() const;
  // The session's progress step in percent.
  Word ProgressPercent() const;

  Integer ParametersCount() const { return FParametersCount; }
  Byte StatementType() const { return FStatementType; }
  double ExecutionTime() const { return FExecutionTime; }
  Integer RowsAffected() const { return FRowsAffected; }
  bool GeneratePlan() const { return FGeneratePlan; }
  // ExecuteStatement sets it for its run; a test that drives the steps of
  // an execution alone sets it itself.
  void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InPlaceResult() const { return FInPlaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  // The target table: of INSERT, UPDATE and DELETE their first source
  // table, of a table statement its result cursor's table; else empty.
  const AnsiString& TableName() const { return FTableName; }
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  Integer MaxNumOfRows() const { return FMaxNumOfRows; }
  // Passed on to the query manager when one exists.
  void SetMaxNumOfRows(Integer Value);

  // --- Events -----------------------------------------------------------------

  const TVDBAbortProgressEvent& OnAbortProgress() const { return FOnAbortProgress; }
  void SetOnAbortProgress(TVDBAbortProgressEvent Value) { FOnAbortProgress = std::move(Value); }
  const TVDBProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TVDBProgressEvent Value) { FOnProgress = std::move(Value); }
  const TVDBSteppedProgressEvent& OnSteppedProgress() const { return FOnSteppedProgress; }
  void SetOnSteppedProgress(TVDBSteppedProgressEvent Value) { FOnSteppedProgress = std::move(Value); }
  const TVDBDataLostEvent& OnDataLost() const { return FOnDataLost; }
  void SetOnDataLost(TVDBDataLostEvent Value) { FOnDataLost = std::move(Value); }
  const TVDBLogEvent& OnLog() const { return FOnLog; }
  void SetOnLog(TVDBLogEvent Value) { FOnLog = std::move(Value); }

  // Each calls its handler when one is assigned.
  void DoAbortProgress(Word PercentDone, bool& Abort) const;
  void DoProgress(Word PercentDone) const;
  void DoSteppedProgress(const AnsiString& Step, Word PercentDone) const;
  void DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) const;
  void DoLog(const AnsiString& LogMessage) const;

 private:
  // The database the statement runs in; not owned.
  core::TVDBDatabaseManager* FDatabaseManager = nullptr;
  std::unique_ptr<expressions::TVDBExprParser> FExpressionParser;
  std::unique_ptr<expressions::TVDBExprVerifier> FExpressionVerifier;
  std::unique_ptr<TVDBQueryManager> FQueryManager;
  Integer FParametersCount = 0;
  std::unique_ptr<core::TVDBObjectList> FConstantParameters;
  TVDBAbortProgressEvent FOnAbortProgress;
  TVDBProgressEvent FOnProgress;
  TVDBSteppedProgressEvent FOnSteppedProgress;
  TVDBDataLostEvent FOnDataLost;
  TVDBLogEvent FOnLog;
  Byte FStatementType = 0;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  Integer FMaxNumOfRows = -1;
  bool FIsLiveResult = false;
  bool FInPlaceResult = false;
  bool FSelectAllColumns = false;
  AnsiString FTableName;
  Integer FRowsAffected = 0;
  bool FGeneratePlan = false;
  std::unique_ptr<platform::TStringList> FPlan;
  // The marked ranges of the text (start, length), in the order marked.
  std::vector<std::pair<Integer, Integer>> FHiddenRanges;
  // The last PrepareStatement completed; the statement may run.
  bool FPrepared = false;
};

}  // namespace vdb::sql
