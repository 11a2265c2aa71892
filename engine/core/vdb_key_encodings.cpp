#include "engine/core/vdb_key_encodings.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

void PutBigEndian(std::uint64_t Bits, int Bytes, void* Dest) {
  Byte* d = static_cast<Byte*>(Dest);
  for (int i = Bytes - 1; i >= 0; --i) {
    d[i] = static_cast<Byte>(Bits & 0xFF);
    Bits >>= 8;
  }
}

constexpr Int64 Pow10(int N) {
  Int64 r = 1;
  for (int i = 0; i < N; ++i) r *= 10;
  return r;
}

// Powers of ten as extended floats (exact up to 10^27).
Extended ExtendedPow10(int N) {
  Extended r = 1;
  for (int i = 0; i < N; ++i) r *= 10;
  return r;
}

// Rounds (half away from zero) or truncates a double to Decimals places on
// its shortest decimal text, the digits the value shows, so that 1.23
// truncated to two places stays 1.23 although its binary value lies just
// below. The result is the double nearest to the decimal result.
double DecimalRoundDouble(double Value, int Decimals, bool Round) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed);
  if (res.ec != std::errc()) return Value;
  AnsiString text(buf, res.ptr);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t point = text.find('.');
  AnsiString whole = point == AnsiString::npos ? text : text.substr(0, point);
  AnsiString frac = point == AnsiString::npos ? AnsiString() : text.substr(point + 1);
  if (frac.size() <= static_cast<size_t>(Decimals)) return Value;  // nothing to drop
  const bool up = Round && frac[static_cast<size_t>(Decimals)] >= '5';
  AnsiString digits = whole + frac.substr(0, static_cast<size_t>(Decimals));
  if (up) {
    size_t k = digits.size();
    for (; k > 0; --k) {
      if (digits[k - 1] == '9') {
        digits[k - 1] = '0';
      } else {
        ++digits[k - 1];
        break;
      }
    }
    if (k == 0) digits.insert(0, 1, '1');
  }
  AnsiString result = digits.substr(0, digits.size() - static_cast<size_t>(Decimals));
  if (Decimals > 0) result += "." + digits.substr(digits.size() - static_cast<size_t>(Decimals));
  double out = 0;
  std::from_chars(result.data(), result.data() + result.size(), out, std::chars_format::fixed);
  return negative ? -out : out;
}

}  // namespace

// --- Key forms ---------------------------------------------------------------

void EncodeIntegerKey(Integer Value, void* Dest) {
  PutBigEndian(static_cast<std::uint32_t>(Value) ^ 0x80000000u, 4, Dest);
}

void EncodeSmallIntKey(SmallInt Value, void* Dest) {
  PutBigEndian(static_cast<std::uint16_t>(static_cast<std::uint16_t>(Value) ^ 0x8000u), 2, Dest);
}

void EncodeWordKey(Word Value, void* Dest) { PutBigEndian(Value, 2, Dest); }

void EncodeLargeIntKey(Int64 Value, void* Dest) {
  PutBigEndian(static_cast<std::uint64_t>(Value) ^ 0x8000000000000000ull, 8, Dest);
}

void EncodeDoubleKey(double Value, void* Dest) {
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  if (Value < 0) bits = ~bits;
  else bits = (Value == 0 ? 0 : bits) | 0x8000000000000000ull;  // -0.0 as 0.0
  PutBigEndian(bits, 8, Dest);
}

// --- Counters and signs -----------------------------------------------------

Integer NextCounterValue(Integer Value) {
  return Value == std::numeric_limits<Integer>::max() ? 1 : Value + 1;
}

Integer NegateInt(Integer Value) {
  return static_cast<Integer>(0u - static_cast<Cardinal>(Value));
}

// --- Character classes ----------------------------------------------------

bool IsIdentStartChar(char C) {
  const unsigned c = static_cast<unsigned char>(C);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }

bool IsIdentChar(char C) { return IsIdentStartChar(C) || IsDigitChar(C); }

bool IsIdentExtraChar(char C) { return C == '!' || C == '$' || C == '@'; }

