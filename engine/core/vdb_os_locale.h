// Locale identifiers, locale-aware comparison and case mapping of the
// engine's 8-bit (Windows-1252) text.
//
// Locale identifiers are Windows locale ids: language id in the low 16 bits
// (primary language in bits 0 to 9, sublanguage in bits 10 to 15), sort id in
// the high 16 bits. Locale 0 is the engine's own "ANSI Standard" order, which
// compares byte by byte. The user locale is 1033 (English, United States).
//
// Collation comes from ICU: one collator per locale, created once and cloned
// for each thread. Comparisons ignore non-spacing marks (primary strength,
// with the case level on unless case is ignored) and keep punctuation
// significant. Case mapping is per character inside the code page, so it
// never changes a length.
#pragma once

#include <cstddef>

#include "engine/core/vdb_types.h"

namespace vdb::core {

inline constexpr Integer UserLocaleID = 1033;

// SortID shl 16 or (LanguageID and 0xFFFF).
constexpr Integer MakeLocaleID(Integer LanguageID, Integer SortID) {
  return static_cast<Integer>((static_cast<Cardinal>(SortID) << 16) |
                              (static_cast<Cardinal>(LanguageID) & 0xFFFFu));
}
// ((Sub shl 10) and 0x3FFFF) or (Primary and 0xFF).
constexpr Integer MakeLanguageID(Integer Primary, Integer Sub) {
  return static_cast<Integer>(((static_cast<Cardinal>(Sub) << 10) & 0x3FFFFu) |
                              (static_cast<Cardinal>(Primary) & 0xFFu));
}
constexpr Integer PrimaryLanguageID(Integer LocaleID) {
  return LocaleID & 0x3FF;
}
constexpr Integer SubLanguageID(Integer LocaleID) {
  return static_cast<Integer>((static_cast<Cardinal>(LocaleID) >> 10) & 0x3Fu);
}

// Whether ICU has data for the locale (false for 0 and for ids ICU does not
// map).
bool IsLocaleInstalled(Integer LocaleID);
// The ICU locale name of a locale id ("en_US" for 1033); empty when ICU does
// not map it.
AnsiString LocaleIDToICUName(Integer LocaleID);
// The locale id of an ICU locale name; 0 when ICU does not map it.
Integer ICUNameToLocaleID(const AnsiString& LocaleName);

// Case-insensitive comparison under the user locale (ignoring case only):
// -1, 0 or 1.
Integer CompareTextAnsi(const AnsiString& S1, const AnsiString& S2);

// Compares two characters: for a non-zero locale by its collation (ignoring
// non-spacing marks), for 0 as unsigned bytes. -1, 0 or 1.
Integer LocaleCompareChar(Integer LocaleID, char C1, char C2);

// Compares two zero-terminated texts: -1, 0 or 1. A non-zero locale
// compares by its collation, ignoring non-spacing marks and, when
// CaseInsensitive, case; each text is cut to PartialLength characters when
// PartialLength is not 0. Locale 0 compares unsigned bytes (after
// upper-casing both when CaseInsensitive), up to and including the end of the
// first text, or at most PartialLength bytes; a comparison never reads past
// the end of either text.
Integer LocaleCompareStr(Integer LocaleID, const char* S1, const char* S2, bool CaseInsensitive,
                         Word PartialLength);
Integer LocaleCompareStr(Integer LocaleID, const AnsiString& S1, const AnsiString& S2, bool CaseInsensitive,
                         Word PartialLength);

// Upper-cases (lower-cases) the zero-terminated S in place, one character
// at a time within the code page; characters whose counterpart is not in the
// code page stay as they are. The MaxLength forms stop at MaxLength bytes
// when no zero comes first.
void LocaleUpperCase(Integer LocaleID, char* S);
void LocaleLowerCase(Integer LocaleID, char* S);
void LocaleUpperCase(Integer LocaleID, char* S, std::size_t MaxLength);
void LocaleLowerCase(Integer LocaleID, char* S, std::size_t MaxLength);
void LocaleUpperCase(Integer LocaleID, AnsiString& S);
void LocaleLowerCase(Integer LocaleID, AnsiString& S);

}  // namespace vdb::core
