// Random and mutated expression texts: every text gives a tree or an engine
// error, and nothing leaks or overruns (the sanitizers watch). The run is
// short by default; VDB_EXPR_FUZZ_COUNT and VDB_EXPR_FUZZ_SEED set a longer
// one (scripts/fuzz-expressions runs 100,000 texts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/expr_text_generator.h"
#include "support/expr_tree_dump.h"

namespace vdb::expressions {
namespace {

long EnvNumber(const char* Name, long Default) {
  const char* v = std::getenv(Name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : Default;
}

// Parses Text with Parser; true for a tree, false for an engine error. A
// tree must copy into an equal tree, and every parameter its statement
// lists must be a live parameter token.
bool ParseOne(TVDBExprParser& Parser, const std::string& Text, TVDBParseOptions Options) {
  try {
    Parser.SetExpression(Text, 1, 1);
    Parser.NextToken();
    TVDBExprTree tree = Parser.ParseExpression1(Options);
    EXPECT_NE(tree, nullptr);
    TVDBExprTree copy = CopyExpression(tree.get());
    EXPECT_TRUE(ExpressionsEqual(tree.get(), copy.get())) << Text;
    if (auto* statement = dynamic_cast<sql::TVDBStatementManager*>(Parser.Owner())) {
      core::TVDBObjectList& list = *statement->ConstantParameters();
      for (core::Integer i = 0; i < list.Count(); ++i) EXPECT_TRUE(list.Get<TVDBExprToken>(i)->FIsParameter);
    }
    return true;
  } catch (const dataset::EVDBEngineError& E) {
    EXPECT_FALSE(E.ErrorMessage().empty()) << Text;
    return false;
  }
}

TEST(ExprFuzzTest, RandomAndMutatedTextsGiveATreeOrAnEngineError) {
  const long count = EnvNumber("VDB_EXPR_FUZZ_COUNT", 1500);
  const auto seed = static_cast<std::uint32_t>(EnvNumber("VDB_EXPR_FUZZ_SEED", 22));
  vdbtest::TExprTextGenerator generator(seed);
  long trees = 0;
  long errors = 0;
  TVDBExprParser filter(nullptr);
  vdbtest::SetUpFilterParser(filter);
  for (long i = 0; i < count; ++i) {
    const std::string text = generator.Next();
    bool parsed;
    try {
      if (i % 3 == 0) {
        parsed = ParseOne(filter, text, FilterParseOptions);
      } else {
        // A fresh statement each time: its queries collect the sub-selects.
        sql::TVDBStatementManager statement(nullptr);
        TVDBExprParser& parser = *statement.ExpressionParser();
        parser.SetErrorCode(11949);
        parser.SetErrorContext("SQL statement");
        parser.SetObjectContext(statement.QueryManager());
        const TVDBParseOptions all{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                   pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
        parsed = ParseOne(parser, text, i % 3 == 1 ? all : TVDBParseOptions{pmAllowParameters, pmAllowAggregates});
      }
    } catch (const std::exception& E) {
      ADD_FAILURE() << "text " << i << " raised " << E.what() << ": " << text;
      continue;
    }
    (parsed ? trees : errors) += 1;
    if (HasFailure()) {
      ADD_FAILURE() << "text " << i << " (seed " << seed << "): " << text;
      break;
    }
  }
  // The generator reaches both outcomes in earnest.
  EXPECT_GT(trees, count / 10);
  EXPECT_GT(errors, count / 10);
  RecordProperty("trees", static_cast<int>(trees));
  RecordProperty("errors", static_cast<int>(errors));
}

}  // namespace
}  // namespace vdb::expressions
