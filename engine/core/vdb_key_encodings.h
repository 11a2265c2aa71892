// The engine's small value routines: byte-comparable key encodings, the
// record-ID counter, character classes, numeric rounding and truncation,
// the stored decimal (BCD) form, number texts, validity tests of literal
// texts, minimum and maximum, byte-buffer comparison and the prefix and
// suffix counts of key compression, character comparison, wildcard masks and
// buffer scrambling. They hold no state.
#pragma once

#include <cstddef>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_format_settings.h"
#include "engine/core/vdb_types.h"
#include "platform/currency.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::core {

// --- Byte-comparable key forms ----------------------------------------------
// Each writes its value most significant byte first, so that an unsigned
// byte-by-byte comparison of two encodings orders them as the values.

// 4 bytes: big-endian with the top bit of the first byte inverted.
void EncodeIntegerKey(Integer Value, void* Dest);
// 2 bytes: big-endian with the top bit of the first byte inverted.
void EncodeSmallIntKey(SmallInt Value, void* Dest);
// 2 bytes: big-endian.
void EncodeWordKey(Word Value, void* Dest);
// 8 bytes: big-endian with the top bit of the first byte inverted (also the
// key of a BCD value through its Currency amount).
void EncodeLargeIntKey(Int64 Value, void* Dest);
// 8 bytes: a value below zero as its bits big-endian, every bit inverted;
// otherwise (zero of either sign, positive values) big-endian with the top
// bit set. So -0.0 and 0.0 encode equal.
void EncodeDoubleKey(double Value, void* Dest);

// --- Counters and signs -----------------------------------------------------

// Value + 1; 2147483647 is followed by 1 (never 0 or a negative number).
Integer NextCounterValue(Integer Value);
// -Value (-2147483648 stays as it is).
Integer NegateInt(Integer Value);

// --- Character classes of 8-bit characters -----------------------------------

// "A" to "Z", "a" to "z", "_", and byte values 128 to 254.
bool IsIdentStartChar(char C);
bool IsDigitChar(char C);
// IsIdentStartChar or IsDigitChar.
bool IsIdentChar(char C);
// "!", "$", "@".
bool IsIdentExtraChar(char C);
// byte values 42 to 47, 58 to 62, 92 and 96.
bool IsTextSpaceChar(char C);

// Windows-1252, the engine's code page, has no double-byte characters: no
// byte is a lead byte.
constexpr bool IsLeadByte(char) { return false; }

// --- Rounding and truncation (ROUND and TRUNCATE of the query language) ----

// Half away from zero to Decimals places (limited to 20); 0 stays 0.
Extended RoundToDecimals(Byte Decimals, Extended Value);
// Toward zero to Decimals places (limited to 20); 0 stays 0.
Extended TruncateToDecimals(Byte Decimals, Extended Value);
// Currency rounding and the stored decimal (BCD) value: the class library's
// routines under the engine's names (see platform/currency.h).
using platform::BcdFieldToCurr;
using platform::CurrToBcdField;
using platform::FitsCurrency;
using platform::RoundCurrency;
using platform::TruncateCurrency;
using platform::TryBcdFieldToCurr;

// A decimal of the older table format: the last decimal digit of Value is
// the number of places, the other digits the value. EConvertError when the
// amount lies beyond the Currency range.
Currency LegacyDecimalToCurr(Int64 Value);

// --- Number texts -------------------------------------------------------------

AnsiString IntToAnsiStr(Integer Value);
AnsiString Int64ToAnsiStr(Int64 Value);
// The integer a decimal text denotes (leading blanks and a sign allowed).
// EConvertError "'%s' is not a valid integer value" on bad text or overflow.
Integer AnsiStrToInt(const AnsiString& Text);
Int64 AnsiStrToInt64(const AnsiString& Text);
bool TryAnsiStrToInt(const AnsiString& Text, Integer& Value);
bool TryAnsiStrToInt64(const AnsiString& Text, Int64& Value);
// The shortest text that reads back as the same double, with the settings'
// decimal separator.
AnsiString LocalFloatToAnsiStr(Extended Value, const TVDBFormatSettings& Settings);
// The same with the engine's format settings (the engine must exist).
AnsiString LocalFloatToAnsiStr(Extended Value);

// --- Validity tests of literal texts (never raise) -------------------------

