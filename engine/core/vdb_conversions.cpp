#include "engine/core/vdb_conversions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::core {

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr const char* InvalidDate = "'%s' is not a valid date";
constexpr const char* InvalidTime = "'%s' is not a valid time";
constexpr const char* InvalidDateTime = "'%s' is not a valid date and time";
constexpr const char* InvalidBoolean = "'%s' is not a valid boolean";
constexpr const char* InvalidFloat = "'%s' is not a valid floating point value";

// Stored form of the host date-time value 0 (30 December 1899, midnight).
constexpr double ZeroTimeStamp = static_cast<double>(DateDelta) * MSecsPerDay;

// --- Raw value access (buffers carry no alignment) --------------------------

template <class T>
T Load(const void* Buffer) {
  T v;
  std::memcpy(&v, Buffer, sizeof v);
  return v;
}

template <class T>
void Store(void* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof Value);
}

// --- Decimal texts -------------------------------------------------------------

// A decimal number read from text: Digits (no leading zeros; empty for zero)
// times 10 to the power Exponent.
struct TDecimalText {
  bool Negative = false;
  AnsiString Digits;
  Int64 Exponent = 0;
};

// Optional blanks, a sign, digits with an optional Separator and fraction
// (at least one digit), an optional exponent ("E" or "e", a sign, digits),
// optional blanks.
bool ParseDecimalText(const AnsiString& Text, char Separator, TDecimalText& Out) {
  size_t i = 0, n = Text.size();
  while (i < n && Text[i] == ' ') ++i;
  while (n > i && Text[n - 1] == ' ') --n;
  Out = TDecimalText();
  if (i < n && (Text[i] == '+' || Text[i] == '-')) Out.Negative = Text[i++] == '-';
  int digitCount = 0;
  Int64 fractionDigits = 0;
  auto takeDigit = [&](char c) {
    if (!(Out.Digits.empty() && c == '0')) Out.Digits += c;
    ++digitCount;
  };
  while (i < n && Text[i] >= '0' && Text[i] <= '9') takeDigit(Text[i++]);
  if (i < n && Text[i] == Separator) {
    ++i;
    while (i < n && Text[i] >= '0' && Text[i] <= '9') {
      takeDigit(Text[i++]);
      ++fractionDigits;
    }
  }
  if (digitCount == 0) return false;
  Int64 exponent = 0;
  if (i < n && (Text[i] == 'E' || Text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) negativeExponent = Text[i++] == '-';
    int expDigits = 0;
    while (i < n && Text[i] >= '0' && Text[i] <= '9') {
      if (exponent < 100000000) exponent = exponent * 10 + (Text[i] - '0');
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  Out.Exponent = exponent - fractionDigits;
  return true;
}

bool DecimalToDouble(const TDecimalText& D, double& Value) {
  if (D.Digits.empty()) {
    Value = D.Negative ? -0.0 : 0.0;
    return true;
  }
  AnsiString canonical = D.Digits + "e" + std::to_string(D.Exponent);
  double v = 0;
  auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v,
                             std::chars_format::scientific);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: too large is an error, too small is 0.
    if (D.Exponent + static_cast<Int64>(D.Digits.size()) > 0) return false;
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != canonical.data() + canonical.size() ||
             !std::isfinite(v)) {
    return false;
  }
  Value = D.Negative ? -v : v;
  return true;
}

// The amount in ten-thousandths, rounded half away from zero.
bool DecimalToCurrency(const TDecimalText& D, Currency& Value) {
  const Int64 len = static_cast<Int64>(D.Digits.size());
  const Int64 shift = D.Exponent + 4;  // the digits times 10^shift
  UInt128 acc = 0;
  const UInt128 limit = static_cast<UInt128>(1) << 63;
  const Int64 kept = shift >= 0 ? len : len + shift;  // digits before the point of 1/10000
  for (Int64 k = 0; k < kept; ++k) {
    acc = acc * 10 + static_cast<unsigned>(D.Digits[static_cast<size_t>(k)] - '0');
    if (acc > limit) return false;
  }
  if (shift > 0) {
    for (Int64 k = 0; k < shift; ++k) {
      if (acc == 0) break;
      acc *= 10;
      if (acc > limit) return false;
    }
  } else if (kept >= 0 && kept < len && D.Digits[static_cast<size_t>(kept)] >= '5') {
    ++acc;
  }
  if (acc > limit || (!D.Negative && acc == limit)) return false;
  Value = D.Negative ? static_cast<Currency>(0 - static_cast<std::uint64_t>(acc))
                     : static_cast<Currency>(acc);
  return true;
}

double ParseFloatText(const AnsiString& Text, char Separator) {
  TDecimalText d;
  double v;
  if (!ParseDecimalText(Text, Separator, d) || !DecimalToDouble(d, v))
    RaiseConvertError(InvalidFloat, Text);
  return v;
}

