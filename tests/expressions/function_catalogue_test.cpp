#include "engine/expressions/vdb_function_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

using namespace core;
using dataset::EVDBEngineError;

constexpr TVDBParseOptions StatementOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters};

class FunctionCatalogueTest : public ::testing::Test {
 protected:
  FunctionCatalogueTest() { vdbtest::SetUpFilterParser(Parser); }
  TVDBExprTree Parse(const std::string& Text, TVDBParseOptions Options = StatementOptions) {
    return vdbtest::ParseWhole(Parser, Text, Options);
  }
  std::string Error(const std::string& Text, TVDBParseOptions Options = StatementOptions) {
    try {
      Parse(Text, Options);
    } catch (const EVDBEngineError& E) {
      return E.ErrorMessage();
    }
    return "none";
  }
  TVDBExprParser Parser{nullptr};
};

// One row per catalogue name: the text with commas, the text with the
// separator words (the same where the function has none), the tree, and
// the type and size the parser gives the node.
struct TFunctionCase {
  const char* Comma;
  const char* Words;
  const char* Tree;
  Byte DataType;
  Integer DataSize;
};

constexpr TFunctionCase kCases[] = {
    {"SUM(a)", "sum(a)", "SUM(a)", 0, 0},
    {"RUNSUM(a)", "RunSum(a)", "RUNSUM(a)", 0, 0},
    {"AVG(a + 1)", "AVG(a + 1)", "AVG(ADD(a,1))", 0, 0},
    {"STDDEV(a)", "STDDEV(a)", "STDDEV(a)", 0, 0},
    {"MIN(a)", "MIN(a)", "MIN(a)", 0, 0},
    {"MAX(a)", "MAX(a)", "MAX(a)", 0, 0},
    {"COUNT(*)", "COUNT(a)", "COUNT(*)", 0, 0},
    {"LIST(a, ';')", "LIST(a, ';')", "LIST(a,';')", 0, 0},
    {"LOWER(a)", "LOWER(a)", "LOWER(a)", dtString, 0},
    {"LCASE(a)", "LCASE(a)", "LOWER(a)", dtString, 0},
    {"UPPER(a)", "UPPER(a)", "UPPER(a)", dtString, 0},
    {"UCASE(a)", "UCASE(a)", "UPPER(a)", dtString, 0},
    {"LEFT(a, 2)", "LEFT(a FOR 2)", "LEFT(a,2)", dtString, 0},
    {"RIGHT(a, 2)", "RIGHT(a FOR 2)", "RIGHT(a,2)", dtString, 0},
    {"REPEAT(a, 2)", "REPEAT(a FOR 2)", "REPEAT(a,2)", dtString, 0},
    {"CONCAT(a, b)", "CONCAT(a WITH b)", "CONCAT(a,b)", dtString, 0},
    {"LENGTH(a)", "LENGTH(a)", "LENGTH(a)", dtInteger, 4},
    {"SUBSTRING(a, 2, 3)", "SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING(a,2,3)", dtString, 0},
    {"REPLACE('x', 'y', a)", "REPLACE('x' WITH 'y' IN a)", "REPLACE('x','y',a)", dtString, 0},
    {"POS('x', a)", "POS('x' IN a)", "POS('x',a)", dtInteger, 4},
    {"POSITION('x', a)", "POSITION('x' IN a)", "POS('x',a)", dtInteger, 4},
    {"OCCURS('x', a)", "OCCURS('x' IN a)", "OCCURS('x',a)", dtInteger, 4},
    {"CAST(a, INTEGER)", "CAST(a AS INTEGER)", "CAST(a)", dtInteger, 0},
    {"TRIM(BOTH 'x', a)", "TRIM(BOTH 'x' FROM a)", "TRIMBOTH('x',a)", dtString, 0},
    {"ALLTRIM(a)", "ALLTRIM(a)", "TRIMBOTH( ,a)", dtString, 0},
    {"LTRIM(a)", "LTRIM(a)", "TRIMLEADING( ,a)", dtString, 0},
    {"RTRIM(a)", "RTRIM(a)", "TRIMTRAILING( ,a)", dtString, 0},
    {"EXTRACT(YEAR, a)", "EXTRACT(YEAR FROM a)", "EXTRACTYEAR(a)", dtInteger, 4},
    {"YEARSFROMMSECS(a)", "YEARSFROMMSECS(a)", "MSECSYEARS(a)", dtInteger, 4},
    {"DAYSFROMMSECS(a)", "DAYSFROMMSECS(a)", "MSECSDAYS(a)", dtInteger, 4},
    {"HOURSFROMMSECS(a)", "HOURSFROMMSECS(a)", "MSECSHOURS(a)", dtInteger, 4},
    {"MINSFROMMSECS(a)", "MINSFROMMSECS(a)", "MSECSMINS(a)", dtInteger, 4},
    {"SECSFROMMSECS(a)", "SECSFROMMSECS(a)", "MSECSSECS(a)", dtInteger, 4},
    {"MSECSFROMMSECS(a)", "MSECSFROMMSECS(a)", "MSECSMSECS(a)", dtInteger, 4},
    {"ABS(a)", "ABS(a)", "ABS(a)", 0, 0},
    {"ROUND(a, 2)", "ROUND(a TO 2)", "ROUND(a,2)", 0, 0},
    {"MOD(a, 3)", "MOD(a, 3)", "MOD(a,3)", 0, 0},
    {"ACOS(a)", "ACOS(a)", "ACOS(a)", dtFloat, 8},
    {"ASIN(a)", "ASIN(a)", "ASIN(a)", dtFloat, 8},
    {"ATAN(a)", "ATAN(a)", "ATAN(a)", dtFloat, 8},
    {"ATAN2(a, b)", "ATAN2(a, b)", "ATAN2(a,b)", dtFloat, 8},
    {"CEILING(a)", "CEILING(a)", "CEILING(a)", dtLargeInt, 8},
    {"CEIL(a)", "CEIL(a)", "CEILING(a)", dtLargeInt, 8},
    {"COS(a)", "COS(a)", "COS(a)", dtFloat, 8},
    {"COT(a)", "COT(a)", "COT(a)", dtFloat, 8},
    {"DEGREES(a)", "DEGREES(a)", "DEGREES(a)", dtFloat, 8},
    {"EXP(a)", "EXP(a)", "EXP(a)", dtFloat, 8},
    {"FLOOR(a)", "FLOOR(a)", "FLOOR(a)", dtLargeInt, 8},
    {"LOG(a)", "LOG(a)", "LOG(a)", dtFloat, 8},
    {"LOG10(a)", "LOG10(a)", "LOG10(a)", dtFloat, 8},
    {"PI()", "PI", "PI()", dtFloat, 8},
    {"POWER(a, 2)", "POWER(a TO 2)", "POWER(a,2)", dtFloat, 8},
    {"RADIANS(a)", "RADIANS(a)", "RADIANS(a)", dtFloat, 8},
    {"RAND(10)", "RAND(RANGE 10)", "RAND(10)", dtFloat, 8},
    {"SIGN(a)", "SIGN(a)", "SIGN(a)", dtInteger, 4},
    {"SIN(a)", "SIN(a)", "SIN(a)", dtFloat, 8},
    {"SQRT(a)", "SQRT(a)", "SQRT(a)", dtFloat, 8},
    {"TAN(a)", "TAN(a)", "TAN(a)", dtFloat, 8},
    {"TRUNCATE(a, 2)", "TRUNCATE(a TO 2)", "TRUNCATE(a,2)", 0, 0},
    {"TRUNC(a, 2)", "TRUNC(a TO 2)", "TRUNCATE(a,2)", 0, 0},
    {"IF(a = 1, 'x', 'y')", "IF(a = 1 THEN 'x' ELSE 'y')", "IF(EQ(a,1),'x','y')", 0, 0},
    {"IFNULL(a, 1, 2)", "IFNULL(a THEN 1 ELSE 2)", "IFNULL(a,1,2)", 0, 0},
    {"NULLIF(a, b OR c)", "NULLIF(a, b OR c)", "NULLIF(a,OR(b,c))", 0, 0},
    {"CASE WHEN a THEN 1 END", "CASE WHEN a THEN 1 END", "CASE(CASEOPTION(a),CASERESULT(1,NULL))", 0, 0},
    {"COALESCE(a, b, 1)", "COALESCE(a, b, 1)", "COALESCE(a,b,1)", 0, 0},
    {"TEXTSEARCH('w', a)", "TEXTSEARCH('w' IN a)", "TEXTSEARCH('w',a)", dtBoolean, 0},
    {"TEXTOCCURS('w', a)", "TEXTOCCURS('w' IN a)", "TEXTOCCURS('w',a)", dtWord, 0},
    {"LASTAUTOINC('t')", "LASTAUTOINC('t')", "LASTAUTOINC('t')", dtInteger, 4},
    {"IDENT_CURRENT('t')", "IDENT_CURRENT('t')", "IDENTCURRENT('t')", dtInteger, 4},
    {"CURRENT_DATE()", "CURRENT_DATE", "CURDATE()", dtDate, 4},
    {"CURRENT_TIME()", "CURRENT_TIME", "CURTIME()", dtTime, 4},
    {"CURRENT_TIMESTAMP()", "CURRENT_TIMESTAMP", "CURTIMESTAMP()", dtTimeStamp, 8},
    {"CURRENT_GUID()", "CURRENT_GUID", "CURGUID()", dtString, 39},
};

