// Function tokens. Assumes a verified tree: a CAST token carries its target
// type, size and decimals and has its operand as argument 0. A function that
// has no evaluation here is refused with an engine error rather than given
// a made-up value.
#include "engine/expressions/vdb_expr_functions.h"

#include "engine/core/vdb_engine_manager.h"
#include "engine/expressions/vdb_expr_cast.h"

namespace vdb::expressions {

void EvaluateFunction(TVDBExprToken& Token, const Byte* RecordBuffer, Integer LocaleID,
                      const TVDBEvaluateFieldEvent& FieldLoader) {
  TVDBExprToken* first = Token.GetArgumentExpToken(0);
  if (Token.FTokenOperator == eoCAST && first != nullptr) {
    EvaluateExpression(*first, RecordBuffer, LocaleID, FieldLoader);
    AssignConvertedValue(Token, *first);
    return;
  }
  core::GetEngineManager().RaiseError(
      11949, {.Message = "Internal error: Function " + Token.FTokenLiteral + " specified illegally",
              .Line = Token.FLine,
              .Column = Token.FColumn});
}

}  // namespace vdb::expressions
