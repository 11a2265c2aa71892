// Filter preparation. Assumes a verified tree (every token typed, operands
// present where the token kind needs them). The walk recurses once per level
// of the source tree, which the parser bounds. Every new token is owned by a
// TVDBExprTree until it is linked under its parent, so an error part-way
// frees everything built so far.
#include "engine/expressions/vdb_expr_filter_prepare.h"

#include <cstring>

#include "engine/core/vdb_field_types.h"
#include "engine/expressions/vdb_expr_cast.h"
#include "engine/expressions/vdb_expr_verifier.h"

namespace vdb::expressions {

using namespace core;

namespace {

struct TPreparer {
  Integer LocaleID;
  bool CaseInsensitive;
  bool NoPartialMatch;
  const TVDBEvaluateFieldEvent& Loader;

  TVDBExprTree Prepare(TVDBExprToken* T) const;
  // A part without columns becomes a constant of Reference's type; any
  // other part is prepared.
  TVDBExprTree Fold(TVDBExprToken* T, const TVDBExprToken& Reference) const;

  TVDBExprTree Unary(TVDBExprToken& T) const;
  TVDBExprTree Binary(TVDBExprToken& T) const;
  TVDBExprTree Comparison(TVDBExprToken& T) const;
  TVDBExprTree Like(TVDBExprToken& T) const;
  TVDBExprTree ListOrRange(TVDBExprToken& T) const;
  TVDBExprTree Function(TVDBExprToken& T) const;
};

void SetLeft(TVDBExprToken& Parent, TVDBExprTree Child) {
  if (Child) Child->FUpperExpToken = &Parent;
  Parent.FLeftExpToken = Child.release();
}

void SetRight(TVDBExprToken& Parent, TVDBExprTree Child) {
  if (Child) Child->FUpperExpToken = &Parent;
  Parent.FRightExpToken = Child.release();
}

// Appends Child (which may be nil: the position stays absent).
void AddArgument(TVDBExprToken& Parent, TVDBExprTree Child) {
  if (Child) Child->FUpperExpToken = &Parent;
  Parent.AddArgumentExpToken(Child.release());
}

bool IsComparison(TVDBExprOperator Op) { return Op >= eoEQ && Op <= eoLE; }

bool SameUpperLower(const TVDBExprToken* Column, const TVDBExprToken* Other) {
  return Column != nullptr && Other != nullptr && TVDBExprVerifier::IsUpperLowerOfField(*Column) &&
         TVDBExprVerifier::IsUpperLowerFunction(*Other) && Column->FTokenOperator == Other->FTokenOperator;
}

bool IsStringConstant(const TVDBExprToken* T) {
  return T != nullptr && T->FTokenType == etCONST && !T->FIsNull && T->FDataType == dtString;
}

AnsiString ConstantText(const TVDBExprToken& T) { return AnsiString(TokenText(T), TokenTextLength(T)); }

void SetConstantText(TVDBExprToken& T, const AnsiString& Text) {
  T.SetStringValue(Text);
  // The rest of a larger buffer must not keep the removed characters.
  std::memset(T.ValueAsChars() + Text.size(), 0,
              static_cast<std::size_t>(T.ValueBufferSize()) - Text.size());
}

// A boolean constant TRUE at the place of Token.
TVDBExprTree TrueConstant(const TVDBExprToken& Token) {
  TVDBExprTree truth(new TVDBExprToken());
  truth->FTokenType = etCONST;
  truth->FTokenLiteral = "TRUE";
  truth->FDataType = dtBoolean;
  truth->SetDataSize(2);
  truth->SetValueAs<Word>(1);
  truth->FLine = Token.FLine;
  truth->FColumn = Token.FColumn;
  return truth;
}

// The comparison of a pattern made only of wildcards: it matches every
// text, NULL and empty ones too. Token becomes "TRUE = TRUE" (always true)
// for = and LIKE and "TRUE <> TRUE" (always false) for <> and NOT LIKE; the
// compared value is no longer needed.
void MakeConstantComparison(TVDBExprToken& Token, bool Matches) {
  Token.FTokenType = etBINARY;
  Token.FTokenOperator = Matches ? eoEQ : eoNE;
  Token.FTokenLiteral = Matches ? "=" : "<>";
  Token.FPartialLength = 0;
  Token.FCaseInsensitive = false;
  SetLeft(Token, TrueConstant(Token));
  SetRight(Token, TrueConstant(Token));
}

TVDBExprTree TPreparer::Fold(TVDBExprToken* T, const TVDBExprToken& Reference) const {
  if (T == nullptr) return nullptr;
  if (ExpressionContainsField(T)) return Prepare(T);
  return EvaluateToConstant(Reference, *T, nullptr, LocaleID, Loader);
}

TVDBExprTree TPreparer::Unary(TVDBExprToken& T) const {
  if (!ExpressionContainsField(T.FLeftExpToken)) return EvaluateToConstant(T, T, nullptr, LocaleID, Loader);
  TVDBExprTree node = CopyExpressionNode(T);
  SetLeft(*node, Prepare(T.FLeftExpToken));
  return node;
}

TVDBExprTree TPreparer::Binary(TVDBExprToken& T) const {
  TVDBExprTree node = CopyExpressionNode(T);
  if (T.FLeftExpToken != nullptr) SetLeft(*node, Fold(T.FLeftExpToken, *T.FLeftExpToken));
  if (T.FRightExpToken != nullptr) SetRight(*node, Fold(T.FRightExpToken, *T.FRightExpToken));
  return node;
}

TVDBExprTree TPreparer::Comparison(TVDBExprToken& T) const {
  TVDBExprTree node = CopyExpressionNode(T);
  if (SameUpperLower(T.FLeftExpToken, T.FRightExpToken)) node->FCaseInsensitive = true;
  TVDBExprTree left = Prepare(T.FLeftExpToken);
  TVDBExprTree right = T.FLeftExpToken != nullptr ? Fold(T.FRightExpToken, *T.FLeftExpToken) : Prepare(T.FRightExpToken);
  const bool equality = T.FTokenOperator == eoEQ || T.FTokenOperator == eoNE;
  if (equality && IsStringConstant(right.get())) {
    const AnsiString text = ConstantText(*right);
    const bool wildcard = HasTrailingWildcard(text, '*', '\0');
    if (CaseInsensitive || wildcard) {
      node->FTokenType = etCOMPARE;
      node->FCaseInsensitive = CaseInsensitive;
    }
    node->FPartialLength = 0;
    if (wildcard && !NoPartialMatch) {
      const std::size_t end = text.find_last_not_of('*');
      if (end == AnsiString::npos) {
        MakeConstantComparison(*node, T.FTokenOperator == eoEQ);
        return node;
      }
      SetConstantText(*right, text.substr(0, end + 1));
      node->FPartialLength = static_cast<Integer>(end + 1);
    }
  }
  SetLeft(*node, std::move(left));
  SetRight(*node, std::move(right));
  return node;
}

// The literal text of a LIKE pattern up to its trailing wildcards: every
// character the escape makes literal taken as itself.
AnsiString LiteralPrefix(const AnsiString& Pattern, char Escape) {
  AnsiString out;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const char c = Pattern[i];
    if (Escape != '\0' && c == Escape && i + 1 < Pattern.size()) {
      out += Pattern[++i];
    } else if (c == '%') {
      break;
    } else {
      out += c;
    }
  }
  return out;
}

TVDBExprTree TPreparer::Like(TVDBExprToken& T) const {
  TVDBExprTree node = CopyExpressionNode(T);
  if (SameUpperLower(T.GetArgumentExpToken(0), T.GetArgumentExpToken(1))) node->FCaseInsensitive = true;
  TVDBExprToken* source = T.GetArgumentExpToken(0);
  TVDBExprTree value = Prepare(source);
  TVDBExprTree pattern = source != nullptr ? Fold(T.GetArgumentExpToken(1), *source) : Prepare(T.GetArgumentExpToken(1));
  TVDBExprTree escape = Prepare(T.GetArgumentExpToken(2));
  const char esc = escape && !escape->FIsNull && TokenTextLength(*escape) > 0 ? TokenText(*escape)[0] : '\0';
  if (IsStringConstant(pattern.get())) {
    const AnsiString text = ConstantText(*pattern);
    if (text.find('_') == AnsiString::npos && HasTrailingWildcard(text, '%', esc)) {
      const bool like = T.FTokenOperator == eoLIKE;
      const AnsiString prefix = LiteralPrefix(text, esc);
      if (prefix.empty()) {
        MakeConstantComparison(*node, like);
        return node;
      }
      node->FTokenType = etCOMPARE;
      node->FTokenOperator = like ? eoEQ : eoNE;
      node->FTokenLiteral = like ? "=" : "<>";
      SetConstantText(*pattern, prefix);
      node->FPartialLength = static_cast<Integer>(prefix.size());
      SetLeft(*node, std::move(value));
      SetRight(*node, std::move(pattern));
      return node;
    }
  }
  AddArgument(*node, std::move(value));
  AddArgument(*node, std::move(pattern));
  if (T.ArgumentCount() > 2) AddArgument(*node, std::move(escape));
  return node;
}

TVDBExprTree TPreparer::ListOrRange(TVDBExprToken& T) const {
  TVDBExprTree node = CopyExpressionNode(T);
  TVDBExprToken* source = T.GetArgumentExpToken(0);
  bool allUpperLower = T.ArgumentCount() > 1;
  for (Integer i = 1; i < T.ArgumentCount(); ++i)
    if (!SameUpperLower(source, T.GetArgumentExpToken(i))) allUpperLower = false;
  if (allUpperLower) node->FCaseInsensitive = true;
  AddArgument(*node, Prepare(source));
  for (Integer i = 1; i < T.ArgumentCount(); ++i) {
    TVDBExprToken* a = T.GetArgumentExpToken(i);
    AddArgument(*node, source != nullptr ? Fold(a, *source) : Prepare(a));
  }
  return node;
}

TVDBExprTree TPreparer::Function(TVDBExprToken& T) const {
  TVDBExprTree node = CopyExpressionNode(T);
  for (Integer i = 0; i < T.ArgumentCount(); ++i) {
    TVDBExprToken* a = T.GetArgumentExpToken(i);
    AddArgument(*node, a != nullptr ? Fold(a, *a) : nullptr);
  }
  return node;
}

TVDBExprTree TPreparer::Prepare(TVDBExprToken* T) const {
  if (T == nullptr) return nullptr;
  switch (T->FTokenType) {
    case etUNARY:
      return Unary(*T);
    case etBINARY:
      return IsComparison(T->FTokenOperator) ? Comparison(*T) : Binary(*T);
    case etEXTBINARY:
      switch (T->FTokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
          return Like(*T);
        case eoIN:
        case eoNOTIN:
        case eoBETWEEN:
        case eoNOTBETWEEN:
          return ListOrRange(*T);
        default: {
          // IN with a sub-select: both arguments as they are.
          TVDBExprTree node = CopyExpressionNode(*T);
          for (Integer i = 0; i < T->ArgumentCount(); ++i) AddArgument(*node, Prepare(T->GetArgumentExpToken(i)));
          return node;
        }
      }
    case etFIELD:
    case etCONST:
      return CopyExpressionNode(*T);
    case etFUNC:
      return Function(*T);
    default:
      return nullptr;
  }
}

}  // namespace

