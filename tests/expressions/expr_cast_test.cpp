#include "engine/expressions/vdb_expr_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "support/expr_test_record.h"

namespace vdb::expressions {
namespace {

using namespace core;

// The target as text (integers, floats, dates as numbers, decimals as
// amounts) and the overflow flag.
template <class S>
std::string Cast(Byte From, S Value, Byte To, Byte Decimals = 4) {
  Byte target[64] = {};
  Byte overflow = 9;
  if (!CastValue(From, &Value, To, overflow, target, Decimals)) return "unhandled";
  std::string text;
  switch (To) {
    case dtSmallInt: { SmallInt v; std::memcpy(&v, target, 2); text = std::to_string(v); break; }
    case dtWord: case dtBoolean: { Word v; std::memcpy(&v, target, 2); text = std::to_string(v); break; }
    case dtInteger: case dtDate: { Integer v; std::memcpy(&v, target, 4); text = std::to_string(v); break; }
    case dtLargeInt: { Int64 v; std::memcpy(&v, target, 8); text = std::to_string(v); break; }
    case dtFloat: case dtTimeStamp: { double v; std::memcpy(&v, target, 8); char b[40]; std::snprintf(b, sizeof b, "%.17g", v); text = b; break; }
    case dtBCD: text = std::to_string(BcdFieldToCurr(target)); break;
    default: text = "?";
  }
  return text + (overflow != 0 ? " overflow" : "");
}

TEST(ExprCastTest, SaturationTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Cast<Integer>(dtInteger, 100000, dtSmallInt), "32767 overflow");
  EXPECT_EQ(Cast<Integer>(dtInteger, -100000, dtSmallInt), "-32768 overflow");
  EXPECT_EQ(Cast<Integer>(dtInteger, 1234, dtSmallInt), "1234");
  EXPECT_EQ(Cast<double>(dtFloat, -1.7, dtInteger), "-1");
  EXPECT_EQ(Cast<double>(dtFloat, 3.0e10, dtInteger), "2147483647 overflow");
  EXPECT_EQ(Cast<double>(dtFloat, -3.0e10, dtInteger), "-2147483648 overflow");
  EXPECT_EQ(Cast<double>(dtFloat, 2147483647.9, dtInteger), "2147483647");
  EXPECT_EQ(Cast<double>(dtFloat, nan, dtInteger), "0 overflow");
  EXPECT_EQ(Cast<double>(dtFloat, inf, dtLargeInt), "9223372036854775807 overflow");
  EXPECT_EQ(Cast<double>(dtFloat, -1e300, dtLargeInt), "-9223372036854775808 overflow");
  EXPECT_EQ(Cast<double>(dtFloat, 9.2233720368547748e18, dtLargeInt), "9223372036854774784");
  EXPECT_EQ(Cast<SmallInt>(dtSmallInt, -5, dtWord), "0 overflow");
  EXPECT_EQ(Cast<Word>(dtWord, 40000, dtSmallInt), "32767 overflow");
  EXPECT_EQ(Cast<Int64>(dtLargeInt, 70000, dtWord), "65535 overflow");
  EXPECT_EQ(Cast<Word>(dtBoolean, 1, dtInteger), "1");
  EXPECT_EQ(Cast<Integer>(dtInteger, -3, dtBoolean), "1");
  EXPECT_EQ(Cast<Integer>(dtInteger, 0, dtBoolean), "0");
  EXPECT_EQ(Cast<double>(dtFloat, 1.0, dtBoolean), "unhandled");
  EXPECT_EQ(Cast<Integer>(dtInteger, 7, dtFloat), "7");
  EXPECT_EQ(Cast<double>(dtFloat, 2.5, dtBCD), "25000");
  EXPECT_EQ(Cast<double>(dtFloat, 1e300, dtBCD), "9223372036854775807 overflow");
  EXPECT_EQ(Cast<Int64>(dtLargeInt, 4611686018427387904LL, dtBCD), "9223372036854775807 overflow");
  EXPECT_EQ(Cast<Integer>(dtInteger, 12, dtBCD), "120000");
  // A day at 23:59:59.999 stays that day; a date is its midnight.
  EXPECT_EQ(Cast<double>(dtTimeStamp, 738000.0 * MSecsPerDay + MSecsPerDay - 1, dtDate), "738000");
  EXPECT_EQ(Cast<Integer>(dtDate, 738000, dtTimeStamp), "63763200000000");
  EXPECT_EQ(Cast<Integer>(dtInteger, 5, dtDate), "unhandled");
  Byte bcd[34];
  CurrToBcdField(-123456, bcd, 4);  // -12.3456
  Byte target[8] = {};
  Byte overflow = 0;
  ASSERT_TRUE(CastValue(dtBCD, bcd, dtInteger, overflow, target, 0));
  Integer v;
  std::memcpy(&v, target, 4);
  EXPECT_EQ(v, -12);
}

class ExprConstantTest : public ::testing::Test {
 protected:
  // The constant folded from Text against the column Column: its value
  // text, and " invalid" when marked.
  std::string Fold(const std::string& Column, const std::string& Text) {
    TVDBExprTree reference = vdbtest::ParseVerified(R, Column);
    TVDBExprTree expression = vdbtest::ParseVerified(R, Text);
    TVDBExprTree constant = EvaluateToConstant(*reference, *expression, nullptr, 0, nullptr);
    EXPECT_EQ(constant->FTokenType, etCONST);
    return std::to_string(constant->FDataType) + ":" + vdbtest::ValueText(*constant) +
           (constant->FInvalidValue ? " invalid" : "");
  }
  // Evaluates Text over the record after folding its right operand against
  // its left, as a filter does.
  std::string Compare(const std::string& Text) {
    TVDBExprTree tree = vdbtest::ParseVerified(R, Text);
    TVDBExprTree constant = EvaluateToConstant(*tree->FLeftExpToken, *tree->FRightExpToken, nullptr, 0, nullptr);
    TVDBExprToken* old = tree->FRightExpToken;
    FreeExpression(old);
    tree->FRightExpToken = constant.release();
    EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
    return vdbtest::ValueText(*tree);
  }
  vdbtest::ExprTestRecord R;
};

TEST_F(ExprConstantTest, ExactConversionsTakeTheColumnsType) {
  EXPECT_EQ(Fold("Small", "70 * 10"), "5:700");
  EXPECT_EQ(Fold("Qty", "2.0"), "6:2");
  EXPECT_EQ(Fold("Price", "12.5"), "8:12.5");
  EXPECT_EQ(Fold("Amount", "7"), "7:7");
  EXPECT_EQ(Fold("Name", "'abc'"), "1:'abc'");
  EXPECT_EQ(Fold("Small", "NULL"), "5:NULL");
  EXPECT_EQ(Fold("Flag", "5"), "4:TRUE");
}

TEST_F(ExprConstantTest, InexactOrSaturatedConstantsKeepTheirValue) {
  EXPECT_EQ(Fold("Small", "70000"), "6:70000 invalid");
  EXPECT_EQ(Fold("Qty", "2.5"), "7:2.5 invalid");
  EXPECT_EQ(Fold("Qty", "5000000000"), "18:5000000000 invalid");
  EXPECT_EQ(Fold("Price", "0.00001"), "7:1.0000000000000001e-05 invalid");
  R.Set<SmallInt>("Small", 32767);
  R.Set<Integer>("Qty", 2);
  R.Set<Integer>("Day", 738000);
  EXPECT_EQ(Compare("Small = 70000"), "FALSE");
  EXPECT_EQ(Compare("Small < 70000"), "TRUE");
  EXPECT_EQ(Compare("Qty < 2.5"), "TRUE");
  EXPECT_EQ(Compare("Qty = 2.5"), "FALSE");
  EXPECT_EQ(Compare("Qty > 1.5"), "TRUE");
}

TEST_F(ExprConstantTest, DateAgainstTimestamps) {
  R.Set<Integer>("Day", 738000);
  R.Set<double>("Stamp", 738000.0 * MSecsPerDay);
  // A timestamp at noon folded against a date column is not that day.
  TVDBExprTree day = vdbtest::ParseVerified(R, "Day");
  TVDBExprToken noon;
  noon.FTokenType = etCONST;
  noon.FDataType = dtTimeStamp;
  noon.SetDataSize(8);
  noon.SetValueAs<double>(738000.0 * MSecsPerDay + MSecsPerDay / 2);
  TVDBExprTree folded = EvaluateToConstant(*day, noon, nullptr, 0, nullptr);
  EXPECT_EQ(folded->FDataType, dtTimeStamp);
  EXPECT_TRUE(folded->FInvalidValue);
  noon.SetValueAs<double>(738000.0 * MSecsPerDay);
  folded = EvaluateToConstant(*day, noon, nullptr, 0, nullptr);
  EXPECT_EQ(folded->FDataType, dtDate);
  EXPECT_EQ(folded->ValueAs<Integer>(), 738000);
  EXPECT_FALSE(folded->FInvalidValue);
}

TEST_F(ExprConstantTest, CastOfTextAndNull) {
  R.SetText("Name", "abc");
  const struct {
    const char* Text;
    const char* Value;
  } cases[] = {
      {"CAST('abc' AS INTEGER)", "NULL"},   {"CAST('42' AS INTEGER)", "42"},  {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(Name AS INTEGER)", "NULL"},    {"CAST(12.75 AS INTEGER)", "12"}, {"CAST(7 AS VARCHAR(5))", "'7'"},
      {"CAST('2024-03-01' AS DATE)", "D738946"}, {"CAST(3 AS BOOLEAN)", "TRUE"},
      {"CAST(Name AS CHAR(2))", "'ab'"},
  };
  for (const auto& c : cases) {
    TVDBExprTree tree = vdbtest::ParseVerified(R, c.Text);
    EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
    EXPECT_EQ(vdbtest::ValueText(*tree), c.Value) << c.Text;
  }
}

TEST_F(ExprConstantTest, AssignConvertedValueBetweenTextsAndBlobs) {
  TVDBExprToken memo;
  memo.FDataType = dtBlob;
  memo.FSubType = sdtMemo;
  const std::string forty(40, 'm');
  memo.SetDataSize(41);
  std::memcpy(memo.Value(), forty.c_str(), 41);
  TVDBExprToken text;
  text.FDataType = dtString;
  text.SetDataSize(11);
  AssignConvertedValue(text, memo);
  EXPECT_EQ(std::string(text.ValueAsChars()), std::string(10, 'm'));
  EXPECT_FALSE(text.FIsNull);

  TVDBExprToken target;
  target.FDataType = dtBlob;
  target.FSubType = sdtMemo;
  TVDBExprToken source;
  source.FDataType = dtBytes;
  source.SetDataSize(3);
  std::memcpy(source.Value(), "xyz", 3);
  AssignConvertedValue(target, source);
  EXPECT_EQ(target.DataSize(), 4);
  EXPECT_EQ(std::string(target.ValueAsChars()), "xyz");
  source.FIsNull = true;
  AssignConvertedValue(target, source);
  EXPECT_TRUE(target.FIsNull);
  EXPECT_EQ(target.DataSize(), 1);
}

}  // namespace
}  // namespace vdb::expressions
