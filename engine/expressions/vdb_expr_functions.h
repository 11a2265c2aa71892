// Evaluation of function tokens (etFUNC): every built-in function of the
// expression language and the calls of custom functions, reached only
// through EvaluateExpression once the token's null flag is cleared.
//
// Each function evaluates the arguments it needs and writes its result into
// the function token's own buffer, in the type the verifier gave the token.
// Text results grow the buffer as far as they need (never beyond
// MaxFunctionTextSize), and an empty text result of SUBSTRING, REPLACE, the
// TRIM functions, LEFT, RIGHT and REPEAT is NULL.
//
// Mathematical functions fall in two groups. ACOS, ASIN, COT, EXP, LOG and
// LOG10 give NULL where the computation fails (outside their domain, or a
// result that is not a finite number). ATAN, ATAN2, COS, SIN, TAN, SQRT,
// POWER, DEGREES, RADIANS, CEILING and FLOOR raise engine error 11950 in that
// case (the square root of a negative number; CEILING and FLOOR of a value
// whose result lies outside the 64-bit integer range).
//
// Functions that need the table behind a column (TEXTSEARCH, TEXTOCCURS,
// LASTAUTOINC and the parameter names of custom functions) ask through
// TVDBDataSourceHooks, which the layers owning data sources install: this
// unit knows no cursor.
#pragma once

#include "engine/expressions/vdb_expr_evaluator.h"

namespace vdb::expressions {

// The largest text a function builds (REPEAT, REPLACE): 16 MiB with its
// terminating zero. A larger result raises engine error 11950.
inline constexpr Integer MaxFunctionTextSize = 16 * 1024 * 1024;

// What the evaluator asks of the object behind a token's data source (a
// table cursor, or a table of a query). Each answers false when it does not
// know the object; the evaluator then uses the answer for "no data source".
class TVDBDataSourceHooks {
 public:
  virtual ~TVDBDataSourceHooks() = default;
  // The name of the table the data source reads.
  virtual bool TableName(core::TVDBBaseObject* DataSource, AnsiString& Name) = 0;
  // Whether every word of the search text occurs in the value text of the
  // column FieldNumber, by the full-text rules of the data source's table.
  virtual bool TextSearch(core::TVDBBaseObject* DataSource, Word FieldNumber, const AnsiString& FieldName,
                          const char* SearchText, Integer SearchSize, const char* ValueText, Integer ValueSize,
                          bool& Found) = 0;
  // The number of occurrences of the search words in the value text.
  virtual bool TextOccurs(core::TVDBBaseObject* DataSource, Word FieldNumber, const AnsiString& FieldName,
                          const char* SearchText, Integer SearchSize, const char* ValueText, Integer ValueSize,
                          Integer& Count) = 0;
  // The last auto-increment value of the data source's table (a table of a
  // query only).
  virtual bool LastAutoIncValue(core::TVDBBaseObject* DataSource, Integer& Value) = 0;
};

// Installs the hooks (nullptr removes them). The object must outlive every
// evaluation; a layer that adds data sources of its own installs hooks that
// hand the others on to the ones it replaces (DataSourceHooks()).
void SetDataSourceHooks(TVDBDataSourceHooks* Hooks);
TVDBDataSourceHooks* DataSourceHooks();

void EvaluateFunction(TVDBExprToken& Token, const Byte* RecordBuffer, Integer LocaleID,
                      const TVDBEvaluateFieldEvent& FieldLoader);

// A call of a custom function through the engine's custom-function hook.
// Every failure (no definition, an exception of the hook) gives NULL.
void CallCustomFunction(TVDBExprToken& Token, const Byte* RecordBuffer, Integer LocaleID,
                        const TVDBEvaluateFieldEvent& FieldLoader);

// EXTRACT of ArgumentToken (evaluated) into FunctionToken.
void ExtractDatePart(const TVDBExprToken& ArgumentToken, TVDBExprToken& FunctionToken);

}  // namespace vdb::expressions
