#include "engine/expressions/vdb_expr_verifier.h"

#include <gtest/gtest.h>

#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/expr_test_record.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

using namespace core;

class ExprVerifierTest : public ::testing::Test {
 protected:
  // "type/sub-type/size/decimals" of the verified root.
  std::string TypeOf(const std::string& Text, bool Transform = false) {
    TVDBExprTree tree = vdbtest::ParseVerified(R, Text, Transform, true);
    return std::to_string(tree->FDataType) + "/" + std::to_string(tree->FSubType) + "/" +
           std::to_string(tree->DataSize()) + "/" + std::to_string(tree->FDataDecimals);
  }
  std::string ErrorOf(const std::string& Text) {
    try {
      vdbtest::ParseVerified(R, Text, true, true);
    } catch (const dataset::EVDBEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), 10051);
      return E.ErrorMessage() + " @" + std::to_string(E.ErrorColumn());
    }
    return "no error";
  }
  vdbtest::ExprTestRecord R;
};

TEST_F(ExprVerifierTest, ResultTypesOfOperatorsAndFunctions) {
  const struct {
    const char* Text;
    const char* Type;
  } cases[] = {
      {"Qty = 1", "4/0/2/0"},          {"Name + Code", "1/0/51/0"},        {"Notes + Name", "3/22/101/0"},
      {"Name + Notes", "3/22/101/0"},  {"Day + 5", "2/0/4/0"},             {"5 + Day", "2/0/4/0"},
      {"Small + W", "6/0/4/0"},        {"Big * Small", "18/0/8/0"},        {"Amount + Qty", "7/0/8/0"},
      {"Amount + Price", "7/0/8/0"},   {"Price + Qty", "8/0/34/2"},        {"Price / Price", "8/0/34/2"},
      {"At + 5", "10/0/4/0"},          {"Stamp - 5", "11/0/8/0"},          {"Day - Day", "6/0/4/0"},
      {"At - At", "6/0/4/0"},          {"Stamp - Day", "7/0/8/0"},         {"Stamp - At", "7/0/8/0"},
      {"Day - 5", "2/0/4/0"},          {"7 / 2", "7/0/8/0"},               {"7 MOD 2", "6/0/4/0"},
      {"Big MOD 2", "18/0/8/0"},       {"-Small", "5/0/2/0"},              {"NOT Flag", "4/0/2/0"},
      {"Name LIKE 'a%'", "4/0/2/0"},   {"Qty IN (1, 2)", "4/0/2/0"},       {"COUNT(*)", "6/0/4/0"},
      {"SUM(Small)", "6/0/4/0"},       {"SUM(Qty)", "18/0/8/0"},           {"SUM(Amount)", "7/0/8/0"},
      {"SUM(NULL)", "7/0/8/0"},        {"MAX(Price)", "8/0/34/2"},         {"STDDEV(Qty)", "7/0/8/0"},
      {"UPPER(Name)", "1/0/21/0"},     {"UPPER(Notes)", "3/22/81/0"},      {"LENGTH(Name)", "6/0/4/0"},
      {"REPEAT(Code, 3)", "1/0/91/0"}, {"CONCAT(Name, Code)", "1/0/51/0"}, {"SUBSTRING(Name FROM 1 FOR 2)", "1/0/21/0"},
      {"ROUND(Price, 1)", "8/0/34/2"}, {"FLOOR(Amount)", "18/0/8/0"},      {"SQRT(Qty)", "7/0/8/0"},
      {"MOD(Small, Qty)", "6/0/4/0"},  {"EXTRACT(YEAR FROM Day)", "6/0/4/0"},
      {"IF(Flag THEN Name ELSE Code)", "1/0/31/0"}, {"IFNULL(Qty THEN NULL ELSE Small)", "5/0/2/0"},
      {"COALESCE(NULL, Price, 1)", "8/0/34/2"}, {"CASE WHEN Flag THEN Code ELSE Name END", "1/0/31/0"},
      {"CAST(Qty AS VARCHAR(12))", "1/0/13/0"}, {"CAST(Name AS INTEGER)", "6/0/4/0"},
      {"CAST(Amount AS DECIMAL(10,2))", "8/0/34/2"}, {"CAST(Code AS CHAR(5))", "1/31/6/0"},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeOf(c.Text), c.Type) << c.Text;
}

