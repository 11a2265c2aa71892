#include "engine/expressions/vdb_expr_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <unordered_set>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/expressions/vdb_param_record.h"
#include "support/engine_error_code.h"
#include "support/expr_test_record.h"
#include "support/scoped_custom_function.h"

namespace vdb::expressions {
namespace {

using namespace core;

using Case = vdbtest::ExprCase;

class ExprFunctionsTest : public ::testing::Test {
 protected:
  ExprFunctionsTest() {
    R.Set<double>("Amount", -2.5);
    R.SetText("Name", "Alice");
    R.SetNull("Code");
    R.Set<Integer>("Qty", 7);
    R.Set<SmallInt>("Small", -30000);
    R.SetCurrency("Price", 122500);  // 12.25
    R.Set<Integer>("Day", static_cast<Integer>(DayNumberFromDate(2021, 1, 1)));
    R.Set<Integer>("At", 37800000);  // 10:30
    R.Set<double>("Stamp", static_cast<double>(DayNumberFromDate(2021, 1, 3)) * MSecsPerDay + 45296789.4);
  }

  TVDBExprTree Parse(const std::string& Text) { return vdbtest::ParseVerified(R, Text); }

  void Evaluate(TVDBExprToken& Tree) { EvaluateExpression(Tree, R.Buffer().data(), 0, R.Loader()); }

  std::string Eval(const std::string& Text) { return vdbtest::EvaluateToText(R, Text); }

  Word ErrorOf(const std::string& Text) {
    TVDBExprTree tree = Parse(Text);
    return vdbtest::ErrorCodeOf([&] { Evaluate(*tree); });
  }

  void Run(std::initializer_list<Case> Cases) { vdbtest::ExpectValues(R, Cases); }

