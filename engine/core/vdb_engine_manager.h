// The engine manager: the single engine object of the process.
//
// Every engine routine reaches it through GetEngineManager() and raises its
// failures through TVDBEngineManager::RaiseError.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::core {

// Context of an engine error, for the short form of RaiseError:
//   GetEngineManager().RaiseError(10031, {.TableName = name});
struct TVDBErrorContext {
  AnsiString RemoteName;
  AnsiString UserName;
  AnsiString DatabaseName;
  AnsiString TableName;
  AnsiString FieldName;
  AnsiString IndexName;
  AnsiString Message;
  AnsiString ProcedureName;
  AnsiString ScheduledEventName;
  Integer Line = 0;
  Integer Column = 0;
  Integer SessionID = 0;
};

class TVDBEngineManager : public TVDBBaseObject {
public:
  TVDBEngineManager();
  ~TVDBEngineManager() override;

  // Records the error and its context and raises EVDBEngineError.
  [[noreturn]] void RaiseError(Word ErrorCode, const AnsiString& ErrorRemoteName,
                               const AnsiString& ErrorUserName, const AnsiString& ErrorDatabaseName,
                               const AnsiString& ErrorTableName, const AnsiString& ErrorFieldName,
                               const AnsiString& ErrorIndexName, const AnsiString& ErrorMessage,
                               const AnsiString& ErrorProcedureName,
                               const AnsiString& ErrorScheduledEventName, Integer ErrorLine,
                               Integer ErrorColumn, Integer ErrorSessionID);
  [[noreturn]] void RaiseError(Word ErrorCode, const TVDBErrorContext& Context = {});

  // Maps the calling thread's last OS error to an engine code, keeps it
  // pending for the next RaiseError and returns it.
  Integer OSError();
};

// The engine manager of the process-wide engine instance. Throws a plain
// std::logic_error when no engine exists.
TVDBEngineManager& GetEngineManager();

}  // namespace vdb::core
