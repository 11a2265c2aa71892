#include "platform/date_time.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "platform/convert_error.h"

namespace vdb::platform {

namespace {

// Day number of 1 January 1970 minus one, so that the civil algorithms
// below (which count from 1970) give day 1 for 0001-01-01.
constexpr Int64 UnixEpochDayNumber = 719163;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// algorithm), for any year.
Int64 DaysFromCivil(Int64 y, Integer m, Integer d) {
  y -= m <= 2 ? 1 : 0;
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const Int64 yoe = y - era * 400;
  const Int64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const Int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(Int64 z, Int64& y, Integer& m, Integer& d) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const Int64 doe = z - era * 146097;
  const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int64 mp = (5 * doy + 2) / 153;
  d = static_cast<Integer>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<Integer>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

char UpCase(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }

AnsiString PadNumber(Int64 Value, int Width) {
  AnsiString s = std::to_string(Value < 0 ? -Value : Value);
  if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  if (Value < 0) s.insert(0, 1, '-');
  return s;
}

// Case-insensitive comparison of Text at Pos with Word (ASCII letters).
bool MatchesAt(const AnsiString& Text, size_t Pos, const char* Word) {
  for (size_t i = 0; Word[i] != 0; ++i) {
    if (Pos + i >= Text.size() || UpCase(Text[Pos + i]) != UpCase(Word[i])) return false;
  }
  return true;
}

bool MatchesAtNoCase(const AnsiString& Text, size_t Pos, const AnsiString& Word) {
  if (Word.empty() || Pos + Word.size() > Text.size()) return false;
  for (size_t i = 0; i < Word.size(); ++i) {
    if (UpCase(Text[Pos + i]) != UpCase(Word[i])) return false;
  }
  return true;
}

// --- FormatDateTime ---------------------------------------------------------

struct TFormatParts {
  Integer Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;  // DayOfWeek 0 = Sunday
};

// Whether the pattern holds an AM/PM specifier outside quotes.
bool HasAmPmSpecifier(const AnsiString& Format) {
  char quote = 0;
  for (size_t i = 0; i < Format.size(); ++i) {
    char c = Format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (UpCase(c) == 'A' &&
               (MatchesAt(Format, i, "AM/PM") || MatchesAt(Format, i, "A/P") ||
                MatchesAt(Format, i, "AMPM"))) {
      return true;
    }
  }
  return false;
}

void AppendFormatted(AnsiString& Out, const AnsiString& Format, const TFormatParts& P,
                     const TFormatSettings& Settings, int Depth) {
  if (Depth > 2) return;  // settings formats that name each other
  const bool twelveHour = HasAmPmSpecifier(Format);
  bool afterHour = false;
  size_t i = 0;
  const size_t n = Format.size();
  auto runOf = [&](char Letter) {
    size_t start = i;
    while (i < n && UpCase(Format[i]) == Letter) ++i;
    return static_cast<int>(i - start);
  };
  while (i < n) {
    const char c = Format[i];
    const char u = UpCase(c);
    switch (u) {
      case '"':
      case '\'': {
        size_t close = Format.find(c, i + 1);
        if (close == AnsiString::npos) close = n;
        Out.append(Format, i + 1, close - i - 1);
        i = close < n ? close + 1 : n;
        continue;  // literal text keeps an hour before it in effect
      }
      case 'D': {
        int count = runOf('D');
        if (count == 1) Out += std::to_string(P.Day);
        else if (count == 2) Out += PadNumber(P.Day, 2);
        else if (count == 3) Out += Settings.ShortDayNames[static_cast<size_t>(P.DayOfWeek)];
        else if (count == 4) Out += Settings.LongDayNames[static_cast<size_t>(P.DayOfWeek)];
        else if (count == 5) AppendFormatted(Out, Settings.ShortDateFormat, P, Settings, Depth + 1);
        else AppendFormatted(Out, Settings.LongDateFormat, P, Settings, Depth + 1);
        afterHour = false;
        continue;
      }
      case 'M': {
        int count = runOf('M');
        if (afterHour && count <= 2) {
          Out += count == 1 ? std::to_string(P.Min) : PadNumber(P.Min, 2);
        } else if (count == 1) {
          Out += std::to_string(P.Month);
        } else if (count == 2) {
          Out += PadNumber(P.Month, 2);
        } else if (count == 3) {
          Out += Settings.ShortMonthNames[static_cast<size_t>(P.Month - 1)];
        } else {
          Out += Settings.LongMonthNames[static_cast<size_t>(P.Month - 1)];
        }
        afterHour = false;
        continue;
      }
      case 'Y': {
        int count = runOf('Y');
        if (count <= 2) Out += PadNumber(P.Year % 100, 2);
        else Out += PadNumber(P.Year, 4);
        afterHour = false;
        continue;
      }
      case 'H': {
        int count = runOf('H');
        Integer h = P.Hour;
        if (twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        Out += count == 1 ? std::to_string(h) : PadNumber(h, 2);
        afterHour = true;
        continue;
      }
      case 'N': {
        int count = runOf('N');
        Out += count == 1 ? std::to_string(P.Min) : PadNumber(P.Min, 2);
        afterHour = false;
        continue;
      }
      case 'S': {
        int count = runOf('S');
        Out += count == 1 ? std::to_string(P.Sec) : PadNumber(P.Sec, 2);
        afterHour = false;
        continue;
      }
      case 'Z': {
        int count = runOf('Z');
        Out += count == 1 ? std::to_string(P.MSec) : PadNumber(P.MSec, 3);
        afterHour = false;
        continue;
      }
      case 'T': {
        int count = runOf('T');
        AppendFormatted(Out, count == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, P,
                        Settings, Depth + 1);
        afterHour = false;
        continue;
      }
      case 'C': {
        ++i;
        AppendFormatted(Out, Settings.ShortDateFormat, P, Settings, Depth + 1);
        Out += ' ';
        AppendFormatted(Out, Settings.LongTimeFormat, P, Settings, Depth + 1);
        afterHour = false;
        continue;
      }
      case 'A': {
        const bool pm = P.Hour >= 12;
        if (MatchesAt(Format, i, "AM/PM")) {
          Out.append(Format, pm ? i + 3 : i, 2);
          i += 5;
        } else if (MatchesAt(Format, i, "A/P")) {
          Out += Format[pm ? i + 2 : i];
          i += 3;
        } else if (MatchesAt(Format, i, "AMPM")) {
          Out += pm ? Settings.TimePMString : Settings.TimeAMString;
          i += 4;
        } else {
          Out += c;
          ++i;
        }
        afterHour = false;
        continue;
      }
      default:
        Out += c;
        ++i;
        if (!IsBlank(c) && ((u >= 'A' && u <= 'Z'))) afterHour = false;
        continue;
    }
  }
}

// --- Reading under the settings ------------------------------------------

struct TScanner {
  const AnsiString& Text;
  size_t Pos = 0;

  void SkipBlanks() {
    while (Pos < Text.size() && Text[Pos] == ' ') ++Pos;
  }
  bool AtEnd() const { return Pos >= Text.size(); }
  // Reads 1 to 9 digits; Digits receives their count.
  bool Number(Integer& Value, int& Digits) {
    Value = 0;
    Digits = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
      if (Digits >= 9) return false;
      Value = Value * 10 + (Text[Pos] - '0');
      ++Digits;
      ++Pos;
    }
    return Digits > 0;
  }
  bool Char(char C) {
    if (Pos < Text.size() && Text[Pos] == C) {
      ++Pos;
      return true;
    }
    return false;
  }
};

// Order of day, month and year in the short date format: 'D', 'M', 'Y'.
void DateOrder(const AnsiString& Format, char Order[3]) {
  int k = 0;
  for (char c : Format) {
    char u = UpCase(c);
    if (u != 'D' && u != 'M' && u != 'Y') continue;
    bool seen = false;
    for (int j = 0; j < k; ++j) seen = seen || Order[j] == u;
    if (!seen && k < 3) Order[k++] = u;
  }
  const char defaults[3] = {'M', 'D', 'Y'};
  for (char d : defaults) {
    bool seen = false;
    for (int j = 0; j < k; ++j) seen = seen || Order[j] == d;
    if (!seen && k < 3) Order[k++] = d;
  }
}

bool ScanDate(TScanner& S, TDateTime& Value, const TFormatSettings& Settings) {
  Integer n[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  S.SkipBlanks();
  if (!S.Number(n[0], digits[0])) return false;
  if (!S.Char(Settings.DateSeparator)) return false;
  if (!S.Number(n[1], digits[1])) return false;
  int count = 2;
  if (S.Char(Settings.DateSeparator)) {
    if (!S.Number(n[2], digits[2])) return false;
    count = 3;
  }
  char order[3];
  DateOrder(Settings.ShortDateFormat, order);
  Integer year = 0, month = 0, day = 0;
  int yearDigits = 4;
  if (count == 3) {
    for (int k = 0; k < 3; ++k) {
      if (order[k] == 'Y') {
        year = n[k];
        yearDigits = digits[k];
      } else if (order[k] == 'M') {
        month = n[k];
      } else {
        day = n[k];
      }
    }
  } else {
    // Day and month of the current year, in the order the format gives them.
    int k = 0;
    for (char o : order) {
      if (o == 'Y') continue;
      (o == 'M' ? month : day) = n[k++];
    }
    year = CurrentYear();
  }
  if (yearDigits <= 2) year = ExpandTwoDigitYear(year, Settings);
  return TryEncodeDate(year, month, day, Value);
}

bool ScanTime(TScanner& S, TDateTime& Value, const TFormatSettings& Settings) {
  Integer hour = 0, min = 0, sec = 0, msec = 0;
  int digits = 0;
  S.SkipBlanks();
  if (!S.Number(hour, digits)) return false;
  bool haveMinutes = false;
  if (S.Char(Settings.TimeSeparator)) {
    if (!S.Number(min, digits)) return false;
    haveMinutes = true;
    if (S.Char(Settings.TimeSeparator)) {
      if (!S.Number(sec, digits)) return false;
      if (S.Char('.') || (Settings.DecimalSeparator != '.' && S.Char(Settings.DecimalSeparator))) {
        if (!S.Number(msec, digits)) return false;
      }
    }
  }
  S.SkipBlanks();
  int marker = 0;  // 1 AM, 2 PM
  if (!S.AtEnd()) {
    const AnsiString candidates[4] = {Settings.TimeAMString, Settings.TimePMString, "AM", "PM"};
    for (int k = 0; k < 4 && marker == 0; ++k) {
      if (MatchesAtNoCase(S.Text, S.Pos, candidates[k])) {
        marker = (k % 2) + 1;
        S.Pos += candidates[k].size();
      }
    }
    if (marker == 0) return false;
  }
  if (!haveMinutes && marker == 0) return false;
  if (marker != 0) {
    if (hour > 12) return false;
    if (marker == 1 && hour == 12) hour = 0;
    if (marker == 2 && hour < 12) hour += 12;
  }
  return TryEncodeTime(hour, min, sec, msec, Value);
}

bool ScanEnd(TScanner& S) {
  S.SkipBlanks();
  return S.AtEnd();
}

}  // namespace

bool IsLeapYear(Integer Year) {
  return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

Integer DaysInMonth(Integer Year, Integer Month) {
  static constexpr Integer days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return days[Month - 1] + ((Month == 2 && IsLeapYear(Year)) ? 1 : 0);
}

Int64 DayNumberFromDate(Int64 Year, Integer Month, Integer Day) {
  return DaysFromCivil(Year, Month, Day) + UnixEpochDayNumber;
}

void DateFromDayNumber(Int64 DayNumber, Int64& Year, Integer& Month, Integer& Day) {
  CivilFromDays(DayNumber - UnixEpochDayNumber, Year, Month, Day);
}

bool TryEncodeDate(Integer Year, Integer Month, Integer Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return false;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Date = static_cast<TDateTime>(DayNumberFromDate(Year, Month, Day) - DateDelta);
  return true;
}

bool TryEncodeTime(Integer Hour, Integer Min, Integer Sec, Integer MSec, TDateTime& Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
      MSec > 999)
    return false;
  Time = static_cast<TDateTime>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(Integer Year, Integer Month, Integer Day) {
  TDateTime result;
  if (!TryEncodeDate(Year, Month, Day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(Integer Hour, Integer Min, Integer Sec, Integer MSec) {
  TDateTime result;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

bool TryDateTimeToTimeStamp(TDateTime Value, TTimeStamp& Result) {
  if (!std::isfinite(Value)) return false;
  const double days = std::trunc(Value);
  const double dayNumber = days + DateDelta;
  if (dayNumber < -2147483648.0 || dayNumber > 2147483646.0) return false;
  Int64 date = static_cast<Int64>(dayNumber);
  Int64 ms = std::llround(std::fabs(Value - days) * MSecsPerDay);
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    ++date;
  }
  Result.Date = static_cast<Integer>(date);
  Result.Time = static_cast<Integer>(ms);
  return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
  TTimeStamp result;
  if (!TryDateTimeToTimeStamp(Value, result))
    throw EConvertError("Invalid date-time value");
  return result;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Value) {
  const double days = static_cast<double>(static_cast<Int64>(Value.Date) - DateDelta);
  const double time = static_cast<double>(Value.Time) / MSecsPerDay;
  return days < 0 ? days - time : days + time;
}

double TimeStampToStored(const TTimeStamp& Value) {
  return static_cast<double>(Value.Date) * MSecsPerDay + Value.Time;
}

bool StoredToTimeStamp(double Stored, TTimeStamp& Value) {
  if (!std::isfinite(Stored)) return false;
  const double day = std::floor(Stored / MSecsPerDay);
  if (day < -2147483648.0 || day > 2147483646.0) return false;
  double ms = std::round(Stored - day * MSecsPerDay);
  Int64 date = static_cast<Int64>(day);
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    ++date;
  } else if (ms < 0) {
    ms += MSecsPerDay;
    --date;
  }
  Value.Date = static_cast<Integer>(date);
  Value.Time = static_cast<Integer>(ms);
  return true;
}

void DecodeDate(TDateTime Value, Integer& Year, Integer& Month, Integer& Day) {
  TTimeStamp ts;
  if (!TryDateTimeToTimeStamp(Value, ts)) {
    Year = Month = Day = 0;
    return;
  }
  Int64 y;
  DateFromDayNumber(ts.Date, y, Month, Day);
  Year = static_cast<Integer>(y);
}

void DecodeTime(TDateTime Value, Integer& Hour, Integer& Min, Integer& Sec, Integer& MSec) {
  TTimeStamp ts;
  if (!TryDateTimeToTimeStamp(Value, ts)) ts.Time = 0;
  Integer t = ts.Time;
  MSec = t % 1000;
  t /= 1000;
  Sec = t % 60;
  t /= 60;
  Min = t % 60;
  Hour = t / 60;
}

namespace {

std::mutex ClockLock;
TClock& InjectedClock() {
  static TClock Clock;
  return Clock;
}

TDateTime SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  time_t secs = now.tv_sec;
  localtime_r(&secs, &local);
  TDateTime date = 0, time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                static_cast<Integer>(now.tv_nsec / 1000000), time);
  return date < 0 ? date - time : date + time;
}

}  // namespace

TClock SetClock(TClock Clock) {
  std::lock_guard<std::mutex> Guard(ClockLock);
  std::swap(InjectedClock(), Clock);
  return Clock;
}

TDateTime Now() {
  TClock Clock;
  {
    std::lock_guard<std::mutex> Guard(ClockLock);
    Clock = InjectedClock();
  }
  return Clock ? Clock() : SystemNow();
}

TDateTime CurrentDateTime() { return Now(); }

TDateTime CurrentDate() { return std::trunc(CurrentDateTime()); }

Integer CurrentYear() {
  Integer y, m, d;
  DecodeDate(CurrentDateTime(), y, m, d);
  return y;
}

Integer ExpandTwoDigitYear(Integer Year, const TFormatSettings& Settings) {
  const Integer current = CurrentYear();
  const Integer window = Settings.TwoDigitYearCenturyWindow;
  const Integer pivot = current - window;
  Integer result = (pivot / 100) * 100 + Year;
  if (window != 0 && result < pivot) result += 100;
  return result;
}

AnsiString FormatDateTime(const AnsiString& Format, TDateTime Value,
                          const TFormatSettings& Settings) {
  TTimeStamp ts;
  if (!TryDateTimeToTimeStamp(Value, ts)) throw EConvertError("Invalid date-time value");
  TFormatParts p{};
  Int64 y;
  DateFromDayNumber(ts.Date, y, p.Month, p.Day);
  if (y < -99999 || y > 99999) throw EConvertError("Invalid date-time value");
  p.Year = static_cast<Integer>(y);
  // Day 1 (0001-01-01) is a Monday.
  p.DayOfWeek = static_cast<Integer>(((static_cast<Int64>(ts.Date) % 7) + 7) % 7);
  Integer t = ts.Time;
  p.MSec = t % 1000;
  t /= 1000;
  p.Sec = t % 60;
  t /= 60;
  p.Min = t % 60;
  p.Hour = t / 60;
  AnsiString out;
  AppendFormatted(out, Format, p, Settings, 0);
  return out;
}

bool TryStrToDate(const AnsiString& Text, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner s{Text};
  return ScanDate(s, Value, Settings) && ScanEnd(s);
}

bool TryStrToTime(const AnsiString& Text, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner s{Text};
  return ScanTime(s, Value, Settings) && ScanEnd(s);
}

bool TryStrToDateTime(const AnsiString& Text, TDateTime& Value,
                      const TFormatSettings& Settings) {
  TScanner s{Text};
  TDateTime date = 0;
  if (ScanDate(s, date, Settings)) {
    if (ScanEnd(s)) {
      Value = date;
      return true;
    }
    TDateTime time = 0;
    if (!ScanTime(s, time, Settings) || !ScanEnd(s)) return false;
    Value = date < 0 ? date - time : date + time;
    return true;
  }
  return TryStrToTime(Text, Value, Settings);
}

}  // namespace vdb::platform
