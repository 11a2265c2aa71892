#include "support/expr_test_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/expressions/vdb_function_catalogue.h"
#include "support/expr_tree_dump.h"

namespace vdbtest {

using namespace vdb::core;
using namespace vdb::expressions;

ExprTestRecord::ExprTestRecord() {
  const struct {
    const char* Name;
    Byte Type;
    Byte Sub;
    Integer Size;
    Byte Decimals;
  } columns[] = {
      {"Amount", dtFloat, 0, 8, 0},    {"Name", dtString, 0, 21, 0},  {"Code", dtString, 0, 31, 0},
      {"Qty", dtInteger, 0, 4, 0},     {"Small", dtSmallInt, 0, 2, 0}, {"W", dtWord, 0, 2, 0},
      {"Big", dtLargeInt, 0, 8, 0},    {"Price", dtBCD, 0, 34, 2},    {"Day", dtDate, 0, 4, 0},
      {"At", dtTime, 0, 4, 0},         {"Stamp", dtTimeStamp, 0, 8, 0}, {"Flag", dtBoolean, 0, 2, 0},
      {"Notes", dtBlob, sdtMemo, 81, 0}, {"Raw", dtBytes, 0, 4, 0},
  };
  Integer offset = 0;
  for (const auto& c : columns) {
    FColumns.push_back({c.Name, c.Type, c.Sub, c.Size, c.Decimals, offset});
    offset += c.Size + 1;
  }
  FBuffer.assign(static_cast<std::size_t>(offset), 0);
}

const ExprTestRecord::Column* ExprTestRecord::Find(const std::string& Name) const {
  for (const Column& c : FColumns)
    if (SameAsciiText(Name.data(), Name.size(), c.Name.c_str())) return &c;
  return nullptr;
}

void ExprTestRecord::SetBytes(const std::string& Name, const void* Value, Integer Size) {
  const Column* c = Find(Name);
  Byte* at = FBuffer.data() + c->Offset;
  std::memset(at + 1, 0, static_cast<std::size_t>(c->Size));
  std::memcpy(at + 1, Value, static_cast<std::size_t>(std::min(Size, c->Size)));
  at[0] = 1;
}

void ExprTestRecord::SetText(const std::string& Name, const std::string& Text) {
  const Column* c = Find(Name);
  SetBytes(Name, Text.c_str(), std::min<Integer>(static_cast<Integer>(Text.size()), c->Size - 1));
}

void ExprTestRecord::SetCurrency(const std::string& Name, Int64 Amount) {
  const Column* c = Find(Name);
  Byte bcd[BcdFieldSize];
  CurrToBcdField(Amount, bcd, c->Decimals);
  SetBytes(Name, bcd, BcdFieldSize);
}

void ExprTestRecord::SetNull(const std::string& Name) {
  const Column* c = Find(Name);
  std::memset(FBuffer.data() + c->Offset, 0, static_cast<std::size_t>(c->Size) + 1);
}

TVDBVerifyFieldEvent ExprTestRecord::VerifyField() const {
  return [this](TVDBExprToken& T) {
    const Column* c = Find(T.FFieldName);
    if (c == nullptr) return false;
    T.FDataType = c->DataType;
    T.FSubType = c->SubType;
    T.SetDataSize(c->Size);
    T.FDataDecimals = c->Decimals;
    T.FFieldNumber = static_cast<Word>(c - FColumns.data() + 1);
    return true;
  };
}

TVDBEvaluateFieldEvent ExprTestRecord::Loader() const {
  return [this](const Byte* Record, TVDBExprToken& T) {
    const Column& c = FColumns[T.FFieldNumber - 1u];
    const Byte* at = Record + c.Offset;
    T.FIsNull = at[0] != 1;
    std::memcpy(T.Value(), at + 1, static_cast<std::size_t>(c.Size));
    if (c.DataType == dtString || c.DataType == dtBlob)
      T.SetDataSize(static_cast<Integer>(strnlen(reinterpret_cast<const char*>(at + 1), static_cast<std::size_t>(c.Size))) + 1);
  };
}

std::string ValueText(const TVDBExprToken& T) {
  if (T.FIsNull) return "NULL";
  char buf[64];
  switch (T.FDataType) {
    case dtBoolean: return T.ValueAs<Word>() != 0 ? "TRUE" : "FALSE";
    case dtSmallInt: return std::to_string(T.ValueAs<SmallInt>());
    case dtWord: return std::to_string(T.ValueAs<Word>());
    case dtInteger: return std::to_string(T.ValueAs<Integer>());
    case dtLargeInt: return std::to_string(T.ValueAs<Int64>());
    case dtFloat: std::snprintf(buf, sizeof buf, "%.17g", T.ValueAs<double>()); return buf;
    case dtBCD: {
      Currency c = 0;
      if (!TryBcdFieldToCurr(T.Value(), c)) return "BAD";
      const Int64 whole = c / 10000;
      Int64 frac = c % 10000;
      std::string s = (c < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
      if (frac != 0) {
        if (frac < 0) frac = -frac;
        std::snprintf(buf, sizeof buf, ".%04lld", static_cast<long long>(frac));
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        s += f;
      }
      return s;
    }
    case dtDate: return "D" + std::to_string(T.ValueAs<Integer>());
    case dtTime: return "T" + std::to_string(T.ValueAs<Integer>());
    case dtTimeStamp: std::snprintf(buf, sizeof buf, "S%.17g", T.ValueAs<double>()); return buf;
    case dtString:
    case dtBlob: return "'" + std::string(static_cast<const char*>(T.Value())) + "'";
    case dtBytes:
    case dtVarBytes: {
      std::string s;
      for (Integer i = 0; i < T.DataSize(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const Byte*>(T.Value())[i]);
        s += buf;
      }
      return s;
    }
    default: return "?";
  }
}

TVDBExprTree ParseVerified(const ExprTestRecord& Record, const std::string& Text, bool TransformBooleans,
                           bool SetupParameters) {
  TVDBExprParser parser(nullptr);
  SetUpFilterParser(parser);
  TVDBParseOptions options{pmAllowExtPredicates, pmAllowAggregates};
  if (SetupParameters) options = options.With(pmAllowParameters);
  TVDBExprTree tree = ParseWhole(parser, Text, options);
  TVDBExprVerifier verifier(nullptr);
  verifier.SetErrorCode(10051);
  verifier.SetErrorTableName("T");
  verifier.SetErrorContext("filter expression");
  verifier.SetOnVerifyField(Record.VerifyField());
  verifier.VerifyExpression(*tree, TransformBooleans, true, SetupParameters);
  return tree;
}

std::string EvaluateToText(ExprTestRecord& Record, const std::string& Text) {
  TVDBExprTree tree = ParseVerified(Record, Text);
  EvaluateExpression(*tree, Record.Buffer().data(), 0, Record.Loader());
  return ValueText(*tree);
}

void ExpectValues(ExprTestRecord& Record, std::initializer_list<ExprCase> Cases) {
  for (const ExprCase& c : Cases) EXPECT_EQ(EvaluateToText(Record, c.Text), c.Expected) << c.Text;
}

}  // namespace vdbtest