TEST_F(ExprVerifierTest, MoneyIsKeptByArithmetic) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "Amount * 2");
  EXPECT_EQ(tree->FSubType, 0);
  auto money = R.VerifyField();
  TVDBExprParser parser(nullptr);
  vdbtest::SetUpFilterParser(parser);
  TVDBExprTree t2 = vdbtest::ParseWhole(parser, "Amount * 2", FilterParseOptions);
  TVDBExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField([&](TVDBExprToken& T) {
    const bool found = money(T);
    T.FSubType = sdtMoney;
    return found;
  });
  verifier.VerifyExpression(*t2, false, true, false);
  EXPECT_EQ(t2->FSubType, sdtMoney);
}

TEST_F(ExprVerifierTest, ErrorTextsAndPositions) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"Amount = '12'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found '12' in filter expression @10"},
      {"Day = '2024-02-30'", "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in filter expression @7"},
      {"5 - Day", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                  "instead found Day in filter expression @5"},
      {"Nobody = 1", "Expected column name but instead found Nobody in filter expression @1"},
      {"NOT Name", "Expected NULL, Boolean expression but instead found Name in filter expression @5"},
      {"Flag AND Name", "Expected NULL, Boolean expression but instead found Name in filter expression @10"},
      {"UPPER(Qty) = 'A'", "Expected NULL, Memo expression but instead found Qty in filter expression @7"},
      {"IF(Name THEN 1 ELSE 2) = 1", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression "
                                     "but instead found Name in filter expression @4"},
      {"? = ?", "Cannot infer parameter type in filter expression @1"},
      {"COALESCE(NULL, NULL) = 1", "At least one of the COALESCE expression arguments must be a non-NULL value in filter expression @10"},
      {"IF(Flag THEN NULL ELSE NULL) = 1", "At least one of the IF expression arguments must be a non-NULL value in filter expression @14"},
      {"CAST(Name AS VARCHAR(600)) = 'a'", "Length argument must be greater than 0 and less than or equal to 512 in filter expression @22"},
      {"CAST(Name AS WIDECHAR(300)) = 'a'", "Length argument must be greater than 0 and less than or equal to 512 in filter expression @23"},
      {"CAST(Name AS VARCHAR(0)) = 'a'", "Length argument must be greater than 0 and less than or equal to 512 in filter expression @22"},
      {"CAST(Amount AS DECIMAL(10,5)) = 1", "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter expression @27"},
      {"CAST(Day AS TIME) = At", "Expected NULL, FixedChar, String, Bytes, VarBytes, Time, or Timestamp expression but instead found Day in filter expression @6"},
      {"EXTRACT(HOUR FROM 'noon') = 1", "Expected NULL, Date, Time, or Timestamp expression but instead found 'noon' in filter expression @19"},
      {"TEXTSEARCH('a' IN 'b')", "Expected column name but instead found 'b' in filter expression @19"},
      {"Raw > Name", "no error"},
      {"Notes = Raw", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Raw in filter expression @9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.Text), c.Error) << c.Text;
}

