// The trace log: the most recent diagnostic lines of the data modules, kept
// in memory at almost no cost while nothing goes wrong, so that a support
// dump (trace_log_dump.h) can show what the modules did just before a
// problem. Other units register dump extensions that add their own
// sections to such a dump.
//
// The ring holds 1000 lines in slots numbered 1 to 1000: a line goes into
// the next slot, which then advances (back to 1 after 1000), and the count
// of lines held rises until it reaches 1000; once the ring is full the
// oldest line is the one in the next slot. Each line is the time of day in
// the long time format of the program's format settings, a blank and the
// text. Lines are added from the user-interface thread only; nothing here
// locks.
#pragma once

#include <functional>
#include <vector>

#include "app/units/log_files.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

inline constexpr int TraceLogSize = 1000;

void AddTraceLine(const String& Text);
// Empties the ring: next slot 1, no lines.
void ResetTraceLog();

// The number of lines held, 0 to 1000, and the next slot, 1 to 1000.
int TraceLogCount();
int TraceLogNextSlot();
// The lines held, oldest first.
std::vector<String> TraceLogLines();

// An extension appends its lines to an open dump.
using TTraceLogDumpExtension = std::function<void(TLogFileWriter& File)>;
// Appends Extension to the list, under its owner (the object whose method
// it calls).
void RegisterTraceLogDumpExtension(TTraceLogDumpExtension Extension, const void* Owner);
// Removes every extension of Owner: an owner that goes away unregisters
// first, so that no dump calls it afterwards.
void UnregisterTraceLogDumpExtension(const void* Owner);
// The registered extensions, in the order of registration.
std::vector<TTraceLogDumpExtension> TraceLogDumpExtensions();

}  // namespace vdb::app
