// The process's handler of exceptions that reach the application: an
// exception raised in a component's hook that the component cannot pass on
// (a dataset filling its record buffers), or one that leaves an event
// handler. The application object installs a handler that shows the
// exception in an error box; tests install a recorder. Without a handler
// the exception's text goes to standard error.
#pragma once

#include <exception>
#include <functional>

#include "platform/host_string.h"

namespace vdb::platform {

using TExceptionHandler = std::function<void(std::exception_ptr Error)>;
// Installs Handler (null: none) in place of the one before.
void SetApplicationExceptionHandler(TExceptionHandler Handler);
// Hands Error (null: nothing happens) to the handler.
void HandleApplicationException(std::exception_ptr Error);

// The text the application shows for Error: the message of the class
// library's exceptions, the what() text of other standard exceptions,
// "Unknown exception" for anything else; false (and Text unchanged) for the
// silent abort, which shows nothing.
bool ExceptionText(std::exception_ptr Error, String& Text);

}  // namespace vdb::platform
