// The kill trials (trial_kinds.h): a child process runs a maintenance
// operation (repair, optimise, adding an index, altering the table) on a
// copy of a sound table and is killed with SIGKILL at a moment the seed
// chooses: after a random delay, between and during the renames that put a
// rebuilt table in place, at a progress report, or at a key or a purge of an
// index build. After the next open the table must verify clean with nothing
// of the operation left beside it but the backups it keeps, and every record
// must be in the table or in its backup files.
#pragma once

#include <vector>

#include "support/trial_kinds.h"

namespace vdbtest {

// "kill-repair", "kill-optimise", "kill-add-index", "kill-add-primary-index"
// (the automatic primary index replaced), "kill-purge" (a unique index
// whose build purges most records), "kill-alter-restructure" and
// "kill-alter-rebuild" (only the indexes change).
std::vector<TrialKind> KillTrialKinds();

}  // namespace vdbtest
