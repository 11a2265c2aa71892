#include "engine/expressions/vdb_expr_filter_prepare.h"

#include <gtest/gtest.h>

#include "engine/core/vdb_field_types.h"
#include "support/engine_error_code.h"
#include "support/expr_test_record.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

using namespace core;

// A prepared tree as text: constants by value, comparisons over leading
// characters as "EQ~2" (partial length 2), "CMP" for a compare token, "ci"
// for a case-insensitive one, and "!" after a constant marked invalid.
std::string Shape(const TVDBExprToken* T) {
  if (T == nullptr) return "-";
  switch (T->FTokenType) {
    case etFIELD: return T->FFieldName;
    case etCONST: return vdbtest::ValueText(*T) + (T->FInvalidValue ? "!" : "");
    default: break;
  }
  std::string s = vdbtest::OperatorName(T->FTokenOperator);
  if (T->FTokenType == etCOMPARE) s = "CMP " + s;
  if (T->FPartialLength > 0) s += "~" + std::to_string(T->FPartialLength);
  if (T->FCaseInsensitive) s += " ci";
  s += "(";
  std::vector<std::string> parts;
  if (T->FLeftExpToken != nullptr || T->FRightExpToken != nullptr) {
    parts.push_back(Shape(T->FLeftExpToken));
    if (T->FTokenType != etUNARY) parts.push_back(Shape(T->FRightExpToken));
  }
  for (Integer i = 0; i < T->ArgumentCount(); ++i) parts.push_back(Shape(T->GetArgumentExpToken(i)));
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i > 0 ? "," : "") + parts[i];
  return s + ")";
}

// Every child's parent link leads to its parent.
bool LinksHold(const TVDBExprToken* T) {
  if (T == nullptr) return true;
  for (const TVDBExprToken* c : {T->FLeftExpToken, T->FRightExpToken})
    if (c != nullptr && (c->FUpperExpToken != T || !LinksHold(c))) return false;
  for (Integer i = 0; i < T->ArgumentCount(); ++i) {
    const TVDBExprToken* a = T->GetArgumentExpToken(i);
    if (a != nullptr && (a->FUpperExpToken != T || !LinksHold(a))) return false;
  }
  return true;
}

class FilterPrepareTest : public ::testing::Test {
 protected:
  FilterPrepareTest() {
    R.SetText("Name", "Smith");
    R.Set<SmallInt>("Small", 32767);
    R.Set<double>("Amount", 5);
  }

  TVDBExprTree Prepared(const std::string& Text, bool CaseInsensitive = false, bool NoPartialMatch = false) {
    Source = vdbtest::ParseVerified(R, Text);
    TVDBExprTree before = CopyExpression(Source.get());
    TVDBExprTree prepared = PrepareFilterExpression(Source.get(), 0, CaseInsensitive, NoPartialMatch, R.Loader());
    EXPECT_TRUE(ExpressionsEqual(before.get(), Source.get())) << Text << ": the source tree changed";
    EXPECT_TRUE(LinksHold(prepared.get())) << Text;
    return prepared;
  }

  std::string Prepare(const std::string& Text, bool CaseInsensitive = false, bool NoPartialMatch = false) {
    return Shape(Prepared(Text, CaseInsensitive, NoPartialMatch).get());
  }

  std::string Evaluate(TVDBExprToken& Tree) {
    EvaluateExpression(Tree, R.Buffer().data(), 0, R.Loader());
    return vdbtest::ValueText(Tree);
  }

  vdbtest::ExprTestRecord R;
  TVDBExprTree Source;
};

TEST_F(FilterPrepareTest, TrailingStarsBecomePartialComparisons) {
  EXPECT_EQ(Prepare("Name = 'Sm*'"), "CMP EQ~2(Name,'Sm')");
  EXPECT_EQ(Prepare("Name = 'Sm*'", false, true), "CMP EQ(Name,'Sm*')");
  EXPECT_EQ(Prepare("Name <> 'Sm**'"), "CMP NE~2(Name,'Sm')");
  EXPECT_EQ(Prepare("Name = 'S*m'"), "EQ(Name,'S*m')");
  EXPECT_EQ(Prepare("Name = 'Sm'"), "EQ(Name,'Sm')");
  EXPECT_EQ(Prepare("Name = 'smith'", true), "CMP EQ ci(Name,'smith')");
  EXPECT_EQ(Prepare("Name = 'sm*'", true), "CMP EQ~2 ci(Name,'sm')");
  EXPECT_EQ(Prepare("Name > 'Sm*'"), "GT(Name,'Sm*')");

  TVDBExprTree partial = Prepared("Name = 'Sm*'");
  EXPECT_EQ(partial->FRightExpToken->DataSize(), 3);
  EXPECT_EQ(Evaluate(*partial), "TRUE");
  TVDBExprTree literal = Prepared("Name = 'Sm*'", false, true);
  EXPECT_EQ(Evaluate(*literal), "FALSE");
  TVDBExprTree insensitive = Prepared("Name = 'SMITH'", true);
  EXPECT_EQ(Evaluate(*insensitive), "TRUE");
}

