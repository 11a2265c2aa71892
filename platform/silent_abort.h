// The class library's silent abort: an exception that cancels an operation
// without an error message. Handlers that show errors pass it by in silence.
#pragma once

#include <exception>

namespace vdb::platform {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Raises the silent abort.
[[noreturn]] void Abort();

}  // namespace vdb::platform