Currency ParseCurrencyText(const AnsiString& Text, char Separator) {
  TDecimalText d;
  Currency v;
  if (!ParseDecimalText(Text, Separator, d) || !DecimalToCurrency(d, v))
    RaiseConvertError(InvalidFloat, Text);
  return v;
}

AnsiString ReplaceChar(AnsiString S, char From, char To) {
  for (char& c : S) {
    if (c == From) c = To;
  }
  return S;
}

// The shortest round-trip text of a double with "." as decimal point:
// fixed notation for decimal exponents from -4 to 14, else scientific.
AnsiString ShortestFloatText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  if (Value == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific);
  AnsiString sci(buf, res.ptr);
  const bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  const size_t e = sci.find('e');
  AnsiString digits = sci.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
  int exponent = 0;
  const char* expText = sci.c_str() + e + 1;
  if (*expText == '+') ++expText;
  std::from_chars(expText, sci.c_str() + sci.size(), exponent);
  AnsiString out = negative ? "-" : "";
  const int k = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent <= 14) {
    if (exponent < 0) {
      out += "0." + AnsiString(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (k <= exponent + 1) {
      out += digits + AnsiString(static_cast<size_t>(exponent + 1 - k), '0');
    } else {
      out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
             digits.substr(static_cast<size_t>(exponent + 1));
    }
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  }
  return out;
}

// The amount with up to four decimals (trailing zeros dropped) and "." as
// decimal point.
AnsiString CurrencyText(Currency Value) {
  const std::uint64_t magnitude =
      Value < 0 ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  AnsiString out = Value < 0 ? "-" : "";
  out += std::to_string(magnitude / 10000);
  std::uint64_t frac = magnitude % 10000;
  if (frac != 0) {
    AnsiString f = std::to_string(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

AnsiString Pad(Int64 Value, size_t Width) {
  AnsiString s = std::to_string(Value < 0 ? -Value : Value);
  if (s.size() < Width) s.insert(0, Width - s.size(), '0');
  if (Value < 0) s.insert(0, 1, '-');
  return s;
}

AnsiString UpperAscii(AnsiString S) {
  for (char& c : S) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return S;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  return Date < 0 ? Date - Time : Date + Time;
}

// --- Stored forms ---------------------------------------------------------------

bool ValidStoredTime(Integer MSecs) { return MSecs >= 0 && MSecs < MSecsPerDay; }

// The host value of a stored time: that time on day 1.
TDateTime StoredTimeToDateTime(Integer MSecs) {
  if (!ValidStoredTime(MSecs)) throw EConvertError("Invalid time value");
  return TimeStampToDateTime({MSecs, 1});
}

// Writes the stored form of Value for a date, time or timestamp.
void StoreDateTime(char* Buffer, Byte DataType, TDateTime Value) {
  const TTimeStamp ts = DateTimeToTimeStamp(Value);
  if (DataType == dtDate) Store<Integer>(Buffer, ts.Date);
  else if (DataType == dtTime) Store<Integer>(Buffer, ts.Time);
  else Store<double>(Buffer, TimeStampToStored(ts));
}

void StoreZeroDateTime(char* Buffer, Byte DataType) {
  if (DataType == dtDate) Store<Integer>(Buffer, DateDelta);
  else if (DataType == dtTime) Store<Integer>(Buffer, 0);
  else Store<double>(Buffer, ZeroTimeStamp);
}

// Writes Text and its terminator into a buffer of Size bytes, cut to fit.
bool WriteText(char* Buffer, Integer Size, const AnsiString& Text) {
  if (Size <= 0) return false;
  const size_t n = Text.size() < static_cast<size_t>(Size - 1) ? Text.size()
                                                               : static_cast<size_t>(Size - 1);
  std::memmove(Buffer, Text.data(), n);
  Buffer[n] = 0;
  return true;
}

bool IsDateTimeType(Byte T) { return T == dtDate || T == dtTime || T == dtTimeStamp; }

// Splits S at the first occurrence of Sep: Piece is the text before it and
// S the rest; without one Piece is S and S becomes empty.
AnsiString TakePiece(AnsiString& S, char Sep) {
  const size_t at = Sep == 0 ? AnsiString::npos : S.find(Sep);
  AnsiString piece;
  if (at == AnsiString::npos) {
    piece = S;
    S.clear();
  } else {
    piece = S.substr(0, at);
    S.erase(0, at + 1);
  }
  return piece;
}

}  // namespace

[[noreturn]] void RaiseConvertError(const char* Format, const AnsiString& Text) {
  AnsiString message = Format;
  const size_t at = message.find("%s");
  if (at != AnsiString::npos) message.replace(at, 2, Text);
  throw EConvertError(message);
}

void FreeMemAndNil(void*& P) {
  void* p = P;
  P = nullptr;
  std::free(p);
}

// --- SQL literal forms ---------------------------------------------------------

AnsiString DateToSQLText(TDateTime Value) {
  const TTimeStamp ts = DateTimeToTimeStamp(Value);
  Int64 year;
  Integer month, day;
  DateFromDayNumber(ts.Date, year, month, day);
  return Pad(year, 4) + "-" + Pad(month, 2) + "-" + Pad(day, 2);
}

AnsiString TimeToSQLText(bool Use24Hour, TDateTime Value) {
  const TTimeStamp ts = DateTimeToTimeStamp(Value);
  Integer t = ts.Time;
  const Integer msec = t % 1000;
  t /= 1000;
  const Integer sec = t % 60;
  t /= 60;
  const Integer min = t % 60;
  Integer hour = t / 60;
  AnsiString suffix;
  if (!Use24Hour) {
    suffix = hour < 12 ? " AM" : " PM";
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  AnsiString out = Pad(hour, 2) + ":" + Pad(min, 2);
  if (sec != 0 || msec != 0) out += ":" + Pad(sec, 2);
  if (msec != 0) out += "." + std::to_string(msec);
  return out + suffix;
}

AnsiString TimeStampToSQLText(bool Use24Hour, TDateTime Value) {
  return DateToSQLText(Value) + " " + TimeToSQLText(Use24Hour, Value);
}

TDateTime SQLTextToDate(const AnsiString& Text) {
  AnsiString rest = Text;
  const size_t first = rest.find('-');
  if (first == AnsiString::npos) RaiseConvertError(InvalidDate, Text);
  const size_t second = rest.find('-', first + 1);
  if (second == AnsiString::npos) RaiseConvertError(InvalidDate, Text);
  Integer year, month, day;
  TDateTime value;
  if (!TryAnsiStrToInt(rest.substr(0, first), year) ||
      !TryAnsiStrToInt(rest.substr(first + 1, second - first - 1), month) ||
      !TryAnsiStrToInt(rest.substr(second + 1), day) || !TryEncodeDate(year, month, day, value))
    RaiseConvertError(InvalidDate, Text);
  return value;
}

TDateTime SQLTextToTime(const AnsiString& Text) {
  AnsiString s = UpperAscii(Text);
  int marker = 0;  // 1 AM, 2 PM
  size_t at = s.find("AM");
  if (at != AnsiString::npos) {
    s.erase(at, 2);
    marker = 1;
  } else if ((at = s.find("PM")) != AnsiString::npos) {
    s.erase(at, 2);
    marker = 2;
  }
  s = TrimAnsi(s);
  const size_t colon = s.find(':');
  if (colon == AnsiString::npos) RaiseConvertError(InvalidTime, Text);
  const AnsiString hourText = s.substr(0, colon);
  const AnsiString rest = s.substr(colon + 1);
  AnsiString minText = rest, secText = "0", msecText = "0";
  const size_t colon2 = rest.find(':');
  if (colon2 != AnsiString::npos) {
    minText = rest.substr(0, colon2);
    const AnsiString secPart = rest.substr(colon2 + 1);
    const size_t dot = secPart.find('.');
    if (dot != AnsiString::npos) {
      secText = secPart.substr(0, dot);
      msecText = secPart.substr(dot + 1);
    } else {
      secText = secPart;
    }
  }
  Integer hour, min, sec, msec;
  if (!TryAnsiStrToInt(hourText, hour) || !TryAnsiStrToInt(minText, min) ||
      !TryAnsiStrToInt(secText, sec) || !TryAnsiStrToInt(msecText, msec))
    RaiseConvertError(InvalidTime, Text);
  if (marker == 1 && hour == 12) hour = 0;
  if (marker == 2 && hour != 12) hour += 12;
  TDateTime value;
  if (!TryEncodeTime(hour, min, sec, msec, value)) RaiseConvertError(InvalidTime, Text);
  return value;
}

TDateTime SQLTextToTimeStamp(const AnsiString& Text) {
  try {
    const size_t blank = Text.find(' ');
    if (blank != AnsiString::npos) {
      const TDateTime date = SQLTextToDate(Text.substr(0, blank));
      const TDateTime time = SQLTextToTime(Text.substr(blank + 1));
      return ComposeDateTime(date, time);
    }
    if (Text.find(':') != AnsiString::npos) return SQLTextToTime(Text);
    return SQLTextToDate(Text);
  } catch (const EConvertError&) {
    RaiseConvertError(InvalidDateTime, Text);
  }
}

AnsiString BooleanToSQLText(bool Value) { return Value ? "True" : "False"; }

bool SQLTextToBoolean(const AnsiString& Text) {
  const AnsiString u = UpperAscii(Text);
  if (u == "TRUE") return true;
  if (u == "FALSE") return false;
  RaiseConvertError(InvalidBoolean, Text);
}

AnsiString FloatToSQLText(double Value) { return ShortestFloatText(Value); }

double SQLTextToFloat(const AnsiString& Text) { return ParseFloatText(Text, '.'); }

AnsiString CurrencyToSQLText(Currency Value) { return CurrencyText(Value); }

Currency SQLTextToCurrency(const AnsiString& Text) { return ParseCurrencyText(Text, '.'); }

bool ConvertDateTimeLiteral(char* Buffer, Byte DataType) {
  if (!IsDateTimeType(DataType)) return true;
  const AnsiString text(Buffer);
  try {
    TDateTime value;
    if (DataType == dtDate) value = SQLTextToDate(text);
    else if (DataType == dtTime) value = SQLTextToTime(text);
    else value = SQLTextToTimeStamp(text);
    StoreDateTime(Buffer, DataType, value);
    return true;
  } catch (const std::exception&) {
    StoreZeroDateTime(Buffer, DataType);
    return false;
  }
}

// --- Host number texts -------------------------------------------------------

AnsiString FloatToLocalText(double Value, const TVDBFormatSettings& Settings) {
  return ReplaceChar(ShortestFloatText(Value), '.', Settings.DecimalSeparator);
}

AnsiString CurrToLocalText(Currency Value, const TVDBFormatSettings& Settings) {
  return ReplaceChar(CurrencyText(Value), '.', Settings.DecimalSeparator);
}

AnsiString CurrToLocalFixedText(Currency Value, Integer Decimals,
                                const TVDBFormatSettings& Settings) {
  const int places = Decimals < 0 ? 0 : (Decimals > 4 ? 4 : Decimals);
  const Currency rounded = RoundCurrency(static_cast<Byte>(places), Value);
  const std::uint64_t magnitude = rounded < 0 ? 0 - static_cast<std::uint64_t>(rounded)
                                              : static_cast<std::uint64_t>(rounded);
  AnsiString out = rounded < 0 ? "-" : "";
  out += std::to_string(magnitude / 10000);
  if (places > 0) {
    AnsiString f = std::to_string(magnitude % 10000);
    f.insert(0, 4 - f.size(), '0');
    out += Settings.DecimalSeparator;
    out += f.substr(0, static_cast<size_t>(places));
  }
  return out;
}

double LocalTextToFloat(const AnsiString& Text, const TVDBFormatSettings& Settings) {
  return ParseFloatText(Text, Settings.DecimalSeparator);
}

Currency LocalTextToCurr(const AnsiString& Text, const TVDBFormatSettings& Settings) {
  return ParseCurrencyText(Text, Settings.DecimalSeparator);
}

// --- Import and export texts -------------------------------------------------

double ImportTextToFloat(const AnsiString& Text, char Separator,
                         const TVDBFormatSettings& Settings) {
  return LocalTextToFloat(ReplaceChar(Text, Separator, Settings.DecimalSeparator), Settings);
}

Currency ImportTextToCurrency(const AnsiString& Text, char Separator,
                              const TVDBFormatSettings& Settings) {
  return LocalTextToCurr(ReplaceChar(Text, Separator, Settings.DecimalSeparator), Settings);
}

AnsiString FloatToExportText(char Separator, double Value) {
  return ReplaceChar(ShortestFloatText(Value), '.', Separator);
}

AnsiString CurrencyToExportText(char Separator, Currency Value) {
  return ReplaceChar(CurrencyText(Value), '.', Separator);
}

TDateTime ImportTextToDate(const AnsiString& Text, const AnsiString& DateFormat,
                           const TVDBFormatSettings& Settings) {
  char order[3] = {0, 0, 0};
  int components = 0;
  char separator = 0;
  for (char c : DateFormat) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (u == 'D' || u == 'M' || u == 'Y') {
      bool seen = false;
      for (int k = 0; k < components; ++k) seen = seen || order[k] == u;
      if (!seen && components < 3) order[components++] = u;
    } else if (c != ' ' && separator == 0) {
      separator = c;
    }
  }
  Integer year = 0, month = 0, day = 0;
  size_t yearChars = 4;
  AnsiString rest = Text;
  for (int k = 0; k < 3; ++k) {
    const AnsiString piece = k < 2 ? TakePiece(rest, separator) : rest;
    if (k >= components) continue;
    Integer v;
    if (!TryAnsiStrToInt(piece, v)) RaiseConvertError(InvalidDate, Text);
    if (order[k] == 'D') {
      day = v;
    } else if (order[k] == 'M') {
      month = v;
    } else {
      year = v;
      yearChars = piece.size();
    }
  }
  if (yearChars <= 2) year = ExpandTwoDigitYear(year, Settings);
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value)) RaiseConvertError(InvalidDate, Text);
  return value;
}

TDateTime ImportTextToTime(const AnsiString& Text, const AnsiString& TimeFormat) {
  char order[4] = {0, 0, 0, 0};
  int components = 0;
  char separator = 0;
  bool twelveHour = false;
  for (size_t i = 0; i < TimeFormat.size(); ++i) {
    const char c = TimeFormat[i];
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    const char next = i + 1 < TimeFormat.size() ? TimeFormat[i + 1] : 0;
    if ((u == 'A' || u == 'P') && (next == 'M' || next == 'm')) {
      twelveHour = true;
      ++i;  // the M of the marker
    } else if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
      bool seen = false;
      for (int k = 0; k < components; ++k) seen = seen || order[k] == u;
      if (!seen && components < 4) order[components++] = u;
    } else if (c != ' ' && separator == 0) {
      separator = c;
    }
  }
  Integer parts[4] = {0, 0, 0, 0};  // hour, minute, second, millisecond
  bool afternoon = false;
  AnsiString rest = Text;
  for (int k = 0; k < 4; ++k) {
    char at = 0;
    if (separator != 0 && rest.find(separator) != AnsiString::npos) at = separator;
    else if (rest.find('.') != AnsiString::npos) at = '.';
    AnsiString piece = TakePiece(rest, at);
    if (twelveHour) {
      const AnsiString u = UpperAscii(piece);
      size_t m = u.find("AM");
      if (m == AnsiString::npos) {
        m = u.find("PM");
        if (m != AnsiString::npos) afternoon = true;
      }
      if (m != AnsiString::npos) piece.erase(m, 2);
      piece = TrimAnsi(piece);
    }
    if (k >= components) continue;
    Integer v;
    if (!TryAnsiStrToInt(piece, v)) RaiseConvertError(InvalidTime, Text);
    switch (order[k]) {
      case 'H': parts[0] = v; break;
      case 'M': parts[1] = v; break;
      case 'S': parts[2] = v; break;
      default: parts[3] = v; break;
    }
  }
  if (twelveHour) {
    if (parts[0] == 12) {
      if (!afternoon) parts[0] = 0;
    } else if (afternoon) {
      parts[0] += 12;
    }
  }
  TDateTime value;
  if (!TryEncodeTime(parts[0], parts[1], parts[2], parts[3], value))
    RaiseConvertError(InvalidTime, Text);
  return value;
}

