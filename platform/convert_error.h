// The class library's conversion error: raised when a text does not denote a
// value of the wanted type (a number, a date, a time, a boolean), or when a
// value cannot be assigned to another type.
#pragma once

#include <string>

#include "platform/exception.h"

namespace vdb::platform {

class EConvertError : public Exception {
 public:
  explicit EConvertError(String Message) : Exception(std::move(Message)) {}
  // A message in the engine's 8-bit text (Windows-1252), converted here.
  explicit EConvertError(const std::string& AnsiMessage) : Exception(AnsiToHost(AnsiMessage)) {}
  explicit EConvertError(const char* AnsiMessage) : EConvertError(std::string(AnsiMessage)) {}
};

}  // namespace vdb::platform
