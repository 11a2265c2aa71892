// Tree copy, release and equality. Assumes trees are trees: no token is
// reached twice from one root.
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::expressions {

void FreeExpression(TVDBExprToken*& Root) {
  if (Root == nullptr) return;
  FreeExpression(Root->FLeftExpToken);
  FreeExpression(Root->FRightExpToken);
  core::TVDBObjectList& args = Root->ArgumentExpTokens();
  for (Integer i = 0; i < args.Count(); ++i) {
    auto* arg = args.Get<TVDBExprToken>(i);
    args.SetObject(i, nullptr);
    FreeExpression(arg);
  }
  delete Root;
  Root = nullptr;
}

TVDBExprTree CopyExpression(const TVDBExprToken* Root) {
  if (Root == nullptr) return nullptr;
  TVDBExprTree copy(new TVDBExprToken());
  copy->Copy(*Root);
  // The copied links still name the source's subtrees: clear them before
  // anything can fail, so that the copy never frees what it does not own.
  copy->FLeftExpToken = nullptr;
  copy->FRightExpToken = nullptr;
  const Integer count = Root->ArgumentCount();
  core::TVDBObjectList& args = copy->ArgumentExpTokens();
  for (Integer i = 0; i < count; ++i) args.SetObject(i, nullptr);
  copy->FLeftExpToken = CopyExpression(Root->FLeftExpToken).release();
  copy->FRightExpToken = CopyExpression(Root->FRightExpToken).release();
  for (Integer i = 0; i < count; ++i) args.SetObject(i, CopyExpression(Root->GetArgumentExpToken(i)).release());
  // Parent links inside the copy lead to the copied parents.
  auto relink = [&](const TVDBExprToken* Source, TVDBExprToken* Copied) {
    if (Source != nullptr && Copied != nullptr && Source->FUpperExpToken == Root)
      Copied->FUpperExpToken = copy.get();
  };
  relink(Root->FLeftExpToken, copy->FLeftExpToken);
  relink(Root->FRightExpToken, copy->FRightExpToken);
  for (Integer i = 0; i < count; ++i) relink(Root->GetArgumentExpToken(i), copy->GetArgumentExpToken(i));
  return copy;
}

bool ExpressionsEqual(const TVDBExprToken* A, const TVDBExprToken* B) {
  if (A == nullptr || B == nullptr) return A == B;
  if (!ExpressionsEqual(A->FLeftExpToken, B->FLeftExpToken)) return false;
  if (!ExpressionsEqual(A->FRightExpToken, B->FRightExpToken)) return false;
  if (A->ArgumentCount() != B->ArgumentCount()) return false;
  for (Integer i = 0; i < A->ArgumentCount(); ++i)
    if (!ExpressionsEqual(A->GetArgumentExpToken(i), B->GetArgumentExpToken(i))) return false;
  return A->Compare(*B);
}

Integer CountExpressionTokens(const TVDBExprToken* Root) {
  if (Root == nullptr) return 0;
  Integer n = 1 + CountExpressionTokens(Root->FLeftExpToken) + CountExpressionTokens(Root->FRightExpToken);
  for (Integer i = 0; i < Root->ArgumentCount(); ++i) n += CountExpressionTokens(Root->GetArgumentExpToken(i));
  return n;
}

}  // namespace vdb::expressions
