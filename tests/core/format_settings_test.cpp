#include "engine/core/vdb_format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_types.h"
#include "platform/convert_error.h"

using namespace vdb::core;

TEST(FormatSettings, StartsWithTheValuesOfLocaleZero) {
  const TVDBFormatSettings s;
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.ShortMonthNames[11], "Dec");
  EXPECT_EQ(s.LongMonthNames[8], "September");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
  TVDBFormatSettings changed;
  changed.DecimalSeparator = ',';
  EXPECT_FALSE(changed == s);
}

TEST(DateTime, EncodingAndSplitForm) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1899, 12, 30)).Date, 693594);
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeTime(23, 59, 59, 1000, v));
  EXPECT_THROW(EncodeDate(2021, 13, 1), vdb::platform::EConvertError);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 0), 0);

  // Before the zero date the fraction is still the time of that day.
  const TDateTime early = EncodeDate(1800, 1, 1);
  const TTimeStamp ts = DateTimeToTimeStamp(early - 0.25);
  EXPECT_EQ(ts.Date, DateTimeToTimeStamp(early).Date);
  EXPECT_EQ(ts.Time, MSecsPerDay / 4);
  EXPECT_EQ(TimeStampToDateTime(ts), early - 0.25);
  // A fraction that rounds to a whole day carries into the next day.
  const TTimeStamp carry = DateTimeToTimeStamp(EncodeDate(2000, 1, 1) + 0.99999999999);
  EXPECT_EQ(carry.Date, DateTimeToTimeStamp(EncodeDate(2000, 1, 2)).Date);
  EXPECT_EQ(carry.Time, 0);
  TTimeStamp out;
  EXPECT_FALSE(TryDateTimeToTimeStamp(std::nan(""), out));
  EXPECT_FALSE(TryDateTimeToTimeStamp(1e300, out));

  Integer y, m, d, h, n, s, z;
  DecodeDate(EncodeDate(2024, 2, 29) + 0.5, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
  DecodeTime(EncodeTime(13, 14, 15, 16), h, n, s, z);
  EXPECT_EQ(h * 1000000 + n * 10000 + s * 100, 13141500);
  EXPECT_EQ(z, 16);

  Int64 year;
  DateFromDayNumber(DayNumberFromDate(-44, 3, 15), year, m, d);
  EXPECT_EQ(year, -44);
  EXPECT_EQ(m * 100 + d, 315);
}

TEST(DateTime, TwoDigitYears) {
  TVDBFormatSettings s;
  const Integer c = CurrentYear();
  s.TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(ExpandTwoDigitYear(5, s), c / 100 * 100 + 5);
  s.TwoDigitYearCenturyWindow = 50;
  for (Integer yy : {0, 1, 49, 50, 99}) {
    const Integer year = ExpandTwoDigitYear(yy, s);
    EXPECT_EQ(year % 100, yy);
    EXPECT_GE(year, c - 50);
    EXPECT_LT(year, c + 50);
  }
}

TEST(DateTime, FormatPatterns) {
  const TVDBFormatSettings s;
  const TDateTime v = EncodeDate(2021, 3, 7) + EncodeTime(15, 4, 5, 6);
  struct Case {
    const char* Pattern;
    const char* Text;
  } cases[] = {
      {"yyyy-mm-dd", "2021-03-07"},
      {"d/m/yy", "7/3/21"},
      {"ddd dddd mmm mmmm", "Sun Sunday Mar March"},
      {"hh:mm:ss.zzz", "15:04:05.006"},
      {"h:n:s.z", "15:4:5.6"},
      {"hh:nn am/pm", "03:04 pm"},
      {"h AM/PM", "3 PM"},
      {"h a/p", "3 p"},
      {"h ampm", "3 PM"},
      {"ddddd", "2021-03-07"},
      {"dddddd", "Sunday, March 07, 2021"},
      {"t", "15:04"},
      {"tt", "15:04:05"},
      {"c", "2021-03-07 15:04:05"},
      {"\"mm\" 'dd' mm", "mm dd 03"},
      {"yyyy/mm/dd hh:mm", "2021/03/07 15:04"},  // separators as they stand
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.Pattern, v, s), c.Text) << c.Pattern;
  EXPECT_EQ(FormatDateTime("hh am/pm", EncodeTime(0, 0, 0, 0), s), "12 am");
  EXPECT_EQ(FormatDateTime("hh AM/PM", EncodeTime(12, 0, 0, 0), s), "12 PM");
  // Settings formats that name each other do not recurse without end.
  TVDBFormatSettings loop;
  loop.ShortDateFormat = "c";
  loop.LongTimeFormat = "ddddd";
  EXPECT_NO_THROW(FormatDateTime("c", v, loop));
  EXPECT_THROW(FormatDateTime("yyyy", std::nan(""), s), vdb::platform::EConvertError);
}

TEST(DateTime, ReadingUnderTheSettings) {
  TVDBFormatSettings s;
  TDateTime v;
  ASSERT_TRUE(TryStrToDate(" 2021-03-07 ", v, s));
  EXPECT_EQ(v, EncodeDate(2021, 3, 7));
  ASSERT_TRUE(TryStrToDate("03-07", v, s));  // month and day of this year
  EXPECT_EQ(v, EncodeDate(CurrentYear(), 3, 7));
  EXPECT_FALSE(TryStrToDate("2021-02-30", v, s));
  EXPECT_FALSE(TryStrToDate("2021/03/07", v, s));
  EXPECT_FALSE(TryStrToDate("2021-03-07x", v, s));
  s.ShortDateFormat = "dd/mm/yyyy";
  s.DateSeparator = '/';
  ASSERT_TRUE(TryStrToDate("7/3/2021", v, s));
  EXPECT_EQ(v, EncodeDate(2021, 3, 7));
  ASSERT_TRUE(TryStrToDate("7/3/21", v, s));
  EXPECT_EQ(v, EncodeDate(ExpandTwoDigitYear(21, s), 3, 7));

  ASSERT_TRUE(TryStrToTime("15:04:05.006", v, s));
  EXPECT_EQ(v, EncodeTime(15, 4, 5, 6));
  ASSERT_TRUE(TryStrToTime("3 PM", v, s));
  EXPECT_EQ(v, EncodeTime(15, 0, 0, 0));
  ASSERT_TRUE(TryStrToTime("12:30am", v, s));
  EXPECT_EQ(v, EncodeTime(0, 30, 0, 0));
  EXPECT_FALSE(TryStrToTime("15", v, s));
  EXPECT_FALSE(TryStrToTime("15:61", v, s));
  EXPECT_FALSE(TryStrToTime("15:00 XM", v, s));

  ASSERT_TRUE(TryStrToDateTime("7/3/2021 15:04", v, s));
  EXPECT_EQ(v, EncodeDate(2021, 3, 7) + EncodeTime(15, 4, 0, 0));
  ASSERT_TRUE(TryStrToDateTime("7/3/1800 06:00", v, s));
  EXPECT_EQ(v, EncodeDate(1800, 3, 7) - 0.25);
  ASSERT_TRUE(TryStrToDateTime("15:04", v, s));
  EXPECT_EQ(v, EncodeTime(15, 4, 0, 0));
  EXPECT_FALSE(TryStrToDateTime("7/3/2021 x", v, s));
}