  vdbtest::ExprTestRecord R;
};

TEST_F(ExprFunctionsTest, TextFunctions) {
  Run({
      {"UPPER('abc')", "'ABC'"}, {"LOWER(Name)", "'alice'"}, {"UCASE(Code)", "NULL"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"}, {"SUBSTRING('abcdef', 2, 3)", "'bcd'"},
      {"SUBSTRING('abcdef', 3)", "'cdef'"}, {"SUBSTRING('abcdef', 7)", "NULL"}, {"SUBSTRING('abcdef', 2, -1)", "NULL"},
      {"SUBSTRING('abc', 2, 2147483647)", "'bc'"}, {"SUBSTRING(Code, 1, 2)", "NULL"},
      {"REPLACE('ab' WITH 'xyz' IN 'abab')", "'xyzxyz'"}, {"REPLACE('aa', 'b', 'aaaaa')", "'bba'"},
      {"REPLACE('a', '', 'aaa')", "NULL"}, {"REPLACE('', 'x', 'abc')", "'abc'"}, {"REPLACE('a', 'b', Code)", "NULL"},
      {"POS('c' IN 'abc')", "3"}, {"POSITION('z', 'abc')", "0"}, {"POS('', 'abc')", "0"}, {"POS('a', Code)", "0"},
      {"OCCURS('aa' IN 'aaaaa')", "2"}, {"OCCURS('', 'abc')", "0"}, {"OCCURS('a', Code)", "0"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"}, {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
      {"TRIM(TRAILING 'x', 'xxaxx')", "'xxa'"}, {"TRIM(BOTH 'x' FROM 'xxx')", "NULL"},
      {"LTRIM('  a ')", "'a '"}, {"RTRIM(' a  ')", "' a'"}, {"ALLTRIM('  a  ')", "'a'"}, {"ALLTRIM(Code)", "NULL"},
      {"LENGTH('abc')", "3"}, {"LENGTH(Code)", "0"}, {"LENGTH('')", "0"}, {"LENGTH(Name)", "5"},
      {"LEFT('abc', 5)", "'abc'"}, {"LEFT('abc' FOR 2)", "'ab'"}, {"LEFT('abc', 0)", "NULL"}, {"LEFT('abc', -1)", "NULL"},
      {"RIGHT('abc', 5)", "NULL"}, {"RIGHT('abc', 2)", "'bc'"}, {"RIGHT('abc', 3)", "'abc'"},
      {"REPEAT('ab', 3)", "'ababab'"}, {"REPEAT('ab', 0)", "NULL"}, {"REPEAT('ab', -2)", "NULL"},
      {"REPEAT(Code, 3)", "NULL"},
      {"CONCAT('ab' WITH 'cd')", "'abcd'"}, {"CONCAT(Name, '!')", "'Alice!'"}, {"CONCAT(Code, 'x')", "'x'"},
  });
}

TEST_F(ExprFunctionsTest, TextTrimCharacterMayBeAColumn) {
  R.SetText("Code", "A");
  EXPECT_EQ(Eval("TRIM(LEADING Code FROM Name)"), "'lice'");
  R.SetText("Code", "e");
  EXPECT_EQ(Eval("TRIM(TRAILING Code FROM Name)"), "'Alic'");
}

TEST_F(ExprFunctionsTest, TextResultsGrowPastTheDefaultBuffer) {
  Run({
      {"LENGTH(REPEAT('abcd', 500))", "2000"},
      {"LENGTH(REPEAT('abcd', Qty * 100))", "2800"},
      {"LENGTH(REPLACE('a' WITH 'xyz' IN REPEAT('a', 1000)))", "3000"},
      {"LENGTH(UPPER(REPEAT('ab', Qty * 100)))", "1400"},
      {"LENGTH(CONCAT(REPEAT('a', 1000), REPEAT('b', Qty * 100)))", "1700"},
      {"RIGHT(REPLACE('a', 'xyz', REPEAT('a', Qty * 200)), 4)", "'zxyz'"},
      {"SUBSTRING(REPEAT('abc', Qty * 200), 4199, 5)", "'bc'"},
  });
  // The same tree evaluated again with a shorter result keeps no stale tail.
  TVDBExprTree tree = Parse("REPEAT('xy', Qty)");
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "'xyxyxyxyxyxyxy'");
  R.Set<Integer>("Qty", 2);
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "'xyxy'");
}

TEST_F(ExprFunctionsTest, OversizedTextResultsRaiseAnEngineError) {
  EXPECT_EQ(ErrorOf("REPEAT(REPEAT('abcdefgh', 10000), 10000)"), 11950);
  EXPECT_EQ(ErrorOf("REPEAT('ab', 2147483647)"), 11950);
  EXPECT_EQ(ErrorOf("REPLACE('a', REPEAT('b', 10000), REPEAT('a', 10000))"), 11950);
}

TEST_F(ExprFunctionsTest, DateParts) {
  Run({
      // 1 January 2021 is a Friday in ISO week 53 of 2020.
      {"EXTRACT(WEEK FROM Day)", "53"}, {"EXTRACT(YEAR FROM Day)", "2021"}, {"EXTRACT(MONTH, Day)", "1"},
      {"EXTRACT(DAY FROM Day)", "1"}, {"EXTRACT(DAYOFWEEK FROM Day)", "5"}, {"EXTRACT(DAYOFYEAR FROM Day)", "1"},
      {"EXTRACT(HOUR FROM Day)", "0"}, {"EXTRACT(MSECOND FROM Day)", "0"},
      {"EXTRACT(DAYOFWEEK FROM Day + 2)", "7"}, {"EXTRACT(WEEK FROM Day + 3)", "1"},
      {"EXTRACT(DAYOFYEAR FROM Day + 364)", "365"},
      // Time: no date parts.
      {"EXTRACT(HOUR FROM At)", "10"}, {"EXTRACT(MINUTE FROM At)", "30"}, {"EXTRACT(SECOND FROM At)", "0"},
      {"EXTRACT(YEAR FROM At)", "0"}, {"EXTRACT(WEEK FROM At)", "0"}, {"EXTRACT(DAYOFWEEK FROM At)", "0"},
      // Timestamp 3 January 2021 12:34:56.789 (the fraction rounds away).
      {"EXTRACT(YEAR FROM Stamp)", "2021"}, {"EXTRACT(DAY FROM Stamp)", "3"}, {"EXTRACT(DAYOFWEEK FROM Stamp)", "7"},
      {"EXTRACT(WEEK FROM Stamp)", "53"}, {"EXTRACT(HOUR FROM Stamp)", "12"}, {"EXTRACT(MINUTE FROM Stamp)", "34"},
      {"EXTRACT(SECOND FROM Stamp)", "56"}, {"EXTRACT(MSECOND FROM Stamp)", "789"},
      {"YEARSFROMMSECS(31622400000)", "1"}, {"DAYSFROMMSECS(31622400000)", "1"},
      {"HOURSFROMMSECS(3723004)", "1"}, {"MINSFROMMSECS(3723004)", "2"}, {"SECSFROMMSECS(3723004)", "3"},
      {"MSECSFROMMSECS(3723004)", "4"}, {"MSECSFROMMSECS(Amount)", "-2"}, {"HOURSFROMMSECS(Qty * NULL)", "NULL"},
  });
  R.SetNull("Day");
  EXPECT_EQ(Eval("EXTRACT(YEAR FROM Day)"), "NULL");
}

TEST_F(ExprFunctionsTest, NumericFunctions) {
  Run({
      {"ABS(-5)", "5"}, {"ABS(Small)", "30000"}, {"ABS(Amount)", "2.5"}, {"ABS(-Price)", "12.25"},
      {"ABS(Qty * NULL)", "NULL"},
      {"ROUND(Amount)", "-3"}, {"ROUND(2.5)", "3"}, {"ROUND(1.5, (-1))", "2"}, {"ROUND(Qty, 2)", "7"},
      {"ROUND(Price, 1)", "12.3"}, {"ROUND(-Price TO 1)", "-12.3"}, {"ROUND(Price)", "12"},
      {"TRUNCATE(Amount)", "-2"}, {"TRUNC(Price, 1)", "12.2"}, {"TRUNCATE(Qty * NULL)", "NULL"},
      {"MOD(7, 3)", "1"}, {"MOD(7, 0)", "NULL"},
      {"ACOS(2)", "NULL"}, {"ACOS(1)", "0"}, {"ASIN(-2)", "NULL"}, {"ASIN(0)", "0"},
      {"LOG(0)", "NULL"}, {"LOG(-1)", "NULL"}, {"LOG(1)", "0"}, {"LOG10(1000)", "3"}, {"LOG10(0)", "NULL"},
      {"EXP(0)", "1"}, {"EXP(1000)", "NULL"}, {"COT(0)", "NULL"}, {"ACOS(Qty * NULL)", "NULL"},
      {"SQRT(16)", "4"}, {"SIN(0)", "0"}, {"COS(0)", "1"}, {"TAN(0)", "0"}, {"ATAN(0)", "0"},
      {"ATAN2(0, 1)", "0"}, {"ATAN2(1, 0)", "1.5707963267948966"}, {"ATAN2(0, -1)", "3.1415926535897931"},
      {"ATAN2(NULL, 1)", "NULL"},
      {"POWER(2, 10)", "1024"}, {"POWER(2 TO -1)", "0.5"}, {"POWER(NULL, 2)", "NULL"},
      {"CEILING(2.1)", "3"}, {"FLOOR(-2.1)", "-3"}, {"CEIL(-2.1)", "-2"}, {"FLOOR(2.9)", "2"}, {"CEILING(Price)", "13"},
      {"CEILING(1e15 + 0.5)", "1000000000000001"}, {"FLOOR(-5000000000.5)", "-5000000001"}, {"FLOOR(Qty)", "7"},
      {"DEGREES(PI())", "180"}, {"RADIANS(180)", "3.1415926535897931"}, {"PI", "3.1415926535897931"},
      {"SIGN(-3.5)", "-1"}, {"SIGN(0)", "0"}, {"SIGN(Price)", "1"}, {"SIGN(Qty * NULL)", "NULL"},
  });
}

TEST_F(ExprFunctionsTest, MathErrorsThatAreRaised) {
  for (const char* text : {"SQRT(-1)", "POWER(-8, 0.5)", "POWER(0, -1)", "POWER(10, 400)", "CEILING(1e19)",
                           "FLOOR(-1e19)", "SQRT(Amount)", "DEGREES(1e308)"})
    EXPECT_EQ(ErrorOf(text), 11950) << text;
  // The largest values that do fit.
  EXPECT_EQ(Eval("FLOOR(-9223372036854775808.0)"), "-9223372036854775808");
}

TEST_F(ExprFunctionsTest, RandomNumbersStayInTheirRanges) {
  TVDBExprTree unit = Parse("RAND()");
  TVDBExprTree ranged = Parse("RAND(RANGE 10)");
  TVDBExprTree none = Parse("RAND(0)");
  bool seen[10] = {};
  for (int i = 0; i < 2000; ++i) {
    Evaluate(*unit);
    const double u = unit->ValueAs<double>();
    ASSERT_TRUE(u >= 0 && u < 1) << u;
    Evaluate(*ranged);
    const double r = ranged->ValueAs<double>();
    ASSERT_TRUE(r >= 0 && r < 10 && r == static_cast<int>(r)) << r;
    seen[static_cast<int>(r)] = true;
    Evaluate(*none);
    ASSERT_EQ(none->ValueAs<double>(), 0.0);
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(ExprFunctionsTest, Choices) {
  Run({
      {"IF(Qty > 5 THEN 'big' ELSE 'small')", "'big'"}, {"IF(Qty > 50, 'big', 'small')", "'small'"},
      {"IF(Name LIKE 'A%' THEN 1 ELSE 2)", "1"},
      {"IFNULL(Code THEN 'none' ELSE 'some')", "'none'"}, {"IFNULL(Name, 'none', 'some')", "'some'"},
      {"COALESCE(Code, Code)", "NULL"}, {"COALESCE(Code, 'x', 'y')", "'x'"}, {"COALESCE(Qty, 1.5)", "7"},
      {"NULLIF(Code, Code)", "NULL"}, {"NULLIF(1, 2)", "1"}, {"NULLIF(Qty, 7)", "NULL"},
      {"CASE Qty WHEN 1 THEN 'a' WHEN 7 THEN 'b' END", "'b'"}, {"CASE Qty WHEN 1 THEN 'a' END", "NULL"},
      {"CASE Qty WHEN 1 THEN 'a' ELSE 'z' END", "'z'"}, {"CASE WHEN Qty > 5 THEN 1 ELSE 0 END", "1"},
      {"CAST(Qty AS VARCHAR(5))", "'7'"},
  });
}

TEST_F(ExprFunctionsTest, AggregatesTakeTheirArgumentsValue) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "SUM(Qty)");
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "7");
  tree = vdbtest::ParseVerified(R, "MAX(Code)");
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "NULL");
}

