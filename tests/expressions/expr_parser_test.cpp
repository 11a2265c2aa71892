#include "engine/expressions/vdb_expr_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/expr_tree_dump.h"
#include "support/scoped_custom_function.h"

namespace vdb::expressions {
namespace {

using namespace core;
using dataset::EVDBEngineError;

constexpr TVDBParseOptions AllOptions{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                      pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

class ExprParserTest : public ::testing::Test {
 protected:
  ExprParserTest() { vdbtest::SetUpFilterParser(Parser); }

  std::string Dump(const std::string& Text, TVDBParseOptions Options = AllOptions) {
    return vdbtest::DumpExpression(vdbtest::ParseWhole(Parser, Text, Options).get());
  }
  // The message and position of the error that parsing Text raises.
  std::string Error(const std::string& Text, TVDBParseOptions Options = AllOptions) {
    try {
      vdbtest::ParseWhole(Parser, Text, Options);
    } catch (const EVDBEngineError& E) {
      return E.ErrorMessage() + " @" + std::to_string(E.ErrorLine()) + ":" + std::to_string(E.ErrorColumn());
    }
    return "none";
  }

  TVDBExprParser Parser{nullptr};
};

TEST_F(ExprParserTest, PrecedenceAndAssociativity) {
  const struct {
    const char* Text;
    const char* Tree;
  } cases[] = {
      {"a OR b AND c", "OR(a,AND(b,c))"},
      {"a AND b OR c", "OR(AND(a,b),c)"},
      {"a OR b OR c", "OR(OR(a,b),c)"},
      {"NOT a = b", "NOT(EQ(a,b))"},
      {"NOT a AND b", "AND(NOT(a),b)"},
      {"1 - 2 - 3", "SUB(SUB(1,2),3)"},
      {"'x' || 'y'", "ADD('x','y')"},
      {"'x' | | 'y'", "ADD('x','y')"},
      {"a + b * c", "ADD(a,MUL(b,c))"},
      {"a * b / c MOD d", "MOD(DIV(MUL(a,b),c),d)"},
      {"(a + b) * c", "MUL(ADD(a,b),c)"},
      {"-a * b", "MUL(MINUS(a),b)"},
      {"-(a + b)", "MINUS(ADD(a,b))"},
      {"a + -5", "ADD(a,MINUS(5))"},
      {"a = b + 1 AND c <> d", "AND(EQ(a,ADD(b,1)),NE(c,d))"},
      {"x >< 5", "NE(x,5)"},
      {"x < > 5", "NE(x,5)"},
      {"x <= 5 OR x >= 6 OR x < 1 OR x > 2", "OR(OR(OR(LE(x,5),GE(x,6)),LT(x,1)),GT(x,2))"},
      {"x NOT IN (1, 2)", "NOTIN(x,1,2)"},
      {"x IN (1)", "IN(x,1)"},
      {"x BETWEEN 1 AND 2 AND y", "AND(BETWEEN(x,1,2),y)"},
      {"x NOT BETWEEN a + 1 AND 9", "NOTBETWEEN(x,ADD(a,1),9)"},
      {"x LIKE 'a%' ESCAPE '\\'", "LIKE(x,'a%','\\')"},
      {"x NOT LIKE 'a%'", "NOTLIKE(x,'a%')"},
      {"x IS NULL", "EQ(x,NULL)"},
      {"x IS NOT NULL OR y is null", "OR(NE(x,NULL),EQ(y,NULL))"},
      {"TRUE AND false OR NULL", "OR(AND(TRUE,false),NULL)"},
      {"[Left] = \"my col\"", "EQ(Left,my col)"},
      {"t.a = t2.[b c]", "EQ(t.a,t2.b c)"},
      {"[Items.dat].Code = [Items.txt].x", "EQ(Items.Code,Items.txt.x)"},
      {"t.*", "t.*"},
      {"*", "*"},
      {"?", "?"},
      {"a /* c */ --x\n + b", "ADD(a,b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.Text), c.Tree) << c.Text;
}

TEST_F(ExprParserTest, ComparisonTakesOneOperator) {
  Parser.SetExpression("a = b = c", 1, 1);
  Parser.NextToken();
  TVDBExprTree tree = Parser.ParseExpression1(AllOptions);
  EXPECT_EQ(vdbtest::DumpExpression(tree.get()), "EQ(a,b)");
  EXPECT_EQ(Parser.Token(), '=');
  EXPECT_EQ(Parser.CurColumn(), 7);
}

TEST_F(ExprParserTest, NodesCarryTheirOperatorTextAndPlace) {
  TVDBExprTree tree = vdbtest::ParseWhole(Parser, "a\n  NOT  BETWEEN -5 AND 2 OR b IS NOT NULL", AllOptions);
  const TVDBExprToken* between = tree->FLeftExpToken;
  EXPECT_EQ(between->FTokenLiteral, "NOT  BETWEEN");
  EXPECT_EQ(between->FLine, 2);
  EXPECT_EQ(between->FColumn, 3);
  EXPECT_EQ(between->FDataType, dtBoolean);
  EXPECT_EQ(between->GetArgumentExpToken(1)->FTokenLiteral, "-5");
  EXPECT_EQ(between->GetArgumentExpToken(1)->FDataType, dtInteger);
  const TVDBExprToken* isNotNull = tree->FRightExpToken;
  EXPECT_EQ(isNotNull->FTokenLiteral, "IS NOT NULL");
  EXPECT_TRUE(isNotNull->FRightExpToken->FIsNull);
  EXPECT_EQ(isNotNull->FRightExpToken->FDataType, dtNone);
  EXPECT_EQ(tree->FTokenLiteral, "OR");
  EXPECT_EQ(tree->FDataType, dtBoolean);
}

TEST_F(ExprParserTest, Constants) {
  auto constant = [&](const std::string& Text) { return vdbtest::ParseWhole(Parser, Text, AllOptions); };
  auto i = constant("2147483647");
  EXPECT_EQ(i->FDataType, dtInteger);
  EXPECT_EQ(i->DataSize(), 4);
  EXPECT_EQ(i->ValueAs<Integer>(), 2147483647);
  auto big = constant("4000000000");
  EXPECT_EQ(big->FDataType, dtLargeInt);
  EXPECT_EQ(big->DataSize(), 8);
  EXPECT_EQ(big->ValueAs<Int64>(), 4000000000LL);
  auto huge = constant("99999999999999999999");
  EXPECT_EQ(huge->FDataType, dtFloat);
  EXPECT_DOUBLE_EQ(huge->ValueAs<double>(), 1e20);
  for (const char* text : {".5", "5.", "1e-3", "2.5E+2"}) {
    auto f = constant(text);
    EXPECT_EQ(f->FDataType, dtFloat) << text;
    EXPECT_EQ(f->DataSize(), 8);
  }
  EXPECT_DOUBLE_EQ(constant("2.5E+2")->ValueAs<double>(), 250.0);
  auto s = constant("'it''s'");
  EXPECT_EQ(s->FDataType, dtString);
  EXPECT_EQ(s->DataSize(), 5);
  EXPECT_STREQ(s->ValueAsChars(), "it's");
  EXPECT_FALSE(s->FIsNull);
  auto empty = constant("''");
  EXPECT_TRUE(empty->FIsNull);
  EXPECT_EQ(empty->FDataType, dtString);
  EXPECT_EQ(empty->DataSize(), 1);
  auto ch = constant("#65");
  EXPECT_EQ(ch->DataSize(), 2);
  EXPECT_STREQ(ch->ValueAsChars(), "A");
  EXPECT_EQ(constant("#0255")->ValueAsChars()[0], '\xFF');
  auto t = constant("TRUE");
  EXPECT_EQ(t->FDataType, dtBoolean);
  EXPECT_EQ(t->DataSize(), 2);
  EXPECT_EQ(t->ValueAs<Word>(), 1);
  EXPECT_EQ(constant("False")->ValueAs<Word>(), 0);
  auto n = constant("null");
  EXPECT_TRUE(n->FIsNull);
  EXPECT_EQ(n->FDataType, dtNone);
}

TEST_F(ExprParserTest, SyntaxErrors) {
  const TVDBParseOptions filter = FilterParseOptions;
  const struct {
    const char* Text;
    TVDBParseOptions Options;
    const char* Error;
  } cases[] = {
      {"#300", filter, "Expected character constant but instead found #300 in filter expression @1:1"},
      {"#", filter, "Expected character constant but instead found # in filter expression @1:1"},
      {"#99999999999999999999", filter,
       "Expected character constant but instead found #99999999999999999999 in filter expression @1:1"},
      {"1e400", filter, "Expected numeric expression but instead found 1e400 in filter expression @1:1"},
      {"x = 1.2.3", filter, "Expected numeric expression but instead found 1.2.3 in filter expression @1:5"},
      {"12E", filter, "Expected numeric expression but instead found 12E in filter expression @1:1"},
      {"a +", filter, "Missing expression in filter expression @1:4"},
      {"a + )", filter, "Expected expression but instead found ) in filter expression @1:5"},
      {"- -5", filter, "Expected expression but instead found - in filter expression @1:3"},
      {"(a = 1", filter, "Missing ) in filter expression @1:7"},
      {"a | b", filter, "Expected | but instead found b in filter expression @1:5"},
      {"x BETWEEN 1 OR 2", filter, "Expected AND but instead found OR in filter expression @1:13"},
      {"x NOT 5", filter, "Expected expression but instead found 5 in filter expression @1:7"},
      {"x IS 5", filter, "Expected NULL or NOT but instead found 5 in filter expression @1:6"},
      {"x IS NOT 5", filter, "Expected NULL but instead found 5 in filter expression @1:10"},
      {"x IN 1", filter, "Expected ( but instead found 1 in filter expression @1:6"},
      {"x IN (1, 2", filter, "Missing ) in filter expression @1:11"},
      {"x LIKE 'a'", TVDBParseOptions{}, "Invalid expression LIKE found  in filter expression @1:3"},
      {"x NOT IN (1)", TVDBParseOptions{}, "Invalid expression NOT found  in filter expression @1:3"},
      {"x IS NULL", TVDBParseOptions{}, "Invalid expression IS found  in filter expression @1:3"},
      {"x IN (SELECT a FROM t)", filter, "Invalid expression SELECT found  in filter expression @1:7"},
      {"x IN (SELECT a FROM t)", AllOptions, "Invalid expression SELECT found  in filter expression @1:7"},
      {"*", filter, "Invalid expression * found  in filter expression @1:1"},
      {"* + 1", AllOptions, "Invalid expression * + found  in filter expression @1:1"},
      {"* = 1", AllOptions, "Invalid expression * = found  in filter expression @1:1"},
      {"a + *", AllOptions, "Invalid expression * found  in filter expression @1:5"},
      {"?", filter, "Invalid expression ? found  in filter expression @1:1"},
      {"t.a", filter, "Invalid expression . found  in filter expression @1:2"},
      {"t.5", AllOptions, "Invalid expression .5 found  in filter expression @1:2"},
      {"t.'x'", AllOptions, "Expected identifier but instead found 'x' in filter expression @1:3"},
      {"t.*", AllOptions.Without(pmAllowAllFields), "Invalid expression * found  in filter expression @1:3"},
      {"SUM(a)", filter, "Invalid expression SUM found  in filter expression @1:1"},
      {"Left = 1", filter, "Expected ( but instead found = in filter expression @1:6"},
      {"x = 'open", filter, "Missing ' in filter expression @1:10"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.Text, c.Options), c.Error) << c.Text;
}

TEST_F(ExprParserTest, ExtendedPredicatesOnlyWithTheirOption) {
  EXPECT_EQ(Dump("Name LIKE 'Sm%'", FilterParseOptions), "LIKE(Name,'Sm%')");
  EXPECT_EQ(Dump("a = 1 AND b < 2", TVDBParseOptions{}), "AND(EQ(a,1),LT(b,2))");
}

TEST_F(ExprParserTest, DataTypes) {
  const struct {
    const char* Text;
    Byte DataType;
    Byte SubType;
    const char* Arguments;
  } cases[] = {
      {"SMALLINT", dtSmallInt, 7, ""},      {"word", dtWord, 7, ""},
      {"INTEGER", dtInteger, 7, ""},        {"INT IDENTITY", dtInteger, sdtAutoInc, ""},
      {"LARGEINT", dtLargeInt, 7, ""},      {"AUTOINC", dtInteger, sdtAutoInc, ""},
      {"DECIMAL(10, 2)", dtBCD, 7, "10,2"}, {"NUMERIC", dtBCD, 7, ""},
      {"FLOAT(8,3)", dtFloat, 7, "8,3"},    {"MONEY", dtFloat, sdtMoney, ""},
      {"CHARACTER(5)", dtString, sdtFixedChar, "5"}, {"CHAR(10)", dtString, sdtFixedChar, "10"},
      {"VARCHAR(?)", dtString, sdtNone, "?"}, {"WIDECHAR(3)", dtString, sdtWideString, "3"},
      {"GUID", dtString, sdtGUID, ""},      {"BYTES(4)", dtBytes, 7, "4"},
      {"BINARY(4)", dtBytes, 7, "4"},       {"VARBYTES(9)", dtVarBytes, 7, "9"},
      {"VARBINARY(9)", dtVarBytes, 7, "9"}, {"DATE", dtDate, 7, ""},
      {"TIME", dtTime, 7, ""},              {"TIMESTAMP", dtTimeStamp, 7, ""},
      {"BOOLEAN", dtBoolean, 7, ""},        {"BOOL", dtBoolean, 7, ""},
      {"BIT", dtBoolean, 7, ""},            {"BLOB", dtBlob, sdtNone, ""},
      {"LONGVARBINARY", dtBlob, sdtNone, ""}, {"LONGVARCHAR", dtBlob, sdtMemo, ""},
      {"MEMO", dtBlob, sdtMemo, ""},        {"GRAPHIC", dtBlob, sdtGraphic, ""},
  };
  for (const auto& c : cases) {
    TVDBExprToken field;
    field.FSubType = 7;  // "unchanged" keeps what was there
    Parser.SetExpression(c.Text, 1, 1);
    Parser.NextToken();
    ASSERT_TRUE(Parser.ParseDataTypeExpression(field, AllOptions, false)) << c.Text;
    EXPECT_EQ(Parser.Token(), tkEnd) << c.Text;
    EXPECT_EQ(field.FDataType, c.DataType) << c.Text;
    EXPECT_EQ(field.FSubType, c.SubType) << c.Text;
    std::string args;
    for (Integer i = 1; i < field.ArgumentCount(); ++i)
      args += (i > 1 ? "," : "") + vdbtest::DumpExpression(field.GetArgumentExpToken(i));
    EXPECT_EQ(args, c.Arguments) << c.Text;
    EXPECT_EQ(field.GetArgumentExpToken(0), nullptr);
    TVDBExprToken* owned = &field;
    // The argument subtrees belong to the field token's tree.
    for (Integer i = 0; i < owned->ArgumentCount(); ++i) {
      TVDBExprToken* a = owned->GetArgumentExpToken(i);
      FreeExpression(a);
    }
  }
  TVDBExprToken field;
  Parser.SetExpression("TEXT", 1, 1);
  Parser.NextToken();
  EXPECT_FALSE(Parser.ParseDataTypeExpression(field, AllOptions, true));
  EXPECT_EQ(Error("CAST(x AS TEXT)"), "Expected SQL data type but instead found TEXT in filter expression @1:11");
  EXPECT_EQ(Error("CAST(x AS CHAR)"), "Expected ( but instead found ) in filter expression @1:15");
  EXPECT_EQ(Error("CAST(x AS DECIMAL(5))"), "Expected , but instead found ) in filter expression @1:20");
}

TEST_F(ExprParserTest, NestingIsBounded) {
  const std::string deep = std::string(10000, '(') + "a" + std::string(10000, ')');
  EXPECT_EQ(Error(deep).rfind("Expression nested too deeply at ( in filter expression @1:", 0), 0u);
  const std::string fine = std::string(100, '(') + "a" + std::string(100, ')');
  EXPECT_EQ(Dump(fine), "a");
  std::string calls;
  for (int i = 0; i < 5000; ++i) calls += "ABS(";
  EXPECT_EQ(Error(calls + "1").rfind("Expression nested too deeply", 0), 0u);
  std::string cases;
  for (int i = 0; i < 5000; ++i) cases += "CASE WHEN ";
  EXPECT_EQ(Error(cases).rfind("Expression nested too deeply", 0), 0u);
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "NOT (";
  EXPECT_EQ(Error(nots + "a").rfind("Expression nested too deeply", 0), 0u);
}

TEST_F(ExprParserTest, TreeHeightIsBounded) {
  std::string chain = "a";
  for (int i = 0; i < 3000; ++i) chain += "+a";
  EXPECT_EQ(Error(chain).rfind("Expression nested too deeply at + in filter expression", 0), 0u);
  std::string ors = "a = 0";
  for (int i = 1; i < 1000; ++i) ors += " OR a = " + std::to_string(i);
  EXPECT_EQ(Error(ors), "none");
  std::string list = "a IN (0";
  for (int i = 1; i < 5000; ++i) list += "," + std::to_string(i);
  EXPECT_EQ(Error(list + ")"), "none");
}

TEST_F(ExprParserTest, CaseCopiesAreBoundedByTheText) {
  // A large operand copied for every WHEN would take memory quadratic in
  // the text.
  std::string operand = "a";
  for (int i = 0; i < 400; ++i) operand += "+a";
  std::string text = "CASE " + operand;
  for (int i = 0; i < 600; ++i) text += " WHEN 1 THEN 1";
  EXPECT_EQ(Error(text + " END").rfind("Expression too large at ", 0), 0u);
  EXPECT_EQ(Dump("CASE a + 1 WHEN 1 THEN 2 WHEN 3 THEN 4 END"),
            "CASE(CASEOPTION(EQ(ADD(a,1),1),EQ(ADD(a,1),3)),CASERESULT(2,4,NULL))");
}

TEST_F(ExprParserTest, CustomFunctions) {
  vdbtest::ScopedCustomFunction function("MyFunc", dtString, sdtNone, 2);
  TVDBExprTree tree = vdbtest::ParseWhole(Parser, "myfunc(a = 1, 'x') = 'y'", AllOptions);
  const TVDBExprToken* call = tree->FLeftExpToken;
  EXPECT_EQ(call->FTokenOperator, eoCUSTOMFUNC);
  EXPECT_EQ(call->FTokenLiteral, "myfunc");
  EXPECT_EQ(call->FDataType, dtString);
  EXPECT_EQ(call->DataSize(), 513);
  EXPECT_EQ(vdbtest::DumpExpression(call), "CUSTOMFUNC(EQ(a,1),'x')");
  EXPECT_EQ(Error("MyFunc(1)"), "Expected , but instead found ) in filter expression @1:9");
  EXPECT_EQ(Error("MyFunc(1, 2, 3)"), "Expected ) but instead found , in filter expression @1:12");
  EXPECT_EQ(Error("[MyFunc]"), "none");  // a bracketed name is a column
}

// A statement without a database: the owner of parameters and sub-selects.
class StatementParserTest : public ::testing::Test {
 protected:
  StatementParserTest() : Statement(nullptr), Parser(*Statement.ExpressionParser()) {
    Parser.SetErrorCode(11949);
    Parser.SetErrorContext("SQL statement");
    Parser.SetObjectContext(Statement.QueryManager());
  }

  sql::TVDBStatementManager Statement;
  TVDBExprParser& Parser;
};

TEST_F(StatementParserTest, ParametersAreNumberedInOrder) {
  TVDBExprTree first = vdbtest::ParseWhole(Parser, "? + ?", AllOptions);
  TVDBExprTree second = vdbtest::ParseWhole(Parser, "x IN (?, 1)", AllOptions);
  TVDBObjectList& list = *Statement.ConstantParameters();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetObject(0), first->FLeftExpToken);
  EXPECT_EQ(list.GetObject(1), first->FRightExpToken);
  EXPECT_EQ(list.GetObject(2), second->GetArgumentExpToken(1));
  EXPECT_TRUE(first->FLeftExpToken->FIsParameter);
  EXPECT_TRUE(first->FLeftExpToken->FIsNull);
  EXPECT_EQ(first->FLeftExpToken->FSourceObject, Statement.QueryManager());
}

TEST_F(StatementParserTest, FailedParseTakesItsParametersBack) {
  TVDBExprTree kept = vdbtest::ParseWhole(Parser, "?", AllOptions);
  for (const char* text : {"? + ? +", "CASE ? WHEN 1 THEN 2 END", "ABS(? /* open"}) {
    EXPECT_THROW(vdbtest::ParseWhole(Parser, text, AllOptions), EVDBEngineError) << text;
    ASSERT_EQ(Statement.ConstantParameters()->Count(), 1) << text;
    EXPECT_EQ(Statement.ConstantParameters()->GetObject(0), kept.get());
  }
  try {
    vdbtest::ParseWhole(Parser, "CASE a +\n ? WHEN 1 THEN 2 END", AllOptions);
  } catch (const EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorText(), "SQL parsing error - Invalid expression ? found  in SQL statement at line 2, column 2");
  }
}

TEST_F(StatementParserTest, SubSelects) {
  TVDBExprTree tree = vdbtest::ParseWhole(
      Parser, "x NOT IN (SELECT a FROM t WHERE b IN (SELECT c FROM [u v] WHERE d = ?)) AND ? = 1", AllOptions);
  EXPECT_EQ(vdbtest::DumpExpression(tree.get()), "AND(NOTSUBIN(x,SELECT),EQ(?,1))");
  const TVDBExprToken* in = tree->FLeftExpToken;
  ASSERT_EQ(in->ArgumentCount(), 2);
  const TVDBExprToken* sub = in->GetArgumentExpToken(1);
  EXPECT_EQ(sub->FTokenType, etFIELD);
  EXPECT_EQ(sub->FTokenLiteral, "SELECT a FROM t WHERE b IN (SELECT c FROM [u v] WHERE d = ?)");
  sql::TVDBQueryManager* top = Statement.QueryManager();
  ASSERT_EQ(top->SubQueryCount(), 1);
  sql::TVDBQueryManager* query = top->SubQuery(0);
  EXPECT_EQ(sub->FSourceObject, query);
  EXPECT_TRUE(query->FWantLiveResult);
  EXPECT_EQ(query->FSubSelectType, sql::stSubSelect);
  ASSERT_EQ(query->SubQueryCount(), 1);
  EXPECT_EQ(query->SubQuery(0)->FStatementText, "SELECT c FROM [u v] WHERE d = ?");
  EXPECT_EQ(query->SubQuery(0)->MasterSourceTable()->FTableName, "u v");
  EXPECT_EQ(query->SubQuery(0)->MasterSourceTable()->FAliasName, "u v");
  // Each sub-select is read in the order of its one column.
  for (const sql::TVDBQueryManager* nested : {query, query->SubQuery(0)}) {
    EXPECT_TRUE(nested->FAutoOrderedResult);
    ASSERT_EQ(nested->FResultFields.Count(), 1);
    EXPECT_EQ(nested->FResultFields.Get<sql::TVDBResultField>(0)->FFieldName, nested == query ? "a" : "c");
  }
  // The context is back on the outer query, and the parameters count in
  // order of appearance across the sub-selects.
  EXPECT_EQ(Parser.ObjectContext(), top);
  EXPECT_EQ(tree->FRightExpToken->FLeftExpToken->FSourceObject, top);
  ASSERT_EQ(Statement.ConstantParameters()->Count(), 2);
  EXPECT_EQ(Statement.ConstantParameters()->GetObject(1), tree->FRightExpToken->FLeftExpToken);
  EXPECT_EQ(static_cast<TVDBExprToken*>(Statement.ConstantParameters()->GetObject(0))->FSourceObject,
            query->SubQuery(0));

  EXPECT_THROW(vdbtest::ParseWhole(Parser, "x IN (SELECT a FROM t", AllOptions), EVDBEngineError);
  EXPECT_EQ(Parser.ObjectContext(), top);
}

}  // namespace
}  // namespace vdb::expressions