TEST_F(FunctionCatalogueTest, EveryFunctionInBothForms) {
  std::set<std::string> covered;
  for (const TFunctionCase& c : kCases) {
    TVDBExprTree comma = Parse(c.Comma);
    TVDBExprTree words = Parse(c.Words);
    EXPECT_EQ(vdbtest::DumpExpression(comma.get()), c.Tree) << c.Comma;
    if (std::string(c.Comma).rfind("COUNT", 0) != 0) {
      EXPECT_TRUE(ExpressionsEqual(comma.get(), words.get())) << c.Words;
    }
    EXPECT_EQ(comma->FTokenType, etFUNC) << c.Comma;
    EXPECT_EQ(comma->FDataType, c.DataType) << c.Comma;
    EXPECT_EQ(comma->DataSize(), c.DataSize) << c.Comma;
    std::string name(c.Comma);
    covered.insert(AsciiUpperCase(name.substr(0, name.find_first_of("( "))));
  }
  Integer count = 0;
  const TVDBFunctionEntry* entries = BuiltInFunctions(count);
  for (Integer i = 0; i < count; ++i) EXPECT_TRUE(covered.count(entries[i].Name)) << entries[i].Name;
}

TEST_F(FunctionCatalogueTest, EveryExtractPart) {
  const char* parts[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "msecond"};
  int op = eoEXTRACTYEAR;
  for (const char* part : parts) {
    TVDBExprTree t = Parse(std::string("EXTRACT(") + part + " FROM a)");
    EXPECT_EQ(t->FTokenOperator, op++) << part;
    EXPECT_EQ(t->ArgumentCount(), 1);
  }
}

