#include "engine/core/vdb_text_routines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/string_list.h"

using namespace vdb::core;

namespace {

std::vector<std::string> Split(const std::string& S, const std::string& Sep) {
  vdb::platform::TStringList list;
  list.Add("stale");
  SplitStringToList(S, Sep, list);
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TDateTime Date(int Y, int M, int D) { return EncodeDate(Y, M, D); }

}  // namespace

TEST(TextRoutines, FlagsAndCharSets) {
  Cardinal flags = 0;
  SetFlagState(flags, 3, true);
  SetFlagState(flags, 35, true);  // only the low 5 bits count: bit 3 again
  SetFlagState(flags, 31, true);
  EXPECT_EQ(flags, 0x80000008u);
  EXPECT_TRUE(FlagIsSet(flags, 31));
  EXPECT_TRUE(FlagIsSet(flags, 63));
  EXPECT_FALSE(FlagIsSet(flags, 4));
  SetFlagState(flags, 3, false);
  EXPECT_EQ(flags, 0x80000000u);

  TVDBCharSet set;
  for (Byte& b : set.Bits) b = 0xFF;
  StrToCharSet(std::string("zaa\x01") + '\0' + "\xFF", set);
  EXPECT_EQ(CharSetToStr(set), "\x01" "az\xFF");  // #0 is a member but never listed
  EXPECT_TRUE(set.Contains(0));
  EXPECT_FALSE(set.Contains('b'));
}

TEST(TextRoutines, CutAndSplit) {
  std::string s = "a::b::c", piece;
  CutFirstPiece(s, "::", piece);
  EXPECT_EQ(piece, "a");
  EXPECT_EQ(s, "b::c");
  s = "abc";
  CutFirstPiece(s, ";", piece);
  EXPECT_EQ(piece, "abc");
  EXPECT_EQ(s, "");

  EXPECT_EQ(Split("a;b;", ";"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Split(";a", ";"), (std::vector<std::string>{"", "a"}));
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{}));
}

