// Number, date and time format settings.
//
// Every conversion that the system describes as using "the host's" or "the
// global" format settings reads one explicit object of this type; nothing
// reads or changes process-wide locale settings. The engine manager owns the
// object of the engine (guarded by its locale section); a default-constructed
// object holds the settings of locale 0 ("ANSI Standard").
#pragma once

#include <array>

#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::platform {

struct TFormatSettings {
  TFormatSettings();  // the settings of locale 0

  AnsiString CurrencyString;     // ""
  Integer CurrencyFormat = 0;    // 0
  Integer NegCurrFormat = 0;     // 0
  char ThousandSeparator = ',';  // ","
  char DecimalSeparator = '.';   // "."
  Integer CurrencyDecimals = 2;  // 2
  char DateSeparator = '-';      // "-"
  AnsiString ShortDateFormat;    // "yyyy-mm-dd"
  AnsiString LongDateFormat;     // "dddd, mmmm dd, yyyy"
  char TimeSeparator = ':';      // ":"
  AnsiString TimeAMString;       // "AM"
  AnsiString TimePMString;       // "PM"
  AnsiString ShortTimeFormat;    // "hh:mm"
  AnsiString LongTimeFormat;     // "hh:mm:ss"
  std::array<AnsiString, 12> ShortMonthNames;  // "Jan" .. "Dec"
  std::array<AnsiString, 12> LongMonthNames;   // "January" .. "December"
  std::array<AnsiString, 7> ShortDayNames;     // "Sun" .. "Sat" (Sunday first)
  std::array<AnsiString, 7> LongDayNames;      // "Sunday" .. "Saturday"
  // Two-digit years: with the current year c and this window w, a year yy
  // is read as (c - w) rounded down to a hundred plus yy, plus 100 when w is
  // not 0 and that is less than c - w.
  Word TwoDigitYearCenturyWindow = 50;

  bool operator==(const TFormatSettings&) const = default;
};

// The settings of the user locale (1033, English, United States) where
// they matter to the program's settings files: its numbers are those of
// locale 0, with a decimal point.
const TFormatSettings& UserFormatSettings();

// A 32-bit decimal integer with an optional sign, blanks around it
// ignored; false for any other text.
bool TryStrToInt(const String& Text, int& Value);
// The shortest text of a double that reads back as the same value, with the
// settings' decimal separator.
String FloatToStr(double Value, const TFormatSettings& Settings);
// A finite number in decimal or exponent form with the settings' decimal
// separator (a "." that is not the separator makes the text invalid),
// blanks around it ignored; false for any other text.
bool TryStrToFloat(const String& Text, double& Value, const TFormatSettings& Settings);

}  // namespace vdb::platform