TEST_F(FunctionCatalogueTest, OptionalArguments) {
  const struct {
    const char* Text;
    const char* Tree;
  } cases[] = {
      {"SUBSTRING(s, 2)", "SUBSTRING(s,2)"},
      {"ROUND(x)", "ROUND(x)"},
      {"TRUNC(x)", "TRUNCATE(x)"},
      {"RAND", "RAND()"},
      {"RAND()", "RAND()"},
      {"PI + 1", "ADD(PI(),1)"},
      {"LIST(a)", "LIST(a)"},
      {"COALESCE(a)", "COALESCE(a)"},
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "CASE(CASEOPTION(EQ(x,1),EQ(x,2)),CASERESULT('a','b',NULL))"},
      {"CASE WHEN a > 1 THEN 2 ELSE 3 END", "CASE(CASEOPTION(GT(a,1)),CASERESULT(2,3))"},
      {"CAST(a + 1 AS CHAR(10))", "CAST(ADD(a,1),10)"},
      {"CAST(a AS DECIMAL(8, 2))", "CAST(a,8,2)"},
      {"LEFT(a || b, 1 + 2)", "LEFT(ADD(a,b),ADD(1,2))"},
      {"TRIM(LEADING ' ' FROM s)", "TRIMLEADING(' ',s)"},
      {"UPPER(Name) = UPPER('x')", "EQ(UPPER(Name),UPPER('x'))"},
      {"SUM(SUM(a))", "SUM(SUM(a))"},
  };
  for (const auto& c : cases) EXPECT_EQ(vdbtest::DumpExpression(Parse(c.Text).get()), c.Tree) << c.Text;
}

TEST_F(FunctionCatalogueTest, TrimShortcutsAreTrimWithABlank) {
  TVDBExprTree shortcut = Parse("LTRIM(s)");
  TVDBExprTree trim = Parse("TRIM(LEADING ' ' FROM s)");
  const TVDBExprToken* blank = shortcut->GetArgumentExpToken(0);
  EXPECT_EQ(blank->FTokenType, etCONST);
  EXPECT_EQ(blank->FTokenLiteral, " ");
  EXPECT_EQ(blank->DataSize(), 2);
  EXPECT_STREQ(static_cast<const char*>(blank->Value()), " ");
  // Equal but for the literal of the function name, which Compare ignores.
  EXPECT_TRUE(ExpressionsEqual(shortcut.get(), trim.get()));
}

TEST_F(FunctionCatalogueTest, CaseCopiesItsOperand) {
  TVDBExprTree t = Parse("CASE x + 1 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END");
  const TVDBExprToken* options = t->GetArgumentExpToken(0);
  const TVDBExprToken* results = t->GetArgumentExpToken(1);
  ASSERT_EQ(options->ArgumentCount(), 2);
  EXPECT_EQ(results->ArgumentCount(), 3);
  const TVDBExprToken* first = options->GetArgumentExpToken(0);
  const TVDBExprToken* second = options->GetArgumentExpToken(1);
  EXPECT_EQ(first->FTokenLiteral, "=");
  EXPECT_NE(first->FLeftExpToken, second->FLeftExpToken);
  EXPECT_TRUE(ExpressionsEqual(first->FLeftExpToken, second->FLeftExpToken));
  EXPECT_EQ(results->GetArgumentExpToken(2)->FTokenLiteral, "NULL");
  EXPECT_TRUE(results->GetArgumentExpToken(2)->FIsNull);
}

