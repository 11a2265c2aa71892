// Moving values between data types inside the expression engine.
//
// AssignConvertedValue gives a token another token's value converted to the
// receiving token's own type (CAST, and the functions that choose one of
// several values); CastValue converts a numeric or date value into another
// numeric or date type, saturating at the target's range; EvaluateToConstant
// turns a sub-expression without columns into a constant of the type of a
// reference token (usually the column it is compared with).
#pragma once

#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::expressions {

// Target's value := Source's converted to the target's type, size and
// decimals; a failed conversion makes the target NULL.
void AssignConvertedValue(TVDBExprToken& Target, const TVDBExprToken& Source);

// Converts the value at SourceBuffer into TargetType at TargetBuffer.
// Overflow is 0 when the value fitted and 1 when it was saturated to the
// nearer limit (a float that is not a number counts as out of range and
// gives 0). Returns false, writing nothing, for a pair it does not convert.
bool CastValue(Byte SourceType, const void* SourceBuffer, Byte TargetType, Byte& Overflow, void* TargetBuffer,
               Byte TargetDecimals);

// A new constant holding the value of Expression, evaluated now. A value of
// another type than Reference's (strings excepted) takes Reference's type
// when it converts exactly. When the conversion saturates or loses part of
// the value (70000 for a smallint column, 2.5 for an integer one, noon of a
// day for a date), the constant keeps its own type and value and is marked
// FInvalidValue, so that a comparison with it stays exact; a NULL value takes
// Reference's type. Errors of the evaluation pass through.
TVDBExprTree EvaluateToConstant(const TVDBExprToken& Reference, TVDBExprToken& Expression,
                                const Byte* RecordBuffer, Integer LocaleID,
                                const TVDBEvaluateFieldEvent& FieldLoader);

}  // namespace vdb::expressions
