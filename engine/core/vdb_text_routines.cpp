#include "engine/core/vdb_text_routines.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

bool IsDelimiter(char C) { return C == PathDelimiter || C == AltPathDelimiter; }

// Whole days of a host date-time value (days since 30 December 1899).
Int64 WholeDays(TDateTime Date) {
  if (!std::isfinite(Date) || std::fabs(Date) > 9.0e15) return 0;
  return static_cast<Int64>(std::trunc(Date));
}

Int64 DayNumberOf(TDateTime Date) { return WholeDays(Date) + DateDelta; }

Int64 YearOfDayNumber(Int64 DayNumber) {
  Int64 y;
  Integer m, d;
  DateFromDayNumber(DayNumber, y, m, d);
  return y;
}

// Day number of the Monday of ISO week 1 of Year.
Int64 FirstISOWeekMondayDay(Int64 Year) {
  const Int64 jan1 = DayNumberFromDate(Year, 1, 1);
  // Day 1 (0001-01-01) is a Monday: ISO weekday 1.
  const Int64 isoDay = (((jan1 - 1) % 7) + 7) % 7 + 1;
  Int64 firstMonday = jan1 + ((8 - isoDay) % 7);
  if (firstMonday - jan1 + 1 > 4) firstMonday -= 7;  // after 4 January
  return firstMonday;
}

// The start of the extension of Name: the position of its last "." when that
// comes after the last delimiter, else npos.
size_t ExtensionStart(const AnsiString& Name) {
  size_t dot = Name.rfind(ExtensionSeparator);
  if (dot == AnsiString::npos) return dot;
  size_t delim = Name.find_last_of("/\\");
  if (delim != AnsiString::npos && delim > dot) return AnsiString::npos;
  return dot;
}

bool SameTextAnsi(const AnsiString& A, const AnsiString& B) { return CompareTextAnsi(A, B) == 0; }

// One element of a wildcard pattern at Pos.
enum class TPatternKind { Literal, AnyOne, AnyRun };
struct TPatternElement {
  TPatternKind Kind;
  char Ch;       // the literal character
  size_t Width;  // pattern characters it takes (2 for an escaped character)
};

}  // namespace

// --- Objects and flags -------------------------------------------------------

bool FlagIsSet(Cardinal Flags, Byte Bit) { return ((Flags >> (Bit & 31u)) & 1u) != 0; }

void SetFlagState(Cardinal& Flags, Byte Bit, bool State) {
  const Cardinal mask = 1u << (Bit & 31u);
  if (State) Flags |= mask;
  else Flags &= ~mask;
}

AnsiString CharSetToStr(const TVDBCharSet& Set) {
  AnsiString result;
  for (unsigned c = 1; c < 256; ++c) {
    if (Set.Contains(static_cast<Byte>(c))) result += static_cast<char>(c);
  }
  return result;
}

void StrToCharSet(const AnsiString& S, TVDBCharSet& Set) {
  Set = TVDBCharSet();
  for (char ch : S) Set.Include(static_cast<Byte>(ch));
}

// --- Lists and plan texts ------------------------------------------------

void CutFirstPiece(AnsiString& S, const AnsiString& Separator, AnsiString& Piece) {
  size_t at = Separator.empty() ? AnsiString::npos : S.find(Separator);
  if (at == AnsiString::npos) {
    Piece = S;
    S.clear();
    return;
  }
  Piece = S.substr(0, at);
  S.erase(0, at + Separator.size());
}

void SplitStringToList(const AnsiString& S, const AnsiString& Separator,
                       platform::TStringList& List) {
  List.Clear();
  AnsiString rest = S;
  AnsiString piece;
  while (!rest.empty()) {
    CutFirstPiece(rest, Separator, piece);
    List.Add(piece);
  }
}

AnsiString OptimizeLevelText(Integer Level) {
  switch (Level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return "";
  }
}

AnsiString JoinTypeText(Integer JoinType) {
  switch (JoinType) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return "";
  }
}

AnsiString MergeTypeText(Integer MergeType) {
  switch (MergeType) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return "";
  }
}