TEST_F(FunctionCatalogueTest, Errors) {
  const TVDBParseOptions filter = FilterParseOptions;
  const struct {
    const char* Text;
    TVDBParseOptions Options;
    const char* Message;
  } cases[] = {
      {"SUM(*)", StatementOptions.With(pmAllowAllFields), "Invalid expression * found  in filter expression"},
      {"COUNT(* + 1)", StatementOptions, "Invalid expression * + found  in filter expression"},
      {"COUNT(a)", filter, "Invalid expression COUNT found  in filter expression"},
      {"LEFT(a 2)", filter, "Expected FOR or , but instead found 2 in filter expression"},
      {"CONCAT(a b)", filter, "Expected WITH or , but instead found b in filter expression"},
      {"REPLACE(a, b c)", filter, "Expected IN or , but instead found c in filter expression"},
      {"POS(a b)", filter, "Expected IN or , but instead found b in filter expression"},
      {"TEXTSEARCH('x' a)", filter, "Expected IN or , but instead found a in filter expression"},
      {"SUBSTRING(a 1)", filter, "Expected FROM or , but instead found 1 in filter expression"},
      {"TRIM(a FROM b)", filter, "Expected LEADING, TRAILING, or BOTH but instead found a in filter expression"},
      {"TRIM(BOTH 'x' b)", filter, "Expected FROM or , but instead found b in filter expression"},
      {"EXTRACT(CENTURY FROM a)", filter,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY in filter expression"},
      {"EXTRACT(YEAR a)", filter, "Expected FROM or , but instead found a in filter expression"},
      {"CAST(a INTEGER)", filter, "Expected AS or , but instead found INTEGER in filter expression"},
      {"POWER(a 2)", filter, "Expected TO or , but instead found 2 in filter expression"},
      {"IF(a 1, 2)", filter, "Expected THEN or , but instead found 1 in filter expression"},
      {"IFNULL(a, 1 2)", filter, "Expected ELSE or , but instead found 2 in filter expression"},
      {"NULLIF(a b)", filter, "Expected , but instead found b in filter expression"},
      {"MOD(a b)", filter, "Expected , but instead found b in filter expression"},
      {"ATAN2(a)", filter, "Expected , but instead found ) in filter expression"},
      {"COALESCE(a b)", filter, "Expected ) but instead found b in filter expression"},
      {"ABS a", filter, "Expected ( but instead found a in filter expression"},
      {"ABS(a", filter, "Missing ) in filter expression"},
      {"PI(1)", filter, "Expected ) but instead found 1 in filter expression"},
      {"CASE x END", filter, "Expected WHEN but instead found END in filter expression"},
      {"CASE WHEN a 1 END", filter, "Expected THEN but instead found 1 in filter expression"},
      {"CASE WHEN a THEN 1", filter, "Missing END in filter expression"},
      {"LASTAUTOINC(a + 1)", filter, "Expected ) but instead found + in filter expression"},
      {"ROUND(x TO 2 + 1)", filter, "Expected ) but instead found + in filter expression"},
      {"Left", filter, "Missing ( in filter expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.Text, c.Options), c.Message) << c.Text;
}

TEST_F(FunctionCatalogueTest, IfAllowsExtendedPredicatesWhereTheCallerDoesNot) {
  EXPECT_EQ(vdbtest::DumpExpression(Parse("IF(a LIKE 'x%' THEN 1 ELSE 2)", TVDBParseOptions{}).get()),
            "IF(LIKE(a,'x%'),1,2)");
  EXPECT_EQ(Error("IFNULL(a LIKE 'x%' THEN 1 ELSE 2)", TVDBParseOptions{}),
            "Invalid expression LIKE found  in filter expression");
}

TEST_F(FunctionCatalogueTest, NamesFoldInAsciiOnly) {
  EXPECT_NE(FindBuiltInFunction("substring"), nullptr);
  EXPECT_NE(FindBuiltInFunction("Current_Guid"), nullptr);
  EXPECT_EQ(FindBuiltInFunction("S\xDA" "BSTRING"), nullptr);
  EXPECT_EQ(FindBuiltInFunction("TOTAL"), nullptr);
  EXPECT_EQ(FindBuiltInFunction(""), nullptr);
  EXPECT_EQ(FindBuiltInFunction(std::string(300, 'A')), nullptr);
}

}  // namespace
}  // namespace vdb::expressions