TEST(TextRoutines, PlanAndTypeTexts) {
  EXPECT_EQ(OptimizeLevelText(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(2), "OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(3), "");
  EXPECT_EQ(JoinTypeText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeText(-1), "");
  EXPECT_EQ(MergeTypeText(6), "EXCEPT ALL");
  EXPECT_EQ(MergeTypeText(0), "");

  struct Case {
    Byte Type, Sub;
    Integer Size, Decimals;
    const char* Text;
  } cases[] = {
      {dtString, sdtFixedChar, 11, 0, "CHAR(10)"}, {dtString, sdtWideString, 21, 0, "WIDECHAR(20)"},
      {dtString, sdtGUID, 39, 0, "GUID"},          {dtString, 0, 41, 0, "VARCHAR(40)"},
      {dtDate, 0, 4, 0, "DATE"},                   {dtBlob, sdtMemo, 8, 0, "MEMO"},
      {dtBlob, sdtGraphic, 8, 0, "GRAPHIC"},       {dtBlob, 0, 8, 0, "BLOB"},
      {dtBoolean, 0, 2, 0, "BOOLEAN"},             {dtSmallInt, 0, 2, 0, "SMALLINT"},
      {dtInteger, sdtAutoInc, 4, 0, "AUTOINC"},    {dtInteger, 0, 4, 0, "INTEGER"},
      {dtFloat, sdtMoney, 8, 0, "MONEY"},          {dtFloat, 0, 8, 0, "FLOAT"},
      {dtBCD, 0, 34, 2, "DECIMAL(0,2)"},           {dtBytes, 0, 16, 0, "BYTES(16)"},
      {dtTime, 0, 4, 0, "TIME"},                   {dtTimeStamp, 0, 8, 0, "TIMESTAMP"},
      {dtWord, 0, 2, 0, "WORD"},                   {dtVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {dtLargeInt, 0, 8, 0, "LARGEINT"},           {13, 0, 8, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DataTypeToSQLText(c.Type, c.Sub, c.Size, c.Decimals), c.Text) << int(c.Type);
}

TEST(TextRoutines, CountedStrings) {
  EXPECT_EQ(LeftStrAnsi("abc", 2), "ab");
  EXPECT_EQ(LeftStrAnsi("abc", 5), "abc");
  EXPECT_EQ(RightStrAnsi("abc", 2), "bc");
  EXPECT_EQ(RightStrAnsi("abc", 9), "abc");
  EXPECT_EQ(MidStrAnsi("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidStrAnsi("abcdef", 5, 9), "ef");
  EXPECT_EQ(MidStrAnsi("abcdef", 9, 1), "");
  EXPECT_EQ(PosAnsi("cd", "abcdcd"), 3);
  EXPECT_EQ(PosAnsi("", "abc"), 0);
  EXPECT_EQ(PosAnsi("x", ""), 0);
  EXPECT_EQ(LastPosAnsi("cd", "abcdcd"), 5);
  EXPECT_EQ(LastPosAnsi("zz", "abcdcd"), 0);
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(PadLeftChar("7", 3, '0'), "007");
  EXPECT_EQ(PadLeftChar("1234", 3, '0'), "1234");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(TrimAnsi(std::string("\t a b \x01") + '\0'), "a b");

  EXPECT_EQ(CollapseDoubledQuotes('\'', "''''"), "''");
  EXPECT_EQ(CollapseDoubledQuotes('"', "a\"\"b''"), "a\"b''");
  EXPECT_EQ(CollapseDoubledQuotes(0, "a\"\"b''"), "a\"b'");
  EXPECT_EQ(CollapseDoubledQuotes(0, "'\""), "'\"");

  EXPECT_EQ(QuoteString("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuoteString("a\nb"), "'a'+#10+'b'");
  EXPECT_EQ(QuoteString("\tx"), "''+#9+'x'");
  EXPECT_EQ(QuoteString("x\r\n"), "'x'+#13+#10");
  EXPECT_EQ(QuoteString("\n'"), "''+#10+''''");
  EXPECT_EQ(QuoteString(""), "''");
}

TEST(TextRoutines, ZeroTerminatedBuffers) {
  char buf[64];
  std::strcpy(buf, "xxabcxx");
  StrTrimLeftChar(buf, 'x');
  EXPECT_STREQ(buf, "abcxx");
  EXPECT_STREQ(StrTrimRightChar(buf, 'x'), "abc");
  std::strcpy(buf, "--a-b--");
  StrTrimChar(buf, '-');
  EXPECT_STREQ(buf, "a-b");
  std::strcpy(buf, "xxx");
  StrTrimChar(buf, 'x');
  EXPECT_STREQ(buf, "");

  StrLeft("abc", 5, buf);
  EXPECT_STREQ(buf, "abc");
  StrLeft("abc", 2, buf);
  EXPECT_STREQ(buf, "ab");
  StrRight("abc", 5, buf);
  EXPECT_STREQ(buf, "");
  StrRight("abc", 2, buf);
  EXPECT_STREQ(buf, "bc");
  StrRepeat("ab", 0, buf);
  EXPECT_STREQ(buf, "ab");
  StrRepeat("ab", 3, buf);
  EXPECT_STREQ(buf, "ababab");

  EXPECT_EQ(StrPosition("b", "abcb"), 2);
  EXPECT_EQ(StrPosition("", "abc"), 0);
  EXPECT_EQ(StrPosition("z", "abc"), 0);
  EXPECT_EQ(StrOccurs("aa", "aaaaa"), 2);
  EXPECT_EQ(StrOccurs("", "aaaaa"), 0);

  EXPECT_EQ(StrReplaceSize("aa", "b", "aaa"), 2);
  StrReplaceAll("aa", "b", "aaa", buf);
  EXPECT_STREQ(buf, "ba");
  EXPECT_EQ(StrReplaceSize("a", "xyz", "banana"), 12);
  StrReplaceAll("a", "xyz", "banana", buf);
  EXPECT_STREQ(buf, "bxyznxyznxyz");
  StrReplaceAll("", "x", "abc", buf);
  EXPECT_STREQ(buf, "abc");
  StrReplaceAll("b", "b", "abc", buf);
  EXPECT_STREQ(buf, "abc");
  // In place.
  std::strcpy(buf, "a-b-c");
  StrReplaceAll("-", "--", buf, buf);
  EXPECT_STREQ(buf, "a--b--c");
}

TEST(TextRoutines, LikeMatch) {
  struct Case {
    const char* Value;
    const char* Pattern;
    char Escape;
    bool Match;
  } cases[] = {
      {"abc", "a%c", 0, true},   {"abc", "a_c", 0, true},    {"abc", "%b%", 0, true},
      {"abc", "ab", 0, false},   {"abc", "abc", 0, true},    {"abc", "%", 0, true},
      {"", "%", 0, true},        {"", "", 0, true},          {"", "_", 0, false},
      {"abc", "abc%", 0, true},  {"abc", "abc%%", 0, true},  {"", "%%", 0, true},
      {"abc", "%c", 0, true},    {"abc", "%a", 0, false},    {"aXbXc", "%X%c", 0, true},
      {"a%c", "a!%c", '!', true}, {"abc", "a!%c", '!', false}, {"a_c", "a!_c", '!', true},
      {"abc", "a!_c", '!', false}, {"a!c", "a!!c", '!', true}, {"ab", "ab!", '!', false},
      {"mississippi", "%iss%pi", 0, true}, {"mississippi", "m%s_s%", 0, true},
      // The value is used up while the most recent "%" is retried.
      {"abc", "%x", 0, false},   {"abc", "a%x%", 0, false},  {"abc", "%b%x", 0, false},
      {"ABC", "abc", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LikeMatch(0, c.Value, c.Pattern, c.Escape), c.Match)
        << "'" << c.Value << "' LIKE '" << c.Pattern << "'";
  // Under a locale the characters compare by its collation, case-sensitively.
  EXPECT_TRUE(LikeMatch(1033, "abc", "a_c", 0));
  EXPECT_TRUE(LikeMatch(1033, "abc", "%C", 0) == false);
  EXPECT_TRUE(LikeMatch(1033, "xyz", "%y%", 0));
}

TEST(TextRoutines, WildcardMatch) {
  TVDBWildcardContext files;  // file masks: "*", case-insensitive, no escape
  TVDBWildcardContext filesExact;
  filesExact.CaseSensitive = true;
  EXPECT_TRUE(WildcardMatch("Items.dat", "*.dat", files));
  EXPECT_TRUE(WildcardMatch("Items.dat", "*.DAT", files));
  EXPECT_FALSE(WildcardMatch("Items.dat", "*.DAT", filesExact));
  EXPECT_TRUE(WildcardMatch("Items.dat", "*", files));
  EXPECT_TRUE(WildcardMatch("", "*", files));
  EXPECT_FALSE(WildcardMatch("Items.dat", "*.idx", files));
  EXPECT_FALSE(WildcardMatch("a_c", "a%c", files));  // no SQL wildcards
  EXPECT_TRUE(WildcardMatch("a%c", "a%c", files));

  TVDBWildcardContext sql;
  sql.SQLStyle = true;
  sql.CaseSensitive = true;
  sql.Escape = "\\";
  EXPECT_TRUE(WildcardMatch("abc", "a_c", sql));
  EXPECT_TRUE(WildcardMatch("abc", "%b%", sql));
  EXPECT_TRUE(WildcardMatch("abc", "abc%%", sql));
  EXPECT_FALSE(WildcardMatch("abc", "abc_", sql));
  EXPECT_TRUE(WildcardMatch("a%c", "a\\%c", sql));
  EXPECT_FALSE(WildcardMatch("abc", "a\\%c", sql));
  EXPECT_TRUE(WildcardMatch("a\\", "a\\", sql));  // an escape at the end is itself
  EXPECT_FALSE(WildcardMatch("ABC", "a%", sql));

  EXPECT_EQ(WildcardCharsEqual("a", "A", files), 0);
  EXPECT_NE(WildcardCharsEqual("a", "A", filesExact), 0);
}

TEST(TextRoutines, PathologicalPatternsFinishQuickly) {
  // Exponential for a backtracking matcher; one pass per retried run here.
  const std::string value(20000, 'a');
  const std::string pattern = "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b";
  EXPECT_FALSE(LikeMatch(0, value.c_str(), pattern.c_str(), 0));
  TVDBWildcardContext sql;
  sql.SQLStyle = true;
  sql.CaseSensitive = true;
  EXPECT_FALSE(WildcardMatch(value, pattern, sql));
  TVDBWildcardContext files;
  std::string star = pattern;
  for (char& c : star) {
    if (c == '%') c = '*';
  }
  EXPECT_FALSE(WildcardMatch(value, star, files));
  EXPECT_TRUE(WildcardMatch(value + "b", star, files));
}

TEST(TextRoutines, DatePartExamples) {
  EXPECT_EQ(ISOWeekOfYear(Date(2021, 1, 1)), 53);  // a Friday
  EXPECT_EQ(ISOWeekOfYear(Date(2021, 1, 4)), 1);
  EXPECT_EQ(ISOWeekOfYear(Date(2020, 12, 31)), 53);
  EXPECT_EQ(ISOWeekOfYear(Date(2019, 12, 30)), 1);
  EXPECT_EQ(ISODayOfWeek(Date(2021, 1, 1)), 5);
  EXPECT_EQ(ISODayOfWeek(Date(1, 1, 1)), 1);
  EXPECT_EQ(DayOfYear(Date(2020, 12, 31)), 366);
  EXPECT_EQ(FirstISOWeekMonday(2021), Date(2021, 1, 4));
  EXPECT_EQ(FirstISOWeekMonday(2020), Date(2019, 12, 30));
  // The time of day does not count, also before 1899-12-30.
  EXPECT_EQ(ISODayOfWeek(Date(1800, 6, 1) - 0.75), ISODayOfWeek(Date(1800, 6, 1)));

  EXPECT_EQ(YearsFromMSecs(31536000001LL), 1);
  EXPECT_EQ(MSecsFromMSecs(31536000001LL), 1);
  const Int64 ms = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6007;
  EXPECT_EQ(YearsFromMSecs(ms), 2);
  EXPECT_EQ(DaysFromMSecs(ms), 3);
  EXPECT_EQ(HoursFromMSecs(ms), 4);
  EXPECT_EQ(MinsFromMSecs(ms), 5);
  EXPECT_EQ(SecsFromMSecs(ms), 6);
  EXPECT_EQ(MSecsFromMSecs(ms), 7);
  EXPECT_EQ(YearsFromMSecs(-ms), -2);
  EXPECT_EQ(DaysFromMSecs(-ms), -3);
  EXPECT_EQ(MSecsFromMSecs(-ms), -7);
}

TEST(TextRoutines, DatePartsAgreeWithChrono) {
  using namespace std::chrono;
  const sys_days first = year_month_day{year{1890}, January, day{1}};
  const sys_days last = year_month_day{year{2110}, December, day{31}};
  for (sys_days d = first; d <= last; d += days{1}) {
    const year_month_day ymd{d};
    const TDateTime value = Date(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    const unsigned iso = weekday{d}.iso_encoding();
    // ISO week: the week of the Thursday of the date's week, counted in the
    // Thursday's year.
    const sys_days thursday = d - days{iso - 1} + days{3};
    const year isoYear = year_month_day{thursday}.year();
    const int week = int((thursday - sys_days{isoYear / January / 1}).count() / 7 + 1);
    const int doy = int((d - sys_days{ymd.year() / January / 1}).count() + 1);
    ASSERT_EQ(ISODayOfWeek(value), int(iso)) << int(ymd.year()) << "-" << unsigned(ymd.month());
    ASSERT_EQ(ISOWeekOfYear(value), week) << int(ymd.year()) << "-" << unsigned(ymd.month());
    ASSERT_EQ(DayOfYear(value), doy);
  }
}

TEST(TextRoutines, NamesAndPaths) {
  EXPECT_EQ(NormalizePathDelimiters("a\\b/c\\"), "a/b/c/");
  EXPECT_EQ(ExtractTableName("C:\\Data\\Items.dat", ".dat"), "Items");
  EXPECT_EQ(ExtractTableName("/data/jobs/Items.DAT", ".dat"), "Items");
  EXPECT_EQ(ExtractTableName("Items.idx", ".dat"), "Items.idx");
  EXPECT_EQ(ExtractTableName("Items.idx", ""), "Items");
  EXPECT_EQ(StripFileExtension("dir.x/Items", ""), "dir.x/Items");
  EXPECT_EQ(StripFileExtension("a.b.c", ".c"), "a.b");
  EXPECT_EQ(ForceFileExtension(" Items ", ".dat", ".idx"), "Items.idx");
  EXPECT_EQ(ForceFileExtension("items.DAT", ".dat", ".idx"), "items.idx");
  EXPECT_EQ(ForceFileExtension("items.blb", ".dat", ".idx"), "items.blb.idx");
  EXPECT_EQ(IncludeTrailingDelimiter(" /data "), "/data/");
  EXPECT_EQ(IncludeTrailingDelimiter("/data/"), "/data/");
  EXPECT_EQ(IncludeTrailingDelimiter("  "), "");
  EXPECT_EQ(ExcludeTrailingDelimiter("/data//"), "/data/");
  EXPECT_EQ(ExcludeLeadingDelimiter("//data"), "/data");
  EXPECT_EQ(StripTrailingDelimiters("/data// "), "/data");
  EXPECT_EQ(StripLeadingDelimiters(" //data/"), "data/");
  EXPECT_EQ(StripDelimiters("\\memory\\"), "memory");
  EXPECT_FALSE(HasPath("Items"));
  EXPECT_FALSE(HasPath("Items.dat"));
  EXPECT_TRUE(HasPath("C:Items"));
  EXPECT_TRUE(HasPath("sub\\Items"));
  EXPECT_TRUE(HasPath("sub/Items"));
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("/MEMORY"));
  EXPECT_TRUE(IsMemoryDatabaseName("Memory"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
}

TEST(TextRoutines, FreeObjectAndNil) {
  struct Probe {
    bool* Freed;
    ~Probe() { *Freed = true; }
  };
  bool freed = false;
  Probe* p = new Probe{&freed};
  FreeObjectAndNil(p);
  EXPECT_TRUE(freed);
  EXPECT_EQ(p, nullptr);
  FreeObjectAndNil(p);  // nil: nothing happens
}
