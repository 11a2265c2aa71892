// The log of a table verification or repair: the callback that receives its
// lines, the wording scheme of a finding, and the texts of the findings of
// the table files' header checks.
//
// Every finding has two wordings: the verify text, and the repair text, which
// is the verify text followed by an ending that says what the repair did
// (", error fixed", ", error cannot be fixed", ", error fixed and index
// removed", ", error fixed and field removed from index"). The lines reach the
// application's repair log, so every text here is part of the interface.
// Field and index names appear as stored, at most their first 60 characters.
#pragma once

#include <functional>

#include "engine/core/vdb_types.h"

namespace vdb::core {

// Receives one line of a verification or repair log. The cursor fills it
// from its log event; a caller without a log may leave it empty.
using TVDBRepairLogEvent = std::function<void(const AnsiString& LogMessage)>;

// What the repair did about a finding: the ending of its repair text.
enum TVDBRepairEnding : Byte {
  reFixed = 0,          // ", error fixed"
  reCannotBeFixed = 1,  // ", error cannot be fixed"
  reIndexRemoved = 2,   // ", error fixed and index removed"
  reFieldRemoved = 3,   // ", error fixed and field removed from index"
};

// The repair text of a finding: VerifyText followed by the ending.
AnsiString RepairText(const AnsiString& VerifyText, TVDBRepairEnding Ending);

// The first and the last line of every verification (VerifyOnly) or repair
// of a table: "Verification of table <name> started at <moment>" and the
// same with "completed at"; "Repair of table ..." for a repair.
AnsiString OpeningLine(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now);
AnsiString ClosingLine(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now);

// What a line of a verification or repair log is, for the callers that
// show the findings apart from the lines that open and close a table's
// log: the opening line, a finding, a finding the repair could not fix
// (its ending is ", error cannot be fixed"), or the closing line.
enum TVDBRepairLineKind : Byte { rlOpening = 0, rlFinding = 1, rlUnfixable = 2, rlClosing = 3 };
TVDBRepairLineKind RepairLineKind(const AnsiString& Line);

// The findings of one verification (VerifyOnly) or repair pass: each is
// logged in the wording of the pass and counted.
class TVDBRepairLog {
 public:
  TVDBRepairLog(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) : FOnLog(OnLog), FVerifyOnly(VerifyOnly) {}

  bool VerifyOnly() const { return FVerifyOnly; }
  // Logs the verify text when verifying, the repair text otherwise.
  void Finding(const AnsiString& VerifyText, TVDBRepairEnding Ending = reFixed);
  Integer FindingCount() const { return FFindingCount; }
  // No finding so far.
  bool Clean() const { return FFindingCount == 0; }

 private:
  TVDBRepairLogEvent FOnLog;
  bool FVerifyOnly;
  Integer FFindingCount = 0;
};

// The verify texts of the header findings. Name is a field's or an index's
// name as stored (cut to 60 characters here).
namespace header_findings {

// --- Data file: field definitions ---------------------------------------------
AnsiString FieldNameBlank(Word FieldNum);
AnsiString FieldNameFirstCharacter(const AnsiString& Name);
AnsiString FieldNameTooLong(const AnsiString& Name);
AnsiString FieldNameDuplicate(const AnsiString& Name);
AnsiString FieldDataTypeUnknown(const AnsiString& Name);
// Ends with the length in parentheses.
AnsiString FieldLengthOutOfRange(const AnsiString& Name, Integer Length);
AnsiString FieldLengthNotZero(const AnsiString& Name);
AnsiString FieldDefaultInvalid(const AnsiString& Name);
AnsiString FieldMinimumInvalid(const AnsiString& Name);
AnsiString FieldMaximumInvalid(const AnsiString& Name);
AnsiString FieldDecimalsInvalid(const AnsiString& Name);
AnsiString FieldOffsetInvalid(const AnsiString& Name);
AnsiString FieldNumberInvalid(const AnsiString& Name);

// --- Data file: header ------------------------------------------------------------
AnsiString RecordLengthInvalid();
AnsiString RecordsNotAligned();
AnsiString RecordCountInvalid();
AnsiString NextFreeRecordInvalid();
AnsiString BlobFieldCountInvalid();
// Ends with the id in parentheses.
AnsiString LocaleInvalid(Integer LocaleID);
AnsiString FieldCountInvalid();
AnsiString BlobBlockSizeInvalid();

// --- Index file -------------------------------------------------------------------
AnsiString NextFreePageInvalid();
AnsiString IndexNameBlank(const AnsiString& Name);
AnsiString IndexNameInvalid(const AnsiString& Name);
AnsiString IndexNameTooLong(const AnsiString& Name);
AnsiString IndexNameDuplicate(const AnsiString& Name);
AnsiString PrimaryIndexInvalid();
AnsiString IndexFieldNumberInvalid(Word FieldNum, const AnsiString& Name);
// TypeText: the field's type in the query language's words ("INTEGER").
AnsiString IndexFieldTypeInvalid(const AnsiString& TypeText, const AnsiString& Name);
AnsiString IndexKeySizeInvalid(Integer KeySize, const AnsiString& Name);
AnsiString IndexKeyFieldCountInvalid(Integer KeyFieldCount, const AnsiString& Name);
AnsiString IndexRootPageInvalid(const AnsiString& Name);
AnsiString IndexDataRootPageInvalid(const AnsiString& Name);
AnsiString IndexDefinitionInvalid(const AnsiString& Name);
AnsiString IndexPageCountInvalid();
// The complete line of a repair that replaced an index file it could not
// read with an empty one.
AnsiString IndexFileRebuilt();
// The index file was made anew without the definitions of the one it
// replaces (the repair's ending is always ", error cannot be fixed").
AnsiString IndexDefinitionsLost();

// --- BLOB file --------------------------------------------------------------------
AnsiString BlobBlocksNotAligned();
AnsiString BlobBlockCountInvalid();
AnsiString NextFreeBlockInvalid();
// Name: the BLOB file's name without its folder.
AnsiString BlobFileMissing(const AnsiString& Name);
AnsiString BlobFileHeaderCut(const AnsiString& Name);

}  // namespace header_findings

}  // namespace vdb::core