TDateTime ImportTextToTimeStamp(const AnsiString& Text, const AnsiString& DateFormat,
                                const AnsiString& TimeFormat, const TVDBFormatSettings& Settings) {
  const size_t blank = Text.find(' ');
  if (blank == AnsiString::npos || blank == 0 || blank + 1 >= Text.size() || DateFormat.empty() ||
      TimeFormat.empty())
    RaiseConvertError(InvalidDateTime, Text);
  const TDateTime date = ImportTextToDate(Text.substr(0, blank), DateFormat, Settings);
  const TDateTime time = ImportTextToTime(Text.substr(blank + 1), TimeFormat);
  return ComposeDateTime(date, time);
}

bool ConvertImportDateTime(char* Buffer, Byte DataType, const AnsiString& DateFormat,
                           const AnsiString& TimeFormat, const TVDBFormatSettings& Settings) {
  if (!IsDateTimeType(DataType)) return true;
  const AnsiString text(Buffer);
  try {
    TDateTime value;
    if (DataType == dtDate) value = ImportTextToDate(text, DateFormat, Settings);
    else if (DataType == dtTime) value = ImportTextToTime(text, TimeFormat);
    else value = ImportTextToTimeStamp(text, DateFormat, TimeFormat, Settings);
    StoreDateTime(Buffer, DataType, value);
    return true;
  } catch (const std::exception&) {
    StoreZeroDateTime(Buffer, DataType);
    return false;
  }
}

