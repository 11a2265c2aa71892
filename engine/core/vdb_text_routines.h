// Text, name and date routines shared by the engine, the query language and
// the dataset layer: flags and character sets, lists and plan texts, the
// text functions of the query language on counted strings and on
// zero-terminated buffers, the LIKE and wildcard matchers, the date parts of
// the query language, and table and database names and paths.
//
// All text is 8-bit (Windows-1252, a single-byte code page). Positions are
// 1-based. Trimming removes leading and trailing characters with codes 0 to
// 32. Names use "/" as path delimiter; "\" is accepted as a delimiter too
// (NormalizePathDelimiters turns it into "/").
//
// The routines on zero-terminated buffers write into a buffer that the caller
// has sized (StrReplaceAll: StrReplaceSize + 1 bytes; StrRepeat: the length of
// Src times max(1, Count) + 1).
#pragma once

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::core {

// --- Objects and flags -------------------------------------------------------

// When not nil: sets the variable to nil, then frees the object.
template <class T>
void FreeObjectAndNil(T*& Obj) {
  T* p = Obj;
  if (p == nullptr) return;
  Obj = nullptr;
  delete p;
}

// Whether bit Bit (only its low 5 bits count) of Flags is set.
bool FlagIsSet(Cardinal Flags, Byte Bit);
void SetFlagState(Cardinal& Flags, Byte Bit, bool State);
// The members #1 to #255 of the set in ascending order (#0 is never listed).
AnsiString CharSetToStr(const TVDBCharSet& Set);
// Clears the set, then adds every character of S.
void StrToCharSet(const AnsiString& S, TVDBCharSet& Set);

// --- Lists and plan texts ------------------------------------------------

// When Separator occurs in S: Piece is the text before its first occurrence
// and S keeps the text after it; otherwise Piece is S and S becomes empty.
void CutFirstPiece(AnsiString& S, const AnsiString& Separator, AnsiString& Piece);
// Clears List, then adds the pieces of S between separators: "a,,b" gives
// a, an empty piece and b; a separator at the very end adds no empty piece;
// an empty S adds nothing.
void SplitStringToList(const AnsiString& S, const AnsiString& Separator,
                       platform::TStringList& List);
// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED", else empty.
AnsiString OptimizeLevelText(Integer Level);
// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN", else empty.
AnsiString JoinTypeText(Integer JoinType);
// 1 "UNION", 2 "UNION ALL", 3 "INTERSECT", 4 "INTERSECT ALL", 5 "EXCEPT",
// 6 "EXCEPT ALL", else empty.
AnsiString MergeTypeText(Integer MergeType);
// The SQL type text of a field ("VARCHAR(20)" for a string of size 21, ...).
AnsiString DataTypeToSQLText(Byte DataType, Byte SubType, Integer Size, Integer Decimals);

// --- Counted strings -----------------------------------------------------

// Leading and trailing characters with codes 0 to 32 removed.
AnsiString TrimAnsi(const AnsiString& S);
AnsiString LeftStrAnsi(const AnsiString& S, Integer Count);
AnsiString RightStrAnsi(const AnsiString& S, Integer Count);
// Count characters from position From (1-based; fewer at the end).
AnsiString MidStrAnsi(const AnsiString& S, Integer From, Integer Count);
// Position of the first (last) occurrence of Sub in S; 0 when absent or
// either is empty.
Integer PosAnsi(const AnsiString& Sub, const AnsiString& S);
Integer LastPosAnsi(const AnsiString& Sub, const AnsiString& S);
// S Count times; empty for Count <= 0.
AnsiString RepeatString(const AnsiString& S, Integer Count);
// S with copies of Ch in front until it is Len characters long.
AnsiString PadLeftChar(const AnsiString& S, Integer Len, char Ch);
// S without carriage returns and line feeds.
AnsiString RemoveLineBreaks(const AnsiString& S);
// S with each pair of adjacent quote characters reduced to one, scanning
// from the end: pairs of Quote when it is '"' or '\'', else pairs of either.
AnsiString CollapseDoubledQuotes(char Quote, const AnsiString& S);
// S as a quoted literal of the query language: 'O''Brien', 'a'+#10+'b'.
AnsiString QuoteString(const AnsiString& S);

// --- Zero-terminated buffers (the query language's text functions) ---------

// Removes the leading copies of Ch in place.
void StrTrimLeftChar(char* Buffer, char Ch);
// Removes the trailing copies of Ch in place; returns Buffer.
char* StrTrimRightChar(char* Buffer, char Ch);
// Both, left first.
void StrTrimChar(char* Buffer, char Ch);
// At most the first Count characters of Src into Dest, terminated.
void StrLeft(const char* Src, Integer Count, char* Dest);
// The last Count characters of Src; Dest empty when Src is shorter.
void StrRight(const char* Src, Integer Count, char* Dest);
// Src max(1, Count) times.
void StrRepeat(const char* Src, Integer Count, char* Dest);
// Position of Sub in S, 0 when absent or either is empty.
Integer StrPosition(const char* Sub, const char* S);
// Number of non-overlapping occurrences of Sub in S (0 for an empty Sub).
Integer StrOccurs(const char* Sub, const char* S);
// Length of S after StrReplaceAll.
Integer StrReplaceSize(const char* Search, const char* Replace, const char* S);
// S with every non-overlapping occurrence of Search replaced by Replace,
// left to right; S unchanged when Search is empty or equals Replace.
void StrReplaceAll(const char* Search, const char* Replace, const char* S, char* Dest);

// --- Matching ------------------------------------------------------------

// Whether Value matches the LIKE pattern: "%" any run of characters, "_" any
// one character, unless preceded by Escape (#0 for none). Characters compare
// under LocaleID, case-sensitively. Linear in the value for each retry of the
// most recent "%" (no exponential backtracking).
bool LikeMatch(Integer LocaleID, const char* Value, const char* Pattern, char Escape);

// The context of the wildcard matcher (built by WildcardMatches).
struct TVDBWildcardContext {
  bool SQLStyle = false;       // "%" and "_"; otherwise "*" as any run
  bool CaseSensitive = false;  // else characters compare without regard to case
  AnsiString Escape;           // its first character makes the next one literal
};

// Whether Value matches Pattern under the context (iterative: time
// proportional to the product of the lengths).
bool WildcardMatch(const AnsiString& Value, const AnsiString& Pattern,
                   const TVDBWildcardContext& Context);
// 0 when the two one-character texts are equal under the context, else -1
// or 1.
Integer WildcardCharsEqual(const AnsiString& C1, const AnsiString& C2,
                           const TVDBWildcardContext& Context);

// --- Dates ---------------------------------------------------------------

// 1 (Monday) to 7 (Sunday).
Integer ISODayOfWeek(TDateTime Date);
// 1 for 1 January.
Int64 DayOfYear(TDateTime Date);
// The Monday of ISO week 1 of Year.
TDateTime FirstISOWeekMonday(Integer Year);
// The ISO 8601 week number (1 to 53).
Integer ISOWeekOfYear(TDateTime Date);
// Parts of a millisecond count, with 365-day years; divisions truncate
// toward zero, so a negative count gives negative parts.
Int64 YearsFromMSecs(Int64 MSecs);
Int64 DaysFromMSecs(Int64 MSecs);
Int64 HoursFromMSecs(Int64 MSecs);
Int64 MinsFromMSecs(Int64 MSecs);
Int64 SecsFromMSecs(Int64 MSecs);
Integer MSecsFromMSecs(Int64 MSecs);

// --- Names and paths -------------------------------------------------------

// Every "\" replaced by "/".
AnsiString NormalizePathDelimiters(const AnsiString& S);
// Name cut before its last "." when that comes after the last delimiter;
// with a non-empty Ext only when the extension (from the "." on) equals Ext
// without regard to case.
AnsiString StripFileExtension(const AnsiString& Name, const AnsiString& Ext);
// Name trimmed; its extension replaced by NewExt when it equals OldExt
// without regard to case, else NewExt appended.
AnsiString ForceFileExtension(const AnsiString& Name, const AnsiString& OldExt,
                              const AnsiString& NewExt);
// Trimmed; "/" appended unless empty or already ending in a delimiter.
AnsiString IncludeTrailingDelimiter(const AnsiString& S);
// Trimmed; one trailing (leading) delimiter removed.
AnsiString ExcludeTrailingDelimiter(const AnsiString& S);
AnsiString ExcludeLeadingDelimiter(const AnsiString& S);
// Trimmed; every trailing (leading) delimiter removed.
AnsiString StripTrailingDelimiters(const AnsiString& S);
AnsiString StripLeadingDelimiters(const AnsiString& S);
// Every leading and every trailing delimiter removed.
AnsiString StripDelimiters(const AnsiString& S);
// True when Name holds "/", "\" or ":": a path rather than a plain name.
bool HasPath(const AnsiString& Name);
// True when S without its outer delimiters is "Memory", without regard to
// case.
bool IsMemoryDatabaseName(const AnsiString& S);
// The file-name part of S (after the last delimiter or ":") with Ext cut off
// as StripFileExtension does.
AnsiString ExtractTableName(const AnsiString& S, const AnsiString& Ext);

}  // namespace vdb::core
