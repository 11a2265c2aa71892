// The engine error exception through which every engine failure reaches the
// dataset layer and the application.
#pragma once

#include "engine/core/vdb_types.h"
#include "platform/db_error.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using core::AnsiString;
using core::Integer;
using core::Word;

class EVDBEngineError : public platform::EDatabaseError {
 public:
  // Builds the exception for the error that the engine manager has just
  // recorded: takes the text for ErrorCode and copies the last-error record.
  // The raising thread holds the engine manager's error section meanwhile.
  explicit EVDBEngineError(Word ErrorCode);

  Word ErrorCode() const noexcept { return FErrorCode; }
  Integer OSErrorCode() const noexcept { return FOSErrorCode; }
  Integer SocketErrorCode() const noexcept { return FSocketErrorCode; }
  const AnsiString& ErrorRemoteName() const noexcept { return FErrorRemoteName; }
  const AnsiString& ErrorUserName() const noexcept { return FErrorUserName; }
  // The database's folder (the file system's bytes) or name.
  const AnsiString& ErrorDatabaseName() const noexcept { return FErrorDatabaseName; }
  // The same as a host string, converted as a path.
  platform::String HostErrorDatabaseName() const { return platform::PathToHost(FErrorDatabaseName); }
  const AnsiString& ErrorTableName() const noexcept { return FErrorTableName; }
  const AnsiString& ErrorFieldName() const noexcept { return FErrorFieldName; }
  const AnsiString& ErrorIndexName() const noexcept { return FErrorIndexName; }
  const AnsiString& ErrorMessage() const noexcept { return FErrorMessage; }
  const AnsiString& ErrorProcedureName() const noexcept { return FErrorProcedureName; }
  const AnsiString& ErrorEventName() const noexcept { return FErrorEventName; }
  Integer ErrorLine() const noexcept { return FErrorLine; }
  Integer ErrorColumn() const noexcept { return FErrorColumn; }

  // The engine's own text for the code (8-bit, at most 254 characters), as
  // it was when the exception was built.
  const AnsiString& ErrorText() const noexcept { return FErrorText; }

 private:
  Word FErrorCode = 0;
  Integer FOSErrorCode = 0;
  Integer FSocketErrorCode = 0;
  AnsiString FErrorRemoteName;
  AnsiString FErrorUserName;
  AnsiString FErrorDatabaseName;
  AnsiString FErrorTableName;
  AnsiString FErrorFieldName;
  AnsiString FErrorIndexName;
  AnsiString FErrorMessage;
  AnsiString FErrorProcedureName;
  AnsiString FErrorEventName;
  Integer FErrorLine = 0;
  Integer FErrorColumn = 0;
  AnsiString FErrorText;
};

// The engine error codes that the layers above the engine test by name.
// 9729: a record's key duplicates another record's in a unique index.
inline constexpr Word EngineErrorKeyViolation = 9729;
// 10498: a password is needed and the session has none that fits.
inline constexpr Word EngineErrorNoPassword = 10498;
// 11010: a table, backup or other file of the database does not exist.
inline constexpr Word EngineErrorFileNotFound = 11010;
// 11013: access to a table or backup file is denied (another program holds
// it, or it cannot be written).
inline constexpr Word EngineErrorAccessDenied = 11013;

// Raises EVDBEngineError for ErrorCode. Only TVDBEngineManager::RaiseError
// calls it, after it has recorded the error, with its error section held.
[[noreturn]] void RaiseEngineError(Word ErrorCode);

}  // namespace vdb::dataset
