// What the parser and the verifier put into every error they raise: the
// owner's engine error code, database, table and context words, and the
// raising itself at a line and column.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::expressions {

using core::AnsiString;
using core::Integer;
using core::Word;

class TVDBExprErrorSettings {
 public:
  Word ErrorCode() const { return FErrorCode; }
  void SetErrorCode(Word Value) { FErrorCode = Value; }
  const AnsiString& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(const AnsiString& Value) { FErrorDBName = Value; }
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const AnsiString& Value) { FErrorTableName = Value; }
  const AnsiString& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(const AnsiString& Value) { FErrorContext = Value; }

 protected:
  // Raises engine error ErrorCode with the database, the table, the
  // position and Message (which already ends in the context words).
  [[noreturn]] void RaiseAt(Integer Line, Integer Column, const AnsiString& Message) const;

  Word FErrorCode = 0;
  AnsiString FErrorDBName;
  AnsiString FErrorTableName;
  AnsiString FErrorContext;
};

}  // namespace vdb::expressions