TEST_F(ExprFunctionsTest, CurrentDateTimeAndGuid) {
  const TTimeStamp before = DateTimeToTimeStamp(CurrentDateTime());
  TVDBExprTree date = Parse("CURRENT_DATE");
  TVDBExprTree time = Parse("CURRENT_TIME()");
  TVDBExprTree stamp = Parse("CURRENT_TIMESTAMP");
  Evaluate(*date);
  Evaluate(*time);
  Evaluate(*stamp);
  const TTimeStamp after = DateTimeToTimeStamp(CurrentDateTime());
  EXPECT_GE(date->ValueAs<Integer>(), before.Date);
  EXPECT_LE(date->ValueAs<Integer>(), after.Date);
  const double b = static_cast<double>(before.Date) * MSecsPerDay + before.Time;
  const double a = static_cast<double>(after.Date) * MSecsPerDay + after.Time;
  EXPECT_GE(stamp->ValueAs<double>(), b);
  EXPECT_LE(stamp->ValueAs<double>(), a);
  EXPECT_GE(time->ValueAs<Integer>(), 0);
  EXPECT_LT(time->ValueAs<Integer>(), MSecsPerDay);

  TVDBExprTree guid = Parse("CURRENT_GUID");
  const std::regex format("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::unordered_set<std::string> seen;
  seen.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    Evaluate(*guid);
    std::string text(guid->ValueAsChars());
    if (i < 100) {
      ASSERT_TRUE(std::regex_match(text, format)) << text;
    }
    ASSERT_TRUE(seen.insert(std::move(text)).second) << "repeated after " << i << " calls";
  }
  EXPECT_EQ(guid->DataSize(), 39);
}

