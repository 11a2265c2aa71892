// The "corruption" kind of trial (trial_kinds.h), through the cursor's verify
// and repair. A sound table (integer, string, float, small integer, large
// integer and date fields, a memo and a BLOB field, a unique and two
// non-unique indexes, a few hundred records in the long form and about a
// hundred in the short one, some of them deleted) gets one
// seeded corruption: bytes flipped in a header, a field or index definition,
// an index page, a BLOB block header or its data, a record's status, ID, hash
// or fields; a file truncated or extended; a 512-byte range zeroed; a count
// or size set to 0, -1 or the maximum; two index pages or two BLOB chains
// cross-linked. Then the trial checks what the tool promises:
// - the verification ends and writes no byte; its result is false whenever
//   the repair then changes a byte or reports a finding as not fixable;
// - the repair ends; a second verification reports only what the repair
//   called not fixable;
// - every record and BLOB value that differs from the sound table afterwards
//   is named by its physical record number in a repair line, and was touched
//   by the corruption or shares a key or a block with a record that was;
// - every index holds the records a fresh build from the repaired table's
//   own definitions gives, in the same order;
// - inserts, changes and deletes after the repair leave a table that
//   verifies clean and whose indexes are still those of a fresh build.
#pragma once

#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "support/trial_kinds.h"

namespace vdbtest {

TrialKind RepairTrialKind();
// The corruption kind, then one kind for each damage that is a kind of its
// own: "missing-blob-file", "cut-blob-file" (mostly inside a block, the
// header untouched; sometimes inside the header), "missing-index-file",
// "cut-index-file", "swapped-records" (two record slots change places),
// "duplicated-records" (a slot takes a copy of another), "stale-index-file"
// (the index file as it was before the table's last writes), "status-byte"
// (neither active nor deleted) and "blob-total" (the total length of a
// chain's head block). Besides the corruption kind's checks, each trial
// checks that no record is lost whose own bytes the damage left sound,
// that a repair stopped where data would be lost leaves every file as it
// was, and that a repaired table holds its index definitions or the repair
// said it lost them; after a changed status byte, that no record comes back
// with an ID the table never gave out and that the next record ID moves on
// by no more than the one new ID a freed record takes.
// Last, "enciphered-required": each of those damages in turn by seed (and a
// draw of the corruption kind's) to an enciphered table whose code, name and
// notes are required, where a byte flipped garbles the rest of its record,
// block or page (a changed status byte garbles the record's ID); a value the
// damage sets is set in the deciphered bytes. After the second verification
// the repaired table is optimised as the tool optimises: no error, no file
// left but the backups, every record's values kept, and a clean
// verification.
std::vector<TrialKind> RepairTrialKinds();

// One verification or repair of table Name in Folder, on a fresh exclusive
// cursor of a fresh session, as the tool runs them: the engine error it
// raised (0 for none, with its message), its result and its log lines.
struct TableRepairRun {
  vdb::core::Word Error = 0;
  std::string Message;
  bool Result = false;
  std::vector<std::string> Lines;
  // The lines between the start and the end line.
  std::vector<std::string> Findings() const;
  // Whether a line reports a finding as not fixable.
  bool NotFixable() const;
  // The first line whose kind or ending, as the log event gave them,
  // differs from what its text shows (core::RepairLineKind), or that opens
  // or closes the log out of its place; empty when there is none.
  std::string KindMismatch;
  // The last line was the closing one.
  bool Closed = false;
  // Sound: no error, a true result and no finding.
  bool Clean() const { return Error == 0 && Result && Findings().empty(); }
};
// With StopWhereDataLost, the cursor's data-lost handler stops the repair;
// Password opens an enciphered table.
TableRepairRun RunTableRepair(const std::string& Folder, const std::string& Name, bool VerifyOnly,
                              bool ForceIndexRebuild = false, bool StopWhereDataLost = false,
                              const std::string& Password = "");

}  // namespace vdbtest
