// The expression evaluator: computes the value of a verified expression tree
// for one record.
//
// Every node keeps its own result in its own value buffer, so after a call
// the root holds the value of the whole expression and every inner token the
// value of its sub-expression. The evaluator relies on the types the verifier
// (vdb_expr_verifier.h) gave each token and keeps no state between calls.
// Once every buffer of a tree has been used, evaluating it again allocates
// nothing (but for custom-function calls and CURRENT_GUID, which build their
// parameters and text anew). One tree is evaluated by one thread at a time.
//
// Arithmetic is defined for every input: integer arithmetic wraps (computed
// in unsigned types), division and remainder by zero give NULL, decimal
// (BCD) products are formed in 128 bits, and a decimal result beyond the
// currency range is NULL rather than a wrong amount.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_token.h"

namespace vdb::expressions {

// Fills a column token from the record: its value buffer, its size for
// strings and BLOBs, and its null flag.
using TVDBEvaluateFieldEvent = std::function<void(const Byte* RecordData, TVDBExprToken& FieldToken)>;

// What a sub-select IN predicate asks of the query that owns the tree (the
// token's source object): whether the sub-select's result, filtered by the
// IN condition of InToken, holds a record.
class TVDBSubSelectEvaluator {
 public:
  virtual ~TVDBSubSelectEvaluator() = default;
  virtual bool SubSelectHasRecords(TVDBExprToken& InToken) = 0;
};

// Evaluates the tree below and including Token. Raises engine error 11949
// for a column token without a field loader; errors of the field loader and
// of the functions pass through.
void EvaluateExpression(TVDBExprToken& Token, const Byte* RecordBuffer, Integer LocaleID,
                        const TVDBEvaluateFieldEvent& FieldLoader);

// NOT, unary minus and plus on an evaluated operand.
void ApplyUnaryOperator(TVDBExprOperator Operator, const TVDBExprToken& Operand, TVDBExprToken& Result);
// Comparisons, AND, OR and arithmetic on evaluated operands, into Result
// (whose data type says which stored form arithmetic writes).
void ApplyBinaryOperator(TVDBExprOperator Operator, const TVDBExprToken& Left, const TVDBExprToken& Right,
                         Integer LocaleID, TVDBExprToken& Result);
// eoEQ or eoNE between two strings, case-insensitive when asked, over the
// first PartialLength characters when that is above 0.
void ApplyExtendedCompare(TVDBExprOperator Operator, Integer PartialLength, bool CaseInsensitive,
                          Integer LocaleID, TVDBExprToken& Result, const TVDBExprToken& Right,
                          const TVDBExprToken& Left);

// 0 and 1 unchanged, anything else 1.
Word NormalizeBoolean(Word Value);
Integer SignOfInt(Integer Value);
// Smallint sign-extended, word zero-extended, integer as stored, largeint
// its low 32 bits; any other type 0.
Integer TypedValueToInteger(Byte DataType, const void* Buffer);
// Integer kinds converted, float as stored, BCD its amount; any other type 0.
core::Extended TypedValueToFloat(Byte DataType, const void* Buffer);

// The order of two non-NULL values that are not texts, by the comparison
// rules of the evaluator: -1, 0 or 1. Pairs that only compare for equality
// (booleans with integers, bytes, an untyped value) set EqualityOnly and give
// 0 or 1; cmpNone when the pair does not compare. Bytes compare over
// LeftSize bytes.
inline constexpr Integer cmpNone = 2;
Integer CompareTypedValues(Byte LeftType, const void* Left, Integer LeftSize, Byte RightType, const void* Right,
                           bool& EqualityOnly);

// Raises engine error 11949 "Internal error: <What> specified illegally" at
// the token's position: a tree the verifier would not have let through.
[[noreturn]] void RaiseIllegalExpression(const TVDBExprToken& Token, const AnsiString& What);
// The argument at Index; 11949 when it is absent.
TVDBExprToken& RequiredArgument(TVDBExprToken& Token, Integer Index);

// Makes Result NULL with its value bytes (DataSize of them) zeroed.
void SetNullValue(TVDBExprToken& Result);
// The text of a string or memo token ("" for NULL) and its length: up to the
// first zero, at most DataSize characters.
const char* TokenText(const TVDBExprToken& Token);
std::size_t TokenTextLength(const TVDBExprToken& Token);

// Whether DataType is smallint, integer, word or largeint.
bool IsIntegerKind(Byte DataType);
// Whether the token holds text (a string, or a memo BLOB).
bool IsTextToken(const TVDBExprToken& Token);

}  // namespace vdb::expressions
