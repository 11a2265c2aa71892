// Filter preparation: turns a parsed and verified condition into the tree a
// filter evaluates and optimises.
//
// The prepared tree is new (the source keeps its shape; only the value
// buffers of its constant parts are used while they are folded). Every part
// that refers to no column is evaluated once and replaced by a constant of
// the type of the column it is compared with; a comparison of a text with a
// constant ending in "*" (or a LIKE pattern ending in "%") becomes a
// comparison over the constant's leading characters, which indexes can
// answer. A pattern that is nothing but the wildcard keeps the NULL rule of
// the partial comparison: it becomes "is not NULL" (= and LIKE) or "is NULL"
// (<> and NOT LIKE). The new tree's tokens carry the source's positions and
// proper parent links. Errors of evaluating a constant part pass through,
// and nothing that was built stays behind.
#pragma once

#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::expressions {

// The prepared tree of Root (nil for a nil root or a token kind a filter has
// no use for). CaseInsensitive makes text comparisons with a constant ignore
// case; NoPartialMatch keeps a trailing "*" of a constant as a character of
// its own.
TVDBExprTree PrepareFilterExpression(TVDBExprToken* Root, Integer LocaleID, bool CaseInsensitive,
                                     bool NoPartialMatch, const TVDBEvaluateFieldEvent& FieldLoader);

// Whether Text ends in one or more Wildcard characters that Escape (#0 for
// none) does not make literal, with no other wildcard before them except
// escaped ones and those directly followed by another wildcard. A text made
// only of wildcards counts (unless the escape is the wildcard itself), and
// so does a text of two characters ending in the wildcard whose first
// character is not the escape. An empty text does not.
bool HasTrailingWildcard(const AnsiString& Text, char Wildcard, char Escape);

}  // namespace vdb::expressions
