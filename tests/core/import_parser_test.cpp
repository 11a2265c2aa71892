// The import text tokenizer: the tokens of a line, quoted values and their
// doubled quotes, blanks, and the errors with their texts, lines and columns
// (an unclosed quote, a NUL byte inside the text, the column after a counted
// line).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/vdb_import_parser.h"
#include "engine/dataset/vdb_engine_error.h"

namespace {

using namespace vdb::core;

struct Token {
  Byte Kind;
  std::string Text;
  bool operator==(const Token&) const = default;
};

// What an error said: its code, text, line and column.
struct Raised {
  Word Code = 0;
  std::string Text;
  Integer Line = 0;
  Integer Column = 0;
};

// The importer's settings, pointed at Text (which must outlive it).
void PointAt(TVDBImportParser& Parser, const std::string& Text) {
  Parser.SetFieldDelimiter(',');
  Parser.SetErrorCode(11309);
  Parser.SetErrorTableName("T");
  Parser.SetErrorContext("import data");
  Parser.SetExpression(Text.data(), static_cast<Integer>(Text.size()));
}

// The tokens of Text up to its end; after each CR LF the line is counted.
std::vector<Token> TokensOf(const std::string& Text, Raised* Error = nullptr) {
  TVDBImportParser parser;
  PointAt(parser, Text);
  std::vector<Token> tokens;
  try {
    for (;;) {
      const Byte kind = parser.NextToken();
      tokens.push_back({kind, parser.TokenAsString()});
      if (kind == itEnd) break;
      if (kind == itLF) parser.IncLine();
    }
  } catch (const vdb::dataset::EVDBEngineError& E) {
    if (Error == nullptr) throw;
    *Error = {E.ErrorCode(), E.ErrorText(), E.ErrorLine(), E.ErrorColumn()};
  }
  return tokens;
}

TEST(ImportParser, TokensOfLines) {
  const Token comma{',', ","};
  const Token cr{itCR, "\r"};
  const Token lf{itLF, "\n"};
  const Token end{itEnd, ""};
  const std::vector<std::pair<std::string, std::vector<Token>>> cases = {
      {"a,'b,c',\"d\"\"e\"\r\n",
       {{itValue, "a"}, comma, {itSingleQuoted, "b,c"}, comma, {itDoubleQuoted, "d\"e"}, cr, lf, end}},
      {"a,,b", {{itValue, "a"}, comma, comma, {itValue, "b"}, end}},
      {"", {end}},
      // Leading blanks are skipped, trailing ones kept; a tab is no blank.
      {"  ab  ,\tc", {{itValue, "ab  "}, comma, {itValue, "\tc"}, end}},
      {"''", {{itSingleQuoted, ""}, end}},
      {"'it''s'", {{itSingleQuoted, "it's"}, end}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TokensOf(text), expected) << text;
}

TEST(ImportParser, ErrorsNameTheirPlace) {
  struct Case {
    std::string Text;
    std::string Message;
    Integer Line;
    Integer Column;
  };
  const std::string prefix = "An error occurred during the import into the table 'T' - ";
  const std::vector<Case> cases = {
      {"'abc\r\n", "Missing ' in import data", 1, 5},
      {"x,\"abc", "Missing \" in import data", 1, 7},
      {"a\r\n  'b\nc'", "Missing ' in import data", 2, 5},
      {std::string("ab\0c", 4), "Invalid NUL character in import data", 1, 3},
      {std::string("a,'b\0'", 6), "Invalid NUL character in import data", 1, 5},
      {std::string("\0", 1), "Invalid NUL character in import data", 1, 1},
  };
  for (const Case& c : cases) {
    Raised raised;
    TokensOf(c.Text, &raised);
    EXPECT_EQ(raised.Code, 11309) << c.Text;
    EXPECT_EQ(raised.Text, prefix + c.Message) << c.Text;
    EXPECT_EQ(raised.Line, c.Line) << c.Text;
    EXPECT_EQ(raised.Column, c.Column) << c.Text;
  }
}

TEST(ImportParser, ColumnCountsFromTheLastCountedLine) {
  const std::string text = "abc\r\n   xy,z";
  TVDBImportParser parser;
  PointAt(parser, text);
  EXPECT_EQ(parser.NextToken(), itValue);
  EXPECT_EQ(parser.NextToken(), itCR);
  EXPECT_EQ(parser.NextToken(), itLF);
  parser.IncLine();
  EXPECT_EQ(parser.NextToken(), itValue);
  EXPECT_EQ(parser.CurLine(), 2);
  EXPECT_EQ(parser.CurColumn(), 4);
  try {
    parser.InvalidExpressionError();
    FAIL();
  } catch (const vdb::dataset::EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorText(),
              "An error occurred during the import into the table 'T' - Invalid expression xy found  in import data");
    EXPECT_EQ(E.ErrorLine(), 2);
    EXPECT_EQ(E.ErrorColumn(), 4);
  }
}

TEST(ImportParser, ChecksCompareWithoutCase) {
  const std::string text = "Name,'Code'";
  TVDBImportParser parser;
  PointAt(parser, text);
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenSymbol("NAME"));
  EXPECT_FALSE(parser.CheckTokenString("NAME"));
  parser.NextToken();
  EXPECT_TRUE(parser.CheckToken(','));
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenString("code"));
  EXPECT_FALSE(parser.CheckTokenSymbol("code"));
}

}  // namespace