bool ConvertExportDateTime(char* Buffer, Integer BufferSize, Byte DataType,
                           const AnsiString& DateFormat, const AnsiString& TimeFormat,
                           const TVDBFormatSettings& Settings) {
  if (!IsDateTimeType(DataType)) return true;
  try {
    AnsiString text;
    if (DataType == dtDate) {
      text = FormatDateTime(DateFormat, TimeStampToDateTime({0, Load<Integer>(Buffer)}), Settings);
    } else if (DataType == dtTime) {
      text = FormatDateTime(TimeFormat, StoredTimeToDateTime(Load<Integer>(Buffer)), Settings);
    } else {
      TTimeStamp ts;
      if (!StoredToTimeStamp(Load<double>(Buffer), ts)) throw EConvertError("Invalid timestamp");
      text = FormatDateTime(DateFormat + " " + TimeFormat, TimeStampToDateTime(ts), Settings);
    }
    return WriteText(Buffer, BufferSize, text);
  } catch (const std::exception&) {
    WriteText(Buffer, BufferSize, "");
    return false;
  }
}

bool ConvertImportNumber(char* Buffer, Byte DataType, Integer Decimals, char DecimalSeparator,
                         const TVDBFormatSettings& Settings) {
  if (DataType != dtFloat && DataType != dtBCD) return true;
  const AnsiString text(Buffer);
  try {
    if (DataType == dtFloat) {
      Store<double>(Buffer, ImportTextToFloat(text, DecimalSeparator, Settings));
    } else {
      CurrToBcdField(ImportTextToCurrency(text, DecimalSeparator, Settings), Buffer, Decimals);
    }
    return true;
  } catch (const std::exception&) {
    if (DataType == dtFloat) Store<double>(Buffer, 0.0);
    else std::memset(Buffer, 0, BcdFieldSize);
    return false;
  }
}