TEST_F(FilterPrepareTest, OnlyWildcardsMatchEveryTextNullAndEmptyToo) {
  EXPECT_EQ(Prepare("Name = '*'"), "EQ(TRUE,TRUE)");
  EXPECT_EQ(Prepare("Name <> '***'"), "NE(TRUE,TRUE)");
  EXPECT_EQ(Prepare("Name LIKE '%'"), "EQ(TRUE,TRUE)");
  EXPECT_EQ(Prepare("Name NOT LIKE '%%'"), "NE(TRUE,TRUE)");
  EXPECT_EQ(Prepare("SUBSTRING(Name FROM 3 FOR 2) LIKE '%'"), "EQ(TRUE,TRUE)");
  EXPECT_EQ(Prepare("Name = '*'", false, true), "CMP EQ(Name,'*')");

  // A pattern of wildcards alone holds for a NULL, an empty and any other
  // text; a prefix before the wildcards needs a text that begins with it.
  for (const char* text : {"Name = '*'", "Name <> '*'", "Name LIKE '%'", "Name NOT LIKE '%'", "Name = 'S*'",
                           "Name <> 'S*'", "Name LIKE 'S%'", "Name NOT LIKE 'S%'"}) {
    TVDBExprTree tree = Prepared(text);
    const std::string t(text);
    const bool negated = t.find("<>") != std::string::npos || t.find("NOT") != std::string::npos;
    const bool onlyWildcards = t.find("'S") == std::string::npos;
    R.SetText("Name", "Smith");
    EXPECT_EQ(Evaluate(*tree), negated ? "FALSE" : "TRUE") << text;
    for (const bool null : {true, false}) {
      if (null) R.SetNull("Name"); else R.SetText("Name", "");
      EXPECT_EQ(Evaluate(*tree), (onlyWildcards != negated) ? "TRUE" : "FALSE") << text << (null ? " over NULL" : " over ''");
    }
  }
}

TEST_F(FilterPrepareTest, LikePatternsWithOneTrailingRun) {
  EXPECT_EQ(Prepare("Name LIKE 'ab%'"), "CMP EQ~2(Name,'ab')");
  EXPECT_EQ(Prepare("Name NOT LIKE 'ab%%'"), "CMP NE~2(Name,'ab')");
  EXPECT_EQ(Prepare("Name LIKE 'a_%'"), "LIKE(Name,'a_%')");
  EXPECT_EQ(Prepare("Name LIKE 'a%b'"), "LIKE(Name,'a%b')");
  EXPECT_EQ(Prepare("Name LIKE 'a%b%'"), "LIKE(Name,'a%b%')");
  EXPECT_EQ(Prepare("Name LIKE 'ab\\%%' ESCAPE '\\'"), "CMP EQ~3(Name,'ab%')");
  EXPECT_EQ(Prepare("Name LIKE 'a\\%b\\%%' ESCAPE '\\'"), "CMP EQ~4(Name,'a%b%')");
  // An escaped wildcard alone is a literal "%", not a pattern.
  EXPECT_EQ(Prepare("Name LIKE '\\%' ESCAPE '\\'"), "LIKE(Name,'\\%','\\')");
  EXPECT_EQ(Prepare("UPPER(Name) LIKE UPPER('ab%')"), "CMP EQ~2 ci(UPPER(Name),'AB')");

  TVDBExprTree tree = Prepared("Name LIKE 'Sm%'");
  EXPECT_EQ(Evaluate(*tree), "TRUE");
  R.SetText("Name", "50% off");
  tree = Prepared("Name LIKE '50\\%%' ESCAPE '\\'");
  EXPECT_EQ(Evaluate(*tree), "TRUE");
  R.SetText("Name", "500 off");
  EXPECT_EQ(Evaluate(*tree), "FALSE");
}

