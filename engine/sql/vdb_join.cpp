// Joins: the condition that links a table to the one read after it, the
// reduction that keeps in it only what a join filter should answer, and
// the filter it becomes on the target's cursor.
//
// The condition is parsed and verified already; its columns name their
// source tables (FDataSource) or their correlation names. A filter made
// from it reads the target's columns from the target's records and takes
// every value of the other tables as a constant that the filter's reset
// evaluates again from those tables' current rows: the constant's
// parameter expression is a part of the join's own condition, which the
// join keeps for as long as the filter lives.
#include <utility>

#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_cast.h"
#include "engine/expressions/vdb_expr_filter_prepare.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/expressions/vdb_filter.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_source_table.h"

namespace vdb::sql {

using namespace expressions;

namespace {

bool IsComparison(const TVDBExprToken& T) {
  return (T.FTokenType == etBINARY || T.FTokenType == etCOMPARE) && T.FTokenOperator >= eoEQ &&
         T.FTokenOperator <= eoLE;
}

bool IsAndOr(const TVDBExprToken& T) {
  return T.FTokenType == etBINARY && (T.FTokenOperator == eoAND || T.FTokenOperator == eoOR);
}

bool IsNot(const TVDBExprToken& T) {
  return T.FTokenType == etUNARY && T.FTokenOperator == eoNOT;
}

// Whether any column of the tree satisfies Test.
template <class TTest>
bool AnyColumn(const TVDBExprToken* T, const TTest& Test) {
  if (T == nullptr) return false;
  if (T->FTokenType == etFIELD) return Test(*T);
  if (AnyColumn(T->FLeftExpToken, Test) || AnyColumn(T->FRightExpToken, Test)) return true;
  for (Integer i = 0; i < T->ArgumentCount(); ++i)
    if (AnyColumn(T->GetArgumentExpToken(i), Test)) return true;
  return false;
}

void Link(TVDBExprToken& Parent, TVDBExprToken*& Slot, TVDBExprTree Child) {
  if (Child) Child->FUpperExpToken = &Parent;
  Slot = Child.release();
}

// Appends Child; an absent one keeps its position.
void AddArgument(TVDBExprToken& Parent, TVDBExprTree Child) {
  if (Child) Child->FUpperExpToken = &Parent;
  Parent.AddArgumentExpToken(Child.release());
}

// Both sides are UPPER() or both LOWER(), the target's of a column.
bool SameCaseFunction(const TVDBExprToken& Column, const TVDBExprToken& Value) {
  return TVDBExprVerifier::IsUpperLowerOfField(Column) && TVDBExprVerifier::IsUpperLowerFunction(Value) &&
         Column.FTokenOperator == Value.FTokenOperator;
}

// Compares columns of two different tables (through NOT, AND and OR).
bool JoinsTwoTables(const TVDBQueryManager& Query, const TVDBExprToken* T) {
  if (T == nullptr) return false;
  if (IsNot(*T)) return JoinsTwoTables(Query, T->FLeftExpToken);
  if (IsAndOr(*T)) return JoinsTwoTables(Query, T->FLeftExpToken) || JoinsTwoTables(Query, T->FRightExpToken);
  if (!IsComparison(*T) || !ExpressionContainsField(T->FLeftExpToken) ||
      !ExpressionContainsField(T->FRightExpToken))
    return false;
  AnsiString left, right, both;
  Query.GetExpressionTables(left, T->FLeftExpToken);
  Query.GetExpressionTables(right, T->FRightExpToken);
  return TVDBQueryManager::MergeTableLists(left, right, both);
}

// Mirrors every comparison reached through unary and binary operators.
void Flip(TVDBExprToken* T) {
  if (T == nullptr) return;
  if (T->FTokenType != etUNARY && T->FTokenType != etBINARY && T->FTokenType != etCOMPARE) return;
  if (IsComparison(*T)) SwapCompareOperands(*T);
  Flip(T->FLeftExpToken);
  Flip(T->FRightExpToken);
}

}  // namespace

TVDBJoin::TVDBJoin(TVDBSourceTable* Owner, TVDBSourceTable* TargetTable, TVDBExprTree NextJoinToken,
                   TVDBJoinType JoinType)
    : FSourceTable(Owner),
      FJoinType(JoinType),
      FTargetTable(TargetTable),
      FJoinTokens(std::move(NextJoinToken)) {
  if (FJoinTokens) FJoinTokens->FUpperExpToken = nullptr;
}

TVDBJoin::~TVDBJoin() {
  try {
    ResetJoinFilter();
  } catch (...) {
  }
}

TVDBQueryManager& TVDBJoin::Query() const {
  return *FSourceTable->FQueryManager;
}

// --- The condition --------------------------------------------------------------------------

void TVDBJoin::AddJoinTokens(TVDBJoinType JoinType, TVDBExprTree NextJoinToken) {
  if (!NextJoinToken) return;
  FJoinType = JoinType;
  NextJoinToken->FUpperExpToken = nullptr;
  AddAndCondition(FJoinTokens, std::move(NextJoinToken));
}

void TVDBJoin::FlipJoinTokens() {
  Flip(FJoinTokens.get());
}

bool TVDBJoin::DependsUpon(const TVDBSourceTable* ParentTable) const {
  const TVDBQueryManager& query = Query();
  const auto readsParent = [&](const TVDBExprToken& Column) {
    return query.FindColumnTable(Column) == ParentTable;
  };
  // Comparisons only, through NOT, AND and OR.
  const auto compares = [&](const auto& Self, const TVDBExprToken* T) -> bool {
    if (T == nullptr) return false;
    if (IsNot(*T)) return Self(Self, T->FLeftExpToken);
    if (IsAndOr(*T)) return Self(Self, T->FLeftExpToken) || Self(Self, T->FRightExpToken);
    return IsComparison(*T) &&
           (AnyColumn(T->FLeftExpToken, readsParent) || AnyColumn(T->FRightExpToken, readsParent));
  };
  if (compares(compares, FJoinTokens.get())) return true;
  for (Integer i = 0; i < FTargetTable->JoinCount(); ++i)
    if (FTargetTable->Join(i)->DependsUpon(ParentTable)) return true;
  return false;
}

bool TVDBJoin::ReadsTarget(const TVDBExprToken* Expression) const {
  const TVDBQueryManager& query = Query();
  return AnyColumn(
      Expression, [&](const TVDBExprToken& Column) { return query.FindColumnTable(Column) == FTargetTable; });
}

bool TVDBJoin::ReadsOtherTable(const TVDBExprToken* Expression) const {
  const TVDBQueryManager& query = Query();
  return AnyColumn(
      Expression, [&](const TVDBExprToken& Column) { return query.FindColumnTable(Column) != FTargetTable; });
}

// --- Reduction ------------------------------------------------------------------------------

void TVDBJoin::ReduceJoinExpression() {
  if (!FJoinTokens) return;
  FJoinTokens = ReducePart(std::move(FJoinTokens), false, true);
  if (FJoinTokens) FJoinTokens->FUpperExpToken = nullptr;
}

bool TVDBJoin::TargetCanOptimize(TVDBExprToken* Part) const {
  if (FTargetTable->FCursor == nullptr || !FTargetTable->FCursor->IsOpen()) return false;
  TVDBExprTree filter = JoinFilterExpression(Part);
  return filter && FTargetTable->FCursor->GetExpressionOptimizeLevel(filter.get(), false) != olNone;
}

TVDBExprTree TVDBJoin::ReducePart(TVDBExprTree Part, bool InsideOr, bool Top) {
  TVDBExprToken& t = *Part;
  TVDBQueryManager& query = Query();
  AnsiString tables;
  const bool mixed = query.GetExpressionTables(tables, &t);
  const bool inner = FJoinType == jtInner;
  const bool leftOuter = FJoinType == jtLeftOuter;
  const auto toWhere = [&] {
    Part->FUpperExpToken = nullptr;
    query.AddWhereCondition(std::move(Part));
    return TVDBExprTree();
  };
  const auto toScan = [&] {
    Part->FUpperExpToken = nullptr;
    FTargetTable->AddJoinScanTokens(std::move(Part));
    return TVDBExprTree();
  };
  // A part of an outer join's condition that its target's cursor cannot
  // serve is tested on the target's rows as they are read.
  const auto outerMoves = [&] { return leftOuter && Top && !InsideOr && !TargetCanOptimize(&t); };

  if (IsAndOr(t)) {
    const bool isOr = t.FTokenOperator == eoOR;
    if (isOr && mixed) return toScan();
    if (!JoinsTwoTables(query, &t)) {
      if (inner && !InsideOr) return toWhere();
      if (outerMoves()) return toScan();
    }
    TVDBExprTree left(std::exchange(t.FLeftExpToken, nullptr));
    TVDBExprTree right(std::exchange(t.FRightExpToken, nullptr));
    left = ReducePart(std::move(left), InsideOr || isOr, Top && !isOr);
    right = ReducePart(std::move(right), InsideOr || isOr, Top && !isOr);
    if (!left || !right) {
      // The node goes with what moved; the other operand takes its place.
      TVDBExprTree rest = left ? std::move(left) : std::move(right);
      if (rest) rest->FUpperExpToken = nullptr;
      return rest;
    }
    Link(t, t.FLeftExpToken, std::move(left));
    Link(t, t.FRightExpToken, std::move(right));
    return Part;
  }
  if (IsComparison(t)) {
    if (mixed) return toScan();
    const bool leftColumns = ExpressionContainsField(t.FLeftExpToken);
    const bool rightColumns = ExpressionContainsField(t.FRightExpToken);
    if (leftColumns == rightColumns) return Part;
    if (!leftColumns) SwapCompareOperands(t);
    if (inner) return InsideOr ? std::move(Part) : toWhere();
    if (outerMoves()) return toScan();
    return Part;
  }
  if (IsNot(t) || t.FTokenType == etEXTBINARY || t.FTokenType == etFUNC) {
    if (mixed) return toScan();
    if (inner) return InsideOr ? std::move(Part) : toWhere();
    if (outerMoves()) return toScan();
    // Other joins keep it: below a part that reads no tables in a mixed
    // way nothing moves.
    return Part;
  }
  return Part;
}

// --- The filter -----------------------------------------------------------------------------

TVDBExprTree TVDBJoin::OuterValue(TVDBExprToken& Expression, const TVDBExprToken& Reference) const {
  const TVDBQueryManager& query = Query();
  TVDBExprTree value =
      EvaluateToConstant(Reference, Expression, nullptr, query.FLocaleID, query.SourceColumnReader());
  value->FParamExpToken = &Expression;
  return value;
}

TVDBExprTree TVDBJoin::JoinFilterExpression(TVDBExprToken* Condition) const {
  if (Condition == nullptr) return nullptr;
  TVDBExprToken& t = *Condition;
  const TVDBQueryManager& query = Query();
  // The target's own part: an ordinary filter expression, a text literal
  // compared as written.
  if (!ReadsOtherTable(&t))
    return PrepareFilterExpression(&t, query.FLocaleID, false, true, query.SourceColumnReader());

  if (IsComparison(t)) {
    TVDBExprToken* left = t.FLeftExpToken;
    TVDBExprToken* right = t.FRightExpToken;
    const bool leftTarget = ReadsTarget(left);
    const bool rightTarget = ReadsTarget(right);
    TVDBExprTree node = CopyExpressionNode(t);
    TVDBExprTree columnSide;
    if (leftTarget != rightTarget && !ReadsOtherTable(leftTarget ? left : right))
      columnSide = JoinFilterExpression(leftTarget ? left : right);
    if (columnSide) {
      // The target's column against a value of the other tables, with the
      // column on the left.
      TVDBExprToken& column = leftTarget ? *left : *right;
      TVDBExprToken& value = leftTarget ? *right : *left;
      TVDBExprTree valueSide = OuterValue(value, *columnSide);
      Link(*node, leftTarget ? node->FLeftExpToken : node->FRightExpToken, std::move(columnSide));
      Link(*node, leftTarget ? node->FRightExpToken : node->FLeftExpToken, std::move(valueSide));
      if (rightTarget) SwapCompareOperands(*node);
      node->FCaseInsensitive = SameCaseFunction(column, value);
      return node;
    }
    if (!leftTarget && !rightTarget) {
      TVDBExprTree leftValue = OuterValue(*left, *left);
      TVDBExprTree rightValue = OuterValue(*right, *leftValue);
      Link(*node, node->FLeftExpToken, std::move(leftValue));
      Link(*node, node->FRightExpToken, std::move(rightValue));
      return node;
    }
  }
  if (t.FTokenType == etEXTBINARY && !ReadsTarget(&t)) {
    // Every argument is a value of the other tables.
    TVDBExprTree node = CopyExpressionNode(t);
    TVDBExprToken* first = t.GetArgumentExpToken(0);
    for (Integer i = 0; i < t.ArgumentCount(); ++i) {
      TVDBExprToken* argument = t.GetArgumentExpToken(i);
      AddArgument(*node,
                  argument != nullptr ? OuterValue(*argument, i > 0 && first ? *first : *argument) : nullptr);
    }
    return node;
  }
  if (!ReadsTarget(&t) && !IsNot(t) && !IsAndOr(t)) return OuterValue(t, t);
  // NOT, AND and OR, and whatever mixes the target with other tables: each
  // part converted, so that no other table's column is read from the
  // target's records.
  TVDBExprTree node = CopyExpressionNode(t);
  Link(*node, node->FLeftExpToken, JoinFilterExpression(t.FLeftExpToken));
  Link(*node, node->FRightExpToken, JoinFilterExpression(t.FRightExpToken));
  for (Integer i = 0; i < t.ArgumentCount(); ++i)
    AddArgument(*node, JoinFilterExpression(t.GetArgumentExpToken(i)));
  return node;
}

void TVDBJoin::BuildJoinFilter() {
  if (!FJoinTokens || FJoinFilterHandle != 0) return;
  cursor::TVDBCursor& cursor = *FTargetTable->FCursor;
  TVDBQueryManager& query = Query();
  Integer handle = 0;
  // The cursor takes the tree, and frees it when the filter cannot be
  // added.
  cursor.AddFilter("", JoinFilterExpression(FJoinTokens.get()).release(), true, nullptr, true,
                   query.FJoinOptimizeCosts, false, false, handle);
  FJoinFilterHandle = handle;
  FJoinFilterReset = true;
  try {
    const TVDBFilter& filter = *cursor.FindFilter(handle);
    FJoinOptimizeLevel = filter.OptimizeLevel();
    if (query.GeneratePlan()) WriteFilterPlan(filter);
  } catch (...) {
    ResetJoinFilter();
    throw;
  }
}

void TVDBJoin::WriteFilterPlan(const TVDBFilter& Filter) {
  TVDBQueryManager& query = Query();
  const TVDBExprToken* condition = FJoinTokens.get();
  if (ExpressionContainsTextSearch(condition)) {
    query.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
        "costs");
    query.AddPlanLine("");
  }
  if (ExpressionContainsNot(condition)) {
    query.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
        "need "
        "for an additional record scan to remove deleted records");
    query.AddPlanLine("");
  }
  query.AddPlanLine("The expression:");
  query.AddPlanLine("");
  query.AddPlanLine(ExpressionToText(condition));
  query.AddPlanLine("");
  AnsiString level = AnsiString(Filter.Rewritten() ? "has been rewritten and is " : "is ") +
                     core::OptimizeLevelText(Filter.OptimizeLevel());
  if (query.FJoinOptimizeCosts && Filter.FilterTokens() != nullptr)
    level += " and is estimated to cost " + std::to_string(Filter.FilterTokens()->FOptimizeCost) +
             " bytes per candidate row";
  query.AddPlanLine(level);
  query.AddPlanLine("");
  if (FTargetTable->FJoinScanTokens == nullptr) return;
  query.AddPlanLine("The expression:");
  query.AddPlanLine("");
  query.AddPlanLine(ExpressionToText(FTargetTable->FJoinScanTokens.get()));
  query.AddPlanLine("");
  query.AddPlanLine("is UN-OPTIMIZED");
  query.AddPlanLine("");
}

void TVDBJoin::ResetJoinFilter() {
  if (FJoinFilterHandle == 0) return;
  const Integer handle = std::exchange(FJoinFilterHandle, 0);
  FJoinFilterReset = false;
  cursor::TVDBCursor* cursor = FTargetTable != nullptr ? FTargetTable->FCursor.get() : nullptr;
  // A closed cursor took its filters with it.
  if (cursor != nullptr && cursor->IsOpen()) cursor->DropFilter(handle);
}

bool TVDBJoin::InitializeJoin(bool Forward) {
  TVDBSourceTable& target = *FTargetTable;
  if (FJoinFilterHandle != 0) {
    const TVDBQueryManager& query = Query();
    target.FCursor->ResetFilter(FJoinFilterHandle, nullptr, query.SourceColumnReader(), query.FLocaleID,
                                FJoinFilterReset);
    FJoinFilterReset = false;
  }
  const bool found = Forward ? target.FirstRecordRead(FJoinType) : target.LastRecordRead(FJoinType);
  return found || FJoinType == jtLeftOuter;
}

}  // namespace vdb::sql
