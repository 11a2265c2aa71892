#include "engine/core/vdb_repair_log.h"

#include <string>

namespace vdb::core {

namespace {

// Names appear with at most this many characters.
constexpr std::size_t LoggedNameLength = 60;

AnsiString LoggedName(const AnsiString& Name) {
  return Name.substr(0, LoggedNameLength);
}

AnsiString Number(Integer Value) {
  return std::to_string(Value);
}

// The ending of the field-definition texts.
constexpr const char* InTableHeader = " in table header";

AnsiString ModeNoun(bool VerifyOnly) {
  return VerifyOnly ? "Verification" : "Repair";
}

constexpr const char* OfTable = " of table ";
constexpr const char* StartedAt = " started at ";
constexpr const char* CompletedAt = " completed at ";
constexpr const char* CannotBeFixed = ", error cannot be fixed";

// Whether Line is the opening (Marker StartedAt) or closing line of a
// table's log: the mode's noun, the table's name, then Marker and the
// moment, which holds neither marker (the name may hold anything).
bool IsBoundaryLine(const AnsiString& Line, const char* Marker) {
  for (const bool VerifyOnly : {true, false}) {
    const AnsiString Prefix = ModeNoun(VerifyOnly) + OfTable;
    if (Line.compare(0, Prefix.size(), Prefix) != 0) continue;
    const std::size_t At = Line.rfind(Marker);
    if (At == AnsiString::npos || At < Prefix.size()) return false;
    const AnsiString Moment = Line.substr(At);
    return Moment.find(Marker == StartedAt ? CompletedAt : StartedAt) == AnsiString::npos;
  }
  return false;
}

}  // namespace

AnsiString RepairText(const AnsiString& VerifyText, TVDBRepairEnding Ending) {
  switch (Ending) {
    case reCannotBeFixed:
      return VerifyText + CannotBeFixed;
    case reIndexRemoved:
      return VerifyText + ", error fixed and index removed";
    case reFieldRemoved:
      return VerifyText + ", error fixed and field removed from index";
    case reFixed:
    default:
      return VerifyText + ", error fixed";
  }
}

AnsiString OpeningLine(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now) {
  return ModeNoun(VerifyOnly) + OfTable + TableName + StartedAt + Now;
}

AnsiString ClosingLine(bool VerifyOnly, const AnsiString& TableName, const AnsiString& Now) {
  return ModeNoun(VerifyOnly) + OfTable + TableName + CompletedAt + Now;
}

TVDBRepairLineKind RepairLineKind(const AnsiString& Line) {
  if (IsBoundaryLine(Line, StartedAt)) return rlOpening;
  if (IsBoundaryLine(Line, CompletedAt)) return rlClosing;
  const AnsiString Ending = CannotBeFixed;
  if (Line.size() >= Ending.size() && Line.compare(Line.size() - Ending.size(), Ending.size(), Ending) == 0)
    return rlUnfixable;
  return rlFinding;
}

TVDBRepairLine TVDBRepairLine::Finding(bool VerifyOnly, const AnsiString& VerifyText, TVDBRepairEnding Ending) {
  if (VerifyOnly) return Finding(VerifyText);
  return {rlFinding, Ending, RepairText(VerifyText, Ending)};
}

void TVDBRepairLog::Finding(const AnsiString& VerifyText, TVDBRepairEnding Ending) {
  ++FFindingCount;
  if (FOnLog) FOnLog(TVDBRepairLine::Finding(FVerifyOnly, VerifyText, Ending));
}

namespace header_findings {

// --- Data file: field definitions ---------------------------------------------

AnsiString FieldNameBlank(Word FieldNum) {
  return "Invalid field name (blank) for field # " + Number(FieldNum) + InTableHeader;
}

AnsiString FieldNameFirstCharacter(const AnsiString& Name) {
  return "Invalid field name (first character) for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldNameTooLong(const AnsiString& Name) {
  return "Invalid field name (too long) for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldNameDuplicate(const AnsiString& Name) {
  return "Invalid field name (duplicate) for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldDataTypeUnknown(const AnsiString& Name) {
  return "Invalid field data type (Unknown) for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldLengthOutOfRange(const AnsiString& Name, Integer Length) {
  return "Invalid field length for field " + LoggedName(Name) + InTableHeader + " (" + Number(Length) + ")";
}

AnsiString FieldLengthNotZero(const AnsiString& Name) {
  return "Invalid field length for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldDefaultInvalid(const AnsiString& Name) {
  return "Invalid default value for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldMinimumInvalid(const AnsiString& Name) {
  return "Invalid minimum value for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldMaximumInvalid(const AnsiString& Name) {
  return "Invalid maximum value for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldDecimalsInvalid(const AnsiString& Name) {
  return "Invalid field decimals for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldOffsetInvalid(const AnsiString& Name) {
  return "Invalid field offset for field " + LoggedName(Name) + InTableHeader;
}

AnsiString FieldNumberInvalid(const AnsiString& Name) {
  return "Invalid field number for field " + LoggedName(Name) + InTableHeader;
}

// --- Data file: header ------------------------------------------------------------

AnsiString RecordLengthInvalid() {
  return "Invalid physical record length in table header";
}

AnsiString RecordsNotAligned() {
  return "Physical records not aligned on even record size boundaries";
}

AnsiString RecordCountInvalid() {
  return "Physical record count not correct";
}

AnsiString NextFreeRecordInvalid() {
  return "Invalid next free record pointer";
}

AnsiString BlobFieldCountInvalid() {
  return "Invalid BLOB field count in table header";
}

AnsiString LocaleInvalid(Integer LocaleID) {
  return "Invalid locale in table header (" + Number(LocaleID) + ")";
}

AnsiString FieldCountInvalid() {
  return "Invalid field count in table header";
}

AnsiString BlobBlockSizeInvalid() {
  return "Invalid BLOB block size in table header";
}

// --- Index file -------------------------------------------------------------------

AnsiString NextFreePageInvalid() {
  return "Invalid free index page pointer";
}

AnsiString IndexNameBlank(const AnsiString& Name) {
  return "Invalid index name (blank) for index " + LoggedName(Name);
}

AnsiString IndexNameInvalid(const AnsiString& Name) {
  return "Invalid index name for index " + LoggedName(Name);
}

AnsiString IndexNameTooLong(const AnsiString& Name) {
  return "Invalid index name (too long) for index " + LoggedName(Name);
}

AnsiString IndexNameDuplicate(const AnsiString& Name) {
  return "Duplicate index name for index " + LoggedName(Name);
}

AnsiString PrimaryIndexInvalid() {
  return "Invalid primary index definition";
}

AnsiString IndexFieldNumberInvalid(Word FieldNum, const AnsiString& Name) {
  return "Invalid field number " + Number(FieldNum) + " in index " + LoggedName(Name);
}

AnsiString IndexFieldTypeInvalid(const AnsiString& TypeText, const AnsiString& Name) {
  return "Invalid field type " + TypeText + " in index " + LoggedName(Name);
}

AnsiString IndexKeySizeInvalid(Integer KeySize, const AnsiString& Name) {
  return "Invalid key size of " + Number(KeySize) + " for index " + LoggedName(Name);
}

AnsiString IndexKeyFieldCountInvalid(Integer KeyFieldCount, const AnsiString& Name) {
  return "Invalid key field count of " + Number(KeyFieldCount) + " for index " + LoggedName(Name);
}

AnsiString IndexRootPageInvalid(const AnsiString& Name) {
  return "Invalid root page pointer for index " + LoggedName(Name);
}

AnsiString IndexDataRootPageInvalid(const AnsiString& Name) {
  return "Invalid data root page pointer for index " + LoggedName(Name);
}

AnsiString IndexDefinitionInvalid(const AnsiString& Name) {
  return "Invalid index definition for index " + LoggedName(Name);
}

AnsiString IndexPageCountInvalid() {
  return "Physical index page count not correct";
}

AnsiString IndexFileRebuilt() {
  return "Invalid index file, error fixed and index file rebuilt";
}

AnsiString IndexDefinitionsLost() {
  return "Index definitions lost, table has only its automatic primary index";
}

// --- BLOB file --------------------------------------------------------------------

AnsiString BlobBlocksNotAligned() {
  return "BLOB blocks not aligned on even block size boundaries";
}

AnsiString BlobBlockCountInvalid() {
  return "Physical BLOB block count not correct";
}

AnsiString NextFreeBlockInvalid() {
  return "Invalid free BLOB block pointer in header";
}

AnsiString BlobFileMissing(const AnsiString& Name) {
  return "BLOB file " + Name + " is missing";
}

AnsiString BlobFileHeaderCut(const AnsiString& Name) {
  return "BLOB file " + Name + " is too short to hold its header";
}

}  // namespace header_findings

}  // namespace vdb::core