bool ConvertExportNumber(char* Buffer, Integer BufferSize, Byte DataType, char DecimalSeparator) {
  if (DataType != dtFloat && DataType != dtBCD) return true;
  try {
    const AnsiString text = DataType == dtFloat
                                ? FloatToExportText(DecimalSeparator, Load<double>(Buffer))
                                : CurrencyToExportText(DecimalSeparator, BcdFieldToCurr(Buffer));
    return WriteText(Buffer, BufferSize, text);
  } catch (const std::exception&) {
    WriteText(Buffer, BufferSize, "");
    return false;
  }
}

// --- ConvertFieldValue ------------------------------------------------------

namespace {

bool IsIntegerType(Byte T) {
  return T == dtSmallInt || T == dtInteger || T == dtWord || T == dtLargeInt;
}

bool IsBytesType(Byte T) { return T == dtBytes || T == dtVarBytes; }

// Stores a 64-bit integer as an integer type, keeping the low bits.
void StoreInteger(char* Buffer, Byte DestType, Int64 Value) {
  switch (DestType) {
    case dtSmallInt: Store<SmallInt>(Buffer, static_cast<SmallInt>(Value)); break;
    case dtWord: Store<Word>(Buffer, static_cast<Word>(Value)); break;
    case dtInteger: Store<Integer>(Buffer, static_cast<Integer>(Value)); break;
    default: Store<Int64>(Buffer, Value); break;
  }
}

Int64 LoadInteger(const char* Buffer, Byte SourceType) {
  switch (SourceType) {
    case dtSmallInt: return Load<SmallInt>(Buffer);
    case dtWord: return Load<Word>(Buffer);
    case dtInteger: return Load<Integer>(Buffer);
    default: return Load<Int64>(Buffer);
  }
}

void StoreBoolean(char* Buffer, bool Value, bool AllBits) {
  Store<Word>(Buffer, Value ? (AllBits ? 0xFFFF : 1) : 0);
}

// Raw bytes: the smaller of the two sizes stays in place; the bytes of a
// larger destination beyond the source are zero.
void KeepRawBytes(char* Buffer, Integer SourceSize, Integer DestSize) {
  const Integer from = SourceSize < 0 ? 0 : SourceSize;
  if (DestSize > from) std::memset(Buffer + from, 0, static_cast<size_t>(DestSize - from));
}

// Terminates the text in place within the destination size.
void TerminateInPlace(char* Buffer, Integer SourceSize, Integer DestSize) {
  if (DestSize <= 0) return;
  const size_t limit = SourceSize > 0 ? static_cast<size_t>(SourceSize) : 0;
  size_t len = strnlen(Buffer, limit);
  if (len > static_cast<size_t>(DestSize - 1)) len = static_cast<size_t>(DestSize - 1);
  Buffer[len] = 0;
}

bool CurrencyFromInt(Int64 Value, Currency& Result) {
  const Int128 v = static_cast<Int128>(Value) * CurrencyScale;
  if (v < std::numeric_limits<Int64>::min() || v > std::numeric_limits<Int64>::max())
    return false;
  Result = static_cast<Currency>(v);
  return true;
}

bool CurrencyFromFloat(double Value, Currency& Result) {
  if (!std::isfinite(Value)) return false;
  const long double r = std::round(static_cast<long double>(Value) * CurrencyScale);
  if (r < -9223372036854775808.0L || r > 9223372036854775807.0L) return false;
  Result = static_cast<Currency>(r);
  return true;
}

bool IntFromFloat(double Value, Int64& Result) {
  if (!std::isfinite(Value)) return false;
  const long double t = std::trunc(static_cast<long double>(Value));
  if (t < -9223372036854775808.0L || t > 9223372036854775807.0L) return false;
  Result = static_cast<Int64>(t);
  return true;
}

// The conversion proper; false for a failed conversion (the caller writes
// the zero value). NotConverted is set for a pair that has no conversion.
bool ConvertValue(Byte SourceType, Integer SourceSize, Integer SourceDecimals, char* Buffer,
                  Integer DestDecimals, Integer DestSize, Byte DestType,
                  const TVDBFormatSettings& Settings, bool& NotConverted) {
  NotConverted = false;
  if (IsBytesType(DestType) && SourceType != dtBlob) {
    KeepRawBytes(Buffer, SourceSize, DestSize);
    return true;
  }
  switch (SourceType) {
    case dtString: {
      const size_t limit = SourceSize > 0 ? static_cast<size_t>(SourceSize) : 0;
      const AnsiString text(Buffer, strnlen(Buffer, limit));
      if (IsIntegerType(DestType)) {
        Int64 v;
        if (DestType == dtLargeInt) {
          if (!TryAnsiStrToInt64(text, v)) return false;
        } else {
          Integer i;
          if (!TryAnsiStrToInt(text, i)) return false;
          v = i;
        }
        StoreInteger(Buffer, DestType, v);
        return true;
      }
      switch (DestType) {
        case dtFloat: Store<double>(Buffer, SQLTextToFloat(text)); return true;
        case dtBCD: CurrToBcdField(LocalTextToCurr(text, Settings), Buffer, DestDecimals); return true;
        case dtBoolean: StoreBoolean(Buffer, SQLTextToBoolean(text), false); return true;
        case dtDate: StoreDateTime(Buffer, dtDate, SQLTextToDate(text)); return true;
        case dtTime: StoreDateTime(Buffer, dtTime, SQLTextToTime(text)); return true;
        case dtTimeStamp:
          StoreDateTime(Buffer, dtTimeStamp, SQLTextToTimeStamp(text));
          return true;
        default: break;
      }
      break;
    }
    case dtDate: {
      const Integer day = Load<Integer>(Buffer);
      if (DestType == dtString)
        return WriteText(Buffer, DestSize, DateToSQLText(TimeStampToDateTime({0, day})));
      if (DestType == dtTimeStamp) {
        Store<double>(Buffer, static_cast<double>(day) * MSecsPerDay);
        return true;
      }
      break;
    }
    case dtBoolean: {
      const bool b = Load<Word>(Buffer) != 0;
      if (DestType == dtString) return WriteText(Buffer, DestSize, BooleanToSQLText(b));
      if (IsIntegerType(DestType)) {
        StoreInteger(Buffer, DestType, b ? 1 : 0);
        return true;
      }
      if (DestType == dtFloat) {
        Store<double>(Buffer, b ? 1.0 : 0.0);
        return true;
      }
      if (DestType == dtBCD) {
        CurrToBcdField(b ? CurrencyScale : 0, Buffer, DestDecimals);
        return true;
      }
      break;
    }
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
      const Int64 v = LoadInteger(Buffer, SourceType);
      if (DestType == dtString) return WriteText(Buffer, DestSize, Int64ToAnsiStr(v));
      if (IsIntegerType(DestType)) {
        StoreInteger(Buffer, DestType, v);
        return true;
      }
      if (DestType == dtFloat) {
        Store<double>(Buffer, static_cast<double>(v));
        return true;
      }
      if (DestType == dtBCD) {
        Currency c;
        if (!CurrencyFromInt(v, c)) return false;
        CurrToBcdField(c, Buffer, DestDecimals);
        return true;
      }
      if (DestType == dtBoolean) {
        StoreBoolean(Buffer, v != 0, true);
        return true;
      }
      break;
    }
    case dtFloat: {
      const double x = Load<double>(Buffer);
      if (DestType == dtString) return WriteText(Buffer, DestSize, FloatToSQLText(x));
      if (IsIntegerType(DestType)) {
        Int64 v;
        if (!IntFromFloat(x, v)) return false;
        StoreInteger(Buffer, DestType, v);
        return true;
      }
      if (DestType == dtBCD) {
        Currency c;
        if (!CurrencyFromFloat(x, c)) return false;
        CurrToBcdField(c, Buffer, DestDecimals);
        return true;
      }
      if (DestType == dtBoolean) {
        StoreBoolean(Buffer, x != 0, true);
        return true;
      }
      break;
    }
    case dtBCD: {
      Currency c;
      if (!TryBcdFieldToCurr(Buffer, c)) return false;
      if (DestType == dtString)
        return WriteText(Buffer, DestSize, CurrToLocalFixedText(c, SourceDecimals, Settings));
      if (IsIntegerType(DestType)) {
        StoreInteger(Buffer, DestType, c / CurrencyScale);
        return true;
      }
      if (DestType == dtFloat) {
        Store<double>(Buffer, static_cast<double>(static_cast<long double>(c) / CurrencyScale));
        return true;
      }
      if (DestType == dtBoolean) {
        StoreBoolean(Buffer, c != 0, true);
        return true;
      }
      break;
    }
    case dtTime: {
      const Integer ms = Load<Integer>(Buffer);
      if (DestType == dtString)
        return WriteText(Buffer, DestSize, TimeToSQLText(true, StoredTimeToDateTime(ms)));
      if (DestType == dtTimeStamp) {
        if (!ValidStoredTime(ms)) return false;
        const TTimeStamp today = DateTimeToTimeStamp(CurrentDate());
        Store<double>(Buffer, TimeStampToStored({ms, today.Date}));
        return true;
      }
      break;
    }
    case dtTimeStamp: {
      TTimeStamp ts;
      if (!StoredToTimeStamp(Load<double>(Buffer), ts)) return false;
      if (DestType == dtString)
        return WriteText(Buffer, DestSize, TimeStampToSQLText(true, TimeStampToDateTime(ts)));
      if (DestType == dtDate) {
        Store<Integer>(Buffer, ts.Date);
        return true;
      }
      if (DestType == dtTime) {
        Store<Integer>(Buffer, ts.Time);
        return true;
      }
      break;
    }
    default:
      break;
  }
  NotConverted = true;
  return false;
}

