// The lines of a table verification or repair beyond the header checks: the
// start and end lines, the findings of the record pass, of the BLOB chains,
// of the indexes and of the counters, and the rule of the stepped progress.
//
// Each finding has a verify text and a repair text. Most repair texts are the
// verify text with an ending (core::RepairText); the few that differ in more
// than the ending (the BLOB offset of the record pass, the unexpected-error
// line, the index lines) take the mode as a parameter. The application shows
// these lines in its repair log: their spelling is part of the interface and
// must not change.
#pragma once

#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_types.h"

namespace vdb::cursor::table_findings {

using core::AnsiString;
using core::Byte;
using core::Integer;
using core::Int64;
using core::Word;

// --- Start and end ----------------------------------------------------------------
// The moment in the start and end lines of the maintenance runs ("c" format).
AnsiString NowText();
AnsiString Started(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now);
AnsiString Completed(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now);

// --- Progress steps ---------------------------------------------------------------
AnsiString HeadersStep(bool VerifyOnly);
AnsiString RecordsStep(bool VerifyOnly);
AnsiString IndexDataStep(bool VerifyOnly);
// The rebuild's step (a repair only).
AnsiString RebuildStep(bool Forced);

// --- Text-indexing parameters -------------------------------------------------------
AnsiString TextParamsInvalid();

// --- Table files ---------------------------------------------------------------------
// A verification finds the table's files in the middle of a swap and leaves
// them as they are.
AnsiString UnfinishedSwap();
// A verification finds no index file beside the data file: only a repair
// makes it anew.
AnsiString IndexFileMissing();

// --- Record pass (verify texts; repair: + ", error fixed") ---------------------------
AnsiString RecordIDInvalid(Integer ID, Integer RecNo);
AnsiString ChecksumInvalid(Integer RecNo, Integer ID);
// A status byte other than active (0) and deleted (1): the record is taken as
// deleted, so the line names it.
AnsiString RecordStatusInvalid(Byte Status, Integer RecNo, Integer ID);
// The same damage on a record whose own bytes show it live (its hash holds,
// its ID is its own, no free-record link names it): it is made active again.
AnsiString RecordStatusRestored(Byte Status, Integer RecNo, Integer ID);
// A slot that holds no record: every byte 0, or a failed hash with a record
// ID the table never handed out. The slot is freed.
AnsiString RecordLost(Integer RecNo, Integer ID);
// A required field of an active record that holds no value: the repair
// gives it its empty value (an empty string, 0, a BLOB value of no bytes),
// or what its bytes still hold, so that the record can be copied.
AnsiString RequiredFieldEmpty(const AnsiString& FieldName, Integer RecNo);
// The record pass's own offset finding ("into BLOB file"); its repair text
// has no blank before the parenthesis.
AnsiString BlobOffsetIntoFile(bool VerifyOnly, Integer RecNo, Integer ID);
// The same as a line of the log: its repair text ends as a fixed finding's.
core::TVDBRepairLine BlobOffsetIntoFileLine(bool VerifyOnly, Integer RecNo, Integer ID);
AnsiString UnexpectedRecordError(bool VerifyOnly, const AnsiString& Message, Integer RecNo, Integer ID);

// --- BLOB chains (verify texts; repair: + ", error fixed") ----------------------------
AnsiString BlobOffsetInFile(Integer RecNo, Integer ID);
AnsiString BlobBlockSize(Integer RecNo, Integer ID);
AnsiString BlobIntraBlockPointer(Integer RecNo, Integer ID);
AnsiString BlobRecursivePointer(Integer RecNo, Integer ID);
AnsiString BlobSizeMismatch(Integer RecNo, Integer ID);
// The BLOB file's free-block chain must be empty (the engine never returns
// blocks to it).
AnsiString FreeBlobBlockPointer();

// --- Indexes ----------------------------------------------------------------------------
AnsiString IndexesInvalid(bool VerifyOnly);
// A repair's lines.
AnsiString RebuildKeyViolation(Integer RecNo, Integer ID);
// The repair then ends with the error, every file put back as it was.
AnsiString UnexpectedRebuildError(const AnsiString& Message, Integer RecNo, Integer ID);
// A unique index whose key size the header pass corrected, whose key the
// records hold more than once: the index keeps every record and is no
// longer unique; the primary index becomes the automatic one.
AnsiString UniqueKeysRepeated(const AnsiString& IndexName);
AnsiString PrimaryKeysRepeated();
AnsiString IndexesFixed();

// --- Counters (verify texts; repair: + an ending) ------------------------------------------
AnsiString NextRecordIDInvalid(Integer Value);
AnsiString NextAutoIncInvalid(Integer Value);
AnsiString RecordCountInvalid(Integer Value);
AnsiString RecordCountUndeleted();

// --- A repair the data-lost handler stopped ---------------------------------------------
AnsiString RepairStopped();

// The stepped progress of one pass: a step is reported when the percentage
// done has grown by at least the session's step since the last report, and
// once more with 100 at the end unless 100 was the last. Percentages are
// computed in 64 bits, so that any record count works.
class TRepairProgress {
 public:
  // StepPercent: the session's smallest step (100 div its step count, or 100).
  TRepairProgress(Word StepPercent, const AnsiString& Step) : FStepPercent(StepPercent), FStep(Step) {}
  // The percentage for Done of Total (0 for an empty total), fraction dropped.
  static Word Percent(Int64 Done, Int64 Total);
  // Whether Done of Total is reported; LastPercent moves on when it is.
  bool Advance(Int64 Done, Int64 Total);
  // Whether the closing report with 100 is due.
  bool Finish();
  Word LastPercent() const { return FLastPercent; }
  const AnsiString& Step() const { return FStep; }

 private:
  Word FStepPercent;
  AnsiString FStep;
  Word FLastPercent = 0;
};

}  // namespace vdb::cursor::table_findings
