// The kinds of the lines of a verification or repair log, as callers that
// show findings apart from the lines that open and close a table's log
// tell them: by the engine's own wording, whatever the table is called.
#include "engine/core/vdb_repair_log.h"

#include <gtest/gtest.h>

namespace {

using namespace vdb::core;

TEST(RepairLineKindTest, TellsTheOpeningAndClosingLinesFromTheFindings) {
  struct TCase {
    AnsiString Line;
    TVDBRepairLineKind Kind;
  };
  const TCase Cases[] = {
      {OpeningLine(true, "Items", "17.12.2026 05:30:00"), rlOpening},
      {ClosingLine(true, "Items", "17.12.2026 05:30:00"), rlClosing},
      {OpeningLine(false, "Items", "t"), rlOpening},
      {ClosingLine(false, "Items", "t"), rlClosing},
      // A name may hold the other line's words, or end in a finding's.
      {OpeningLine(false, "A completed at B", "t"), rlOpening},
      {ClosingLine(false, "A started at B", "t"), rlClosing},
      {OpeningLine(true, "x, error cannot be fixed", "t"), rlOpening},
      {OpeningLine(true, "", "t"), rlOpening},
      {RepairText(header_findings::RecordLengthInvalid(), reFixed), rlFinding},
      {RepairText(header_findings::IndexDefinitionsLost(), reCannotBeFixed), rlUnfixable},
      {header_findings::BlobFileMissing("Items.blb"), rlFinding},
      // A finding that merely begins like an opening line.
      {"Verification of table Items failed", rlFinding},
      {"Repair of table Items started", rlFinding},
      {"", rlFinding},
  };
  for (const TCase& C : Cases) EXPECT_EQ(RepairLineKind(C.Line), C.Kind) << C.Line;
}

}  // namespace