AnsiString DataTypeToSQLText(Byte DataType, Byte SubType, Integer Size, Integer Decimals) {
  const AnsiString chars = std::to_string(static_cast<Int64>(Size) - 1);
  switch (DataType) {
    case dtString:
      if (SubType == sdtFixedChar) return "CHAR(" + chars + ")";
      if (SubType == sdtWideString) return "WIDECHAR(" + chars + ")";
      if (SubType == sdtGUID) return "GUID";
      return "VARCHAR(" + chars + ")";
    case dtDate: return "DATE";
    case dtBlob:
      if (SubType == sdtMemo) return "MEMO";
      if (SubType == sdtGraphic) return "GRAPHIC";
      return "BLOB";
    case dtBoolean: return "BOOLEAN";
    case dtSmallInt: return "SMALLINT";
    case dtInteger: return SubType == sdtAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat: return SubType == sdtMoney ? "MONEY" : "FLOAT";
    case dtBCD: return "DECIMAL(0," + std::to_string(Decimals) + ")";
    case dtBytes: return "BYTES(" + std::to_string(Size) + ")";
    case dtTime: return "TIME";
    case dtTimeStamp: return "TIMESTAMP";
    case dtWord: return "WORD";
    case dtVarBytes: return "VARBYTES(" + std::to_string(Size) + ")";
    case dtLargeInt: return "LARGEINT";
    default: return "";
  }
}

// --- Counted strings -----------------------------------------------------

AnsiString TrimAnsi(const AnsiString& S) {
  size_t first = 0, last = S.size();
  while (first < last && IsBlank(S[first])) ++first;
  while (last > first && IsBlank(S[last - 1])) --last;
  return S.substr(first, last - first);
}

AnsiString LeftStrAnsi(const AnsiString& S, Integer Count) {
  if (Count <= 0) return "";
  return S.substr(0, static_cast<size_t>(Count));
}

AnsiString RightStrAnsi(const AnsiString& S, Integer Count) {
  if (Count <= 0) return "";
  const size_t n = static_cast<size_t>(Count);
  return n >= S.size() ? S : S.substr(S.size() - n);
}

AnsiString MidStrAnsi(const AnsiString& S, Integer From, Integer Count) {
  if (Count <= 0) return "";
  const size_t start = From < 1 ? 0 : static_cast<size_t>(From) - 1;
  if (start >= S.size()) return "";
  return S.substr(start, static_cast<size_t>(Count));
}

Integer PosAnsi(const AnsiString& Sub, const AnsiString& S) {
  if (Sub.empty() || S.empty()) return 0;
  size_t at = S.find(Sub);
  return at == AnsiString::npos ? 0 : static_cast<Integer>(at + 1);
}

Integer LastPosAnsi(const AnsiString& Sub, const AnsiString& S) {
  if (Sub.empty() || S.empty()) return 0;
  size_t at = S.rfind(Sub);
  return at == AnsiString::npos ? 0 : static_cast<Integer>(at + 1);
}

AnsiString RepeatString(const AnsiString& S, Integer Count) {
  AnsiString result;
  if (Count <= 0) return result;
  result.reserve(S.size() * static_cast<size_t>(Count));
  for (Integer i = 0; i < Count; ++i) result += S;
  return result;
}

AnsiString PadLeftChar(const AnsiString& S, Integer Len, char Ch) {
  if (Len <= 0 || S.size() >= static_cast<size_t>(Len)) return S;
  return AnsiString(static_cast<size_t>(Len) - S.size(), Ch) + S;
}

AnsiString RemoveLineBreaks(const AnsiString& S) {
  AnsiString result;
  result.reserve(S.size());
  for (char c : S) {
    if (c != '\r' && c != '\n') result += c;
  }
  return result;
}

AnsiString CollapseDoubledQuotes(char Quote, const AnsiString& S) {
  const bool onlyQuote = Quote == '"' || Quote == '\'';
  auto isQuote = [&](char c) { return onlyQuote ? c == Quote : (c == '"' || c == '\''); };
  AnsiString result = S;
  for (size_t i = result.size(); i >= 2;) {
    if (isQuote(result[i - 1]) && result[i - 2] == result[i - 1]) {
      result.erase(i - 1, 1);
      i -= 2;
    } else {
      --i;
    }
  }
  return result;
}

AnsiString QuoteString(const AnsiString& S) {
  AnsiString result = "'";
  bool lastWasControl = false;
  for (char c : S) {
    const unsigned code = static_cast<unsigned char>(c);
    if (code < 32) {
      if (!lastWasControl) result += '\'';
      result += "+#";
      result += std::to_string(code);
      lastWasControl = true;
      continue;
    }
    if (lastWasControl) result += "+'";
    if (c == '\'') result += "''";
    else result += c;
    lastWasControl = false;
  }
  if (!lastWasControl) result += '\'';
  return result;
}

