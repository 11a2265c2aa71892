#include "engine/expressions/vdb_expr_evaluator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/expr_test_record.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

using namespace core;

using Case = vdbtest::ExprCase;

class ExprEvaluatorTest : public ::testing::Test {
 protected:
  ExprEvaluatorTest() {
    R.Set<double>("Amount", 150.5);
    R.SetText("Name", "Alice");
    R.SetText("Code", "B");
    R.Set<Integer>("Qty", 7);
    R.Set<SmallInt>("Small", 30000);
    R.Set<Word>("W", 40000);
    R.Set<Int64>("Big", 5000000000LL);
    R.SetCurrency("Price", 125000);
    R.Set<Integer>("Day", 738000);
    R.Set<Integer>("At", 37800000);
    R.Set<double>("Stamp", 738000.0 * MSecsPerDay);
    R.Set<Word>("Flag", 1);
    R.SetText("Notes", "memo text");
    R.Set<std::uint32_t>("Raw", 0x04030201u);
  }

  std::string Eval(const std::string& Text) { return vdbtest::EvaluateToText(R, Text); }

  void Run(std::initializer_list<Case> Cases) { vdbtest::ExpectValues(R, Cases); }

  vdbtest::ExprTestRecord R;
};


TEST_F(ExprEvaluatorTest, NullRulesOfTheComparisons) {
  R.SetNull("Qty");
  R.SetNull("Name");
  for (const Case& c : std::initializer_list<Case>{
           // both NULL, one NULL, for numbers
           {"NULL = NULL", "TRUE"}, {"NULL <> NULL", "FALSE"}, {"NULL > NULL", "FALSE"},
           {"NULL < NULL", "FALSE"}, {"NULL >= NULL", "TRUE"}, {"NULL <= NULL", "TRUE"},
           {"Qty = 5", "FALSE"}, {"Qty <> 5", "TRUE"}, {"Qty > 5", "FALSE"}, {"Qty < 5", "FALSE"},
           {"Qty >= 5", "FALSE"}, {"Qty <= 5", "FALSE"}, {"Qty = NULL", "TRUE"}, {"5 >= NULL", "FALSE"},
           // strings: equality by the same rules, order on the stored (empty) text
           {"Name = 'a'", "FALSE"}, {"Name <> 'a'", "TRUE"}, {"'a' > Name", "TRUE"}, {"'a' < Name", "FALSE"},
           {"Name < 'a'", "TRUE"}, {"Name >= Name", "TRUE"}, {"'a' > NULL", "TRUE"}, {"'a' = NULL", "FALSE"},
           {"Name IS NULL", "TRUE"}, {"Code IS NOT NULL", "TRUE"},
       })
    EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

TEST_F(ExprEvaluatorTest, ComparisonsAcrossTypes) {
  Run(
           {
               {"Day = Stamp", "TRUE"}, {"Stamp = Day", "TRUE"}, {"Day < Stamp + 1", "TRUE"},
               {"TRUE = 5", "TRUE"}, {"Flag = 0", "FALSE"}, {"Qty = 7.0", "TRUE"}, {"Qty < 7.5", "TRUE"},
               {"Price = 12.5", "TRUE"}, {"Price > 12", "TRUE"}, {"Price < 13", "TRUE"}, {"12.5 = Price", "TRUE"},
               {"W > Small", "TRUE"}, {"Big > Qty", "TRUE"}, {"Big = 5000000000", "TRUE"},
               {"Raw = Raw", "TRUE"}, {"Name > 'Al'", "TRUE"}, {"Notes = 'memo text'", "TRUE"},
               {"At = At", "TRUE"}, {"At > At", "FALSE"},
           });
}

TEST_F(ExprEvaluatorTest, ArithmeticByTypePair) {
  R.SetNull("Code");
  Run(
           {
               {"7 / 2", "3.5"}, {"7 / 0", "NULL"}, {"7 MOD 0", "NULL"}, {"7 MOD 2", "1"}, {"-7 MOD 2", "-1"},
               {"7.0 / 0", "NULL"}, {"Small + Small", "60000"}, {"2147483647 + 1", "-2147483648"},
               {"-2147483647 - 2", "2147483647"}, {"65536 * 65536", "0"},
               {"9223372036854775807 + 1", "-9223372036854775808"}, {"Big * 2", "10000000000"},
               {"W + 1", "40001"}, {"Qty - 10", "-3"}, {"Amount * 2", "301"}, {"Qty + 0.5", "7.5"},
               {"Day - Day", "0"}, {"Day + 1", "D738001"}, {"1 + Day", "D738001"}, {"Day - 1", "D737999"},
               {"At + 1000", "T37801000"}, {"At - At", "0"}, {"At - 800", "T37799200"},
               {"Stamp - Stamp", "0"}, {"Stamp - Day", "0"}, {"Stamp - At", "63763162200000"},
               {"Stamp + 1", "S63763200000001"}, {"Stamp - Day - 1", "-1"},
               {"Price * Price", "156.25"}, {"Price + 1", "13.5"}, {"Price - Price", "0"},
               {"Price * 3", "37.5"}, {"Price / 4", "3.13"}, {"Price / 0", "NULL"}, {"Price + 0.25", "12.75"},
               {"3 + NULL", "NULL"}, {"'abc' + Code", "'abc'"}, {"Name + '!'", "'Alice!'"},
               {"Notes + Name", "'memo textAlice'"}, {"-(5)", "-5"}, {"-Small", "-30000"}, {"-Price", "-12.5"},
               {"+Amount", "150.5"}, {"-Big", "-5000000000"}, {"-Amount", "-150.5"},
           });
}

TEST_F(ExprEvaluatorTest, DecimalProductsAreExactAndOverflowIsNull) {
  // Results are stored with the scale of the decimal operand (2 here).
  EXPECT_EQ(Eval("Price / 4"), "3.13");
  R.SetCurrency("Price", 10000000000LL);  // 1,000,000: the product of the amounts needs more than 64 bits
  EXPECT_EQ(Eval("Price * Price"), "1000000000000");
  R.SetCurrency("Price", 9000000000000000LL);  // 900,000,000,000
  EXPECT_EQ(Eval("Price * Price"), "NULL");
  EXPECT_EQ(Eval("Price * 10000"), "NULL");
  EXPECT_EQ(Eval("-Price"), "-900000000000");
  // Products round to a whole ten-thousandth, ties to even.
  EXPECT_EQ(Eval("CAST(0.005 AS DECIMAL(10,4)) * CAST(0.005 AS DECIMAL(10,4))"), "0");
  EXPECT_EQ(Eval("CAST(0.015 AS DECIMAL(10,4)) * CAST(0.01 AS DECIMAL(10,4))"), "0.0002");
  EXPECT_EQ(Eval("CAST(0.0125 AS DECIMAL(10,4)) * CAST(0.01 AS DECIMAL(10,4))"), "0.0001");
}

TEST_F(ExprEvaluatorTest, PredicatesWithNulls) {
  R.SetNull("Code");
  Run(
           {
               {"NULL IN (1, NULL)", "TRUE"}, {"5 NOT IN (NULL)", "TRUE"}, {"5 IN (1, 5, 7)", "TRUE"},
               {"5 IN (1, 2)", "FALSE"}, {"Qty NOT IN (1, 7)", "FALSE"},
               {"NULL BETWEEN NULL AND NULL", "TRUE"}, {"5 BETWEEN 1 AND 10", "TRUE"},
               {"5 BETWEEN 6 AND 10", "FALSE"}, {"5 NOT BETWEEN 6 AND 10", "TRUE"}, {"Qty BETWEEN 7 AND 7", "TRUE"},
               {"Name LIKE 'Al%'", "TRUE"}, {"Name LIKE 'a%'", "FALSE"}, {"Name LIKE '_lice'", "TRUE"},
               {"Name NOT LIKE 'x%'", "TRUE"}, {"Code LIKE '%'", "FALSE"}, {"Code NOT LIKE 'x'", "TRUE"},
               {"'50%' LIKE '50\\%' ESCAPE '\\'", "TRUE"}, {"'500' LIKE '50\\%' ESCAPE '\\'", "FALSE"},
               {"Flag AND Qty = 7", "TRUE"}, {"Qty = 1 OR Qty = 7", "TRUE"}, {"NOT (Qty = 7)", "FALSE"},
               {"Qty = 1 AND 1 / 0 = 1", "FALSE"},
           });
}

TEST_F(ExprEvaluatorTest, NotReadsTheStoredWordOfANullBoolean) {
  R.SetNull("Flag");
  EXPECT_EQ(Eval("NOT Flag"), "TRUE");
}

TEST_F(ExprEvaluatorTest, NullArithmeticZeroFillsTheResult) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "Qty + 1");
  EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
  EXPECT_EQ(tree->ValueAs<Integer>(), 8);
  R.SetNull("Qty");
  EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
  EXPECT_TRUE(tree->FIsNull);
  EXPECT_EQ(tree->ValueAs<Integer>(), 0);
}

