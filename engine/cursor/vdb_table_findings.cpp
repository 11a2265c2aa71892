// The texts of a table verification or repair and the stepped-progress rule
// (see the header). Numbers are decimal without separators.
#include "engine/cursor/vdb_table_findings.h"

#include <string>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_index_definition.h"

namespace vdb::cursor::table_findings {

namespace {

AnsiString Number(Integer Value) {
  return std::to_string(Value);
}

// "physical record # N (logical record ID of ID)".
AnsiString RecordRef(Integer RecNo, Integer ID) {
  return "physical record # " + Number(RecNo) + " (logical record ID of " + Number(ID) + ")";
}

AnsiString ModeVerb(bool VerifyOnly) {
  return VerifyOnly ? "Verifying" : "Repairing";
}

}  // namespace

AnsiString NowText() {
  return core::FormatDateTime("c", core::CurrentDateTime(), core::GetEngineManager().FormatSettings());
}

AnsiString Started(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now) {
  return core::OpeningLine(VerifyOnly, TableName, Now);
}

AnsiString Completed(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now) {
  return core::ClosingLine(VerifyOnly, TableName, Now);
}

AnsiString HeadersStep(bool VerifyOnly) {
  return ModeVerb(VerifyOnly) + " headers";
}

AnsiString RecordsStep(bool VerifyOnly) {
  return ModeVerb(VerifyOnly) + " record, index, and BLOB data";
}

AnsiString IndexDataStep(bool VerifyOnly) {
  return ModeVerb(VerifyOnly) + " index data";
}

AnsiString RebuildStep(bool Forced) {
  return Forced ? "Rebuilding indexes" : "Repairing indexes";
}

AnsiString TextParamsInvalid() {
  return "Invalid or corrupt text indexing parameters in index";
}

AnsiString UnfinishedSwap() {
  return "Unfinished table swap found, repair or open the table to complete it";
}

AnsiString IndexFileMissing() {
  return "Index file missing, the table must be repaired";
}

AnsiString RecordIDInvalid(Integer ID, Integer RecNo) {
  return "Record ID " + Number(ID) + " for physical record # " + Number(RecNo) + " is invalid";
}

AnsiString ChecksumInvalid(Integer RecNo, Integer ID) {
  return "Checksum for " + RecordRef(RecNo, ID) + " is invalid and " + "the data is most likely corrupted";
}

AnsiString RecordStatusInvalid(Byte Status, Integer RecNo, Integer ID) {
  return "Invalid record status of " + Number(Status) + " for " + RecordRef(RecNo, ID) +
         ", the record is treated as deleted";
}

AnsiString RecordStatusRestored(Byte Status, Integer RecNo, Integer ID) {
  return "Invalid record status of " + Number(Status) + " for " + RecordRef(RecNo, ID) +
         ", the record is made active again";
}

AnsiString RecordLost(Integer RecNo, Integer ID) {
  return "Record data lost for " + RecordRef(RecNo, ID) + ", the record is treated as deleted";
}

AnsiString RequiredFieldEmpty(const AnsiString& FieldName, Integer RecNo) {
  return "Required field " + FieldName + " of physical record # " + Number(RecNo) + " is empty";
}

AnsiString BlobOffsetIntoFile(bool VerifyOnly, Integer RecNo, Integer ID) {
  const AnsiString start = "Invalid BLOB offset into BLOB file for physical record # " + Number(RecNo);
  if (VerifyOnly) return start + " (logical record ID of " + Number(ID) + ")";
  return start + "(logical record ID of " + Number(ID) + "), " + "error fixed";
}

core::TVDBRepairLine BlobOffsetIntoFileLine(bool VerifyOnly, Integer RecNo, Integer ID) {
  AnsiString text = BlobOffsetIntoFile(VerifyOnly, RecNo, ID);
  if (VerifyOnly) return core::TVDBRepairLine::Finding(std::move(text));
  return core::TVDBRepairLine::Repaired(std::move(text), core::reFixed);
}

AnsiString UnexpectedRecordError(bool VerifyOnly, const AnsiString& Message, Integer RecNo, Integer ID) {
  const AnsiString mode = VerifyOnly ? "verification" : "repair";
  return "Unexpected error '" + Message + "'" + " during " + mode + " for physical record # " + Number(RecNo) +
         " (logical record ID of " + Number(ID) + "), " + "continuing with " + mode;
}

AnsiString BlobOffsetInFile(Integer RecNo, Integer ID) {
  return "Invalid BLOB offset in BLOB file for " + RecordRef(RecNo, ID);
}

AnsiString BlobBlockSize(Integer RecNo, Integer ID) {
  return "Invalid block size in BLOB file for " + RecordRef(RecNo, ID);
}

AnsiString BlobIntraBlockPointer(Integer RecNo, Integer ID) {
  return "Invalid intra-block pointer in BLOB file for " + RecordRef(RecNo, ID);
}

AnsiString BlobRecursivePointer(Integer RecNo, Integer ID) {
  return "Recursive intra-block pointer in BLOB file for " + RecordRef(RecNo, ID);
}

AnsiString BlobSizeMismatch(Integer RecNo, Integer ID) {
  return "BLOB size mismatch in BLOB file for " + RecordRef(RecNo, ID);
}

AnsiString FreeBlobBlockPointer() {
  return "Invalid free BLOB block pointer in header";
}

AnsiString IndexesInvalid(bool VerifyOnly) {
  const AnsiString text = "Indexes do not match record data and are invalid";
  return VerifyOnly ? text : text + ", starting to fix indexes";
}

AnsiString RebuildKeyViolation(Integer RecNo, Integer ID) {
  return "Error rebuilding index keys for " + RecordRef(RecNo, ID) + ", " +
         "error fixed but physical record deleted";
}

AnsiString UnexpectedRebuildError(const AnsiString& Message, Integer RecNo, Integer ID) {
  return "Unexpected error '" + Message + "'" + " during rebuild of index keys for " + RecordRef(RecNo, ID) +
         ", " + "repair stopped and every file left as it was";
}

AnsiString UniqueKeysRepeated(const AnsiString& IndexName) {
  return "Duplicate keys in record data for unique index " + IndexName.substr(0, core::IndexNameCapacity) +
         ", error fixed and index made non-unique";
}

AnsiString PrimaryKeysRepeated() {
  return "Duplicate keys in record data for primary index, error fixed and automatic primary index restored";
}

AnsiString IndexesFixed() {
  return "Invalid indexes fixed";
}

AnsiString NextRecordIDInvalid(Integer Value) {
  return "Invalid next available record ID of " + Number(Value);
}

AnsiString NextAutoIncInvalid(Integer Value) {
  return "Invalid next available auto-increment value of " + Number(Value);
}

AnsiString RecordCountInvalid(Integer Value) {
  return "Invalid total record count of " + Number(Value);
}

AnsiString RepairStopped() {
  return "Repair stopped where data would be lost, every file left as it was";
}

AnsiString RecordCountUndeleted() {
  return "Record count adjusted to reflect undeleted records";
}

// --- Progress --------------------------------------------------------------------------

Word TRepairProgress::Percent(Int64 Done, Int64 Total) {
  if (Total <= 0 || Done <= 0) return 0;
  if (Done >= Total) return 100;
  return static_cast<Word>(Done * 100 / Total);
}

bool TRepairProgress::Advance(Int64 Done, Int64 Total) {
  const Word percent = Percent(Done, Total);
  if (Integer{percent} < Integer{FLastPercent} + Integer{FStepPercent}) return false;
  FLastPercent = percent;
  return true;
}

bool TRepairProgress::Finish() {
  if (FLastPercent == 100) return false;
  FLastPercent = 100;
  return true;
}

}  // namespace vdb::cursor::table_findings
