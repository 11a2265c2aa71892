// The cursor's event and error hooks: maintenance operations report their
// progress, log lines and lost data through them, and raise engine errors
// that name the cursor's table and database.
//
// An event that is not assigned is skipped; nothing here assumes an open
// cursor.
#include "engine/core/vdb_engine_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

void TVDBCursor::DoSteppedProgress(const AnsiString& Step, Word PercentDone) {
  if (FOnSteppedProgress) FOnSteppedProgress(Step, PercentDone);
}

void TVDBCursor::DoLog(const TVDBRepairLine& Line) {
  if (FOnLog) FOnLog(Line);
}

void TVDBCursor::DoLog(const AnsiString& LogMessage) {
  if (FOnLog) FOnLog(TVDBRepairLine::Finding(LogMessage));
}

void TVDBCursor::DoProgress(Word PercentDone) {
  if (FOnProgress) FOnProgress(PercentDone);
}

void TVDBCursor::DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) {
  if (FOnDataLost) FOnDataLost(Cause, ContextInfo, Continue, StopAsking);
}

void TVDBCursor::CheckError(Word ErrorCode, const AnsiString& ErrorMsg) {
  if (ErrorCode == 0) return;
  RaiseTableError(ErrorCode, {.Message = ErrorMsg});
}

}  // namespace vdb::cursor
