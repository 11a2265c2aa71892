// Random numeric expressions over constants and columns of every integer
// kind and float, evaluated by the engine and by a small reference
// evaluator written here from the arithmetic rules (32-bit wrap unless a
// large integer takes part, division as extended floats, NULL for a zero
// divisor and for a NULL operand).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/core/vdb_field_types.h"
#include "support/expr_test_record.h"

namespace vdb::expressions {
namespace {

using namespace core;

struct Value {
  enum Kind { K32, K64, KFloat } K = K32;
  bool Null = false;
  Int64 I = 0;  // Int32 values are kept sign-extended
  long double F = 0;
  long double AsFloat() const { return K == KFloat ? F : static_cast<long double>(I); }
};

class Generator {
 public:
  explicit Generator(unsigned Seed) : FRandom(Seed) {}

  // A text and its reference value, over the record's values.
  std::pair<std::string, Value> Make(int Depth, const Value& Qty, const Value& Small, const Value& Big,
                                     const Value& Amount) {
    if (Depth == 0 || Pick(4) == 0) return Leaf(Qty, Small, Big, Amount);
    auto [lt, l] = Make(Depth - 1, Qty, Small, Big, Amount);
    auto [rt, r] = Make(Depth - 1, Qty, Small, Big, Amount);
    const bool ints = l.K != Value::KFloat && r.K != Value::KFloat;
    static const char* kOps[] = {"+", "-", "*", "/", "MOD"};
    const int op = static_cast<int>(Pick(ints ? 5 : 4));
    Value v;
    if (op == 3) {
      v.K = Value::KFloat;
      v.Null = l.Null || r.Null || r.AsFloat() == 0;
      if (!v.Null) v.F = static_cast<double>(l.AsFloat() / r.AsFloat());
    } else if (!ints) {
      v.K = Value::KFloat;
      v.Null = l.Null || r.Null;
      const long double a = l.AsFloat(), b = r.AsFloat();
      if (!v.Null) v.F = static_cast<double>(op == 0 ? a + b : op == 1 ? a - b : a * b);
    } else {
      const bool wide = l.K == Value::K64 || r.K == Value::K64;
      v.K = wide ? Value::K64 : Value::K32;
      v.Null = l.Null || r.Null || (op == 4 && r.I == 0);
      if (!v.Null) {
        const auto a = static_cast<std::uint64_t>(l.I), b = static_cast<std::uint64_t>(r.I);
        std::uint64_t x = 0;
        if (op == 0) x = a + b;
        else if (op == 1) x = a - b;
        else if (op == 2) x = a * b;
        if (op == 4) {
          if (wide) v.I = r.I == -1 ? 0 : l.I % r.I;
          else v.I = r.I == -1 ? 0 : static_cast<Integer>(l.I) % static_cast<Integer>(r.I);
        } else {
          v.I = wide ? static_cast<Int64>(x) : static_cast<Integer>(static_cast<std::uint32_t>(x));
        }
      }
    }
    return {"(" + lt + " " + kOps[op] + " " + rt + ")", v};
  }

  unsigned Pick(unsigned N) { return std::uniform_int_distribution<unsigned>(0, N - 1)(FRandom); }
  Int64 Number(Int64 Low, Int64 High) { return std::uniform_int_distribution<Int64>(Low, High)(FRandom); }

 private:
  std::pair<std::string, Value> Leaf(const Value& Qty, const Value& Small, const Value& Big, const Value& Amount) {
    switch (Pick(7)) {
      case 0: return {"Qty", Qty};
      case 1: return {"Small", Small};
      case 2: return {"Big", Big};
      case 3: return {"Amount", Amount};
      case 4: {
        Value v;
        v.K = Value::KFloat;
        v.F = static_cast<double>(Number(-4000, 4000)) / 8;
        char text[40];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v.F));
        return {text, v};
      }
      default: {
        Value v;
        v.I = Number(Pick(3) == 0 ? -2147483647 : -3, Pick(3) == 0 ? 2147483647 : 3);
        return {"(" + std::to_string(v.I) + ")", v};
      }
    }
  }
  std::mt19937 FRandom;
};

TEST(ExprRandomNumericTest, EngineAgreesWithTheReference) {
  vdbtest::ExprTestRecord record;
  Generator g(20261216);
  for (int n = 0; n < 10000; ++n) {
    Value qty, small, big, amount;
    qty.I = g.Number(-2147483647, 2147483647);
    qty.Null = g.Pick(10) == 0;
    small.I = g.Number(-32768, 32767);
    big.K = Value::K64;
    big.I = g.Number(std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max());
    amount.K = Value::KFloat;
    amount.F = static_cast<double>(g.Number(-1000000, 1000000)) / 16;
    if (qty.Null) record.SetNull("Qty");
    else record.Set<Integer>("Qty", static_cast<Integer>(qty.I));
    record.Set<SmallInt>("Small", static_cast<SmallInt>(small.I));
    record.Set<Int64>("Big", big.I);
    record.Set<double>("Amount", static_cast<double>(amount.F));

    auto [text, expected] = g.Make(4, qty, small, big, amount);
    TVDBExprTree tree = vdbtest::ParseVerified(record, text);
    EvaluateExpression(*tree, record.Buffer().data(), 0, record.Loader());
    ASSERT_EQ(tree->FIsNull, expected.Null) << text;
    if (expected.Null) continue;
    switch (expected.K) {
      case Value::K32:
        ASSERT_TRUE(tree->FDataType == dtInteger || tree->FDataType == dtSmallInt) << text;
        ASSERT_EQ(TypedValueToInteger(tree->FDataType, tree->Value()), expected.I) << text;
        break;
      case Value::K64:
        ASSERT_EQ(tree->FDataType, dtLargeInt) << text;
        ASSERT_EQ(tree->ValueAs<Int64>(), expected.I) << text;
        break;
      case Value::KFloat: {
        ASSERT_EQ(tree->FDataType, dtFloat) << text;
        const double got = tree->ValueAs<double>();
        const auto want = static_cast<double>(expected.F);
        if (std::isnan(want)) ASSERT_TRUE(std::isnan(got)) << text;
        else ASSERT_EQ(got, want) << text;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace vdb::expressions
