// The kill trials (trial_kinds.h): a child process runs a maintenance
// operation (repair, optimise, adding an index) on a copy of a sound table
// and is killed with SIGKILL at a random moment, also between and during the
// renames that put a rebuilt table in place. Afterwards the next open must
// find the whole table (after a repair where needed), and every record must
// be in the table or in its backup files.
#pragma once

#include <vector>

#include "support/trial_kinds.h"

namespace vdbtest {

// "kill-repair", "kill-optimise", "kill-add-index", "kill-alter-restructure"
// and "kill-alter-rebuild".
std::vector<TrialKind> KillTrialKinds();

}  // namespace vdbtest