TVDBExprTree PrepareFilterExpression(TVDBExprToken* Root, Integer LocaleID, bool CaseInsensitive,
                                     bool NoPartialMatch, const TVDBEvaluateFieldEvent& FieldLoader) {
  const TPreparer preparer{LocaleID, CaseInsensitive, NoPartialMatch, FieldLoader};
  return preparer.Prepare(Root);
}

bool HasTrailingWildcard(const AnsiString& Text, char Wildcard, char Escape) {
  const std::size_t n = Text.size();
  if (n == 0) return false;
  const bool onlyWildcards = Text.find_first_not_of(Wildcard) == AnsiString::npos;
  if (onlyWildcards && Escape != Wildcard) return true;
  if (n <= 2 && Text[n - 1] == Wildcard && (Escape == '\0' || Text[0] != Escape)) return true;
  // Which characters are wildcards the escape leaves alone (an escape at
  // the very end stands for itself).
  std::string wild(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (Escape != '\0' && Text[i] == Escape && i + 1 < n) {
      ++i;
      continue;
    }
    wild[i] = Text[i] == Wildcard ? 1 : 0;
  }
  if (!wild[n - 1]) return false;
  std::size_t runStart = n - 1;
  while (runStart > 0 && wild[runStart - 1]) --runStart;
  for (std::size_t i = 0; i < runStart; ++i)
    if (wild[i] && Text[i + 1] != Wildcard) return false;
  return true;
}

}  // namespace vdb::expressions
