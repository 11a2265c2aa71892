#include "engine/core/vdb_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_key_encodings.h"

using namespace vdb::core;

namespace {

using Bytes = std::vector<Byte>;

template <class T>
Bytes Raw(T V) {
  Bytes b(sizeof V);
  std::memcpy(b.data(), &V, sizeof V);
  return b;
}
Bytes I16(Integer V) { return Raw(static_cast<std::int16_t>(V)); }
Bytes I32(Integer V) { return Raw(V); }
Bytes I64(Int64 V) { return Raw(V); }
Bytes F64(double V) { return Raw(V); }
Bytes Str(const std::string& S) { return Bytes(S.c_str(), S.c_str() + S.size() + 1); }
Bytes Zeros(size_t N) { return Bytes(N, 0); }
Bytes Bcd(Currency C, Integer Decimals) {
  Bytes b(BcdFieldSize);
  CurrToBcdField(C, b.data(), Decimals);
  return b;
}
Bytes Cat(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

Integer DayOf(int Y, int M, int D) { return DateTimeToTimeStamp(EncodeDate(Y, M, D)).Date; }

Integer MSecsOf(TDateTime Value) { return DateTimeToTimeStamp(Value).Time; }

template <class F>
std::string ErrorOf(F&& Call) {
  try {
    Call();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "";
}

// Day number and milliseconds of a stored timestamp.
TTimeStamp SplitStored(double Stored) {
  const double day = std::floor(Stored / MSecsPerDay);
  return {static_cast<Integer>(Stored - day * MSecsPerDay), static_cast<Integer>(day)};
}

}  // namespace

TEST(Conversions, SQLTimeTexts) {
  EXPECT_EQ(TimeToSQLText(true, EncodeTime(9, 5, 0, 0)), "09:05");
  EXPECT_EQ(TimeToSQLText(true, EncodeTime(9, 5, 0, 7)), "09:05:00.7");
  EXPECT_EQ(TimeToSQLText(true, EncodeTime(9, 5, 30, 0)), "09:05:30");
  EXPECT_EQ(TimeToSQLText(false, EncodeTime(0, 30, 0, 0)), "12:30 AM");
  EXPECT_EQ(TimeToSQLText(false, EncodeTime(13, 15, 0, 0)), "01:15 PM");
  EXPECT_EQ(TimeToSQLText(false, EncodeTime(12, 0, 0, 0)), "12:00 PM");
  EXPECT_EQ(DateToSQLText(EncodeDate(7, 3, 4)), "0007-03-04");
  EXPECT_EQ(TimeStampToSQLText(true, EncodeDate(2021, 12, 31) + EncodeTime(23, 59, 59, 999)),
            "2021-12-31 23:59:59.999");

  EXPECT_EQ(MSecsOf(SQLTextToTime("12:30 AM")), 30 * 60000);
  EXPECT_EQ(MSecsOf(SQLTextToTime("1:05:07.250 pm")), MSecsOf(EncodeTime(13, 5, 7, 250)));
  EXPECT_EQ(MSecsOf(SQLTextToTime("12:05 PM")), MSecsOf(EncodeTime(12, 5, 0, 0)));
  EXPECT_EQ(MSecsOf(SQLTextToTime("10:00:00.5")), MSecsOf(EncodeTime(10, 0, 0, 5)));
  EXPECT_EQ(MSecsOf(SQLTextToTime(" 8:07 ")), MSecsOf(EncodeTime(8, 7, 0, 0)));
  EXPECT_EQ(ErrorOf([] { SQLTextToTime("1230"); }), "'1230' is not a valid time");
  EXPECT_EQ(ErrorOf([] { SQLTextToTime("24:00"); }), "'24:00' is not a valid time");
  EXPECT_EQ(ErrorOf([] { SQLTextToTime("10:60"); }), "'10:60' is not a valid time");
  EXPECT_EQ(ErrorOf([] { SQLTextToTime("10:30:00.1000"); }), "'10:30:00.1000' is not a valid time");
}

TEST(Conversions, SQLDateAndTimeStampTexts) {
  EXPECT_EQ(SQLTextToDate("2021-03-04"), EncodeDate(2021, 3, 4));
  EXPECT_EQ(ErrorOf([] { SQLTextToDate("2021-02-30"); }), "'2021-02-30' is not a valid date");
  EXPECT_EQ(ErrorOf([] { SQLTextToDate("2021-02"); }), "'2021-02' is not a valid date");
  EXPECT_EQ(ErrorOf([] { SQLTextToDate("10000-01-01"); }), "'10000-01-01' is not a valid date");
  EXPECT_EQ(SQLTextToTimeStamp("2021-03-04"), EncodeDate(2021, 3, 4));  // midnight
  EXPECT_EQ(SQLTextToTimeStamp("10:30"), EncodeTime(10, 30, 0, 0));     // on the zero date
  EXPECT_EQ(SQLTextToTimeStamp("2021-03-04 10:30 PM"),
            EncodeDate(2021, 3, 4) + EncodeTime(22, 30, 0, 0));
  // Before 30 December 1899 the time still lies within its own day.
  const TTimeStamp early = DateTimeToTimeStamp(SQLTextToTimeStamp("1066-10-14 09:30"));
  EXPECT_EQ(early.Date, DayOf(1066, 10, 14));
  EXPECT_EQ(early.Time, MSecsOf(EncodeTime(9, 30, 0, 0)));
  EXPECT_EQ(ErrorOf([] { SQLTextToTimeStamp("2021-03-04 25:00"); }),
            "'2021-03-04 25:00' is not a valid date and time");

  EXPECT_EQ(BooleanToSQLText(true), "True");
  EXPECT_EQ(BooleanToSQLText(false), "False");
  EXPECT_TRUE(SQLTextToBoolean("tRUE"));
  EXPECT_FALSE(SQLTextToBoolean("false"));
  EXPECT_EQ(ErrorOf([] { SQLTextToBoolean(" true"); }), "' true' is not a valid boolean");
}

TEST(Conversions, DateTimeRoundTripsFromYear1To9999) {
  std::mt19937 rng(11);
  const Integer lastDay = DayOf(9999, 12, 31);
  std::uniform_int_distribution<Integer> days(1, lastDay);
  std::uniform_int_distribution<Integer> msecs(0, MSecsPerDay - 1);
  char buf[64];
  for (int i = 0; i < 3000; ++i) {
    const TTimeStamp ts{msecs(rng), days(rng)};
    const TDateTime date = TimeStampToDateTime({0, ts.Date});
    const std::string dateText = DateToSQLText(date);
    ASSERT_EQ(DateTimeToTimeStamp(SQLTextToDate(dateText)).Date, ts.Date) << dateText;

    const TDateTime time = TimeStampToDateTime({ts.Time, 1});
    for (bool use24 : {true, false}) {
      const std::string timeText = TimeToSQLText(use24, time);
      ASSERT_EQ(MSecsOf(SQLTextToTime(timeText)), ts.Time) << timeText;
    }

    const TDateTime stamp = TimeStampToDateTime(ts);
    const std::string stampText = TimeStampToSQLText(i % 2 == 0, stamp);
    const TTimeStamp back = DateTimeToTimeStamp(SQLTextToTimeStamp(stampText));
    ASSERT_EQ(back.Date, ts.Date) << stampText;
    ASSERT_EQ(back.Time, ts.Time) << stampText;

    // The stored forms through the literal converter.
    std::strcpy(buf, stampText.c_str());
    ASSERT_TRUE(ConvertDateTimeLiteral(buf, dtTimeStamp));
    double stored;
    std::memcpy(&stored, buf, 8);
    ASSERT_EQ(stored, double(ts.Date) * MSecsPerDay + ts.Time);
    std::strcpy(buf, dateText.c_str());
    ASSERT_TRUE(ConvertDateTimeLiteral(buf, dtDate));
    Integer day;
    std::memcpy(&day, buf, 4);
    ASSERT_EQ(day, ts.Date);
  }
  EXPECT_EQ(DateToSQLText(TimeStampToDateTime({0, 1})), "0001-01-01");
  EXPECT_EQ(DateToSQLText(TimeStampToDateTime({0, lastDay})), "9999-12-31");
}

TEST(Conversions, DateTimeLiteralInPlace) {
  char buf[64] = "not a date";
  EXPECT_FALSE(ConvertDateTimeLiteral(buf, dtDate));
  Integer day;
  std::memcpy(&day, buf, 4);
  EXPECT_EQ(day, 693594);
  std::strcpy(buf, "x");
  EXPECT_FALSE(ConvertDateTimeLiteral(buf, dtTimeStamp));
  double stored;
  std::memcpy(&stored, buf, 8);
  EXPECT_EQ(stored, 693594.0 * MSecsPerDay);
  std::strcpy(buf, "13:14:15");
  EXPECT_TRUE(ConvertDateTimeLiteral(buf, dtTime));
  Integer ms;
  std::memcpy(&ms, buf, 4);
  EXPECT_EQ(ms, ((13 * 60 + 14) * 60 + 15) * 1000);
  std::strcpy(buf, "unchanged");
  EXPECT_TRUE(ConvertDateTimeLiteral(buf, dtInteger));
  EXPECT_STREQ(buf, "unchanged");
}

TEST(Conversions, FloatTexts) {
  struct Case {
    double Value;
    const char* Text;
  } cases[] = {
      {1.5, "1.5"},       {-2.5, "-2.5"},  {0.0, "0"},        {-0.0, "0"},
      {1e20, "1E20"},     {1e-5, "1E-5"},  {0.0001, "0.0001"}, {1.5e-7, "1.5E-7"},
      {1e14, "100000000000000"},           {1e15, "1E15"},     {123.456, "123.456"},
      {0.1, "0.1"},       {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToSQLText(c.Value), c.Text);
  EXPECT_EQ(FloatToSQLText(std::nan("")), "NAN");

  EXPECT_EQ(SQLTextToFloat(" 12.5 "), 12.5);
  EXPECT_EQ(SQLTextToFloat("+1"), 1.0);
  EXPECT_EQ(SQLTextToFloat(".5"), 0.5);
  EXPECT_EQ(SQLTextToFloat("5."), 5.0);
  EXPECT_EQ(SQLTextToFloat("1e-400"), 0.0);
  EXPECT_EQ(SQLTextToFloat("4.9406564584124654E-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(ErrorOf([] { SQLTextToFloat("1e400"); }),
            "'1e400' is not a valid floating point value");
  for (const char* bad : {"", "-", ".", "1e", "1,5", "inf", "nan", "0x10", "1 2", "--1"})
    EXPECT_THROW(SQLTextToFloat(bad), EConvertError) << bad;

  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v)) continue;
    const std::string text = FloatToSQLText(v);
    const double back = SQLTextToFloat(text);
    ASSERT_TRUE(back == v) << text;
  }
}

TEST(Conversions, CurrencyTextsAreExact) {
  const Int64 max = std::numeric_limits<Int64>::max(), min = std::numeric_limits<Int64>::min();
  EXPECT_EQ(SQLTextToCurrency("922337203685477.5807"), max);
  EXPECT_EQ(SQLTextToCurrency("-922337203685477.5808"), min);
  EXPECT_THROW(SQLTextToCurrency("922337203685477.5808"), EConvertError);
  EXPECT_THROW(SQLTextToCurrency("1e16"), EConvertError);
  EXPECT_EQ(SQLTextToCurrency("0.00005"), 1);
  EXPECT_EQ(SQLTextToCurrency("-0.00005"), -1);
  EXPECT_EQ(SQLTextToCurrency("0.0000499999999"), 0);
  EXPECT_EQ(SQLTextToCurrency("1.23456"), 12346);
  EXPECT_EQ(SQLTextToCurrency("1e3"), 10000000);
  EXPECT_EQ(SQLTextToCurrency("12.5E-2"), 1250);
  EXPECT_EQ(SQLTextToCurrency("0.1"), 1000);  // no binary rounding on the way
  EXPECT_EQ(SQLTextToCurrency("1e-999999999"), 0);
  EXPECT_EQ(SQLTextToCurrency("0e999999999"), 0);
  EXPECT_THROW(SQLTextToCurrency("abc"), EConvertError);

  EXPECT_EQ(CurrencyToSQLText(125000), "12.5");
  EXPECT_EQ(CurrencyToSQLText(-1), "-0.0001");
  EXPECT_EQ(CurrencyToSQLText(0), "0");
  EXPECT_EQ(CurrencyToSQLText(min), "-922337203685477.5808");
  std::mt19937_64 rng(9);
  for (int i = 0; i < 5000; ++i) {
    const Currency c = static_cast<Currency>(rng());
    ASSERT_EQ(SQLTextToCurrency(CurrencyToSQLText(c)), c);
  }

  TVDBFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(CurrToLocalFixedText(123456, 2, comma), "12,35");
  EXPECT_EQ(CurrToLocalFixedText(-123456, 0, comma), "-12");
  EXPECT_EQ(CurrToLocalFixedText(-4, 2, comma), "0,00");
  EXPECT_EQ(CurrToLocalFixedText(5, 9, comma), "0,0005");
  EXPECT_EQ(LocalTextToCurr("12,5", comma), 125000);
  EXPECT_THROW(LocalTextToCurr("12.5", comma), EConvertError);
}

TEST(Conversions, ImportTexts) {
  const TVDBFormatSettings settings;
  // The two-digit year by the century window.
  const Integer window = settings.TwoDigitYearCenturyWindow;
  const Integer pivot = CurrentYear() - window;
  Integer year = pivot / 100 * 100 + 31;
  if (window != 0 && year < pivot) year += 100;
  EXPECT_EQ(ImportTextToDate("05/04/31", "dd/mm/yy", settings), EncodeDate(year, 4, 5));
  EXPECT_EQ(ImportTextToDate("2021.12.01", "yyyy.mm.dd", settings), EncodeDate(2021, 12, 1));
  EXPECT_EQ(ImportTextToDate("12-31-0999", "m-d-y", settings), EncodeDate(999, 12, 31));
  EXPECT_EQ(ErrorOf([&] { ImportTextToDate("31/02/2021", "dd/mm/yyyy", settings); }),
            "'31/02/2021' is not a valid date");
  EXPECT_THROW(ImportTextToDate("05-04-2021", "dd/mm/yyyy", settings), EConvertError);

  EXPECT_EQ(MSecsOf(ImportTextToTime("07:45 PM", "hh:mm AM/PM")),
            MSecsOf(EncodeTime(19, 45, 0, 0)));
  EXPECT_EQ(MSecsOf(ImportTextToTime("12:10 am", "hh:mm AM/PM")),
            MSecsOf(EncodeTime(0, 10, 0, 0)));
  EXPECT_EQ(MSecsOf(ImportTextToTime("12:10 PM", "hh:mm AM/PM")),
            MSecsOf(EncodeTime(12, 10, 0, 0)));
  EXPECT_EQ(MSecsOf(ImportTextToTime("10:20:30.040", "hh:mm:ss.zzz")),
            MSecsOf(EncodeTime(10, 20, 30, 40)));
  EXPECT_EQ(MSecsOf(ImportTextToTime("10.20", "hh.mm")), MSecsOf(EncodeTime(10, 20, 0, 0)));
  EXPECT_EQ(ErrorOf([] { ImportTextToTime("25:00", "hh:mm"); }), "'25:00' is not a valid time");

  const TTimeStamp ts = DateTimeToTimeStamp(
      ImportTextToTimeStamp("31/12/1850 11:59 PM", "dd/mm/yyyy", "hh:mm AM/PM", settings));
  EXPECT_EQ(ts.Date, DayOf(1850, 12, 31));
  EXPECT_EQ(ts.Time, MSecsOf(EncodeTime(23, 59, 0, 0)));
  EXPECT_EQ(ErrorOf([&] { ImportTextToTimeStamp("31/12/1850", "dd/mm/yyyy", "hh:mm", settings); }),
            "'31/12/1850' is not a valid date and time");

  TVDBFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(ImportTextToFloat("1;5", ';', settings), 1.5);
  EXPECT_EQ(ImportTextToFloat("1;5", ';', comma), 1.5);
  EXPECT_EQ(ImportTextToCurrency("-3;25", ';', comma), -32500);
  EXPECT_EQ(FloatToExportText(';', -1.25), "-1;25");
  EXPECT_EQ(CurrencyToExportText(',', 32500), "3,25");
}

TEST(Conversions, ExportImportRoundTrips) {
  const TVDBFormatSettings settings;
  std::mt19937 rng(17);
  std::uniform_int_distribution<Integer> days(1, DayOf(9999, 12, 31));
  std::uniform_int_distribution<Integer> msecs(0, MSecsPerDay - 1);
  const char* dateFormats[] = {"dd/mm/yyyy", "yyyy-mm-dd", "m.d.yyyy"};
  const char* timeFormats[] = {"hh:mm:ss.zzz", "h:mm:ss.zzz am/pm"};
  char buf[128];
  for (int i = 0; i < 2000; ++i) {
    const Integer day = days(rng), ms = msecs(rng);
    const char* df = dateFormats[i % 3];
    const char* tf = timeFormats[i % 2];
    std::memcpy(buf, &day, 4);
    ASSERT_TRUE(ConvertExportDateTime(buf, sizeof buf, dtDate, df, tf, settings));
    const std::string dateText = buf;
    ASSERT_TRUE(ConvertImportDateTime(buf, dtDate, df, tf, settings)) << dateText;
    Integer dayBack;
    std::memcpy(&dayBack, buf, 4);
    ASSERT_EQ(dayBack, day) << dateText;

    std::memcpy(buf, &ms, 4);
    ASSERT_TRUE(ConvertExportDateTime(buf, sizeof buf, dtTime, df, tf, settings));
    const std::string timeText = buf;
    ASSERT_TRUE(ConvertImportDateTime(buf, dtTime, df, tf, settings)) << timeText;
    Integer msBack;
    std::memcpy(&msBack, buf, 4);
    ASSERT_EQ(msBack, ms) << timeText;

    const double stored = double(day) * MSecsPerDay + ms;
    std::memcpy(buf, &stored, 8);
    ASSERT_TRUE(ConvertExportDateTime(buf, sizeof buf, dtTimeStamp, df, tf, settings));
    const std::string stampText = buf;
    ASSERT_TRUE(ConvertImportDateTime(buf, dtTimeStamp, df, tf, settings)) << stampText;
    double storedBack;
    std::memcpy(&storedBack, buf, 8);
    ASSERT_EQ(storedBack, stored) << stampText;
  }

  // Names and literal text in the pattern; a small buffer cuts the text.
  const Integer day = DayOf(2021, 3, 7);
  std::memcpy(buf, &day, 4);
  ASSERT_TRUE(ConvertExportDateTime(buf, sizeof buf, dtDate, "dddd d mmmm yy 'at' \"x\"", "",
                                    settings));
  EXPECT_STREQ(buf, "Sunday 7 March 21 at x");
  std::memcpy(buf, &day, 4);
  ASSERT_TRUE(ConvertExportDateTime(buf, 6, dtDate, "yyyy-mm-dd", "", settings));
  EXPECT_STREQ(buf, "2021-");
  const Integer badTime = MSecsPerDay;
  std::memcpy(buf, &badTime, 4);
  EXPECT_FALSE(ConvertExportDateTime(buf, sizeof buf, dtTime, "", "hh:mm", settings));
  EXPECT_STREQ(buf, "");
  const double notANumber = std::nan("");
  std::memcpy(buf, &notANumber, 8);
  EXPECT_FALSE(ConvertExportDateTime(buf, sizeof buf, dtTimeStamp, "yyyy", "hh", settings));
  std::strcpy(buf, "31/02/2021");
  EXPECT_FALSE(ConvertImportDateTime(buf, dtDate, "dd/mm/yyyy", "", settings));
  Integer zeroDay;
  std::memcpy(&zeroDay, buf, 4);
  EXPECT_EQ(zeroDay, 693594);

  // Numbers with a decimal comma.
  TVDBFormatSettings comma;
  comma.DecimalSeparator = ',';
  for (const TVDBFormatSettings* s : {&settings, static_cast<const TVDBFormatSettings*>(&comma)}) {
    const double x = -1234.5678;
    std::memcpy(buf, &x, 8);
    ASSERT_TRUE(ConvertExportNumber(buf, sizeof buf, dtFloat, ','));
    EXPECT_STREQ(buf, "-1234,5678");
    ASSERT_TRUE(ConvertImportNumber(buf, dtFloat, 0, ',', *s));
    double xBack;
    std::memcpy(&xBack, buf, 8);
    EXPECT_EQ(xBack, x);

    const Bytes bcd = Bcd(-12345678, 4);
    std::memcpy(buf, bcd.data(), bcd.size());
    ASSERT_TRUE(ConvertExportNumber(buf, sizeof buf, dtBCD, ','));
    EXPECT_STREQ(buf, "-1234,5678");
    ASSERT_TRUE(ConvertImportNumber(buf, dtBCD, 2, ',', *s));
    EXPECT_EQ(BcdFieldToCurr(buf), -12345700);
  }
  std::strcpy(buf, "12x");
  EXPECT_FALSE(ConvertImportNumber(buf, dtBCD, 2, ',', settings));
  EXPECT_EQ(Bytes(buf, buf + BcdFieldSize), Zeros(BcdFieldSize));
  std::strcpy(buf, "12x");
  EXPECT_TRUE(ConvertImportNumber(buf, dtInteger, 2, ',', settings));
  EXPECT_STREQ(buf, "12x");
  Bytes badBcd = Zeros(BcdFieldSize);
  badBcd[0] = 4;
  badBcd[2] = 0xFF;
  std::memcpy(buf, badBcd.data(), badBcd.size());
  EXPECT_FALSE(ConvertExportNumber(buf, sizeof buf, dtBCD, '.'));
  EXPECT_STREQ(buf, "");
}

TEST(Conversions, ConvertFieldValueTable) {
  const TVDBFormatSettings settings;
  const Integer day = DayOf(2021, 3, 4);
  const Integer halfPast12 = MSecsOf(EncodeTime(12, 30, 0, 0));
  const double stamp = double(day) * MSecsPerDay + halfPast12;
  Bytes badBcd = Zeros(BcdFieldSize);
  badBcd[0] = 2;
  badBcd[2] = 0xAB;
  struct Case {
    const char* Name;
    Byte SourceType;
    Bytes Source;
    Integer SourceDecimals;
    Byte DestType;
    Integer DestSize;
    Integer DestDecimals;
    bool Ok;
    Bytes Expected;
  };
  const Case cases[] = {
      // From text.
      {"str-int", dtString, Str("123"), 0, dtInteger, 4, 0, true, I32(123)},
      {"str-int bad", dtString, Str("abc"), 0, dtInteger, 4, 0, false, I32(0)},
      {"str-int overflow", dtString, Str("2147483648"), 0, dtInteger, 4, 0, false, I32(0)},
      {"str-smallint low bits", dtString, Str("70000"), 0, dtSmallInt, 2, 0, true, I16(4464)},
      {"str-word", dtString, Str("-5"), 0, dtWord, 2, 0, true, I16(0xFFFB)},
      {"str-largeint", dtString, Str("-9223372036854775808"), 0, dtLargeInt, 8, 0, true,
       I64(std::numeric_limits<Int64>::min())},
      {"str-float", dtString, Str("1.5e2"), 0, dtFloat, 8, 0, true, F64(150)},
      {"str-float bad", dtString, Str("1.5.2"), 0, dtFloat, 8, 0, false, F64(0)},
      {"str-bcd", dtString, Str("12.345"), 0, dtBCD, 34, 2, true, Bcd(123500, 2)},
      {"str-bcd bad", dtString, Str("x"), 0, dtBCD, 34, 2, false, Zeros(34)},
      {"str-bool", dtString, Str("True"), 0, dtBoolean, 2, 0, true, I16(1)},
      {"str-bool bad", dtString, Str("yes"), 0, dtBoolean, 2, 0, false, I16(0)},
      {"str-date", dtString, Str("2021-03-04"), 0, dtDate, 4, 0, true, I32(day)},
      {"str-date bad", dtString, Str("2021-02-30"), 0, dtDate, 4, 0, false, I32(693594)},
      {"str-time", dtString, Str("12:30"), 0, dtTime, 4, 0, true, I32(halfPast12)},
      {"str-time bad", dtString, Str("12"), 0, dtTime, 4, 0, false, I32(0)},
      {"str-timestamp", dtString, Str("2021-03-04 12:30"), 0, dtTimeStamp, 8, 0, true, F64(stamp)},
      {"str-timestamp bad", dtString, Str("x y"), 0, dtTimeStamp, 8, 0, false,
       F64(693594.0 * MSecsPerDay)},
      {"str-bytes", dtString, Str("abc"), 0, dtBytes, 6, 0, true, Cat(Str("abc"), Zeros(2))},
      {"str-blob", dtString, Str("abc"), 0, dtBlob, 4, 0, false, Zeros(4)},
      {"str cut", dtString, Str("abcdefghijklmnopqrs"), 0, dtString, 8, 0, true, Str("abcdefg")},
      // From date.
      {"date-str", dtDate, I32(day), 0, dtString, 20, 0, true, Str("2021-03-04")},
      {"date-str cut", dtDate, I32(day), 0, dtString, 5, 0, true, Str("2021")},
      {"date-timestamp", dtDate, I32(day), 0, dtTimeStamp, 8, 0, true,
       F64(double(day) * MSecsPerDay)},
      {"date-time", dtDate, I32(day), 0, dtTime, 4, 0, false, Zeros(4)},
      {"date-int", dtDate, I32(day), 0, dtInteger, 4, 0, false, Zeros(4)},
      {"date-bytes", dtDate, I32(day), 0, dtBytes, 6, 0, true, Cat(I32(day), Zeros(2))},
      // From boolean.
      {"bool-str", dtBoolean, I16(1), 0, dtString, 10, 0, true, Str("True")},
      {"bool-str false", dtBoolean, I16(0), 0, dtString, 10, 0, true, Str("False")},
      {"bool-int", dtBoolean, I16(0xFFFF), 0, dtInteger, 4, 0, true, I32(1)},
      {"bool-largeint", dtBoolean, I16(0), 0, dtLargeInt, 8, 0, true, I64(0)},
      {"bool-float", dtBoolean, I16(7), 0, dtFloat, 8, 0, true, F64(1.0)},
      {"bool-bcd", dtBoolean, I16(1), 0, dtBCD, 34, 0, true, Bcd(10000, 0)},
      {"bool-date", dtBoolean, I16(1), 0, dtDate, 4, 0, false, Zeros(4)},
      // From integers.
      {"int-bool", dtInteger, I32(5), 0, dtBoolean, 2, 0, true, I16(0xFFFF)},
      {"int-bool zero", dtInteger, I32(0), 0, dtBoolean, 2, 0, true, I16(0)},
      {"largeint-bool high bit", dtLargeInt, I64(Int64(1) << 40), 0, dtBoolean, 2, 0, true,
       I16(0xFFFF)},
      {"int-str", dtInteger, I32(-1), 0, dtString, 12, 0, true, Str("-1")},
      {"int-smallint low bits", dtInteger, I32(70000), 0, dtSmallInt, 2, 0, true, I16(4464)},
      {"smallint-int", dtSmallInt, I16(-2), 0, dtInteger, 4, 0, true, I32(-2)},
      {"word-int", dtWord, I16(0xFFFF), 0, dtInteger, 4, 0, true, I32(65535)},
      {"largeint-int low bits", dtLargeInt, I64((Int64(1) << 40) + 5), 0, dtInteger, 4, 0, true,
       I32(5)},
      {"int-largeint", dtInteger, I32(-7), 0, dtLargeInt, 8, 0, true, I64(-7)},
      {"int-float", dtInteger, I32(7), 0, dtFloat, 8, 0, true, F64(7.0)},
      {"int-bcd", dtInteger, I32(7), 0, dtBCD, 34, 2, true, Bcd(70000, 2)},
      {"largeint-bcd overflow", dtLargeInt, I64(std::numeric_limits<Int64>::max()), 0, dtBCD, 34,
       4, false, Zeros(34)},
      {"int-time", dtInteger, I32(7), 0, dtTime, 4, 0, false, Zeros(4)},
      {"int-blob", dtInteger, I32(7), 0, dtBlob, 8, 0, false, Zeros(8)},
      // From float.
      {"float-int", dtFloat, F64(3.99), 0, dtInteger, 4, 0, true, I32(3)},
      {"float-smallint", dtFloat, F64(-2.5), 0, dtSmallInt, 2, 0, true, I16(-2)},
      {"float-int low bits", dtFloat, F64(4294967301.5), 0, dtInteger, 4, 0, true, I32(5)},
      {"float-largeint", dtFloat, F64(-9.2e18), 0, dtLargeInt, 8, 0, true,
       I64(-9200000000000000000LL)},
      {"float-largeint overflow", dtFloat, F64(9.3e18), 0, dtLargeInt, 8, 0, false, I64(0)},
      {"float-int nan", dtFloat, F64(std::nan("")), 0, dtInteger, 4, 0, false, I32(0)},
      {"float-int inf", dtFloat, F64(-std::numeric_limits<double>::infinity()), 0, dtInteger, 4, 0,
       false, I32(0)},
      {"float-bcd", dtFloat, F64(1.23456), 0, dtBCD, 34, 4, true, Bcd(12346, 4)},
      {"float-bcd overflow", dtFloat, F64(1e300), 0, dtBCD, 34, 4, false, Zeros(34)},
      {"float-bool", dtFloat, F64(0.5), 0, dtBoolean, 2, 0, true, I16(0xFFFF)},
      {"float-str", dtFloat, F64(1.5), 0, dtString, 10, 0, true, Str("1.5")},
      {"float-date", dtFloat, F64(1.5), 0, dtDate, 4, 0, false, Zeros(4)},
      // From BCD.
      {"bcd-str", dtBCD, Bcd(123456, 4), 2, dtString, 20, 0, true, Str("12.35")},
      {"bcd-int", dtBCD, Bcd(123456, 4), 4, dtInteger, 4, 0, true, I32(12)},
      {"bcd-int negative", dtBCD, Bcd(-129900, 4), 4, dtSmallInt, 2, 0, true, I16(-12)},
      {"bcd-float", dtBCD, Bcd(123456, 4), 4, dtFloat, 8, 0, true, F64(12.3456)},
      {"bcd-bool", dtBCD, Bcd(1, 4), 4, dtBoolean, 2, 0, true, I16(0xFFFF)},
      {"bcd bad", dtBCD, badBcd, 4, dtInteger, 4, 0, false, I32(0)},
      {"bcd-timestamp", dtBCD, Bcd(1, 4), 4, dtTimeStamp, 8, 0, false, Zeros(8)},
      // From time and timestamp.
      {"time-str", dtTime, I32(halfPast12), 0, dtString, 20, 0, true, Str("12:30")},
      {"time-str bad", dtTime, I32(-1), 0, dtString, 20, 0, false, Str("")},
      {"time-date", dtTime, I32(halfPast12), 0, dtDate, 4, 0, false, Zeros(4)},
      {"timestamp-str", dtTimeStamp, F64(stamp), 0, dtString, 30, 0, true, Str("2021-03-04 12:30")},
      {"timestamp-date", dtTimeStamp, F64(stamp), 0, dtDate, 4, 0, true, I32(day)},
      {"timestamp-time", dtTimeStamp, F64(stamp), 0, dtTime, 4, 0, true, I32(halfPast12)},
      {"timestamp-date nan", dtTimeStamp, F64(std::nan("")), 0, dtDate, 4, 0, false, I32(693594)},
      {"timestamp-int", dtTimeStamp, F64(stamp), 0, dtInteger, 4, 0, false, Zeros(4)},
      // From bytes: unchanged, for every type but BLOB.
      {"bytes-int", dtBytes, Bytes{1, 2, 3, 4, 5}, 0, dtInteger, 4, 0, true, Bytes{1, 2, 3, 4, 5}},
      {"bytes-str", dtBytes, Bytes{'a', 'b', 'c', 'd'}, 0, dtString, 3, 0, true,
       Bytes{'a', 'b', 0, 'd'}},
      {"varbytes-str", dtVarBytes, Bytes{'a', 'b'}, 0, dtString, 4, 0, true, Bytes{'a', 'b', 0}},
      {"bytes-blob", dtBytes, Bytes{1, 2, 3}, 0, dtBlob, 3, 0, false, Zeros(3)},
      // BLOB and unknown sources stay as they are; equal types too.
      {"blob-str", dtBlob, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 0, dtString, 8, 0, true,
       Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {"unknown-int", 13, Bytes{9, 9, 9, 9}, 0, dtInteger, 4, 0, true, Bytes{9, 9, 9, 9}},
      {"float-float", dtFloat, F64(2.5), 0, dtFloat, 8, 0, true, F64(2.5)},
      {"bcd-bcd", dtBCD, Bcd(123456, 4), 4, dtBCD, 34, 2, true, Bcd(123456, 4)},
  };
  for (const Case& c : cases) {
    std::vector<Byte> buffer(64, 0xEE);
    std::memcpy(buffer.data(), c.Source.data(), c.Source.size());
    const bool ok =
        ConvertFieldValue(c.SourceType, static_cast<Integer>(c.Source.size()), c.SourceDecimals,
                          buffer.data(), c.DestDecimals, c.DestSize, c.DestType, settings);
    EXPECT_EQ(ok, c.Ok) << c.Name;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.Expected.size()), c.Expected) << c.Name;
  }

  // Time to timestamp takes today's date.
  std::vector<Byte> buffer(64, 0);
  std::memcpy(buffer.data(), &halfPast12, 4);
  ASSERT_TRUE(ConvertFieldValue(dtTime, 4, 0, buffer.data(), 0, 8, dtTimeStamp, settings));
  double stored;
  std::memcpy(&stored, buffer.data(), 8);
  const TTimeStamp split = SplitStored(stored);
  EXPECT_EQ(split.Time, halfPast12);
  EXPECT_NEAR(split.Date, DateTimeToTimeStamp(CurrentDate()).Date, 1);
}