// --- Text search through the data-source hooks ---------------------------------

struct FakeSource : TVDBBaseObject {};

class FakeHooks : public TVDBDataSourceHooks {
 public:
  explicit FakeHooks(TVDBBaseObject* Known) : FKnown(Known) {}
  bool TableName(TVDBBaseObject* Source, AnsiString& Name) override {
    if (Source != FKnown) return false;
    Name = "Items";
    return true;
  }
  bool TextSearch(TVDBBaseObject* Source, Word FieldNumber, const AnsiString& FieldName, const char* Search,
                  Integer SearchSize, const char* Value, Integer ValueSize, bool& Found) override {
    if (Source != FKnown) return false;
    LastCall = FieldName + "#" + std::to_string(FieldNumber) + ":" + std::string(Search, SearchSize) + "|" +
               std::string(Value, ValueSize);
    Found = std::string(Value, ValueSize).find(std::string(Search, SearchSize)) != std::string::npos;
    return true;
  }
  bool TextOccurs(TVDBBaseObject* Source, Word, const AnsiString&, const char* Search, Integer SearchSize,
                  const char* Value, Integer ValueSize, Integer& Count) override {
    if (Source != FKnown) return false;
    const std::string s(Search, SearchSize);
    const std::string v(Value, ValueSize);
    Count = 0;
    for (auto at = v.find(s); !s.empty() && at != std::string::npos; at = v.find(s, at + 1)) ++Count;
    return true;
  }
  bool LastAutoIncValue(TVDBBaseObject* Source, Integer& Value) override {
    if (Source != FKnown) return false;
    Value = 41;
    return true;
  }

