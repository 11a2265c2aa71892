// Expression trees: deep copy, release and structural equality, the owning
// handle through which engine code holds a tree, and the searches,
// reshaping and printing that the verifier, filters and the query language
// share.
//
// A tree is a root token with its operand links and its ordered argument
// list (an entry may be absent). A tree has one owner, who frees it with
// FreeExpression; TVDBExprTree does that on every exit path. The routines
// recurse once per level of the tree: the parser bounds the height of every
// tree it builds (MaxExpressionHeight), and engine code that builds trees
// of its own keeps within the same bound.
#pragma once

#include <memory>

#include "engine/expressions/vdb_expr_token.h"

namespace vdb::expressions {

// Frees the tree in Root and sets Root to nil; nothing when it is nil.
// Left, right and argument subtrees go first (each list entry cleared).
void FreeExpression(TVDBExprToken*& Root);

struct TVDBExprTreeDeleter {
  void operator()(TVDBExprToken* Root) const {
    FreeExpression(Root);
  }
};

// Owns a whole tree.
using TVDBExprTree = std::unique_ptr<TVDBExprToken, TVDBExprTreeDeleter>;

// A deep copy: every token copied with TVDBExprToken::Copy, then its left,
// right and argument subtrees (an absent argument stays absent at its
// position). A nil root gives a nil copy. Nothing leaks when a copy fails.
TVDBExprTree CopyExpression(const TVDBExprToken* Root);
// A copy of Token's own data and source position, without operands,
// arguments or parent.
TVDBExprTree CopyExpressionNode(const TVDBExprToken& Token);

// True when both are nil, or when both roots are equal by
// TVDBExprToken::Compare and their left subtrees, right subtrees and every
// argument position are equal in the same way (two absent entries are
// equal, one absent entry is not).
bool ExpressionsEqual(const TVDBExprToken* A, const TVDBExprToken* B);

// The number of tokens in the tree (0 for nil).
Integer CountExpressionTokens(const TVDBExprToken* Root);

// --- Searches (true as soon as one node matches; nil gives false) ----------

bool ExpressionContainsField(const TVDBExprToken* Root);
// A column outside the arguments of aggregate functions.
bool ExpressionContainsNonAggregateField(const TVDBExprToken* Root);
bool ExpressionContainsConstant(const TVDBExprToken* Root);
// A NOT operator (its operand is not searched).
bool ExpressionContainsNot(const TVDBExprToken* Root);
bool ExpressionContainsTextSearch(const TVDBExprToken* Root);
// An aggregate function (compare tokens are not searched).
bool ExpressionContainsAggregate(const TVDBExprToken* Root);
// Whether Op is one of SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV and LIST.
bool IsAggregateOperator(TVDBExprOperator Op);

// The first column depth first (left before right, arguments in order);
// nullptr when there is none.
TVDBExprToken* FindFirstFieldToken(TVDBExprToken* Root);
// The token whose source position stands last: a unary token's operand's;
// for binary and compare tokens the right side's unless the left side's
// stands later; any other token itself.
const TVDBExprToken* LastPositionToken(const TVDBExprToken* Root);

// --- Reshaping ---------------------------------------------------------------

// Mirrors a comparison for swapped operands (> and <, >= and <=).
void ReverseCompareOperator(TVDBExprToken& Token);
// Exchanges the left and right operands; returns Token.
TVDBExprToken& SwapLeftRightExpTokens(TVDBExprToken& Token);
// 5 < a becomes a > 5.
void SwapCompareOperands(TVDBExprToken& Token);
// A takes B's place as left or right child of B's parent and B takes A's
// place; parent links follow. Two children of one parent keep their places.
void ExchangeExpTokens(TVDBExprToken* A, TVDBExprToken* B);
// An empty chain becomes Condition; otherwise an AND token with the old
// chain on the left and Condition on the right becomes the chain. The chain
// takes ownership of Condition.
void AddAndCondition(TVDBExprTree& Chain, TVDBExprTree Condition);

// --- Text ----------------------------------------------------------------------

// The expression as text, single blanks between its parts; "" for nil.
AnsiString ExpressionToText(const TVDBExprToken* Root);
// The aggregate operator of Name (ASCII case ignored); eoNOTDEFINED for any
// other name.
TVDBExprOperator AggregateName(const AnsiString& Name);

}  // namespace vdb::expressions