TEST_F(ExprEvaluatorTest, ExtendedCompareWithPartialLengthAndCase) {
  TVDBExprToken left, right, result;
  left.FDataType = right.FDataType = dtString;
  left.SetStringValue("ABCD");
  right.SetStringValue("abc");
  result.FDataType = dtBoolean;
  ApplyExtendedCompare(eoEQ, 3, true, 0, result, right, left);
  EXPECT_EQ(result.ValueAs<Word>(), 1);
  ApplyExtendedCompare(eoEQ, 3, false, 0, result, right, left);
  EXPECT_EQ(result.ValueAs<Word>(), 0);
  ApplyExtendedCompare(eoNE, 0, true, 0, result, right, left);
  EXPECT_EQ(result.ValueAs<Word>(), 1);
  left.FIsNull = true;
  ApplyExtendedCompare(eoEQ, 3, true, 0, result, right, left);
  EXPECT_EQ(result.ValueAs<Word>(), 0);
}

TEST_F(ExprEvaluatorTest, ColumnWithoutLoaderIsAnEngineError) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "Qty = 1");
  try {
    EvaluateExpression(*tree, R.Buffer().data(), 0, nullptr);
    FAIL();
  } catch (const dataset::EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 11949);
    EXPECT_EQ(E.ErrorMessage(), "Internal error: Column \"Qty\" specified illegally");
  }
}

