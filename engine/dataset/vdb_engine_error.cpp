#include "engine/dataset/vdb_engine_error.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_error_messages.h"
#include "platform/host_string.h"

namespace vdb::dataset {

namespace {

// The host form of an error text: the database folder, and a table name
// that is a path, as the file system's bytes; the rest as Windows-1252.
platform::String ErrorTextToHost(const AnsiString& Text, const AnsiString& DatabaseName,
                                 const AnsiString& TableName) {
  std::vector<AnsiString> Paths;
  if (!DatabaseName.empty()) Paths.push_back(DatabaseName);
  if (TableName.find('/') != AnsiString::npos) Paths.push_back(TableName);
  platform::String Out;
  std::size_t At = 0;
  while (At < Text.size()) {
    std::size_t Found = AnsiString::npos, Length = 0;
    for (const AnsiString& Path : Paths) {
      const std::size_t P = Text.find(Path, At);
      if (P != AnsiString::npos && (P < Found || (P == Found && Path.size() > Length))) {
        Found = P;
        Length = Path.size();
      }
    }
    if (Found == AnsiString::npos) break;
    Out += platform::AnsiToHost(std::string_view(Text).substr(At, Found - At));
    Out += platform::PathToHost(std::string_view(Text).substr(Found, Length));
    At = Found + Length;
  }
  if (At < Text.size()) Out += platform::AnsiToHost(std::string_view(Text).substr(At));
  return Out;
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
  SetMessage(platform::AnsiToHost("VDB Engine Error # " + std::to_string(FErrorCode) + " ") +
             ErrorTextToHost(FErrorText, FErrorDatabaseName, FErrorTableName));
}

void RaiseEngineError(Word ErrorCode) {
  throw EVDBEngineError(ErrorCode);
}

}  // namespace vdb::dataset
