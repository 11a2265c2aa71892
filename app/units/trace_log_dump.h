// The support dump of the trace log: a file in the settings folder's
// "Trace Logs" folder named after the local time it was written, "Trace
// yyyy-mm-dd hh-nn-ss.log" (" (2)", " (3)" ... before the extension when a
// dump of that second exists). It holds the reason for the dump, the ring's
// lines oldest first, then the lines of each registered extension, as UTF-8
// with CR LF line ends. The folder keeps the ten newest dumps; nothing else
// in it is touched.
//
// The application's box for unexpected exceptions writes a dump when the
// ring holds lines (WithTraceLogDump), so that the lines leading up to the
// failure reach support.
#pragma once

#include "app/units/path_utils.h"
#include "platform/exception_handler.h"

namespace vdb::app {

inline constexpr char16_t TraceLogsFolderName[] = u"Trace Logs";
inline constexpr int TraceLogDumpsKept = 10;

// Writes a dump (making the folder when it is missing) and returns its file
// name. The file is created anew, never over another; a failure raises
// EInOutError with the system's reason and leaves no partial dump. Then the
// oldest dumps are deleted until ten remain, never the one just written
// (failures ignored).
String WriteTraceLogDump(const String& Reason);

// Handler of the exceptions that reach the application: when the ring holds
// lines, writes a dump naming the exception (a failure to write it goes to
// standard error), then hands the exception to Next. The silent abort writes
// no dump.
platform::TExceptionHandler WithTraceLogDump(platform::TExceptionHandler Next);

}  // namespace vdb::app