TEST_F(ExprEvaluatorTest, SmallHelpers) {
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(SignOfInt(-9), -1);
  EXPECT_EQ(SignOfInt(0), 0);
  EXPECT_EQ(SignOfInt(3), 1);
  const SmallInt s = -2;
  const Word w = 65535;
  const Int64 big = 0x1234567800000009LL;
  EXPECT_EQ(TypedValueToInteger(dtSmallInt, &s), -2);
  EXPECT_EQ(TypedValueToInteger(dtWord, &w), 65535);
  EXPECT_EQ(TypedValueToInteger(dtLargeInt, &big), 9);
  EXPECT_EQ(TypedValueToInteger(dtFloat, &big), 0);
  EXPECT_EQ(TypedValueToFloat(dtWord, &w), 65535.0L);
}

TEST_F(ExprEvaluatorTest, ReevaluationAllocatesNoNewBuffers) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "Amount > 100 AND Name LIKE 'A%'");
  EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
  EXPECT_EQ(vdbtest::ValueText(*tree), "TRUE");
  const void* before = tree->FLeftExpToken->FLeftExpToken->Value();
  R.Set<double>("Amount", 5);
  EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
  EXPECT_EQ(vdbtest::ValueText(*tree), "FALSE");
  EXPECT_EQ(tree->FLeftExpToken->FLeftExpToken->Value(), before);
}

}  // namespace
}  // namespace vdb::expressions
