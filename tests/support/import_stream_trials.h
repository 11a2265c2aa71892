// The "fuzz-import" and "fuzz-stream" kinds of trial (trial_kinds.h): input
// from outside, damaged.
// - fuzz-import: a valid delimited text (with or without a header line) gets
//   seeded damage: bytes flipped; quotes, CR, LF, delimiters and NULs put in
//   or taken out; a long line, within the line bound or past it; a line
//   again (a duplicate key for the table's unique index); a truncation. The
//   import must succeed or raise 11309 (or an append error) with a line.
// - fuzz-stream: a mode 0 stream gets seeded damage (bits flipped, header
//   bytes and lengths edited, a truncation) and is loaded into another
//   table; or a mode 1 stream, or the mode 2 stream of a cached-updates
//   copy's changes, is cut short and loaded. The load must succeed or raise
//   11312, 9985 or an append error (a damaged key value may equal another
//   record's).
// Either way the trial ends without a crash, a sanitizer report, a hang or
// runaway memory, and the table loaded into verifies clean.
#pragma once

#include "support/trial_kinds.h"

namespace vdbtest {

TrialKind ImportTrialKind();
TrialKind StreamTrialKind();

}  // namespace vdbtest