TEST_F(ExprVerifierTest, BooleanRewriteKeepsParentLinks) {
  const struct {
    const char* Text;
    const char* Dump;
  } cases[] = {
      {"Flag", "EQ(Flag,TRUE)"},
      {"NOT Flag", "NOT(EQ(Flag,TRUE))"},
      {"Flag AND Qty = 1", "AND(EQ(Flag,TRUE),EQ(Qty,1))"},
      {"Qty OR Flag", "OR(EQ(Qty,TRUE),EQ(Flag,TRUE))"},
      {"Flag = TRUE", "EQ(Flag,TRUE)"},
      {"IF(Flag THEN Flag ELSE Flag)", "EQ(IF(Flag,Flag,Flag),TRUE)"},
  };
  for (const auto& c : cases) {
    TVDBExprTree tree = vdbtest::ParseVerified(R, c.Text, true);
    EXPECT_EQ(vdbtest::DumpExpression(tree.get()), c.Dump) << c.Text;
    // Every child names its parent.
    std::function<void(const TVDBExprToken*)> walk = [&](const TVDBExprToken* T) {
      for (const TVDBExprToken* child : {T->FLeftExpToken, T->FRightExpToken})
        if (child != nullptr) {
          EXPECT_EQ(child->FUpperExpToken, T) << c.Text;
          walk(child);
        }
      for (Integer i = 0; i < T->ArgumentCount(); ++i)
        if (const TVDBExprToken* a = T->GetArgumentExpToken(i)) walk(a);
    };
    walk(tree.get());
  }
  // The rewritten filter evaluates.
  R.Set<Word>("Flag", 1);
  TVDBExprTree tree = vdbtest::ParseVerified(R, "NOT Flag", true);
  EvaluateExpression(*tree, R.Buffer().data(), 0, R.Loader());
  EXPECT_EQ(vdbtest::ValueText(*tree), "FALSE");
}

TEST_F(ExprVerifierTest, LiteralsAndParameters) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "Day = '2024-02-28'");
  EXPECT_EQ(tree->FRightExpToken->FDataType, dtDate);
  EXPECT_EQ(tree->FRightExpToken->DataSize(), 4);
  tree = vdbtest::ParseVerified(R, "'10:30' = At");
  EXPECT_EQ(tree->FLeftExpToken->FDataType, dtTime);
  EXPECT_EQ(tree->FLeftExpToken->ValueAs<Integer>(), 37800000);
  tree = vdbtest::ParseVerified(R, "Stamp BETWEEN '2024-01-01' AND '2024-01-02 12:00'");
  EXPECT_EQ(tree->GetArgumentExpToken(1)->FDataType, dtTimeStamp);
  tree = vdbtest::ParseVerified(R, "EXTRACT(HOUR FROM '10:30')");
  EXPECT_EQ(tree->GetArgumentExpToken(0)->FDataType, dtTime);
  tree = vdbtest::ParseVerified(R, "Name IS NULL");
  EXPECT_EQ(tree->FDataType, dtBoolean);

  tree = vdbtest::ParseVerified(R, "? = Price", false, true);
  EXPECT_EQ(tree->FLeftExpToken->FDataType, dtBCD);
  EXPECT_EQ(tree->FLeftExpToken->FDataDecimals, 2);
  EXPECT_TRUE(tree->FLeftExpToken->FIsNull);
  tree = vdbtest::ParseVerified(R, "LEFT(?, ?) = 'a'", false, true);
  const TVDBExprToken* call = tree->FLeftExpToken;
  EXPECT_EQ(call->GetArgumentExpToken(0)->FDataType, dtString);
  EXPECT_EQ(call->GetArgumentExpToken(0)->DataSize(), 512);
  EXPECT_EQ(call->GetArgumentExpToken(1)->FDataType, dtInteger);
  tree = vdbtest::ParseVerified(R, "SQRT(?) > 1", false, true);
  EXPECT_EQ(tree->FLeftExpToken->GetArgumentExpToken(0)->FDataType, dtFloat);
  tree = vdbtest::ParseVerified(R, "NULLIF(Qty, 1) = 2");
  EXPECT_EQ(tree->FLeftExpToken->ArgumentCount(), 3);
}

TEST_F(ExprVerifierTest, TypeListTexts) {
  EXPECT_EQ(ExpectedTypesText({4, 5, 6, 12, 18}, {0, 29}),
            "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression");
  EXPECT_EQ(ExpectedTypesText({4}, {0}), "NULL, Boolean expression");
  EXPECT_EQ(ExpectedTypesText({}, {}), "NULL expression");
  EXPECT_EQ(ExpectedTypesText({3}, {0, 22, 26}), "NULL, Memo, Graphic, or BLOB expression");
  EXPECT_EQ(ExpectedTokenTypesText({etFIELD, etCONST}), "column name, or constant value");
  EXPECT_EQ(ExpectedTokenTypesText({etUNARY, etFIELD, etFUNC}), "unary operator, column name, or function name");
}

