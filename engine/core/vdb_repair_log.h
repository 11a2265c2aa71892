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
#include <optional>

#include "engine/core/vdb_types.h"

namespace vdb::core {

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
// The kind of a line known by its text alone. The log event gives the kind
// with every line (TVDBRepairLine): this reads it back from a text that
// comes from elsewhere (a saved log).
TVDBRepairLineKind RepairLineKind(const AnsiString& Line);

// One line of a verification or repair log as its writer knows it: the
// opening line, a finding or the closing line (Kind is never rlUnfixable),
// the ending of a finding written in a repair's wording (none for a
// verification's finding and for the lines that are no finding's repair
// text), and the text. It reads as its text where a text is wanted.
struct TVDBRepairLine {
  TVDBRepairLineKind Kind = rlFinding;
  std::optional<TVDBRepairEnding> Ending;
  AnsiString Text;

  operator const AnsiString&() const { return Text; }
  // The repair could not fix the finding.
  bool Unfixable() const { return Ending == reCannotBeFixed; }
  // The kind as RepairLineKind tells it from the text.
  TVDBRepairLineKind TextKind() const { return Unfixable() ? rlUnfixable : Kind; }

  static TVDBRepairLine Opening(AnsiString Text) { return {rlOpening, std::nullopt, std::move(Text)}; }
  static TVDBRepairLine Closing(AnsiString Text) { return {rlClosing, std::nullopt, std::move(Text)}; }
  // A finding whose text is its own in both modes (no ending added).
  static TVDBRepairLine Finding(AnsiString Text) { return {rlFinding, std::nullopt, std::move(Text)}; }
  // A finding in the wording of the pass: the verify text, or the repair
  // text with Ending.
  static TVDBRepairLine Finding(bool VerifyOnly, const AnsiString& VerifyText, TVDBRepairEnding Ending);
  // A repair's line whose own wording ends as Ending says (not a verify
  // text with the ending added).
  static TVDBRepairLine Repaired(AnsiString Text, TVDBRepairEnding Ending) {
    return {rlFinding, Ending, std::move(Text)};
  }
};

// Receives one line of a verification or repair log. The cursor fills it
// from its log event; a caller without a log may leave it empty. A handler
// that takes the text alone receives the line's text.
using TVDBRepairLogEvent = std::function<void(const TVDBRepairLine& Line)>;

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
