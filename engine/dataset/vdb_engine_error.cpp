#include "engine/dataset/vdb_engine_error.h"

#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_error_messages.h"
#include "platform/host_string.h"

namespace vdb::dataset {

EVDBEngineError::EVDBEngineError(Word ErrorCode) : FErrorCode(ErrorCode) {
  core::TVDBEngineManager& em = core::GetEngineManager();
  char text[core::MaxErrorMessageLength + 1];
  em.GetErrorString(ErrorCode, text);
  FErrorText = text;
  FErrorRemoteName = em.FLastErrorRemoteName;
  FErrorUserName = em.FLastErrorUserName;
  FErrorDatabaseName = em.FLastErrorDatabaseName;
  FErrorTableName = em.FLastErrorTableName;
  FErrorFieldName = em.FLastErrorFieldName;
  FErrorIndexName = em.FLastErrorIndexName;
  FErrorMessage = em.FLastErrorMessage;
  FErrorProcedureName = em.FLastErrorProcedureName;
  FErrorEventName = em.FLastErrorEventName;
  FErrorLine = em.FLastErrorLine;
  FErrorColumn = em.FLastErrorColumn;
  FOSErrorCode = em.FLastOSErrorNumber;
  FSocketErrorCode = em.FLastSocketErrorNumber;
  SetMessage(platform::AnsiToHost("VDB Engine Error # " + std::to_string(FErrorCode) + " " + FErrorText));
}

void RaiseEngineError(Word ErrorCode) {
  throw EVDBEngineError(ErrorCode);
}

}  // namespace vdb::dataset