  std::string LastCall;

 private:
  TVDBBaseObject* FKnown;
};

class HooksInstalled {
 public:
  explicit HooksInstalled(TVDBDataSourceHooks* Hooks) : FSaved(DataSourceHooks()) { SetDataSourceHooks(Hooks); }
  ~HooksInstalled() { SetDataSourceHooks(FSaved); }

 private:
  TVDBDataSourceHooks* FSaved;
};

TEST_F(ExprFunctionsTest, TextSearchAsksTheColumnsDataSource) {
  FakeSource source;
  FakeSource stranger;
  FakeHooks hooks(&source);
  R.SetText("Name", "an apple a day");
  TVDBExprTree search = Parse("TEXTSEARCH('apple' IN Name)");
  TVDBExprTree occurs = Parse("TEXTOCCURS('a', Name)");
  TVDBExprToken* searchColumn = search->GetArgumentExpToken(1);
  TVDBExprToken* occursColumn = occurs->GetArgumentExpToken(1);

  // Without hooks, and for a data source the hooks do not know: false and 0.
  HooksInstalled none(nullptr);
  searchColumn->FDataSource = &source;
  occursColumn->FDataSource = &source;
  Evaluate(*search);
  Evaluate(*occurs);
  EXPECT_EQ(vdbtest::ValueText(*search), "FALSE");
  EXPECT_EQ(vdbtest::ValueText(*occurs), "0");
  {
    HooksInstalled installed(&hooks);
    searchColumn->FDataSource = &stranger;
    Evaluate(*search);
    EXPECT_EQ(vdbtest::ValueText(*search), "FALSE");
    searchColumn->FDataSource = nullptr;
    Evaluate(*search);
    EXPECT_EQ(vdbtest::ValueText(*search), "FALSE");

    searchColumn->FDataSource = &source;
    Evaluate(*search);
    EXPECT_EQ(vdbtest::ValueText(*search), "TRUE");
    EXPECT_EQ(hooks.LastCall, "Name#2:apple|an apple a day");
    Evaluate(*occurs);
    EXPECT_EQ(vdbtest::ValueText(*occurs), "4");
    R.SetNull("Name");
    Evaluate(*occurs);
    EXPECT_EQ(vdbtest::ValueText(*occurs), "0");

    TVDBExprTree last = Parse("LASTAUTOINC('Items')");
    Evaluate(*last);
    EXPECT_EQ(vdbtest::ValueText(*last), "0");
    last->FDataSource = &source;
    Evaluate(*last);
    EXPECT_EQ(vdbtest::ValueText(*last), "41");
  }
}

// --- Custom functions ---------------------------------------------------------------

// One custom function registered with the engine and a hook that records
// what it is handed, for the duration of a test.
class CustomFunctionTest : public ExprFunctionsTest {
 protected:
  struct Param {
    std::string Name;
    Byte DataType;
    Byte SubType;
    Word Size;
    Word Offset;
    Byte Present;
    std::string Value;
  };

  CustomFunctionTest() : Engine(GetEngineManager()) {
    Engine.FOnCustomFunction = [this](const AnsiString& Name, Word Count, void* Definitions, Byte* Record,
                                      Byte ResultType, Byte, Integer& ResultSize, void*& ResultBuffer) {
      ++Calls;
      CalledName = Name;
      ResultTypeSeen = ResultType;
      Params.clear();
      auto** defs = static_cast<Byte**>(Definitions);
      for (Word i = 0; i < Count; ++i) {
        TVDBFieldDefinition d;
        ReadFieldDefinition(TVDBConstByteSpan(defs[i], FieldDefinitionSize), d);
        const Byte* at = Record + d.Offset;
        std::string value;
        if (d.DataType == dtBlob) {
          Integer length = 0;
          void* data = nullptr;
          ReadParamBlobValue(at + 1, length, data);
          value.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
        } else if (d.DataType == dtString) {
          value = reinterpret_cast<const char*>(at + 1);
        }
        Params.push_back({d.FieldName, d.DataType, d.SubType, d.DataSize, d.Offset, at[0], value});
      }
      if (Throw) throw std::runtime_error("custom function failed");
      if (Result.empty()) return;
      // A string result: its length plus one bytes, the last one not written.
      ResultSize = static_cast<Integer>(Result.size()) + 1;
      ResultBuffer = std::malloc(static_cast<std::size_t>(ResultSize));
      std::memcpy(ResultBuffer, Result.data(), Result.size());
      static_cast<char*>(ResultBuffer)[Result.size()] = 'Z';
    };
  }

