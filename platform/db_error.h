// The class library's database error: an exception that carries a message.
//
// Components raise it for misuse (an inactive session, a missing name, ...);
// the engine error exception derives from it.
#pragma once

#include <exception>
#include <string>

namespace vdb::platform {

class EDatabaseError : public std::exception {
 public:
  EDatabaseError() = default;
  explicit EDatabaseError(std::string Message) : FMessage(std::move(Message)) {}

  const char* what() const noexcept override { return FMessage.c_str(); }

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string Value) { FMessage = std::move(Value); }

 private:
  std::string FMessage;
};

}  // namespace vdb::platform
