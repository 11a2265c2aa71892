#include "engine/expressions/vdb_expr_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/dataset/vdb_engine_error.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

using dataset::EVDBEngineError;

// Every token of Text as "kind:literal@line:column", separated by blanks.
std::string Lex(const std::string& Text, Integer Line = 1, Integer Column = 1) {
  TVDBExprParser p(nullptr);
  vdbtest::SetUpFilterParser(p);
  p.SetExpression(Text, Line, Column);
  std::string out;
  while (p.NextToken() != tkEnd) {
    if (!out.empty()) out += ' ';
    out += std::to_string(p.Token()) + ":" + p.TokenLiteralString() + "@" + std::to_string(p.CurLine()) + ":" +
           std::to_string(p.CurColumn());
  }
  return out;
}

TEST(ExprLexerTest, TokenTable) {
  const struct {
    const char* Text;
    const char* Tokens;
  } cases[] = {
      {"a -- note\nb", "1:a@1:1 1:b@2:1"},
      {"a /* one\r\ntwo */ b", "1:a@1:1 1:b@2:8"},
      {"a\r\n\rb\nc", "1:a@1:1 1:b@3:1 1:c@4:1"},
      {"12-3", "6:12@1:1 45:-@1:3 6:3@1:4"},
      {"1e-3 1E+3 1.5e2", "7:1e-3@1:1 7:1E+3@1:6 7:1.5e2@1:11"},
      {".5 .5.5", "7:.5@1:1 7:.5@1:4 7:.5@1:6"},
      {"1.2.3 12E", "7:1.2.3@1:1 7:12E@1:7"},
      {"1+2", "6:1@1:1 43:+@1:2 6:2@1:3"},
      {"#65 # #300x", "5:#65@1:1 5:#@1:5 5:#300@1:7 1:x@1:11"},
      {"$a a$b x!@", "36:$@1:1 1:a@1:2 1:a$b@1:4 1:x!@@1:8"},
      {"'it''s' \"q\"\"d\" [a b]", "3:'it''s'@1:1 4:\"q\"\"d\"@1:9 2:[a b]@1:16"},
      {"_x \xE9t\xE9 \xFFz", "1:_x@1:1 1:\xE9t\xE9@1:4 255:\xFF@1:8 1:z@1:9"},
      {"a<>b >=c ?|*", "1:a@1:1 60:<@1:2 62:>@1:3 1:b@1:4 62:>@1:6 61:=@1:7 1:c@1:8 63:?@1:10 124:|@1:11 "
                       "42:*@1:12"},
      {"(a.b,c)/d", "40:(@1:1 1:a@1:2 46:.@1:3 1:b@1:4 44:,@1:5 1:c@1:6 41:)@1:7 47:/@1:8 1:d@1:9"},
      {"a - -b", "1:a@1:1 45:-@1:3 45:-@1:5 1:b@1:6"},
      {"", ""},
      {" \t -- only a comment", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.Text), c.Tokens) << c.Text;
}

TEST(ExprLexerTest, ColumnOffsetHoldsForTheFirstLineOnly) {
  EXPECT_EQ(Lex("ab cd\n  ef", 5, 10), "1:ab@5:10 1:cd@5:13 1:ef@6:3");
}