// The zero value of a failed conversion.
void StoreZeroValue(char* Buffer, Integer DestSize, Byte DestType) {
  if (DestSize > 0) std::memset(Buffer, 0, static_cast<size_t>(DestSize));
  switch (DestType) {
    case dtString: if (DestSize > 0) Buffer[0] = 0; break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord: Store<Word>(Buffer, 0); break;
    case dtInteger: Store<Integer>(Buffer, 0); break;
    case dtLargeInt: Store<Int64>(Buffer, 0); break;
    case dtFloat: Store<double>(Buffer, 0.0); break;
    case dtBCD: std::memset(Buffer, 0, BcdFieldSize); break;
    case dtDate:
    case dtTime:
    case dtTimeStamp: StoreZeroDateTime(Buffer, DestType); break;
    default: break;
  }
}

}  // namespace

bool ConvertFieldValue(Byte SourceType, Integer SourceSize, Integer SourceDecimals, void* Buffer,
                       Integer DestDecimals, Integer DestSize, Byte DestType,
                       const TVDBFormatSettings& Settings) {
  char* buffer = static_cast<char*>(Buffer);
  if (SourceType == DestType) {
    if (SourceType == dtString) TerminateInPlace(buffer, SourceSize, DestSize);
    return true;
  }
  // A BLOB source, and a source of a type that has no conversions, stays
  // as it is.
  switch (SourceType) {
    case dtString:
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
    case dtFloat:
    case dtBCD:
    case dtTime:
    case dtTimeStamp:
    case dtBytes:
    case dtVarBytes:
      break;
    default:
      return true;
  }
  if (IsBytesType(SourceType)) {
    if (DestType == dtBlob) {
      if (DestSize > 0) std::memset(buffer, 0, static_cast<size_t>(DestSize));
      return false;
    }
    // The bytes stay as they are; a text destination is terminated within
    // its size.
    if (DestType == dtString) TerminateInPlace(buffer, SourceSize, DestSize);
    return true;
  }
  bool notConverted = false;
  bool ok = false;
  try {
    ok = ConvertValue(SourceType, SourceSize, SourceDecimals, buffer, DestDecimals, DestSize,
                      DestType, Settings, notConverted);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) return true;
  if (notConverted) {
    if (DestSize > 0) std::memset(buffer, 0, static_cast<size_t>(DestSize));
  } else {
    StoreZeroValue(buffer, DestSize, DestType);
  }
  return false;
}

