// Host date-time values and their encoding, decoding, formatting and
// reading.
//
// A host date-time value (TDateTime) counts days since 30 December 1899 in its
// integral part; the fraction, taken without its sign, is the time of day.
// The engine stores dates as day numbers (1 January of year 1 is day 1) and
// times as milliseconds since midnight; TTimeStamp holds that split form.
// Dates follow the proleptic Gregorian calendar; encoding accepts the years
// 1 to 9999.
#pragma once

#include <functional>

#include "platform/format_settings.h"
#include "platform/value_types.h"

namespace vdb::platform {

using TDateTime = double;

// A date-time split into its day number and milliseconds of the day.
struct TTimeStamp {
  Integer Time = 0;  // milliseconds since midnight, 0 to 86,399,999
  Integer Date = 0;  // day number, 1 January of year 1 is day 1
};

bool IsLeapYear(Integer Year);
// Days of Month (1 to 12) in Year; 0 for a month outside 1 to 12.
Integer DaysInMonth(Integer Year, Integer Month);

// Day number of a calendar date, and the calendar date of a day number,
// for any year (no range check; day 1 is 0001-01-01).
Int64 DayNumberFromDate(Int64 Year, Integer Month, Integer Day);
void DateFromDayNumber(Int64 DayNumber, Int64& Year, Integer& Month, Integer& Day);

// Encoding fails (false) for a year outside 1 to 9999, a month outside 1 to
// 12, a day outside the month, or hours, minutes, seconds or milliseconds
// beyond 23, 59, 59 and 999. The raising forms throw EConvertError.
bool TryEncodeDate(Integer Year, Integer Month, Integer Day, TDateTime& Date);
bool TryEncodeTime(Integer Hour, Integer Min, Integer Sec, Integer MSec, TDateTime& Time);
TDateTime EncodeDate(Integer Year, Integer Month, Integer Day);
TDateTime EncodeTime(Integer Hour, Integer Min, Integer Sec, Integer MSec);
// Decodes the date part (whole days) and the time part (milliseconds,
// rounded) of a value.
void DecodeDate(TDateTime Value, Integer& Year, Integer& Month, Integer& Day);
void DecodeTime(TDateTime Value, Integer& Hour, Integer& Min, Integer& Sec, Integer& MSec);

// The split form: Date = 693594 + whole days, Time = the fraction without its
// sign in milliseconds, rounded (a fraction that rounds to a whole day
// carries into the next day). A value that is not finite, or whose day number
// falls outside the 32-bit range, gives false / EConvertError.
bool TryDateTimeToTimeStamp(TDateTime Value, TTimeStamp& Result);
TTimeStamp DateTimeToTimeStamp(TDateTime Value);
// The reverse: days since 30 December 1899 plus the time, the time
// subtracted for days before that date.
TDateTime TimeStampToDateTime(const TTimeStamp& Value);

// The stored timestamp form, a double: day number x MSecsPerDay +
// milliseconds of the day; and back, the milliseconds rounded (a value that
// rounds to a whole day carries into the next day). False for a stored value
// that is not finite or whose day number falls outside the 32-bit range.
double TimeStampToStored(const TTimeStamp& Value);
bool StoredToTimeStamp(double Stored, TTimeStamp& Value);

// The clock Now reads: by default the system's local date and time. Tests
// inject another with SetClock (an empty clock restores the system's); the
// previous clock is returned.
using TClock = std::function<TDateTime()>;
TClock SetClock(TClock Clock);
TDateTime Now();

// The current local date and time (Now), and its year.
TDateTime CurrentDateTime();
TDateTime CurrentDate();
Integer CurrentYear();

// A two-digit year (0 to 99) expanded by the settings' century window
// against CurrentYear().
Integer ExpandTwoDigitYear(Integer Year, const TFormatSettings& Settings);

// Formats Value by a pattern:
//   d dd ddd dddd    day, zero-padded day, short and long day name
//   ddddd dddddd     the short and long date format of the settings
//   m mm mmm mmmm    month, zero-padded month, short and long month name;
//                    m and mm directly after an hour are minutes
//   yy yyyy          two- and four-digit year (y and yyy as yy and yyyy)
//   h hh             hour, zero-padded hour (12-hour clock when the
//                    pattern holds an AM/PM specifier)
//   n nn             minute;  s ss  second;  z zzz  milliseconds
//   t tt             the short and long time format of the settings
//   c                short date format, then the long time format
//   am/pm a/p ampm   the marker, in the case of the pattern; ampm gives the
//                    settings' AM and PM strings
//   "..." '...'      literal text
// Every other character (the separators "/" and ":" among them) is written
// as it stands, so that a text written with a pattern reads back with the
// same pattern.
AnsiString FormatDateTime(const AnsiString& Format, TDateTime Value,
                          const TFormatSettings& Settings);

// Reading a date, a time, or a date and time under the settings (the
// short date format gives the order of day, month and year; the date and
// time separators separate the numbers; a two-digit year follows the century
// window; two numbers are a day and a month of the current year). A time is
// hours and minutes, optionally seconds and ".milliseconds", and an optional
// AM or PM marker (the settings' strings or "AM"/"PM", any case). Leading and
// trailing blanks are ignored. False when the text does not denote a valid
// value.
bool TryStrToDate(const AnsiString& Text, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToTime(const AnsiString& Text, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToDateTime(const AnsiString& Text, TDateTime& Value,
                      const TFormatSettings& Settings);

}  // namespace vdb::platform
