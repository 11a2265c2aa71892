// Seeded corruption trials of a table: a table with records and BLOB values
// is written, one byte of one of its files (or of the database's lock file)
// is damaged, and the table is opened for use, verified, repaired, opened
// again and verified a second time. A trial checks what a check-and-repair
// tool must never do to a user's only copy:
// - a verification writes nothing;
// - a repair that logs a finding it cannot fix changes no byte of any file;
// - after a repair, every record and every BLOB value that the damage did not
//   touch reads back the same through the table manager;
// - the second verification reports only what the repair logged as not
//   fixable;
// - a normal open succeeds after a repair that logged nothing as not
//   fixable.
//
// The "header" kind of trial (trial_kinds.h): a seed picks the table and the
// damage, so that any failure can be run again on its own.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "support/trial_kinds.h"

namespace vdbtest {

// Which file and part of it a damage hits.
enum class DamageArea {
  DataHeader,
  FieldDefinitions,
  IndexHeader,
  IndexDefinitions,
  IndexPages,
  BlobHeader,
  BlobBlocks,
  LockFile,
};

const char* DamageAreaName(DamageArea Area);

// One damaged byte: Offset in the file of Area; the byte becomes Value
// (when SetValue) or is XOR-ed with Value.
struct Damage {
  DamageArea Area = DamageArea::DataHeader;
  vdb::core::Int64 Offset = 0;
  vdb::core::Byte Value = 0;
  bool SetValue = false;
};

// The table a trial damages.
struct TrialTableOptions {
  bool Encrypted = false;
  int Records = 40;
};

// What a header trial found, with the lines of its three passes. Outcome:
// "clean", "fixed", "not fixable", "open refused" or "repair refused".
struct HeaderTrialResult : TrialResult {
  std::vector<vdb::core::AnsiString> VerifyLines, RepairLines, SecondVerifyLines;
};

// Runs one header trial in Folder (empty, removed by the caller).
HeaderTrialResult RunHeaderTrial(const std::string& Folder, const TrialTableOptions& Options, const Damage& Damage);

// A damage of Area chosen by Rng over the table written with Options (the
// same table RunHeaderTrial writes).
Damage PickDamage(std::mt19937& Rng, DamageArea Area, const TrialTableOptions& Options);

// The kind: a seed picks the encryption, the record count, the area and
// the damage.
TrialKind HeaderTrialKind();

// The "corruption" kind: one seeded damage of a sound table with every kind
// of field and index, then the cursor's verify and repair.
TrialKind CursorCorruptionTrialKind();

}  // namespace vdbtest
