// Value and text conversions: the SQL literal text forms of the date, time,
// timestamp, boolean, float and currency values, the texts of delimited
// import and export files, and ConvertFieldValue, which converts a stored
// value from one field data type to another.
//
// Stored forms: a date is a 32-bit day number (1 January of year 1 is day 1),
// a time 32-bit milliseconds since midnight, a timestamp a double of day
// number x 86,400,000 + milliseconds of the day. All texts are 8-bit.
//
// The readers raise platform::EConvertError; the buffer-converting routines
// catch every failure and report it as false with a zero value.
#pragma once

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_format_settings.h"
#include "engine/core/vdb_types.h"
#include "platform/convert_error.h"

namespace vdb::core {

using platform::EConvertError;

// Raises EConvertError with Format, its "%s" replaced by Text.
[[noreturn]] void RaiseConvertError(const char* Format, const AnsiString& Text);

// Releases a heap block (malloc family) held in a variable and sets the
// variable to nil.
void FreeMemAndNil(void*& P);

// --- SQL literal forms (decimal point always ".") ----------------------------

// yyyy-mm-dd.
AnsiString DateToSQLText(TDateTime Value);
// hh:mm, then ":ss" when seconds or milliseconds are not zero, then "." and
// the milliseconds unpadded when not zero; the 12-hour form writes hour 0 as
// 12, takes 12 off hours above 12 and appends " AM" or " PM".
AnsiString TimeToSQLText(bool Use24Hour, TDateTime Value);
// Date text, a blank, time text.
AnsiString TimeStampToSQLText(bool Use24Hour, TDateTime Value);
// "'%s' is not a valid date" / time / date and time on bad text.
TDateTime SQLTextToDate(const AnsiString& Text);
TDateTime SQLTextToTime(const AnsiString& Text);
TDateTime SQLTextToTimeStamp(const AnsiString& Text);
// "True" or "False"; reading takes either without regard to case, else
// "'%s' is not a valid boolean".
AnsiString BooleanToSQLText(bool Value);
bool SQLTextToBoolean(const AnsiString& Text);
// The shortest text that reads back as the same double: "1.5", "1E20",
// "1E-5"; "INF", "-INF" and "NAN" for the values that have no number.
AnsiString FloatToSQLText(double Value);
// Optional blanks, a sign, digits with an optional "." and fraction, an
// optional exponent. "'%s' is not a valid floating point value" on bad text
// or overflow.
double SQLTextToFloat(const AnsiString& Text);
// The amount with up to four decimals, trailing zeros dropped: "12.5".
AnsiString CurrencyToSQLText(Currency Value);
// The amount read exactly and rounded half away from zero to four decimals.
Currency SQLTextToCurrency(const AnsiString& Text);

// Reads the zero-terminated text in Buffer and, for a date, time or
// timestamp, writes its stored form over it (4 or 8 bytes); false when the
// text does not convert, with the stored form of the host value 0 written.
// Other types: true, unchanged.
bool ConvertDateTimeLiteral(char* Buffer, Byte DataType);

// --- Host number texts under the format settings ---------------------------

// The texts of FloatToSQLText and CurrencyToSQLText with the settings'
// decimal separator in place of ".".
AnsiString FloatToLocalText(double Value, const TVDBFormatSettings& Settings);
AnsiString CurrToLocalText(Currency Value, const TVDBFormatSettings& Settings);
// Fixed text with exactly Decimals decimals (0 to 4; the amount rounded half
// away from zero) and the settings' decimal separator.
AnsiString CurrToLocalFixedText(Currency Value, Integer Decimals,
                                const TVDBFormatSettings& Settings);
// The readers of SQLTextToFloat and SQLTextToCurrency with the settings'
// decimal separator in place of "." (EConvertError on bad text).
double LocalTextToFloat(const AnsiString& Text, const TVDBFormatSettings& Settings);
Currency LocalTextToCurr(const AnsiString& Text, const TVDBFormatSettings& Settings);

// --- Import and export texts -------------------------------------------------

// Every Separator replaced by the settings' decimal separator, then read.
double ImportTextToFloat(const AnsiString& Text, char Separator,
                         const TVDBFormatSettings& Settings);
Currency ImportTextToCurrency(const AnsiString& Text, char Separator,
                              const TVDBFormatSettings& Settings);
// The number's text with Separator as decimal separator.
AnsiString FloatToExportText(char Separator, double Value);
AnsiString CurrencyToExportText(char Separator, Currency Value);
// A date by the order of the letters D, M and Y in DateFormat and its first
// other character as separator; a two-digit year by the settings' century
// window. "'%s' is not a valid date".
TDateTime ImportTextToDate(const AnsiString& Text, const AnsiString& DateFormat,
                           const TVDBFormatSettings& Settings);
// A time by the order of the letters H, M, S and Z in TimeFormat, with
// 12-hour reading when it holds AM or PM. "'%s' is not a valid time".
TDateTime ImportTextToTime(const AnsiString& Text, const AnsiString& TimeFormat);
// Date and time separated by the first blank. "'%s' is not a valid date and
// time".
TDateTime ImportTextToTimeStamp(const AnsiString& Text, const AnsiString& DateFormat,
                                const AnsiString& TimeFormat, const TVDBFormatSettings& Settings);

// The zero-terminated text in Buffer becomes the stored date, time or
// timestamp; false with the stored form of the value 0 on failure. Other
// types: true, unchanged.
bool ConvertImportDateTime(char* Buffer, Byte DataType, const AnsiString& DateFormat,
                           const AnsiString& TimeFormat, const TVDBFormatSettings& Settings);
// The stored date, time or timestamp in Buffer becomes its text formatted by
// FormatDateTime with DateFormat, TimeFormat, or both joined by a blank (a time
// is formatted on day 1). The text is cut to BufferSize - 1 characters and
// terminated. False with an empty text on failure. Other types: true,
// unchanged.
bool ConvertExportDateTime(char* Buffer, Integer BufferSize, Byte DataType,
                           const AnsiString& DateFormat, const AnsiString& TimeFormat,
                           const TVDBFormatSettings& Settings);
// The zero-terminated text in Buffer becomes a double (float) or a 34-byte
// decimal value with Decimals places (BCD); Buffer holds at least 34 bytes.
// False with the value 0 on failure. Other types: true, unchanged.
bool ConvertImportNumber(char* Buffer, Byte DataType, Integer Decimals, char DecimalSeparator,
                         const TVDBFormatSettings& Settings);
// The float or BCD value in Buffer becomes its export text, cut to
// BufferSize - 1 characters and terminated. False with an empty text on
// failure. Other types: true, unchanged.
bool ConvertExportNumber(char* Buffer, Integer BufferSize, Byte DataType, char DecimalSeparator);

// --- Field values --------------------------------------------------------------

// Converts the value in Buffer, stored as SourceType with SourceSize bytes
// and SourceDecimals, into DestType with DestSize bytes and DestDecimals, in
// place; true on success. Buffer must hold the larger of the source value
// and the converted value (a text result is cut to DestSize - 1 characters
// and terminated). A conversion that fails or that does not exist writes a
// zero value and returns false. The settings give the decimal separator of
// decimal (BCD) texts.
bool ConvertFieldValue(Byte SourceType, Integer SourceSize, Integer SourceDecimals, void* Buffer,
                       Integer DestDecimals, Integer DestSize, Byte DestType,
                       const TVDBFormatSettings& Settings);

// --- The same on the engine's format settings --------------------------------
// (GetEngineManager().FormatSettings(); the engine must exist.)

bool ConvertFieldValue(Byte SourceType, Integer SourceSize, Integer SourceDecimals, void* Buffer,
                       Integer DestDecimals, Integer DestSize, Byte DestType);
double ImportTextToFloat(const AnsiString& Text, char Separator);
Currency ImportTextToCurrency(const AnsiString& Text, char Separator);
TDateTime ImportTextToDate(const AnsiString& Text, const AnsiString& DateFormat);
TDateTime ImportTextToTimeStamp(const AnsiString& Text, const AnsiString& DateFormat,
                                const AnsiString& TimeFormat);
bool ConvertImportDateTime(char* Buffer, Byte DataType, const AnsiString& DateFormat,
                           const AnsiString& TimeFormat);
bool ConvertExportDateTime(char* Buffer, Integer BufferSize, Byte DataType,
                           const AnsiString& DateFormat, const AnsiString& TimeFormat);
bool ConvertImportNumber(char* Buffer, Byte DataType, Integer Decimals, char DecimalSeparator);

}  // namespace vdb::core