// --- On the engine's format settings --------------------------------------

bool ConvertFieldValue(Byte SourceType, Integer SourceSize, Integer SourceDecimals, void* Buffer,
                       Integer DestDecimals, Integer DestSize, Byte DestType) {
  return ConvertFieldValue(SourceType, SourceSize, SourceDecimals, Buffer, DestDecimals, DestSize,
                           DestType, GetEngineManager().FormatSettings());
}

double ImportTextToFloat(const AnsiString& Text, char Separator) {
  return ImportTextToFloat(Text, Separator, GetEngineManager().FormatSettings());
}

Currency ImportTextToCurrency(const AnsiString& Text, char Separator) {
  return ImportTextToCurrency(Text, Separator, GetEngineManager().FormatSettings());
}

TDateTime ImportTextToDate(const AnsiString& Text, const AnsiString& DateFormat) {
  return ImportTextToDate(Text, DateFormat, GetEngineManager().FormatSettings());
}

TDateTime ImportTextToTimeStamp(const AnsiString& Text, const AnsiString& DateFormat,
                                const AnsiString& TimeFormat) {
  return ImportTextToTimeStamp(Text, DateFormat, TimeFormat, GetEngineManager().FormatSettings());
}

bool ConvertImportDateTime(char* Buffer, Byte DataType, const AnsiString& DateFormat,
                           const AnsiString& TimeFormat) {
  return ConvertImportDateTime(Buffer, DataType, DateFormat, TimeFormat,
                               GetEngineManager().FormatSettings());
}

bool ConvertExportDateTime(char* Buffer, Integer BufferSize, Byte DataType,
                           const AnsiString& DateFormat, const AnsiString& TimeFormat) {
  return ConvertExportDateTime(Buffer, BufferSize, DataType, DateFormat, TimeFormat,
                               GetEngineManager().FormatSettings());
}

bool ConvertImportNumber(char* Buffer, Byte DataType, Integer Decimals, char DecimalSeparator) {
  return ConvertImportNumber(Buffer, DataType, Decimals, DecimalSeparator,
                             GetEngineManager().FormatSettings());
}

}  // namespace vdb::core