// --- Zero-terminated buffers ---------------------------------------------

void StrTrimLeftChar(char* Buffer, char Ch) {
  size_t lead = 0;
  while (Buffer[lead] != 0 && Buffer[lead] == Ch) ++lead;
  if (lead > 0) std::memmove(Buffer, Buffer + lead, std::strlen(Buffer + lead) + 1);
}

char* StrTrimRightChar(char* Buffer, char Ch) {
  size_t len = std::strlen(Buffer);
  while (len > 0 && Buffer[len - 1] == Ch) --len;
  Buffer[len] = 0;
  return Buffer;
}

void StrTrimChar(char* Buffer, char Ch) {
  StrTrimLeftChar(Buffer, Ch);
  StrTrimRightChar(Buffer, Ch);
}

void StrLeft(const char* Src, Integer Count, char* Dest) {
  size_t n = Count <= 0 ? 0 : std::strlen(Src);
  if (Count > 0 && n > static_cast<size_t>(Count)) n = static_cast<size_t>(Count);
  std::memmove(Dest, Src, n);
  Dest[n] = 0;
}

void StrRight(const char* Src, Integer Count, char* Dest) {
  const size_t len = std::strlen(Src);
  if (Count <= 0 || len < static_cast<size_t>(Count)) {
    Dest[0] = 0;
    return;
  }
  const size_t n = static_cast<size_t>(Count);
  std::memmove(Dest, Src + (len - n), n);
  Dest[n] = 0;
}

void StrRepeat(const char* Src, Integer Count, char* Dest) {
  const size_t len = std::strlen(Src);
  const Integer copies = Count < 1 ? 1 : Count;
  if (Dest != Src) std::memmove(Dest, Src, len);
  for (Integer i = 1; i < copies; ++i) std::memcpy(Dest + len * static_cast<size_t>(i), Dest, len);
  Dest[len * static_cast<size_t>(copies)] = 0;
}

// Windows-1252 has no double-byte characters, so a byte-wise occurrence never
// starts on a trail byte and its bytes are equal under every locale: the
// search is a plain byte search.
Integer StrPosition(const char* Sub, const char* S) {
  if (Sub[0] == 0 || S[0] == 0) return 0;
  const char* at = std::strstr(S, Sub);
  return at == nullptr ? 0 : static_cast<Integer>(at - S + 1);
}

Integer StrOccurs(const char* Sub, const char* S) {
  const size_t subLen = std::strlen(Sub);
  if (subLen == 0) return 0;
  Integer count = 0;
  for (const char* at = std::strstr(S, Sub); at != nullptr; at = std::strstr(at + subLen, Sub))
    ++count;
  return count;
}

Integer StrReplaceSize(const char* Search, const char* Replace, const char* S) {
  const Int64 len = static_cast<Int64>(std::strlen(S));
  if (Search[0] == 0) return static_cast<Integer>(len);
  const Int64 count = StrOccurs(Search, S);
  return static_cast<Integer>(len + count * (static_cast<Int64>(std::strlen(Replace)) -
                                             static_cast<Int64>(std::strlen(Search))));
}

void StrReplaceAll(const char* Search, const char* Replace, const char* S, char* Dest) {
  const size_t searchLen = std::strlen(Search);
  // Equal texts (byte for byte) make a replacement that changes nothing.
  if (searchLen == 0 || std::strcmp(Search, Replace) == 0) {
    std::memmove(Dest, S, std::strlen(S) + 1);
    return;
  }
  // Built aside so that Dest may be S itself.
  const size_t replaceLen = std::strlen(Replace);
  AnsiString out;
  const char* from = S;
  for (const char* at = std::strstr(from, Search); at != nullptr;
       at = std::strstr(from, Search)) {
    out.append(from, static_cast<size_t>(at - from));
    out.append(Replace, replaceLen);
    from = at + searchLen;
  }
  out.append(from);
  std::memcpy(Dest, out.c_str(), out.size() + 1);
}

// --- Matching ------------------------------------------------------------

