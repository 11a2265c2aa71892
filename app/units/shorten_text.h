// Shortening a text for a one-line message: what the check's log lines and
// the job descriptions show of a longer text.
#pragma once

#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

// Text without its leading characters below code 33 and without anything
// from its first carriage return on. When MaxLength is above 0 and the rest
// is longer, it is cut to MaxLength characters, or back to the last blank
// at or before that position when the cut would split a word (a blank
// right after the cut splits nothing; a word without a blank before it is
// cut where it is), its trailing characters below code 33 dropped, and
// "..." appended.
String ShortenText(const String& Text, Integer MaxLength);

}  // namespace vdb::app
