// The WHERE clause's view of a condition: the tables each part reads, by
// their correlation names, and whether a part combines tables so that no
// single table can evaluate it; and the conditions that parts of other
// clauses are added to.
//
// A table list is a text of correlation names joined by ";". Lists of one
// name compare as names, longer ones as sets (through the alias list,
// whose comparison ignores case).
#include <utility>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_source_alias_list.h"

namespace vdb::sql {

using namespace expressions;

namespace {

// The names of a list, each once.
void SplitTableList(const AnsiString& List, TVDBSourceAliasStringList& Names) {
  Names.SetSorted(true);
  Names.SetDuplicates(platform::dupIgnore);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = List.find(';', start);
    const AnsiString name = List.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start);
    if (!name.empty()) Names.Add(name);
    if (end == AnsiString::npos) return;
    start = end + 1;
  }
}

// Every name of Part is in Whole.
bool HoldsAll(const TVDBSourceAliasStringList& Whole, const TVDBSourceAliasStringList& Part) {
  int index = 0;
  for (int i = 0; i < Part.Count(); ++i)
    if (!Whole.Find(Part.Strings(i), index)) return false;
  return true;
}

bool IsComparison(const TVDBExprToken& T) {
  return T.FTokenOperator >= eoEQ && T.FTokenOperator <= eoLE;
}

}  // namespace

bool TVDBQueryManager::MergeTableLists(const AnsiString& First, const AnsiString& Second,
                                       AnsiString& Result) {
  if (First.empty() || Second.empty()) {
    Result = First.empty() ? Second : First;
    return false;
  }
  if (First.find(';') == AnsiString::npos && Second.find(';') == AnsiString::npos) {
    if (core::CompareTextAnsi(First, Second) == 0) {
      Result = First;
      return false;
    }
    Result = First + ";" + Second;
    return true;
  }
  TVDBSourceAliasStringList first;
  TVDBSourceAliasStringList second;
  SplitTableList(First, first);
  SplitTableList(Second, second);
  const bool firstHoldsSecond = HoldsAll(first, second);
  const bool secondHoldsFirst = HoldsAll(second, first);
  if (firstHoldsSecond || secondHoldsFirst) {
    Result = firstHoldsSecond ? First : Second;
    return false;
  }
  AnsiString merged = First;
  int index = 0;
  for (int i = 0; i < second.Count(); ++i)
    if (!first.Find(second.Strings(i), index)) merged += ";" + second.Strings(i);
  Result = std::move(merged);
  return true;
}

bool TVDBQueryManager::GetExpressionTables(AnsiString& TableList, const TVDBExprToken* Expression) const {
  TableList.clear();
  if (Expression == nullptr) return false;
  const TVDBExprToken& t = *Expression;
  switch (t.FTokenType) {
    case etUNARY:
      return GetExpressionTables(TableList, t.FLeftExpToken);
    case etBINARY:
    case etCOMPARE: {
      AnsiString left;
      AnsiString right;
      const bool leftJoins = GetExpressionTables(left, t.FLeftExpToken);
      const bool rightJoins = GetExpressionTables(right, t.FRightExpToken);
      const bool differ = MergeTableLists(left, right, TableList);
      if (leftJoins || rightJoins) return true;
      // Two column expressions compared: a join condition, which a join
      // evaluates.
      if (IsComparison(t) && ExpressionContainsField(t.FLeftExpToken) &&
          ExpressionContainsField(t.FRightExpToken))
        return false;
      return differ;
    }
    case etEXTBINARY:
    case etFUNC: {
      bool joins = t.FTokenOperator == eoSUBIN || t.FTokenOperator == eoNOTSUBIN;
      AnsiString first;
      for (Integer i = 0; i < t.ArgumentCount(); ++i) {
        AnsiString argument;
        if (GetExpressionTables(argument, t.GetArgumentExpToken(i))) joins = true;
        if (argument.empty()) continue;
        AnsiString unused;
        if (first.empty()) {
          first = argument;
        } else if (MergeTableLists(first, argument, unused)) {
          joins = true;
        }
        MergeTableLists(TableList, argument, TableList);
      }
      return joins;
    }
    case etFIELD: {
      // A column of a sub-select whose result is a table of its own reads
      // none of this query's tables.
      const auto* owner = dynamic_cast<const TVDBQueryManager*>(t.FSourceObject);
      if (owner != nullptr && owner != this && !owner->FLiveResult) return false;
      const TVDBSourceTable* table = FindColumnTable(t);
      TableList = table != nullptr ? table->FAliasName : t.FSourceAlias;
      return false;
    }
    case etCONST:
      TableList = t.FSourceAlias;
      return false;
    default:
      return false;
  }
}

void TVDBQueryManager::AddWhereCondition(TVDBExprTree Condition) {
  if (!Condition) return;
  AddAndCondition(FWhereExpressionTokens, std::move(Condition));
  FHasWhereExpression = true;
}

void TVDBQueryManager::VerifyJoinExpression(TVDBExprToken& Condition, bool AllowUnknownTypes,
                                            bool SetupParameters) {
  TVDBExprVerifier& verifier = Verifier();
  VerifyWithColumns(Condition, &TVDBQueryManager::ResolveQueryColumn, true, AllowUnknownTypes, SetupParameters);
  if (Condition.FDataType == core::dtBoolean || (AllowUnknownTypes && Condition.FDataType == core::dtNone))
    return;
  verifier.ExpectedExpressionError(Condition, "Boolean expression");
}

}  // namespace vdb::sql
