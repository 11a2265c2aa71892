// Expression trees as one-line texts, for tests that compare tree shapes:
// a column is its name (alias.name when qualified), a constant its literal
// (NULL when it has none), every other node its operator's name without
// the "eo" prefix followed by its operands and arguments in parentheses:
// "OR(a,AND(b,c))". An absent argument shows as "-".
#pragma once

#include <string>

#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdbtest {

std::string OperatorName(vdb::expressions::TVDBExprOperator Op);
std::string DumpExpression(const vdb::expressions::TVDBExprToken* Root);

// A filter parser: no owner, error code 10051, table "T", the context
// "filter expression".
void SetUpFilterParser(vdb::expressions::TVDBExprParser& Parser);

// Loads Text into Parser, reads the first token and parses a whole
// expression with Options; text left over is an invalid expression.
vdb::expressions::TVDBExprTree ParseWhole(vdb::expressions::TVDBExprParser& Parser, const std::string& Text,
                                          vdb::expressions::TVDBParseOptions Options);

}  // namespace vdbtest
