#include "engine/expressions/vdb_expr_tree.h"

#include <gtest/gtest.h>

#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

constexpr TVDBParseOptions Options{pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters};

class ExprTreeTest : public ::testing::Test {
 protected:
  ExprTreeTest() { vdbtest::SetUpFilterParser(Parser); }
  TVDBExprTree Parse(const std::string& Text) { return vdbtest::ParseWhole(Parser, Text, Options); }
  TVDBExprParser Parser{nullptr};
};

TEST_F(ExprTreeTest, CopyIsDeepAndEqual) {
  TVDBExprTree tree = Parse("a + 1 > 2 AND x IN ('p', 'q') OR CASE b WHEN 1 THEN 'y' END = 'y'");
  TVDBExprTree copy = CopyExpression(tree.get());
  EXPECT_TRUE(ExpressionsEqual(tree.get(), copy.get()));
  EXPECT_EQ(vdbtest::DumpExpression(copy.get()), vdbtest::DumpExpression(tree.get()));
  EXPECT_NE(copy->FLeftExpToken, tree->FLeftExpToken);
  EXPECT_EQ(CountExpressionTokens(copy.get()), CountExpressionTokens(tree.get()));
  EXPECT_EQ(CopyExpression(nullptr), nullptr);
}

TEST_F(ExprTreeTest, CopyKeepsAbsentArgumentsAndRelinksParents) {
  TVDBExprTree root(new TVDBExprToken());
  root->FTokenType = etFUNC;
  auto* child = new TVDBExprToken();
  child->FUpperExpToken = root.get();
  root->SetArgumentExpToken(2, child);
  TVDBExprTree copy = CopyExpression(root.get());
  ASSERT_EQ(copy->ArgumentCount(), 3);
  EXPECT_EQ(copy->GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(copy->GetArgumentExpToken(1), nullptr);
  ASSERT_NE(copy->GetArgumentExpToken(2), nullptr);
  EXPECT_NE(copy->GetArgumentExpToken(2), child);
  EXPECT_EQ(copy->GetArgumentExpToken(2)->FUpperExpToken, copy.get());
}

TEST_F(ExprTreeTest, Equality) {
  EXPECT_TRUE(ExpressionsEqual(nullptr, nullptr));
  TVDBExprTree a = Parse("x = 1");
  EXPECT_FALSE(ExpressionsEqual(a.get(), nullptr));
  EXPECT_FALSE(ExpressionsEqual(nullptr, a.get()));
  const struct {
    const char* A;
    const char* B;
    bool Equal;
  } cases[] = {
      {"x = 1", "X=1", true},
      {"x = 1", "x = 2", false},
      {"x = 1", "x <> 1", false},
      {"x = 'a'", "x = 'A'", false},
      {"(x)", "x", true},
      {"ABS(1)", "ABS(2)", false},
      {"COALESCE(a, b)", "COALESCE(a, b, c)", false},
      {"x IS NULL", "x = NULL", true},
      {"-5", "-5", true},
  };
  for (const auto& c : cases) {
    TVDBExprTree l = Parse(c.A);
    TVDBExprTree r = Parse(c.B);
    EXPECT_EQ(ExpressionsEqual(l.get(), r.get()), c.Equal) << c.A << " / " << c.B;
  }
  // An argument present in one tree only.
  TVDBExprTree f = Parse("COALESCE(a, b)");
  TVDBExprTree g = CopyExpression(f.get());
  TVDBExprToken* second = g->GetArgumentExpToken(1);
  g->SetArgumentExpToken(1, nullptr);
  FreeExpression(second);
  EXPECT_FALSE(ExpressionsEqual(f.get(), g.get()));
  EXPECT_FALSE(ExpressionsEqual(g.get(), f.get()));
}

TEST_F(ExprTreeTest, FreeEmptiesTheVariable) {
  TVDBExprToken* root = Parse("a + b * c").release();
  FreeExpression(root);
  EXPECT_EQ(root, nullptr);
  FreeExpression(root);
}

TEST_F(ExprTreeTest, SearchesFollowTheLinksOfEachKind) {
  const struct {
    const char* Text;
    bool Field, NonAggregate, Constant, Not, TextSearch, Aggregate;
  } cases[] = {
      {"1 + 2 = 3", false, false, true, false, false, false},
      {"a = 1", true, true, true, false, false, false},
      {"SUM(a) > 1", true, false, true, false, false, true},
      {"NOT (a = 1)", true, true, true, true, false, false},
      {"x IN (1, b)", true, true, true, false, false, false},
      {"UPPER(n) LIKE 'a%'", true, true, true, false, false, false},
      {"TEXTSEARCH('w' IN n)", true, true, true, false, true, false},
      {"COUNT(*) = 0 OR -(k) = 1", true, true, true, false, false, true},
  };
  for (const auto& c : cases) {
    TVDBExprTree t = Parse(c.Text);
    EXPECT_EQ(ExpressionContainsField(t.get()), c.Field) << c.Text;
    EXPECT_EQ(ExpressionContainsNonAggregateField(t.get()), c.NonAggregate) << c.Text;
    EXPECT_EQ(ExpressionContainsConstant(t.get()), c.Constant) << c.Text;
    EXPECT_EQ(ExpressionContainsNot(t.get()), c.Not) << c.Text;
    EXPECT_EQ(ExpressionContainsTextSearch(t.get()), c.TextSearch) << c.Text;
    EXPECT_EQ(ExpressionContainsAggregate(t.get()), c.Aggregate) << c.Text;
  }
  EXPECT_FALSE(ExpressionContainsField(nullptr));
  TVDBExprTree t = Parse("1 = 2 OR 3 = 4");
  EXPECT_EQ(FindFirstFieldToken(t.get()) , nullptr);
  t = Parse("1 = 2 OR UPPER(c) = 3 AND d = 4");
  ASSERT_NE(FindFirstFieldToken(t.get()), nullptr);
  EXPECT_EQ(FindFirstFieldToken(t.get())->FFieldName, "c");
}

TEST_F(ExprTreeTest, LastPositionAndReshaping) {
  TVDBExprTree t = Parse("a = 1\n  OR bb > 22");
  const TVDBExprToken* last = LastPositionToken(t.get());
  EXPECT_EQ(last->FTokenLiteral, "22");
  t = Parse("b\n = a");
  EXPECT_EQ(LastPositionToken(t.get())->FTokenLiteral, "a");

  t = Parse("5 < Amount");
  SwapCompareOperands(*t);
  EXPECT_EQ(ExpressionToText(t.get()), "Amount > 5");
  t = Parse("a >= b");
  ReverseCompareOperator(*t);
  EXPECT_EQ(t->FTokenOperator, eoLE);

  t = Parse("(a + b) * (c - d)");
  TVDBExprToken* left = t->FLeftExpToken;
  TVDBExprToken* right = t->FRightExpToken;
  TVDBExprToken* b = left->FRightExpToken;
  TVDBExprToken* c = right->FLeftExpToken;
  b->FUpperExpToken = left;
  c->FUpperExpToken = right;
  ExchangeExpTokens(b, c);
  EXPECT_EQ(vdbtest::DumpExpression(t.get()), "MUL(ADD(a,c),SUB(b,d))");
  EXPECT_EQ(b->FUpperExpToken, right);
  EXPECT_EQ(c->FUpperExpToken, left);

  TVDBExprTree chain;
  AddAndCondition(chain, Parse("a = 1"));
  EXPECT_EQ(vdbtest::DumpExpression(chain.get()), "EQ(a,1)");
  AddAndCondition(chain, Parse("b = 2"));
  AddAndCondition(chain, Parse("c = 3"));
  EXPECT_EQ(vdbtest::DumpExpression(chain.get()), "AND(AND(EQ(a,1),EQ(b,2)),EQ(c,3))");
  EXPECT_EQ(chain->FRightExpToken->FUpperExpToken, chain.get());
}

TEST_F(ExprTreeTest, TextOfEveryKind) {
  const struct {
    const char* Text;
    const char* Printed;
  } cases[] = {
      {"a = 1 AND NOT b", "a = 1 AND NOT b"},
      {"x IN (1, 2, 3)", "x IN (1 , 2 , 3)"},
      {"x NOT BETWEEN 1 AND 9", "x NOT BETWEEN 1 AND 9"},
      {"n LIKE 'a%' ESCAPE '!'", "n LIKE 'a%' '!'"},
      {"TRIM(LEADING 'x' FROM n)", "TRIM(LEADING 'x',n)"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
      {"SUBSTRING(n FROM 1 FOR 2)", "SUBSTRING(n,1,2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpressionToText(Parse(c.Text).get()), c.Printed) << c.Text;
  EXPECT_EQ(ExpressionToText(nullptr), "");
  TVDBExprTree cast = Parse("CAST(a AS VARCHAR(10))");
  TVDBExprVerifier(nullptr).VerifyExpression(*cast, false, true, false);
  EXPECT_EQ(ExpressionToText(cast.get()), "CAST(a,VARCHAR(10))");
  EXPECT_EQ(AggregateName("sum"), eoSUM);
  EXPECT_EQ(AggregateName("List"), eoLIST);
  EXPECT_EQ(AggregateName("TOTAL"), eoNOTDEFINED);
}

}  // namespace
}  // namespace vdb::expressions