TEST_F(FilterPrepareTest, ConstantPartsAreFolded) {
  // 70000 has no smallint form: the constant stays exact and marked, so the
  // largest smallint does not match it.
  EXPECT_EQ(Prepare("Small = 70000"), "EQ(Small,70000!)");
  TVDBExprTree small = Prepared("Small = 70000");
  EXPECT_EQ(Evaluate(*small), "FALSE");
  EXPECT_EQ(Prepare("Small = 7"), "EQ(Small,7)");
  EXPECT_EQ(Prepared("Small = 7")->FRightExpToken->FDataType, dtSmallInt);

  EXPECT_EQ(Prepare("UPPER(Name) = UPPER('x')"), "EQ ci(UPPER(Name),'X')");
  EXPECT_EQ(Prepare("UPPER(Name) = LOWER('x')"), "EQ(UPPER(Name),'x')");
  EXPECT_EQ(Prepare("NOT (1 = 1)"), "FALSE");
  EXPECT_EQ(Prepare("-(5) = -(5)"), "EQ(-5,-5)");
  EXPECT_EQ(Prepare("Amount * (2 + 3) > 10 AND NOT (Name = 'x')"), "AND(GT(MUL(Amount,5),10),NOT(EQ(Name,'x')))");
  EXPECT_EQ(Prepare("Amount BETWEEN 1 + 1 AND 2 * 5"), "BETWEEN(Amount,2,10)");
  EXPECT_EQ(Prepare("Name IN ('a' + 'b', 'c')"), "IN(Name,'ab','c')");
  EXPECT_EQ(Prepare("UPPER(Name) IN (UPPER('a'), UPPER('b'))"), "IN ci(UPPER(Name),'A','B')");
  EXPECT_EQ(Prepare("UPPER(Name) IN (UPPER('a'), 'b')"), "IN(UPPER(Name),'A','b')");
  EXPECT_EQ(Prepare("LENGTH(Name) + LENGTH('abc') = 8"), "EQ(ADD(LENGTH(Name),3),8)");
  EXPECT_EQ(Prepare("SUBSTRING(Name FROM 1 + 1 FOR 2) = 'mi'"), "EQ(SUBSTRING(Name,2,2),'mi')");

  TVDBExprTree tree = Prepared("Amount * (2 + 3) > 10 AND NOT (Name = 'x')");
  EXPECT_EQ(Evaluate(*tree), "TRUE");
}

TEST_F(FilterPrepareTest, ErrorsOfFoldingPassThroughAndLeaveNothing) {
  Source = vdbtest::ParseVerified(R, "Amount > SQRT(-1) OR Name = 'x'");
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { PrepareFilterExpression(Source.get(), 0, false, false, R.Loader()); }),
            11950);
  EXPECT_EQ(PrepareFilterExpression(nullptr, 0, false, false, R.Loader()), nullptr);
}

TEST(HasTrailingWildcardTest, Cases) {
  const struct {
    const char* Text;
    char Wildcard;
    char Escape;
    bool Expected;
  } cases[] = {
      {"", '%', '\0', false},     {"%", '%', '\0', true},       {"%%%", '%', '\\', true},
      {"a%", '%', '\0', true},    {"ab%", '%', '\0', true},     {"ab%%", '%', '\0', true},
      {"ab", '%', '\0', false},   {"a%b", '%', '\0', false},    {"a%b%", '%', '\0', false},
      {"%ab%", '%', '\0', false}, {"ab\\%%", '%', '\\', true},  {"ab\\%", '%', '\\', false},
      {"\\%", '%', '\\', false},  {"x%", '%', 'x', false},      {"a\\%b%", '%', '\\', true},
      {"ab\\\\%", '%', '\\', true}, {"%%", '%', '%', false},   {"ab%%%", '%', '%', true},
      {"Sm*", '*', '\0', true},   {"*", '*', '\0', true},       {"S*m", '*', '\0', false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HasTrailingWildcard(c.Text, c.Wildcard, c.Escape), c.Expected)
        << "'" << c.Text << "' wildcard " << c.Wildcard << " escape " << (c.Escape ? c.Escape : '0');
}

}  // namespace
}  // namespace vdb::expressions