TEST_F(ExprVerifierTest, BinaryResultTableTriesSwappedOperands) {
  EXPECT_EQ(BinaryResultType(eoSUB, dtInteger, dtDate), dtDate);
  EXPECT_EQ(BinaryResultType(eoSUB, dtDate, dtTimeStamp), dtFloat);
  EXPECT_EQ(BinaryResultType(eoADD, dtFloat, dtBCD), dtFloat);
  EXPECT_EQ(BinaryResultType(eoADD, dtBCD, dtFloat), dtFloat);
  EXPECT_EQ(BinaryResultType(eoMUL, dtDate, dtInteger), dtNone);
  EXPECT_EQ(BinaryResultType(eoDIV, dtSmallInt, dtLargeInt), dtFloat);
  EXPECT_EQ(BinaryResultType(eoMOD, dtFloat, dtInteger), dtNone);
}

TEST_F(ExprVerifierTest, Recognisers) {
  TVDBExprTree tree = vdbtest::ParseVerified(R, "UPPER(Name) = UPPER('x') AND TEXTSEARCH('a' IN Name)");
  const TVDBExprToken* eq = tree->FLeftExpToken;
  EXPECT_TRUE(TVDBExprVerifier::IsUpperLowerOfField(*eq->FLeftExpToken));
  EXPECT_TRUE(TVDBExprVerifier::IsUpperLowerFunction(*eq->FRightExpToken));
  EXPECT_FALSE(TVDBExprVerifier::IsUpperLowerOfField(*eq->FRightExpToken));
  EXPECT_TRUE(TVDBExprVerifier::IsTextSearchToken(*tree->FRightExpToken));
}

TEST_F(ExprVerifierTest, RaisersCarryTheOwnersSettings) {
  TVDBExprVerifier verifier(nullptr);
  verifier.SetErrorCode(11949);
  verifier.SetErrorDBName("Db");
  verifier.SetErrorTableName("Orders");
  verifier.SetErrorContext("SELECT statement");
  TVDBExprToken token;
  token.FTokenLiteral = "xyz";
  token.FLine = 3;
  token.FColumn = 9;
  auto raised = [](auto&& Call) {
    try {
      Call();
    } catch (const dataset::EVDBEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), 11949);
      return E.ErrorMessage() + " @" + std::to_string(E.ErrorLine()) + ":" + std::to_string(E.ErrorColumn());
    }
    return std::string("no error");
  };
  EXPECT_EQ(raised([&] { verifier.ExpectedExpressionError(token, "table name"); }),
            "Expected table name but instead found xyz in SELECT statement @3:9");
  EXPECT_EQ(raised([&] { verifier.GeneralError(7, 2, "Bad"); }), "Bad in SELECT statement @7:2");
  EXPECT_EQ(raised([&] { verifier.CheckFieldConstantTokenType(token); }),
            "Expected column name, or constant value but instead found xyz in SELECT statement @3:9");
  token.FTokenType = etCONST;
  EXPECT_EQ(raised([&] { verifier.CheckFieldConstantTokenType(token); }), "no error");
  EXPECT_EQ(raised([&] { verifier.CheckFieldTokenType(token); }),
            "Expected column name but instead found xyz in SELECT statement @3:9");
  token.FDataType = dtInteger;
  EXPECT_EQ(raised([&] { verifier.CheckDateTimeTypes(token); }),
            "Expected NULL, Date, Time, or Timestamp expression but instead found xyz in SELECT statement @3:9");
  EXPECT_EQ(raised([&] { verifier.CheckBlobTypes(token); }),
            "Expected NULL, Memo, Graphic, or BLOB expression but instead found xyz in SELECT statement @3:9");
}

}  // namespace
}  // namespace vdb::expressions