  ~CustomFunctionTest() override { Engine.FOnCustomFunction = nullptr; }

  vdbtest::ScopedCustomFunction Function{"MyFunc", dtString, sdtNone, 4};
  TVDBEngineManager& Engine;
  int Calls = 0;
  std::string CalledName;
  Byte ResultTypeSeen = 0;
  std::vector<Param> Params;
  std::string Result = "abc";
  bool Throw = false;
};

TEST_F(CustomFunctionTest, ParametersCarryNamesTypesAndNullFlags) {
  TVDBExprTree tree = Parse("myfunc(Name, 'x  ', Code, '   ')");
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "'abc'");
  EXPECT_EQ(tree->DataSize(), 4);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(CalledName, "MYFUNC");
  EXPECT_EQ(ResultTypeSeen, dtString);
  ASSERT_EQ(Params.size(), 4u);
  // A column without a data source is named after its source alias (none
  // in a filter); other arguments by their position.
  EXPECT_EQ(Params[0].Name, "_Name_1");
  EXPECT_EQ(Params[1].Name, "Param_2");
  EXPECT_EQ(Params[2].Name, "_Code_3");
  EXPECT_EQ(Params[3].Name, "Param_4");
  EXPECT_EQ(Params[0].Value, "Alice");
  EXPECT_EQ(Params[0].Present, 1);
  EXPECT_EQ(Params[1].Value, "x");  // trailing blanks removed
  EXPECT_EQ(Params[1].Present, 1);
  EXPECT_EQ(Params[2].Present, 0);  // NULL
  EXPECT_EQ(Params[3].Present, 0);  // blank
  EXPECT_EQ(Params[0].Offset, 0);
  for (std::size_t i = 1; i < Params.size(); ++i)
    EXPECT_EQ(Params[i].Offset, Params[i - 1].Offset + Params[i - 1].Size + 1);

  // With a data source the hooks know, a column is named after its table.
  FakeSource source;
  FakeHooks hooks(&source);
  HooksInstalled installed(&hooks);
  tree->FDataSource = &source;
  Evaluate(*tree);
  EXPECT_EQ(Params[0].Name, "Items_Name_1");
  EXPECT_EQ(Params[2].Name, "Items_Code_3");
}

TEST_F(CustomFunctionTest, LongTextsTravelAsMemos) {
  TVDBExprTree tree = Parse("myfunc(REPEAT('ab', Qty * 100), 1, 2.5, Day)");
  Evaluate(*tree);
  ASSERT_EQ(Params.size(), 4u);
  EXPECT_EQ(Params[0].DataType, dtBlob);
  EXPECT_EQ(Params[0].SubType, sdtMemo);
  // As for statement parameters, the length of a text reported as a memo
  // counts its terminator.
  ASSERT_EQ(Params[0].Value.size(), 1401u);
  EXPECT_EQ(Params[0].Value.substr(1398), std::string("ab\0", 3));
  EXPECT_EQ(Params[1].DataType, dtInteger);
  EXPECT_EQ(Params[2].DataType, dtFloat);
  EXPECT_EQ(Params[3].DataType, dtDate);
  EXPECT_EQ(Params[3].Present, 1);
}

TEST_F(CustomFunctionTest, FailuresGiveNull) {
  TVDBExprTree tree = Parse("myfunc(Name, 1, 2, 3)");
  Throw = true;
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "NULL");
  Throw = false;
  Result.clear();  // no result buffer
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "NULL");
  Engine.FOnCustomFunction = nullptr;  // no hook at all
  Evaluate(*tree);
  EXPECT_EQ(vdbtest::ValueText(*tree), "NULL");
  EXPECT_EQ(Calls, 2);
}

}  // namespace
}  // namespace vdb::expressions
