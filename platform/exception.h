// The class library's exception base: an exception that carries a host-string
// message. what() gives the message as UTF-8, the form for logs and for the
// user interface. Every exception of the class library derives from it.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/host_string.h"

namespace vdb::platform {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(String Message);

  const char* what() const noexcept override { return FWhat.c_str(); }

  const String& Message() const noexcept { return FMessage; }
  void SetMessage(String Value);

 private:
  String FMessage;
  std::string FWhat;
};

// A failed assertion of the program: a programming error, raised so that
// the process never aborts. SourceFile names the unit that asserted.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(String Message, String SourceFile)
      : Exception(std::move(Message)), FSourceFile(std::move(SourceFile)) {}
  const String& SourceFile() const { return FSourceFile; }

 private:
  String FSourceFile;
};

// A cast of an object to a class it is not of.
class EInvalidCast : public Exception {
 public:
  EInvalidCast();
};

// Raises EConvertError "Cannot assign a <Source> to a <Target>" for an Assign
// between classes that do not know each other.
[[noreturn]] void RaiseCannotAssign(const String& SourceClass, const String& TargetClass);

}  // namespace vdb::platform
