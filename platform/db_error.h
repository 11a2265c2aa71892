// The class library's database error, and the routines that raise it.
//
// Components raise it for misuse (an inactive session, a missing name, ...);
// the engine error exception derives from it. Its message is a host string,
// so that a folder named in it never passes through the 8-bit code page.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "platform/exception.h"

namespace vdb::platform {

class TComponent;

class EDatabaseError : public Exception {
 public:
  EDatabaseError() = default;
  explicit EDatabaseError(String Message) : Exception(std::move(Message)) {}
};

// One argument of a format: a host string or an integer.
using TFormatArg = std::variant<String, std::int64_t>;

// Format with "%s" (a string), "%d" and "%u" (an integer) taking the
// arguments in order, and "%%" for "%". A directive without its argument, or
// an argument of the other kind, raises EConvertError "Format '<format>'
// invalid or incompatible with argument".
String Format(const String& FormatText, std::initializer_list<TFormatArg> Args);

// Raises EDatabaseError with Message, prefixed by "<name>: " when Component
// is given and has a name.
[[noreturn]] void DatabaseError(const String& Message, const TComponent* Component = nullptr);
// The same for a formatted message.
[[noreturn]] void DatabaseErrorFmt(const String& FormatText, std::initializer_list<TFormatArg> Args,
                                   const TComponent* Component = nullptr);

}  // namespace vdb::platform
