// Tree copy, release, equality, searches, reshaping and text. Assumes trees
// are trees: no token is reached twice from one root, and their height is
// bounded as the header says.
#include "engine/expressions/vdb_expr_tree.h"

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_function_catalogue.h"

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

TVDBExprTree CopyExpressionNode(const TVDBExprToken& Token) {
  TVDBExprTree node(new TVDBExprToken());
  node->Copy(Token);
  node->FLeftExpToken = nullptr;
  node->FRightExpToken = nullptr;
  node->FUpperExpToken = nullptr;
  core::TVDBObjectList& args = node->ArgumentExpTokens();
  while (args.Count() > 0) args.Extract(args.Count() - 1);
  node->FLine = Token.FLine;
  node->FColumn = Token.FColumn;
  return node;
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

// --- Searches ------------------------------------------------------------------

namespace {

// Which links a search follows below each kind of node.
struct TSearchLinks {
  bool Compare = true;    // operands of compare tokens
  bool NotOperand = true; // the operand of NOT
  bool Aggregates = true; // arguments of aggregate functions
};

template <class Match>
bool Contains(const TVDBExprToken* Root, const TSearchLinks& Links, const Match& Matches) {
  if (Root == nullptr) return false;
  if (Matches(*Root)) return true;
  switch (Root->FTokenType) {
    case etUNARY:
      if (!Links.NotOperand && Root->FTokenOperator == eoNOT) return false;
      return Contains(Root->FLeftExpToken, Links, Matches);
    case etCOMPARE:
      if (!Links.Compare) return false;
      [[fallthrough]];
    case etBINARY:
      return Contains(Root->FLeftExpToken, Links, Matches) || Contains(Root->FRightExpToken, Links, Matches);
    case etFUNC:
      if (!Links.Aggregates && IsAggregateOperator(Root->FTokenOperator)) return false;
      [[fallthrough]];
    case etEXTBINARY:
      for (Integer i = 0; i < Root->ArgumentCount(); ++i)
        if (Contains(Root->GetArgumentExpToken(i), Links, Matches)) return true;
      return false;
    default:
      return false;
  }
}

bool IsField(const TVDBExprToken& T) { return T.FTokenType == etFIELD; }

}  // namespace

bool IsAggregateOperator(TVDBExprOperator Op) {
  switch (Op) {
    case eoSUM: case eoRUNSUM: case eoCOUNT: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV: case eoLIST:
      return true;
    default:
      return false;
  }
}

bool ExpressionContainsField(const TVDBExprToken* Root) { return Contains(Root, {}, IsField); }

bool ExpressionContainsNonAggregateField(const TVDBExprToken* Root) {
  return Contains(Root, {.Aggregates = false}, IsField);
}

bool ExpressionContainsConstant(const TVDBExprToken* Root) {
  return Contains(Root, {}, [](const TVDBExprToken& T) { return T.FTokenType == etCONST; });
}

bool ExpressionContainsNot(const TVDBExprToken* Root) {
  return Contains(Root, {.NotOperand = false},
                  [](const TVDBExprToken& T) { return T.FTokenType == etUNARY && T.FTokenOperator == eoNOT; });
}

bool ExpressionContainsTextSearch(const TVDBExprToken* Root) {
  return Contains(Root, {},
                  [](const TVDBExprToken& T) { return T.FTokenType == etFUNC && T.FTokenOperator == eoTEXTSEARCH; });
}

bool ExpressionContainsAggregate(const TVDBExprToken* Root) {
  return Contains(Root, {.Compare = false},
                  [](const TVDBExprToken& T) { return T.FTokenType == etFUNC && IsAggregateOperator(T.FTokenOperator); });
}

TVDBExprToken* FindFirstFieldToken(TVDBExprToken* Root) {
  if (Root == nullptr) return nullptr;
  switch (Root->FTokenType) {
    case etFIELD:
      return Root;
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
      if (TVDBExprToken* f = FindFirstFieldToken(Root->FLeftExpToken)) return f;
      return FindFirstFieldToken(Root->FRightExpToken);
    case etEXTBINARY:
    case etFUNC:
      for (Integer i = 0; i < Root->ArgumentCount(); ++i)
        if (TVDBExprToken* f = FindFirstFieldToken(Root->GetArgumentExpToken(i))) return f;
      return nullptr;
    default:
      return nullptr;
  }
}

const TVDBExprToken* LastPositionToken(const TVDBExprToken* Root) {
  if (Root == nullptr) return nullptr;
  switch (Root->FTokenType) {
    case etUNARY:
      return Root->FLeftExpToken != nullptr ? LastPositionToken(Root->FLeftExpToken) : Root;
    case etBINARY:
    case etCOMPARE: {
      const TVDBExprToken* left = LastPositionToken(Root->FLeftExpToken);
      const TVDBExprToken* right = LastPositionToken(Root->FRightExpToken);
      if (right == nullptr) return left != nullptr ? left : Root;
      if (left != nullptr &&
          (left->FLine > right->FLine || (left->FLine == right->FLine && left->FColumn > right->FColumn)))
        return left;
      return right;
    }
    default:
      return Root;
  }
}

// --- Reshaping --------------------------------------------------------------------

void ReverseCompareOperator(TVDBExprToken& Token) {
  switch (Token.FTokenOperator) {
    case eoGT: Token.FTokenOperator = eoLT; break;
    case eoLT: Token.FTokenOperator = eoGT; break;
    case eoGE: Token.FTokenOperator = eoLE; break;
    case eoLE: Token.FTokenOperator = eoGE; break;
    default: break;
  }
}

TVDBExprToken& SwapLeftRightExpTokens(TVDBExprToken& Token) {
  std::swap(Token.FLeftExpToken, Token.FRightExpToken);
  return Token;
}

void SwapCompareOperands(TVDBExprToken& Token) {
  ReverseCompareOperator(Token);
  SwapLeftRightExpTokens(Token);
  // The literal follows the operator so that the text reads the same way.
  switch (Token.FTokenOperator) {
    case eoGT: Token.FTokenLiteral = ">"; break;
    case eoLT: Token.FTokenLiteral = "<"; break;
    case eoGE: Token.FTokenLiteral = ">="; break;
    case eoLE: Token.FTokenLiteral = "<="; break;
    default: break;
  }
}

void ExchangeExpTokens(TVDBExprToken* A, TVDBExprToken* B) {
  if (A == nullptr || B == nullptr || A == B) return;
  TVDBExprToken* parentA = A->FUpperExpToken;
  TVDBExprToken* parentB = B->FUpperExpToken;
  if (parentA == parentB) return;
  // The link of each parent that holds the moved token.
  auto slot = [](TVDBExprToken* Parent, TVDBExprToken* Child) -> TVDBExprToken** {
    if (Parent == nullptr) return nullptr;
    if (Parent->FLeftExpToken == Child) return &Parent->FLeftExpToken;
    if (Parent->FRightExpToken == Child) return &Parent->FRightExpToken;
    return nullptr;
  };
  TVDBExprToken** slotA = slot(parentA, A);
  TVDBExprToken** slotB = slot(parentB, B);
  if (slotB != nullptr) *slotB = A;
  if (slotA != nullptr) *slotA = B;
  A->FUpperExpToken = parentB;
  B->FUpperExpToken = parentA;
}

void AddAndCondition(TVDBExprTree& Chain, TVDBExprTree Condition) {
  if (!Condition) return;
  if (!Chain) {
    Chain = std::move(Condition);
    return;
  }
  TVDBExprTree node(new TVDBExprToken());
  node->FTokenType = etBINARY;
  node->FTokenOperator = eoAND;
  node->FTokenLiteral = "AND";
  node->FDataType = core::dtBoolean;
  node->SetDataSize(2);
  node->FLeftExpToken = Chain.release();
  node->FRightExpToken = Condition.release();
  node->FLeftExpToken->FUpperExpToken = node.get();
  node->FRightExpToken->FUpperExpToken = node.get();
  Chain = std::move(node);
}

// --- Text --------------------------------------------------------------------------

namespace {

const char* ExtractPartName(TVDBExprOperator Op) {
  switch (Op) {
    case eoEXTRACTYEAR: return "YEAR";
    case eoEXTRACTMONTH: return "MONTH";
    case eoEXTRACTWEEK: return "WEEK";
    case eoEXTRACTDAY: return "DAY";
    case eoEXTRACTDAYOFWEEK: return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR: return "DAYOFYEAR";
    case eoEXTRACTHOUR: return "HOUR";
    case eoEXTRACTMINUTE: return "MINUTE";
    case eoEXTRACTSECOND: return "SECOND";
    case eoEXTRACTMSECOND: return "MSECOND";
    default: return nullptr;
  }
}

AnsiString Argument(const TVDBExprToken& T, Integer Index) {
  return ExpressionToText(T.GetArgumentExpToken(Index));
}

}  // namespace

AnsiString ExpressionToText(const TVDBExprToken* Root) {
  if (Root == nullptr) return AnsiString();
  const TVDBExprToken& t = *Root;
  switch (t.FTokenType) {
    case etUNARY:
      if (t.FTokenOperator == eoNOT) return t.FTokenLiteral + " " + ExpressionToText(t.FLeftExpToken);
      return t.FTokenLiteral;
    case etBINARY:
    case etCOMPARE:
      return ExpressionToText(t.FLeftExpToken) + " " + t.FTokenLiteral + " " + ExpressionToText(t.FRightExpToken);
    case etEXTBINARY: {
      AnsiString s = Argument(t, 0) + " " + t.FTokenLiteral;
      switch (t.FTokenOperator) {
        case eoIN:
        case eoNOTIN:
          s += " (";
          for (Integer i = 1; i < t.ArgumentCount(); ++i) s += (i > 1 ? " , " : "") + Argument(t, i);
          return s + ")";
        case eoBETWEEN:
        case eoNOTBETWEEN:
          return s + " " + Argument(t, 1) + " AND " + Argument(t, 2);
        default:
          for (Integer i = 1; i < t.ArgumentCount(); ++i) s += " " + Argument(t, i);
          return s;
      }
    }
    case etFUNC: {
      AnsiString s = t.FTokenLiteral + "(";
      switch (t.FTokenOperator) {
        case eoTRIMLEADING:
        case eoTRIMTRAILING:
        case eoTRIMBOTH:
          s += t.FTokenOperator == eoTRIMLEADING ? "LEADING" : t.FTokenOperator == eoTRIMTRAILING ? "TRAILING" : "BOTH";
          s += " " + Argument(t, 0) + "," + Argument(t, 1);
          break;
        case eoCAST:
          s += Argument(t, 0) + "," + core::DataTypeToSQLText(t.FDataType, t.FSubType, t.DataSize(), t.FDataDecimals);
          break;
        default:
          if (const char* part = ExtractPartName(t.FTokenOperator)) {
            s += AnsiString(part) + "," + Argument(t, 0);
            break;
          }
          for (Integer i = 0; i < t.ArgumentCount(); ++i) s += (i > 0 ? "," : "") + Argument(t, i);
          break;
      }
      return s + ")";
    }
    default:
      return t.FTokenLiteral;
  }
}

TVDBExprOperator AggregateName(const AnsiString& Name) {
  static constexpr struct {
    const char* Name;
    TVDBExprOperator Op;
  } kNames[] = {{"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
                {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (const auto& n : kNames)
    if (SameAsciiText(Name.data(), Name.size(), n.Name)) return n.Op;
  return eoNOTDEFINED;
}

}  // namespace vdb::expressions
