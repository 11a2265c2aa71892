// Locales of the engine: a Windows locale id with its names and its
// collation map, the character set type of the full-text index, and the
// locale format record used around conversions of old tables.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBEngineManager;

// A set of 8-bit characters: character c is in the set when bit c mod 8 of
// byte c div 8 is set (32 bytes).
struct TVDBCharSet {
  Byte Bits[32] = {};

  bool Contains(Byte C) const { return (Bits[C >> 3] >> (C & 7)) & 1; }
  void Include(Byte C) { Bits[C >> 3] = static_cast<Byte>(Bits[C >> 3] | (1u << (C & 7))); }
  void Exclude(Byte C) { Bits[C >> 3] = static_cast<Byte>(Bits[C >> 3] & ~(1u << (C & 7))); }
  void IncludeRange(Byte First, Byte Last) {
    for (unsigned c = First; c <= Last; ++c) Include(static_cast<Byte>(c));
  }
  bool Empty() const {
    for (Byte b : Bits)
      if (b) return false;
    return true;
  }
  friend bool operator==(const TVDBCharSet&, const TVDBCharSet&) = default;
};
static_assert(sizeof(TVDBCharSet) == 32);

// The number, currency, date and time formats of a locale.
struct TVDBLocaleSettings {
  AnsiString CurrencyString;
  Integer CurrencyFormat = 0;
  Integer NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  Integer CurrencyDecimals = 2;
  char DateSeparator = '-';
  AnsiString ShortDateFormat;
  AnsiString LongDateFormat;
  char TimeSeparator = ':';
  AnsiString TimeAMString;
  AnsiString TimePMString;
  AnsiString ShortTimeFormat;
  AnsiString LongTimeFormat;
  std::array<AnsiString, 12> ShortMonthNames;
  std::array<AnsiString, 12> LongMonthNames;
  std::array<AnsiString, 7> ShortDayNames;  // Sunday first
  std::array<AnsiString, 7> LongDayNames;   // Sunday first
};

// A locale known to the engine. Id 0 is the engine's own "ANSI Standard"
// order, which compares byte by byte.
class TVDBLocale : public TVDBBaseObject {
 public:
  TVDBLocale(TVDBEngineManager* EngineManager, Integer LocaleID, AnsiString Name, AnsiString ShortName);

  // The collation map: positions 0 to 31 hold the characters 0 to 31, and
  // position 32 + k the k-th of the characters 32 to 255 in the locale's
  // order (the identity for locale 0). Built on first use and kept; safe to
  // call from several threads.
  const Byte* GetCharMap();

  TVDBEngineManager* FEngineManager;
  Integer FLocaleID;
  AnsiString FName;       // full name, the locale constant of definitions and SQL
  AnsiString FShortName;  // three-letter abbreviation
  Byte FCharMap[256] = {};
  std::atomic<bool> FCharMapBuilt{false};

 private:
  std::once_flag FCharMapOnce;
};

// A Windows locale id that the engine maps to an ICU locale, with its
// Windows three-letter abbreviation.
struct TVDBWindowsLocale {
  Integer LocaleID;
  const char* ICUName;
  const char* ShortName;
};

// The built-in table of Windows locale ids, ordered by id.
std::span<const TVDBWindowsLocale> WindowsLocales();

// The table entry of a locale id; nullptr when the id is not in the table.
const TVDBWindowsLocale* FindWindowsLocale(Integer LocaleID);

// The full English name of a locale id as 8-bit text, for example
// "English (United States)"; empty when the id is not in the table.
AnsiString WindowsLocaleName(Integer LocaleID);

// The locale ids of the table for which ICU has data (the system's
// supported locales), in table order. The German phone-book order is not
// among them: the engine adds it after German (Germany) itself.
std::vector<Integer> SupportedWindowsLocales();

// The formats of a non-zero locale as ICU gives them, each with the engine's
// default where the locale gives none.
void ReadLocaleSettings(Integer LocaleID, TVDBLocaleSettings& Settings);

// The fixed formats of locale 0.
void AnsiStandardLocaleSettings(TVDBLocaleSettings& Settings);

}  // namespace vdb::core