bool LikeMatch(Integer LocaleID, const char* Value, const char* Pattern, char Escape) {
  const char* v = Value;
  const char* p = Pattern;
  const char* starP = nullptr;  // pattern position just after the remembered "%"
  const char* starV = nullptr;  // value position the remembered "%" was last tried at
  for (;;) {
    // A pattern whose rest is "%" matches whatever is left.
    if (p[0] == '%' && p[1] == 0) return true;
    if (*v == 0 && *p == 0) return true;
    bool matched = false;
    if (*v == 0) {
      // The value is used up: only unescaped "%" (empty runs) may follow.
      if (*p == '%' && !(Escape != 0 && *p == Escape)) {
        starP = p + 1;
        starV = v;
        ++p;
        continue;
      }
    } else if (Escape != 0 && *p == Escape) {
      // The next pattern character is taken literally; an escape at the very
      // end of the pattern matches nothing.
      if (p[1] != 0 && CompareCharMB(LocaleID, v, p + 1) == 0) {
        p += 2;
        AdvanceChar(false, v);
        matched = true;
      }
    } else if (*p == '%') {
      starP = p + 1;
      starV = v;
      ++p;
      continue;
    } else if (*p != 0 && (*p == '_' || CompareCharMB(LocaleID, v, p) == 0)) {
      ++p;
      AdvanceChar(false, v);
      matched = true;
    }
    if (matched) continue;
    // A mismatch, or the value ended before the pattern: retry the most
    // recent "%" with the value one character further than last time. When
    // the value is used up there is nothing left to retry with.
    if (starP == nullptr || *starV == 0) return false;
    AdvanceChar(false, starV);
    v = starV;
    p = starP;
  }
}

namespace {

TPatternElement PatternElementAt(const AnsiString& Pattern, size_t Pos,
                                 const TVDBWildcardContext& Context) {
  const char c = Pattern[Pos];
  if (!Context.Escape.empty() && c == Context.Escape[0] && Pos + 1 < Pattern.size())
    return {TPatternKind::Literal, Pattern[Pos + 1], 2};
  if (c == (Context.SQLStyle ? '%' : '*')) return {TPatternKind::AnyRun, c, 1};
  if (Context.SQLStyle && c == '_') return {TPatternKind::AnyOne, c, 1};
  return {TPatternKind::Literal, c, 1};
}

}  // namespace

