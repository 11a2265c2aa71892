// The trials of the upgrade of old tables (trial_kinds.h), on the project's
// own old-format fixtures (old_table_writer.h) of a version, BLOB fields and
// block size the seed chooses:
// - "kill-upgrade": a child process upgrades the table and is killed with
//   SIGKILL at a moment the seed chooses: after a random delay (long form),
//   at the k-th time the OS layer reaches one of its file steps (which lands
//   in the copy, the repair and the swap), or at the k-th progress report.
//   After the next open either the old files are byte-identical, nothing
//   else lies beside them, and a second run upgrades the table, or the
//   table is at version 6, verifies clean, holds every record, and the old
//   files lie under the upgrade extensions. Never a mix.
// - "fuzz-upgrade": the fixture gets seeded damage (bytes flipped in the
//   old header, the field definitions, the records, the index header or the
//   BLOB blocks, or a file cut short) and is upgraded. The runner's limits
//   catch a crash, a sanitizer report, a hang or runaway memory; the trial
//   checks that either the old files are intact and nothing else was left,
//   or the table is at version 6 and verifies clean.
#pragma once

#include <vector>

#include "support/trial_kinds.h"

namespace vdbtest {

std::vector<TrialKind> UpgradeTrialKinds();

}  // namespace vdbtest