TEST(ExprLexerTest, TokenTexts) {
  TVDBExprParser p(nullptr);
  const struct {
    const char* Text;
    const char* AsString;
  } cases[] = {
      {"'it''s'", "it's"}, {"''", ""}, {"'say \"\"hi\"\"'", "say \"\"hi\"\""}, {"\"q\"\"d\"", "q\"d"},
      {"[a b]", "a b"},    {"abc", "abc"},
  };
  for (const auto& c : cases) {
    p.SetExpression(c.Text, 1, 1);
    p.NextToken();
    EXPECT_EQ(p.TokenAsString(), c.AsString) << c.Text;
  }
  p.SetExpression("not  Between x", 1, 1);
  p.NextToken();
  EXPECT_TRUE(p.CheckTokenSymbol("NOT"));
  EXPECT_TRUE(p.TokenIsSymbol());
  p.MarkSaveToken();
  p.NextToken();
  EXPECT_EQ(p.SaveTokenLiteralString(), "not  Between");
  EXPECT_EQ(p.CurSaveTokenColumn(), 1);
  p.SetExpression("[NOT] 'abc'", 1, 1);
  p.NextToken();
  EXPECT_FALSE(p.CheckTokenSymbol("NOT"));  // a bracketed name is never a keyword
  p.NextToken();
  EXPECT_TRUE(p.TokenIsString());
  EXPECT_TRUE(p.CheckTokenString("ABC"));
}

TEST(ExprLexerTest, EndOfTextRepeats) {
  TVDBExprParser p(nullptr);
  p.SetExpression("x", 1, 1);
  EXPECT_EQ(p.NextToken(), tkIdentifier);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.NextToken(), tkEnd);
  EXPECT_EQ(p.CurColumn(), 2);
}

TEST(ExprLexerTest, StatementAndExpressionMarks) {
  TVDBExprParser p(nullptr);
  p.SetExpression("SELECT a +\r\n b FROM t", 1, 1);
  p.NextToken();
  p.MarkStatement();
  p.NextToken();
  p.MarkExpression();
  for (int i = 0; i < 4; ++i) p.NextToken();
  EXPECT_EQ(p.StatementAsString(), "SELECT a +\r\n b FROM");
  EXPECT_EQ(p.ExpressionAsString(), "a + b FROM");
  EXPECT_EQ(p.Expression(), "SELECT a +\r\n b FROM t");
}

// The message, line and column of the engine error that scanning Text to
// its end raises; "none" when none.
std::string ScanError(const std::string& Text) {
  TVDBExprParser p(nullptr);
  vdbtest::SetUpFilterParser(p);
  p.SetExpression(Text, 1, 1);
  try {
    while (p.NextToken() != tkEnd) {
    }
  } catch (const EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 10051);
    EXPECT_EQ(E.ErrorTableName(), "T");
    return E.ErrorMessage() + " @" + std::to_string(E.ErrorLine()) + ":" + std::to_string(E.ErrorColumn());
  }
  return "none";
}

TEST(ExprLexerTest, UnterminatedTokens) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"a /* open", "Missing / in filter expression @1:10"},
      {"a /* open\n*", "Missing / in filter expression @2:2"},
      {"'abc", "Missing ' in filter expression @1:5"},
      {"x = 'ab\ncd'", "Missing ' in filter expression @1:8"},
      {"\"abc", "Missing \" in filter expression @1:5"},
      {"[a b\r]", "Missing ] in filter expression @1:5"},
      {"[a", "Missing ] in filter expression @1:3"},
      {"a /* closed */ 'b'", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanError(c.Text), c.Error) << c.Text;
}

TEST(ExprLexerTest, ErrorTextOfTheEngine) {
  TVDBExprParser p(nullptr);
  vdbtest::SetUpFilterParser(p);
  p.SetExpression("a b", 1, 1);
  p.NextToken();
  p.NextToken();
  try {
    p.ExpectedTokenError(')');
    FAIL();
  } catch (const EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorText(),
              "Filter error for the table 'T' - Expected ) but instead found b in filter expression at line 1, "
              "column 3");
  }
  try {
    p.InvalidExpressionError(false);
    FAIL();
  } catch (const EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorMessage(), "Invalid expression b found  in filter expression");
  }
  p.SetErrorCode(11949);
  p.NextToken();
  try {
    p.ExpectedExpressionError("expression", false);
    FAIL();
  } catch (const EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorText(), "SQL parsing error - Missing expression in filter expression at line 1, column 4");
  }
}

}  // namespace
}  // namespace vdb::expressions
