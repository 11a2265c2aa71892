// The table of engine error codes and their message texts.
#pragma once

#include <cstddef>
#include <span>

#include "engine/core/vdb_types.h"

namespace vdb::core {

// One engine error: its code, its message and the context that fills the
// message's placeholders from left to right. Context letters: T table,
// D database, F field, I index, M message, L line, C column, S session
// identifier, O OS error number, U user, P procedure, E event, R remote name.
struct TVDBErrorMessage {
  Word Code;
  const char* Text;
  const char* Context;
};

// Text of any code that is not in the table.
inline constexpr const char* DefaultErrorMessage = "An unknown error occurred";

// Longest message text handed out (the caller's buffer holds one more byte
// for the terminating zero).
inline constexpr std::size_t MaxErrorMessageLength = 254;

// Every engine error, ordered by code.
std::span<const TVDBErrorMessage> EngineErrorMessages();

// The table entry of ErrorCode; nullptr for a code the engine does not know.
const TVDBErrorMessage* FindErrorMessage(Word ErrorCode);

// The values that fill an error message's placeholders.
struct TVDBErrorValues {
  const AnsiString* RemoteName;
  const AnsiString* UserName;
  const AnsiString* DatabaseName;
  const AnsiString* TableName;
  const AnsiString* FieldName;
  const AnsiString* IndexName;
  const AnsiString* Message;
  const AnsiString* ProcedureName;
  const AnsiString* EventName;
  Integer Line;
  Integer Column;
  Integer SessionID;
  Integer OSErrorNumber;
};

// The message of ErrorCode with its placeholders filled, not yet cut.
AnsiString FormatErrorMessage(Word ErrorCode, const TVDBErrorValues& Values);

}  // namespace vdb::core
