// The trials of database backup and restore (trial_kinds.h):
// - "fuzz-backup": a sound backup of two tables (one with BLOBs), raw or
//   compressed, gets one seeded damage (flipped bits, truncation, an edited
//   size, count or chunk length, a stored name replaced by a bad one) and is
//   restored over older versions of the tables. Nothing may be written
//   outside the database folder, and each table must be either as it was or
//   byte-identical to its source, except for bytes flipped inside a raw
//   body, which no reader can see.
// - "kill-restore": a child restoring a backup is killed at a random moment
//   or at a step of the OS layer (create, write, sync, rename). At the next
//   open each table holds exactly the records of its old version or of the
//   backup, verifies clean, and no staged, held or marker file is left; the
//   backup file is unchanged.
// - "kill-backup": a child writing a backup over an older one is killed the
//   same way. The backup's name then holds the older backup or the whole
//   new one, and it restores; the tables backed up are unchanged, and the
//   restore from that folder leaves nothing beside the backup.
#pragma once

#include <vector>

#include "support/trial_kinds.h"

namespace vdbtest {

std::vector<TrialKind> BackupTrialKinds();

}  // namespace vdbtest
