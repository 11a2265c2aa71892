// Evaluation of function tokens (etFUNC), called by the evaluator once the
// token's null flag is cleared.
//
// CAST is evaluated here through AssignConvertedValue; the built-in
// functions, aggregates and custom functions are added to this unit.
#pragma once

#include "engine/expressions/vdb_expr_evaluator.h"

namespace vdb::expressions {

void EvaluateFunction(TVDBExprToken& Token, const Byte* RecordBuffer, Integer LocaleID,
                      const TVDBEvaluateFieldEvent& FieldLoader);

}  // namespace vdb::expressions