Integer WildcardCharsEqual(const AnsiString& C1, const AnsiString& C2,
                           const TVDBWildcardContext& Context) {
  if (Context.CaseSensitive) {
    // Case-sensitive comparison of single characters: equal exactly when
    // the characters are the same.
    const int r = C1.compare(C2);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return CompareTextAnsi(C1, C2);
}

bool WildcardMatch(const AnsiString& Value, const AnsiString& Pattern,
                   const TVDBWildcardContext& Context) {
  const size_t n = Value.size(), m = Pattern.size();
  const char run = Context.SQLStyle ? '%' : '*';
  auto charsEqual = [&](char a, char b) {
    if (a == b) return true;
    if (Context.CaseSensitive) return false;
    return WildcardCharsEqual(AnsiString(1, a), AnsiString(1, b), Context) == 0;
  };
  // Whether the pattern from j on holds nothing but run wildcards.
  auto onlyRuns = [&](size_t j) {
    for (; j < m; ++j) {
      if (PatternElementAt(Pattern, j, Context).Kind != TPatternKind::AnyRun) return false;
    }
    return true;
  };
  size_t i = 0, j = 0;
  bool haveStar = false;
  size_t starJ = 0, starI = 0;
  while (i < n) {
    if (j + 1 == m && Pattern[j] == run) return true;
    if (j < m) {
      const TPatternElement e = PatternElementAt(Pattern, j, Context);
      if (e.Kind == TPatternKind::AnyRun) {
        haveStar = true;
        starJ = j + 1;
        starI = i;
        ++j;
        continue;
      }
      if (e.Kind == TPatternKind::AnyOne || charsEqual(Value[i], e.Ch)) {
        ++i;
        j += e.Width;
        continue;
      }
    }
    if (!haveStar) return false;
    // Let the most recent run take one more character.
    j = starJ;
    i = ++starI;
  }
  return onlyRuns(j);
}

// --- Dates ---------------------------------------------------------------

Integer ISODayOfWeek(TDateTime Date) {
  const Int64 day = DayNumberOf(Date);
  return static_cast<Integer>((((day - 1) % 7) + 7) % 7 + 1);
}

Int64 DayOfYear(TDateTime Date) {
  const Int64 day = DayNumberOf(Date);
  return day - DayNumberFromDate(YearOfDayNumber(day), 1, 1) + 1;
}

TDateTime FirstISOWeekMonday(Integer Year) {
  return static_cast<TDateTime>(FirstISOWeekMondayDay(Year) - DateDelta);
}

Integer ISOWeekOfYear(TDateTime Date) {
  const Int64 day = DayNumberOf(Date);
  const Int64 year = YearOfDayNumber(day);
  const Int64 w = FirstISOWeekMondayDay(year);
  const Int64 wNext = FirstISOWeekMondayDay(year + 1);
  Int64 dayNumber;
  if (day >= wNext) dayNumber = day - wNext + 1;
  else if (day < w) dayNumber = day - FirstISOWeekMondayDay(year - 1) + 1;
  else dayNumber = day - w + 1;
  return static_cast<Integer>(dayNumber / 7 + (dayNumber % 7 != 0 ? 1 : 0));
}

namespace {
constexpr Int64 MSecsPerYear = 31536000000LL;
constexpr Int64 MSecsPerDay64 = 86400000LL;
constexpr Int64 MSecsPerHour = 3600000LL;
constexpr Int64 MSecsPerMin = 60000LL;
}  // namespace

Int64 YearsFromMSecs(Int64 MSecs) { return MSecs / MSecsPerYear; }
Int64 DaysFromMSecs(Int64 MSecs) { return (MSecs % MSecsPerYear) / MSecsPerDay64; }
Int64 HoursFromMSecs(Int64 MSecs) { return (MSecs % MSecsPerDay64) / MSecsPerHour; }
Int64 MinsFromMSecs(Int64 MSecs) { return (MSecs % MSecsPerHour) / MSecsPerMin; }
Int64 SecsFromMSecs(Int64 MSecs) { return (MSecs % MSecsPerMin) / 1000; }
Integer MSecsFromMSecs(Int64 MSecs) { return static_cast<Integer>(MSecs % 1000); }

// --- Names and paths -------------------------------------------------------

AnsiString NormalizePathDelimiters(const AnsiString& S) {
  AnsiString result = S;
  for (char& c : result) {
    if (c == AltPathDelimiter) c = PathDelimiter;
  }
  return result;
}

AnsiString StripFileExtension(const AnsiString& Name, const AnsiString& Ext) {
  const size_t dot = ExtensionStart(Name);
  if (dot == AnsiString::npos) return Name;
  if (!Ext.empty() && !SameTextAnsi(Name.substr(dot), Ext)) return Name;
  return Name.substr(0, dot);
}

AnsiString ForceFileExtension(const AnsiString& Name, const AnsiString& OldExt,
                              const AnsiString& NewExt) {
  AnsiString result = TrimAnsi(Name);
  const size_t dot = ExtensionStart(result);
  const AnsiString ext = dot == AnsiString::npos ? AnsiString() : result.substr(dot);
  if (dot != AnsiString::npos && SameTextAnsi(ext, OldExt)) return result.substr(0, dot) + NewExt;
  return result + NewExt;
}

AnsiString IncludeTrailingDelimiter(const AnsiString& S) {
  AnsiString result = TrimAnsi(S);
  if (!result.empty() && !IsDelimiter(result.back())) result += PathDelimiter;
  return result;
}

AnsiString ExcludeTrailingDelimiter(const AnsiString& S) {
  AnsiString result = TrimAnsi(S);
  if (!result.empty() && IsDelimiter(result.back())) result.pop_back();
  return result;
}

AnsiString ExcludeLeadingDelimiter(const AnsiString& S) {
  AnsiString result = TrimAnsi(S);
  if (!result.empty() && IsDelimiter(result.front())) result.erase(0, 1);
  return result;
}

AnsiString StripTrailingDelimiters(const AnsiString& S) {
  AnsiString result = TrimAnsi(S);
  while (!result.empty() && IsDelimiter(result.back())) result.pop_back();
  return result;
}

AnsiString StripLeadingDelimiters(const AnsiString& S) {
  AnsiString result = TrimAnsi(S);
  size_t lead = 0;
  while (lead < result.size() && IsDelimiter(result[lead])) ++lead;
  return result.substr(lead);
}

AnsiString StripDelimiters(const AnsiString& S) {
  return StripTrailingDelimiters(StripLeadingDelimiters(S));
}

bool HasPath(const AnsiString& Name) {
  return Name.find_first_of("/\\:") != AnsiString::npos;
}

bool IsMemoryDatabaseName(const AnsiString& S) {
  return SameTextAnsi(StripDelimiters(S), "Memory");
}

AnsiString ExtractTableName(const AnsiString& S, const AnsiString& Ext) {
  const size_t last = S.find_last_of("/\\:");
  const AnsiString name = last == AnsiString::npos ? S : S.substr(last + 1);
  return StripFileExtension(name, Ext);
}

}  // namespace vdb::core