bool IsTextSpaceChar(char C) {
  const unsigned c = static_cast<unsigned char>(C);
  return (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96;
}

// --- Rounding and truncation ------------------------------------------------

Extended RoundToDecimals(Byte Decimals, Extended Value) {
  if (Value == 0) return 0;
  const int n = Decimals > 20 ? 20 : Decimals;
  if (!std::isfinite(Value)) return Value;
  if (static_cast<Extended>(static_cast<double>(Value)) == Value)
    return DecimalRoundDouble(static_cast<double>(Value), n, true);
  const Extended p = ExtendedPow10(n);
  const Extended scaled = Value > 0 ? Value * p + 0.5L : Value * p - 0.5L;
  return std::trunc(scaled) / p;
}

Extended TruncateToDecimals(Byte Decimals, Extended Value) {
  if (Value == 0) return 0;
  const int n = Decimals > 20 ? 20 : Decimals;
  if (!std::isfinite(Value)) return Value;
  if (static_cast<Extended>(static_cast<double>(Value)) == Value)
    return DecimalRoundDouble(static_cast<double>(Value), n, false);
  const Extended p = ExtendedPow10(n);
  return std::trunc(Value * p) / p;
}

Currency LegacyDecimalToCurr(Int64 Value) {
  // The digits of the value; the last one is the number of places.
  std::uint64_t magnitude =
      Value < 0 ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  const int places = static_cast<int>(magnitude % 10);
  const std::uint64_t digits = magnitude / 10;
  Int128 amount = digits;
  if (places <= 4) {
    amount *= Pow10(4 - places);
  } else {
    const Int64 divisor = Pow10(places - 4);
    amount = (amount + divisor / 2) / divisor;  // half away from zero on the magnitude
  }
  if (Value < 0) amount = -amount;
  if (!FitsCurrency(amount))
    RaiseConvertError("'%s' is not a valid floating point value", Int64ToAnsiStr(Value));
  return static_cast<Currency>(amount);
}

// --- Number texts -------------------------------------------------------------

AnsiString IntToAnsiStr(Integer Value) { return std::to_string(Value); }

AnsiString Int64ToAnsiStr(Int64 Value) { return std::to_string(Value); }

bool TryAnsiStrToInt64(const AnsiString& Text, Int64& Value) {
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  if (i >= n) return false;
  const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  std::uint64_t acc = 0;
  for (; i < n; ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (acc > (limit - digit) / 10) return false;
    acc = acc * 10 + digit;
  }
  Value = negative ? static_cast<Int64>(0 - acc) : static_cast<Int64>(acc);
  return true;
}

bool TryAnsiStrToInt(const AnsiString& Text, Integer& Value) {
  Int64 v;
  if (!TryAnsiStrToInt64(Text, v) || v < std::numeric_limits<Integer>::min() ||
      v > std::numeric_limits<Integer>::max())
    return false;
  Value = static_cast<Integer>(v);
  return true;
}

Integer AnsiStrToInt(const AnsiString& Text) {
  Integer v;
  if (!TryAnsiStrToInt(Text, v)) RaiseConvertError("'%s' is not a valid integer value", Text);
  return v;
}

Int64 AnsiStrToInt64(const AnsiString& Text) {
  Int64 v;
  if (!TryAnsiStrToInt64(Text, v)) RaiseConvertError("'%s' is not a valid integer value", Text);
  return v;
}

AnsiString LocalFloatToAnsiStr(Extended Value, const TVDBFormatSettings& Settings) {
  return FloatToLocalText(static_cast<double>(Value), Settings);
}

AnsiString LocalFloatToAnsiStr(Extended Value) {
  return LocalFloatToAnsiStr(Value, GetEngineManager().FormatSettings());
}

// --- Validity tests -----------------------------------------------------------

namespace {
template <class F>
bool Converts(F&& Convert) {
  try {
    Convert();
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

bool IsValidWordText(const AnsiString& Text) {
  Integer v;
  return TryAnsiStrToInt(Text, v) && v >= 0 && v <= 65535;
}

bool IsValidIntegerText(const AnsiString& Text) {
  Integer v;
  return TryAnsiStrToInt(Text, v);
}

bool IsValidSmallIntText(const AnsiString& Text) {
  Integer v;
  return TryAnsiStrToInt(Text, v) && v >= -32768 && v <= 32767;
}

bool IsValidLargeIntText(const AnsiString& Text) {
  Int64 v;
  return TryAnsiStrToInt64(Text, v);
}

bool IsValidBooleanText(const AnsiString& Text) {
  return Converts([&] { SQLTextToBoolean(Text); });
}

bool IsValidFloatText(const AnsiString& Text) {
  return Converts([&] { SQLTextToFloat(Text); });
}

bool IsValidCurrencyText(const AnsiString& Text) {
  return Converts([&] { SQLTextToCurrency(Text); });
}

bool IsValidDateText(const AnsiString& Text) {
  return Converts([&] { SQLTextToDate(Text); });
}

bool IsValidTimeStampText(const AnsiString& Text) {
  return Converts([&] { SQLTextToTimeStamp(Text); });
}

bool IsValidTimeText(const AnsiString& Text) {
  return Converts([&] { SQLTextToTime(Text); });
}

bool IsValidFormattedDate(const AnsiString& Text, const TVDBFormatSettings& Settings) {
  TDateTime v;
  return TryStrToDate(Text, v, Settings);
}

bool IsValidFormattedDateTime(const AnsiString& Text, const TVDBFormatSettings& Settings) {
  TDateTime v;
  return TryStrToDateTime(Text, v, Settings);
}

bool IsValidFormattedTime(const AnsiString& Text, const TVDBFormatSettings& Settings) {
  TDateTime v;
  return TryStrToTime(Text, v, Settings);
}

bool IsValidFormattedDate(const AnsiString& Text) {
  return IsValidFormattedDate(Text, GetEngineManager().FormatSettings());
}

bool IsValidFormattedDateTime(const AnsiString& Text) {
  return IsValidFormattedDateTime(Text, GetEngineManager().FormatSettings());
}

bool IsValidFormattedTime(const AnsiString& Text) {
  return IsValidFormattedTime(Text, GetEngineManager().FormatSettings());
}

// --- Byte buffers and characters -----------------------------------------

Integer CompareByteBuffers(const void* First, const void* Second, Word Count, bool Descending) {
  if (First == nullptr) return 1;
  if (Second == nullptr) return -1;
  if (Count == 0) return 0;
  const int r = std::memcmp(First, Second, Count);
  if (r == 0) return 0;
  const Integer result = r > 0 ? 1 : -1;
  return Descending ? -result : result;
}

Integer CommonPrefixLength(const void* First, const void* Second, Word Count) {
  const Byte* a = static_cast<const Byte*>(First);
  const Byte* b = static_cast<const Byte*>(Second);
  const Integer limit = Count < 254 ? Count : 254;
  Integer k = 0;
  while (k < limit && a[k] == b[k]) ++k;
  return k;
}

Integer TrailingZeroCount(const void* LastByte, Word Count) {
  const Byte* p = static_cast<const Byte*>(LastByte);
  const Integer limit = Count < 254 ? Count : 254;
  Integer k = 0;
  while (k < limit && *(p - k) == 0) ++k;
  return k;
}

void ZeroFillBytes(void* Buffer, Byte Count) { std::memset(Buffer, 0, Count); }

void AdvanceChar(bool MultiByte, const char*& P) {
  if (MultiByte && IsLeadByte(*P)) {
    ++P;
    if (*P == 0) return;
  }
  ++P;
}

void AdvanceChar(bool MultiByte, char*& P) {
  const char* q = P;
  AdvanceChar(MultiByte, q);
  P += q - P;
}

Integer CompareCharLocale(Integer LocaleID, char C1, char C2) {
  return LocaleCompareChar(LocaleID, C1, C2);
}

Integer CompareCharMB(Integer LocaleID, const char* P1, const char* P2) {
  const Integer r = LocaleCompareChar(LocaleID, *P1, *P2);
  if (r != 0 || LocaleID == 0 || !IsLeadByte(*P1)) return r;
  if (P1[1] == 0 && P2[1] == 0) return 0;
  if (P1[1] == 0) return -1;
  if (P2[1] == 0) return 1;
  return LocaleCompareChar(LocaleID, P1[1], P2[1]);
}

bool LocaleStringListsEqual(Integer LocaleID, const platform::TStringList* First,
                            const platform::TStringList* Second) {
  if (First == nullptr || Second == nullptr) return First == Second;
  if (First->Count() != Second->Count()) return false;
  for (int i = 0; i < First->Count(); ++i) {
    if (LocaleCompareStr(LocaleID, First->Strings(i), Second->Strings(i), true, 0) != 0)
      return false;
  }
  return true;
}

bool WildcardMatches(const AnsiString& Text, const AnsiString& Mask, bool SQLStyle,
                     bool CaseSensitive, const AnsiString& Escape) {
  TVDBWildcardContext context;
  context.SQLStyle = SQLStyle;
  context.CaseSensitive = CaseSensitive;
  context.Escape = Escape;
  return WildcardMatch(Text, Mask, context);
}

void ScrambleBuffer(void* Buffer, Integer Length, Byte Seed, Byte Key) {
  Byte* b = static_cast<Byte*>(Buffer);
  for (Integer i = 0; i < Length; ++i) {
    b[i] = static_cast<Byte>(b[i] ^ Key ^ Seed);
    Seed = static_cast<Byte>(Seed + 1);
    Key = static_cast<Byte>(Key - 1);
  }
}

}  // namespace vdb::core
