// The "concurrency" kind of trial (trial_kinds.h): eight processes share one
// table of counters. Each makes locked read-modify-write updates of the
// counters (found through a unique index), and inserts and deletes rows of
// its own now and then, with a lock wait of a few milliseconds; a refused
// lock or a record that changed under its read is counted as a retry and the
// work goes on. At the end each process says what it did, and the trial
// checks the table against the sum of it: no update lost, every row a
// process kept there exactly once, no key in any index twice, the indexes
// and the records in agreement.
#pragma once

#include "support/trial_kinds.h"

namespace vdbtest {

TrialKind ConcurrencyTrialKind();

}  // namespace vdbtest
