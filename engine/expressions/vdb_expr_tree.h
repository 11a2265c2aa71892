// Expression trees: deep copy, release and structural equality, and the
// owning handle through which engine code holds a tree.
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

// True when both are nil, or when both roots are equal by
// TVDBExprToken::Compare and their left subtrees, right subtrees and every
// argument position are equal in the same way (two absent entries are
// equal, one absent entry is not).
bool ExpressionsEqual(const TVDBExprToken* A, const TVDBExprToken* B);

// The number of tokens in the tree (0 for nil).
Integer CountExpressionTokens(const TVDBExprToken* Root);

}  // namespace vdb::expressions
