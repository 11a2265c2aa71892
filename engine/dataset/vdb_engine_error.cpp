#include "engine/dataset/vdb_engine_error.h"

#include <unicode/ucnv.h>

#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_error_messages.h"

namespace vdb::dataset {

namespace {

// The engine's 8-bit text (Windows-1252) as the host's narrow text (UTF-8).
std::string AnsiToHost(const AnsiString& s) {
  if (s.empty()) return {};
  // Every Windows-1252 byte takes at most three bytes in UTF-8.
  std::string out(s.size() * 3 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_convert("UTF-8", "windows-1252", out.data(), static_cast<int32_t>(out.size()), s.data(),
                           static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status) || n < 0 || static_cast<std::size_t>(n) > out.size()) return s;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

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
  SetMessage("VDB Engine Error # " + std::to_string(FErrorCode) + " " + AnsiToHost(FErrorText));
}

void RaiseEngineError(Word ErrorCode) {
  throw EVDBEngineError(ErrorCode);
}

}  // namespace vdb::dataset