bool IsValidWordText(const AnsiString& Text);      // 0 to 65535
bool IsValidIntegerText(const AnsiString& Text);   // 32-bit
bool IsValidSmallIntText(const AnsiString& Text);  // -32768 to 32767
bool IsValidLargeIntText(const AnsiString& Text);  // 64-bit
bool IsValidBooleanText(const AnsiString& Text);   // SQLTextToBoolean
bool IsValidFloatText(const AnsiString& Text);     // SQLTextToFloat
bool IsValidCurrencyText(const AnsiString& Text);  // SQLTextToCurrency
bool IsValidDateText(const AnsiString& Text);      // SQLTextToDate
bool IsValidTimeStampText(const AnsiString& Text); // SQLTextToTimeStamp
bool IsValidTimeText(const AnsiString& Text);      // SQLTextToTime
// A date, date and time, or time under the given format settings.
bool IsValidFormattedDate(const AnsiString& Text, const TVDBFormatSettings& Settings);
bool IsValidFormattedDateTime(const AnsiString& Text, const TVDBFormatSettings& Settings);
bool IsValidFormattedTime(const AnsiString& Text, const TVDBFormatSettings& Settings);
// The same under the engine's format settings (the engine must exist).
bool IsValidFormattedDate(const AnsiString& Text);
bool IsValidFormattedDateTime(const AnsiString& Text);
bool IsValidFormattedTime(const AnsiString& Text);

// --- Minimum and maximum -----------------------------------------------------

constexpr Integer GreaterInteger(Integer A, Integer B) { return A > B ? A : B; }
constexpr Integer LesserInteger(Integer A, Integer B) { return A < B ? A : B; }
constexpr Int64 GreaterLargeInt(Int64 A, Int64 B) { return A > B ? A : B; }
constexpr Int64 LesserLargeInt(Int64 A, Int64 B) { return A < B ? A : B; }
constexpr Word GreaterWord(Word A, Word B) { return A > B ? A : B; }
constexpr Word LesserWord(Word A, Word B) { return A < B ? A : B; }
constexpr SmallInt GreaterSmallInt(SmallInt A, SmallInt B) { return A > B ? A : B; }
constexpr SmallInt LesserSmallInt(SmallInt A, SmallInt B) { return A < B ? A : B; }
constexpr Currency GreaterCurrency(Currency A, Currency B) { return A > B ? A : B; }
constexpr Currency LesserCurrency(Currency A, Currency B) { return A < B ? A : B; }
constexpr Extended GreaterFloat(Extended A, Extended B) { return A > B ? A : B; }
constexpr Extended LesserFloat(Extended A, Extended B) { return A < B ? A : B; }
constexpr Byte GreaterByte(Byte A, Byte B) { return A > B ? A : B; }
constexpr Byte LesserByte(Byte A, Byte B) { return A < B ? A : B; }

// --- Byte buffers and characters -----------------------------------------

// Compares Count bytes as unsigned values: 0 when all are equal, else 1 when
// First's first differing byte is the greater and -1 when the smaller, both
// reversed when Descending. A nil First gives 1, a nil Second (First not
// nil) -1.
Integer CompareByteBuffers(const void* First, const void* Second, Word Count, bool Descending);
// The number of equal leading bytes, at most Count and at most 254.
Integer CommonPrefixLength(const void* First, const void* Second, Word Count);
// The number of zero bytes ending at LastByte and running backwards, at most
// Count and at most 254.
Integer TrailingZeroCount(const void* LastByte, Word Count);
// Count zero bytes.
void ZeroFillBytes(void* Buffer, Byte Count);

// Moves P to the next character (a double-byte character counts as one in
// multi-byte mode; P never moves past a terminating zero reached that way).
void AdvanceChar(bool MultiByte, const char*& P);
void AdvanceChar(bool MultiByte, char*& P);
// LocaleCompareChar of two characters: -1, 0 or 1.
Integer CompareCharLocale(Integer LocaleID, char C1, char C2);
// Compares the characters at P1 and P2 (both bytes of a double-byte
// character take part): -1, 0 or 1.
Integer CompareCharMB(Integer LocaleID, const char* P1, const char* P2);
// False when exactly one list is absent, true when both are; otherwise
// whether both hold as many items and each equals its counterpart under the
// locale without regard to case.
bool LocaleStringListsEqual(Integer LocaleID, const platform::TStringList* First,
                            const platform::TStringList* Second);
// Whether Text matches Mask. SQL style: "%" any run, "_" any one character;
// otherwise "*" any run. Characters compare case-sensitively when
// CaseSensitive, else without regard to case under the user locale. The
// first character of Escape, when not empty, makes the mask character after
// it literal. Runs in time proportional to the product of the lengths.
bool WildcardMatches(const AnsiString& Text, const AnsiString& Mask, bool SQLStyle,
                     bool CaseSensitive, const AnsiString& Escape);

// For each byte i: Buffer[i] ^= Key ^ Seed, then Seed + 1 and Key - 1
// (modulo 256). Applying it again with the same Seed and Key restores the
// buffer.
void ScrambleBuffer(void* Buffer, Integer Length, Byte Seed, Byte Key);

}  // namespace vdb::core
