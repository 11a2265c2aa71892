#include "engine/expressions/vdb_expr_tree.h"

#include <gtest/gtest.h>

#include "engine/expressions/vdb_expr_parser.h"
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

}  // namespace
}  // namespace vdb::expressions
