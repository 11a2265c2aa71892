// The expression lexer and parser.
//
// The lexer scans an owned, zero-terminated copy of the text with raw
// pointers; a token never spans a line. The parser is a recursive descent
// over eight precedence levels. Every tree under construction is held by a
// TVDBExprTree, so an error raised anywhere frees what the failing parse
// built; the public entries also take back the parameter tokens they added
// to their statement. The engine must exist: errors are raised through the
// engine manager, and custom functions are looked up there.
#include "engine/expressions/vdb_expr_parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_function_catalogue.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdb::expressions {

using namespace core;

namespace {

// Tokens one text may produce: a generous multiple of its length, so that
// no text (CASE copies its operand once per WHEN) can take memory out of
// proportion to its size.
constexpr Integer TokensPerCharacter = 4;
constexpr Integer TokenAllowance = 1024;

bool IsLineBreak(char C) {
  return C == '\r' || C == '\n';
}

bool IsBlankChar(char C) {
  const auto u = static_cast<unsigned char>(C);
  return u >= 1 && u <= 32;
}

bool IsExponentChar(char C) {
  return C == 'E' || C == 'e';
}

const TVDBExprToken* FindParameterToken(const TVDBExprToken* Root) {
  if (Root == nullptr) return nullptr;
  if (Root->FIsParameter) return Root;
  if (const auto* p = FindParameterToken(Root->FLeftExpToken)) return p;
  if (const auto* p = FindParameterToken(Root->FRightExpToken)) return p;
  for (Integer i = 0; i < Root->ArgumentCount(); ++i)
    if (const auto* p = FindParameterToken(Root->GetArgumentExpToken(i))) return p;
  return nullptr;
}

// SQL type words of ParseDataTypeExpression.
enum TTypeArguments : Byte { taNone, taIdentity, taPrecision, taLength };

struct TTypeWord {
  const char* Word;
  Byte DataType;
  Integer SubType;  // -1: unchanged
  TTypeArguments Arguments;
};

constexpr TTypeWord kTypeWords[] = {
    {"SMALLINT", dtSmallInt, -1, taNone},
    {"WORD", dtWord, -1, taNone},
    {"INTEGER", dtInteger, -1, taIdentity},
    {"INT", dtInteger, -1, taIdentity},
    {"LARGEINT", dtLargeInt, -1, taNone},
    {"AUTOINC", dtInteger, sdtAutoInc, taNone},
    {"DECIMAL", dtBCD, -1, taPrecision},
    {"NUMERIC", dtBCD, -1, taPrecision},
    {"FLOAT", dtFloat, -1, taPrecision},
    {"MONEY", dtFloat, sdtMoney, taNone},
    {"CHARACTER", dtString, sdtFixedChar, taLength},
    {"CHAR", dtString, sdtFixedChar, taLength},
    {"VARCHAR", dtString, sdtNone, taLength},
    {"WIDECHAR", dtString, sdtWideString, taLength},
    {"GUID", dtString, sdtGUID, taNone},
    {"BYTES", dtBytes, -1, taLength},
    {"BINARY", dtBytes, -1, taLength},
    {"VARBYTES", dtVarBytes, -1, taLength},
    {"VARBINARY", dtVarBytes, -1, taLength},
    {"DATE", dtDate, -1, taNone},
    {"TIME", dtTime, -1, taNone},
    {"TIMESTAMP", dtTimeStamp, -1, taNone},
    {"BOOLEAN", dtBoolean, -1, taNone},
    {"BOOL", dtBoolean, -1, taNone},
    {"BIT", dtBoolean, -1, taNone},
    {"BLOB", dtBlob, sdtNone, taNone},
    {"LONGVARBINARY", dtBlob, sdtNone, taNone},
    {"LONGVARCHAR", dtBlob, sdtMemo, taNone},
    {"MEMO", dtBlob, sdtMemo, taNone},
    {"GRAPHIC", dtBlob, sdtGraphic, taNone},
};

}  // namespace

// Counts one level of nesting for as long as it lives.
class TVDBExprParser::TNestingGuard {
 public:
  explicit TNestingGuard(TVDBExprParser& Parser) : FParser(Parser) {
    if (FParser.FNesting >= MaxExpressionNesting) FParser.NestingTooDeepError();
    ++FParser.FNesting;
  }
  ~TNestingGuard() { --FParser.FNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TVDBExprParser& FParser;
};

// Around a public entry: when the parse fails, the parameter tokens it
// appended to its statement's list (freed with the failed tree) are taken
// out again, so that the list never names a freed token.
class TVDBExprParser::TParseGuard {
 public:
  explicit TParseGuard(TVDBExprParser& Parser)
      : FList(Parser.StatementParameters()),
        FCount(FList != nullptr ? FList->Count() : 0),
        FExceptions(std::uncaught_exceptions()) {}
  ~TParseGuard() {
    if (FList != nullptr && std::uncaught_exceptions() > FExceptions && FList->Count() > FCount)
      FList->SetCount(FCount);
  }
  TParseGuard(const TParseGuard&) = delete;
  TParseGuard& operator=(const TParseGuard&) = delete;

 private:
  TVDBObjectList* FList;
  Integer FCount;
  int FExceptions;
};

// --- Object and text ----------------------------------------------------------

TVDBExprParser::TVDBExprParser(TVDBBaseObject* Owner) : FOwner(Owner) {
  SetExpression("", 1, 1);
}

TVDBExprParser::~TVDBExprParser() = default;

void TVDBExprParser::SetExpression(const char* ExpressionBuffer, Integer LineOffset, Integer ColumnOffset) {
  if (ExpressionBuffer == nullptr) ExpressionBuffer = "";
  const std::size_t length = std::strlen(ExpressionBuffer);
  // The text's size with its terminator is a 32-bit count.
  if (length >= static_cast<std::size_t>(std::numeric_limits<Integer>::max()))
    throw std::length_error("Expression text too long");
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), ExpressionBuffer, length + 1);
  FExpression = std::move(copy);
  FSize = static_cast<Integer>(length + 1);
  const char* start = FExpression.get();
  FPtr = FTokenPtr = FSaveTokenPtr = FStringPtr = FStatementPtr = FExpressionPtr = FLastPtr = start;
  FLinePtr = FSaveLinePtr = start;
  FToken = tkEnd;
  FCurLine = FCurSaveTokenLine = LineOffset;
  FColumnOffset = FFirstColumnOffset = ColumnOffset;
  FNesting = 0;
  FHeight = 0;
  FTokenCount = 0;
  FTokenBudget = Int64{FSize} * TokensPerCharacter + TokenAllowance;
}

AnsiString TVDBExprParser::Expression() const {
  return FSize > 0 ? AnsiString(FExpression.get(), static_cast<std::size_t>(FSize - 1)) : AnsiString();
}

const char* TVDBExprParser::LineBreakAfter(const char* P) {
  if (P[0] == '\r' && P[1] == '\n') P += 2;
  else ++P;
  ++FCurLine;
  FLinePtr = P;
  FColumnOffset = 1;
  return P;
}

Integer TVDBExprParser::ColumnOf(const char* Start, const char* LineStart) const {
  const Integer offset = LineStart == FExpression.get() ? FFirstColumnOffset : 1;
  return static_cast<Integer>(Start - LineStart) + offset;
}

Integer TVDBExprParser::CurColumn() const {
  return ColumnOf(FTokenPtr, FLinePtr);
}

Integer TVDBExprParser::CurSaveTokenColumn() const {
  return ColumnOf(FSaveTokenPtr, FSaveLinePtr);
}

// --- Scanning -------------------------------------------------------------------

Byte TVDBExprParser::NextToken() {
  FLastPtr = FPtr;
  for (;;) {
    const char c = *FPtr;
    if (IsBlankChar(c)) {
      FPtr = IsLineBreak(c) ? LineBreakAfter(FPtr) : FPtr + 1;
    } else if (c == '-' && FPtr[1] == '-') {
      FPtr += 2;
      while (*FPtr != '\0' && !IsLineBreak(*FPtr)) ++FPtr;
    } else if (c == '/' && FPtr[1] == '*') {
      FPtr += 2;
      for (;;) {
        if (*FPtr == '\0') {
          FTokenPtr = FPtr;
          ExpectedTokenError('/');
        }
        if (FPtr[0] == '*' && FPtr[1] == '/') {
          FPtr += 2;
          break;
        }
        FPtr = IsLineBreak(*FPtr) ? LineBreakAfter(FPtr) : FPtr + 1;
      }
    } else {
      break;
    }
  }
  FTokenPtr = FPtr;
  const char c = *FPtr;
  Byte kind;
  if (IsIdentStartChar(c)) {
    ++FPtr;
    while (IsIdentChar(*FPtr) || IsIdentExtraChar(*FPtr)) ++FPtr;
    kind = tkIdentifier;
  } else if (c == '#') {
    ++FPtr;
    while (IsDigitChar(*FPtr)) ++FPtr;
    kind = tkCharConstant;
  } else if (c == '\'' || c == '"' || c == '[') {
    const char close = c == '[' ? ']' : c;
    const char* p = FPtr + 1;
    for (;;) {
      if (*p == '\0' || IsLineBreak(*p)) {
        FPtr = FTokenPtr = p;
        ExpectedTokenError(close);
      }
      if (*p == close) {
        if (c != '[' && p[1] == close) {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
    FPtr = FStringPtr = p;
    kind = c == '\'' ? tkString : c == '"' ? tkQuotedName : tkBracketedName;
  } else if (IsDigitChar(c)) {
    while (IsDigitChar(*FPtr)) ++FPtr;
    kind = tkInteger;
    while (IsDigitChar(*FPtr) || *FPtr == '.' || IsExponentChar(*FPtr) ||
           ((*FPtr == '+' || *FPtr == '-') && IsExponentChar(FPtr[-1]))) {
      ++FPtr;
      kind = tkDecimal;
    }
  } else if (c == '.' && IsDigitChar(FPtr[1])) {
    ++FPtr;
    while (IsDigitChar(*FPtr) || IsExponentChar(*FPtr) ||
           ((*FPtr == '+' || *FPtr == '-') && IsExponentChar(FPtr[-1])))
      ++FPtr;
    kind = tkDecimal;
  } else if (c == '\0') {
    kind = tkEnd;
  } else {
    ++FPtr;
    kind = static_cast<Byte>(c);
  }
  FToken = kind;
  return kind;
}

AnsiString TVDBExprParser::TokenLiteralString() const {
  return AnsiString(FTokenPtr, FPtr);
}

Integer TVDBExprParser::TokenOffset() const {
  return FTokenPtr != nullptr ? static_cast<Integer>(FTokenPtr - FExpression.get()) : 0;
}

AnsiString TVDBExprParser::SaveTokenLiteralString() const {
  return FPtr >= FSaveTokenPtr ? AnsiString(FSaveTokenPtr, FPtr) : AnsiString();
}

AnsiString TVDBExprParser::TokenAsString() const {
  if (FToken == tkBracketedName || FToken == tkString || FToken == tkQuotedName) {
    AnsiString inner(FTokenPtr + 1, FPtr - 1);
    if (FToken == tkBracketedName && inner.find_first_of("'\"") == AnsiString::npos) return inner;
    return CollapseDoubledQuotes(FToken == tkString ? '\'' : '\0', inner);
  }
  AnsiString raw = TokenLiteralString();
  if (raw.find_first_of("'\"") == AnsiString::npos) return raw;
  return CollapseDoubledQuotes('\0', raw);
}

bool TVDBExprParser::TokenIsSymbol() const {
  return FToken == tkIdentifier || FToken == tkBracketedName || FToken == tkQuotedName;
}

bool TVDBExprParser::TokenIsString() const {
  return FToken == tkString;
}

bool TVDBExprParser::CheckTokenSymbol(const char* Value) const {
  return FToken == tkIdentifier && SameAsciiText(FTokenPtr, static_cast<std::size_t>(FPtr - FTokenPtr), Value);
}

bool TVDBExprParser::CheckTokenString(const char* Value) const {
  if (FToken != tkString) return false;
  const AnsiString text = TokenAsString();
  return SameAsciiText(text.data(), text.size(), Value);
}

void TVDBExprParser::ErrorIfNotToken(Byte Value) {
  if (!CheckToken(Value)) ExpectedTokenError(static_cast<char>(Value));
}

void TVDBExprParser::ErrorIfNotSymbol(const char* Value) {
  if (!CheckTokenSymbol(Value)) ExpectedExpressionError(Value, false);
}

bool TVDBExprParser::SkipToken(Byte Value) {
  if (FToken != Value) return false;
  NextToken();
  return true;
}

void TVDBExprParser::ErrorIfNotSkipToken(Byte Value) {
  ErrorIfNotToken(Value);
  NextToken();
}

void TVDBExprParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
}

void TVDBExprParser::MarkStatement() {
  FStatementPtr = FTokenPtr;
}

void TVDBExprParser::MarkExpression() {
  FExpressionPtr = FTokenPtr;
}

AnsiString TVDBExprParser::StatementAsString() const {
  return FLastPtr > FStatementPtr ? AnsiString(FStatementPtr, FLastPtr) : AnsiString();
}

AnsiString TVDBExprParser::ExpressionAsString() const {
  return FLastPtr > FExpressionPtr ? RemoveLineBreaks(AnsiString(FExpressionPtr, FLastPtr)) : AnsiString();
}

TVDBExprTree TVDBExprParser::GetNewExpToken() {
  CountTokens(1);
  TVDBExprTree token(new TVDBExprToken());
  token->FTokenLiteral = SaveTokenLiteralString();
  token->FLine = FCurSaveTokenLine;
  token->FColumn = CurSaveTokenColumn();
  token->FSourceObject = FObjectContext;
  return token;
}

void TVDBExprParser::CountTokens(Integer Count) {
  if (Count > FTokenBudget - FTokenCount) ExpressionTooLargeError();
  FTokenCount += Count;
}

TVDBObjectList* TVDBExprParser::StatementParameters() const {
  auto* statement = dynamic_cast<sql::TVDBStatementManager*>(FOwner);
  return statement != nullptr ? statement->ConstantParameters() : nullptr;
}

// --- Errors ---------------------------------------------------------------------

void TVDBExprParser::ExpectedTokenError(char ExpectedToken) {
  const AnsiString expected(1, ExpectedToken);
  const char at = *FTokenPtr;
  if (at == '\0' || IsLineBreak(at))
    RaiseAt(FCurLine, CurColumn(), "Missing " + expected + " in " + FErrorContext);
  RaiseAt(FCurLine, CurColumn(),
          "Expected " + expected + " but instead found " + TokenLiteralString() + " in " + FErrorContext);
}

void TVDBExprParser::ExpectedExpressionError(const AnsiString& ExpectedExpression, bool Saved) {
  const Integer line = Saved ? FCurSaveTokenLine : FCurLine;
  const Integer column = Saved ? CurSaveTokenColumn() : CurColumn();
  if (FToken == tkEnd) RaiseAt(line, column, "Missing " + ExpectedExpression + " in " + FErrorContext);
  const AnsiString found = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseAt(line, column, "Expected " + ExpectedExpression + " but instead found " + found + " in " + FErrorContext);
}

void TVDBExprParser::InvalidExpressionError(bool Saved) {
  const Integer line = Saved ? FCurSaveTokenLine : FCurLine;
  const Integer column = Saved ? CurSaveTokenColumn() : CurColumn();
  const AnsiString text = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseAt(line, column, "Invalid expression " + text + " found " + " in " + FErrorContext);
}

void TVDBExprParser::GeneralError(const AnsiString& Message) {
  RaiseAt(FCurLine, CurColumn(), Message + " in " + FErrorContext);
}

void TVDBExprParser::NestingTooDeepError() {
  RaiseAt(FCurLine, CurColumn(), "Expression nested too deeply at " + TokenLiteralString() + " in " + FErrorContext);
}

void TVDBExprParser::ExpressionTooLargeError() {
  RaiseAt(FCurLine, CurColumn(), "Expression too large at " + TokenLiteralString() + " in " + FErrorContext);
}

void TVDBExprParser::CheckHeight(Integer Height) {
  if (Height > MaxExpressionHeight) NestingTooDeepError();
}

void TVDBExprParser::CheckNotAllFields(const TVDBExprToken& Left) {
  if (Left.FTokenType == etFIELD && Left.FFieldName == "*") InvalidExpressionError(true);
}

// --- Public levels --------------------------------------------------------------

TVDBExprTree TVDBExprParser::ParseExpression1(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level1(O);
}
TVDBExprTree TVDBExprParser::ParseExpression2(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level2(O);
}
TVDBExprTree TVDBExprParser::ParseExpression3(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level3(O);
}
TVDBExprTree TVDBExprParser::ParseExpression4(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level4(O);
}
TVDBExprTree TVDBExprParser::ParseExpression5(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level5(O);
}
TVDBExprTree TVDBExprParser::ParseExpression6(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level6(O);
}
TVDBExprTree TVDBExprParser::ParseExpression7(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level7(O);
}
TVDBExprTree TVDBExprParser::ParseExpression8(TVDBParseOptions O) {
  TParseGuard guard(*this);
  return Level8(O);
}
bool TVDBExprParser::ParseDataTypeExpression(TVDBExprToken& FieldToken, TVDBParseOptions O, bool IgnoreMissing) {
  TParseGuard guard(*this);
  return DataType(FieldToken, O, IgnoreMissing);
}

// --- Operator levels ------------------------------------------------------------

TVDBExprTree TVDBExprParser::Operator(TVDBExprTokenType Type, TVDBExprOperator Op, Byte DataType) {
  TVDBExprTree node = GetNewExpToken();
  node->FTokenType = Type;
  node->FTokenOperator = Op;
  node->FDataType = DataType;
  return node;
}

TVDBExprTree TVDBExprParser::Join(TVDBExprTree Node, TVDBExprTree Left, TVDBExprTree Right, Integer LeftHeight) {
  Node->FLeftExpToken = Left.release();
  Node->FRightExpToken = Right.release();
  const Integer height = 1 + std::max(LeftHeight, FHeight);
  CheckHeight(height);
  FHeight = height;
  return Node;
}

TVDBExprTree TVDBExprParser::Level1(TVDBParseOptions O) {
  TVDBExprTree left = Level2(O);
  while (CheckTokenSymbol("OR")) {
    CheckNotAllFields(*left);
    const Integer leftHeight = FHeight;
    MarkSaveToken();
    TVDBExprTree node = Operator(etBINARY, eoOR, dtBoolean);
    NextToken();
    TVDBExprTree right = Level2(O.Without(pmAllowAllFields));
    left = Join(std::move(node), std::move(left), std::move(right), leftHeight);
  }
  return left;
}

TVDBExprTree TVDBExprParser::Level2(TVDBParseOptions O) {
  TVDBExprTree left = Level3(O);
  while (CheckTokenSymbol("AND")) {
    CheckNotAllFields(*left);
    const Integer leftHeight = FHeight;
    MarkSaveToken();
    TVDBExprTree node = Operator(etBINARY, eoAND, dtBoolean);
    NextToken();
    TVDBExprTree right = Level3(O.Without(pmAllowAllFields));
    left = Join(std::move(node), std::move(left), std::move(right), leftHeight);
  }
  return left;
}

TVDBExprTree TVDBExprParser::Level3(TVDBParseOptions O) {
  if (!CheckTokenSymbol("NOT")) return Level4(O);
  MarkSaveToken();
  TVDBExprTree node = Operator(etUNARY, eoNOT, dtBoolean);
  NextToken();
  node->FLeftExpToken = Level4(O.Without(pmAllowAllFields)).release();
  CheckHeight(FHeight + 1);
  ++FHeight;
  return node;
}

TVDBExprTree TVDBExprParser::Level4(TVDBParseOptions O) {
  return Comparison(Level5(O), O);
}

TVDBExprTree TVDBExprParser::Comparison(TVDBExprTree Left, TVDBParseOptions O) {
  const TVDBParseOptions operandOptions = O.Without(pmAllowAllFields);
  const bool extended = O.Contains(pmAllowExtPredicates);
  Integer height = FHeight;
  const Byte first = FToken;

  if (first == '=' || first == '<' || first == '>') {
    CheckNotAllFields(*Left);
    MarkSaveToken();
    TVDBExprTree node = Operator(etBINARY, first == '=' ? eoEQ : first == '<' ? eoLT : eoGT, dtBoolean);
    NextToken();
    TVDBExprOperator second = eoNOTDEFINED;
    if (first == '<' && FToken == '>') second = eoNE;
    else if (first == '<' && FToken == '=') second = eoLE;
    else if (first == '>' && FToken == '<') second = eoNE;
    else if (first == '>' && FToken == '=') second = eoGE;
    if (second != eoNOTDEFINED) {
      node->FTokenOperator = second;
      node->FTokenLiteral = SaveTokenLiteralString();
      NextToken();
    }
    TVDBExprTree right = Level5(operandOptions);
    return Join(std::move(node), std::move(Left), std::move(right), height);
  }

  if (CheckTokenSymbol("IS")) {
    if (!extended) InvalidExpressionError(false);
    CheckNotAllFields(*Left);
    MarkSaveToken();
    NextToken();
    TVDBExprOperator op = eoEQ;
    if (CheckTokenSymbol("NOT")) {
      NextToken();
      if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", false);
      op = eoNE;
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT", false);
    }
    TVDBExprTree node = Operator(etBINARY, op, dtBoolean);
    TVDBExprTree right = NullConstant(AnsiString());
    NextToken();
    FHeight = 1;
    return Join(std::move(node), std::move(Left), std::move(right), height);
  }

  bool negated = false;
  if (CheckTokenSymbol("NOT")) {
    if (!extended) InvalidExpressionError(false);
    CheckNotAllFields(*Left);
    MarkSaveToken();
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression", false);
    negated = true;
  } else if (CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("IN")) {
    if (!extended) InvalidExpressionError(false);
    CheckNotAllFields(*Left);
    MarkSaveToken();
  } else {
    return Left;
  }

  TVDBExprOperator op;
  if (CheckTokenSymbol("BETWEEN")) op = negated ? eoNOTBETWEEN : eoBETWEEN;
  else if (CheckTokenSymbol("LIKE")) op = negated ? eoNOTLIKE : eoLIKE;
  else op = negated ? eoNOTIN : eoIN;
  TVDBExprTree node = Operator(etEXTBINARY, op, dtBoolean);
  node->AddArgumentExpToken(Left.release());
  NextToken();
  auto add = [&](TVDBExprTree Argument) {
    height = std::max(height, FHeight);
    node->AddArgumentExpToken(Argument.release());
  };
  if (op == eoBETWEEN || op == eoNOTBETWEEN) {
    add(Level5(operandOptions));
    if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND", false);
    NextToken();
    add(Level5(operandOptions));
  } else if (op == eoLIKE || op == eoNOTLIKE) {
    add(Level5(operandOptions));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      add(Level8(operandOptions));
    }
  } else {
    ErrorIfNotSkipToken('(');
    if (CheckTokenSymbol("SELECT")) {
      node->FTokenOperator = negated ? eoNOTSUBIN : eoSUBIN;
      add(SubSelect(O));
    } else {
      do {
        add(Level5(operandOptions));
      } while (SkipToken(','));
    }
    ErrorIfNotSkipToken(')');
  }
  CheckHeight(height + 1);
  FHeight = height + 1;
  return node;
}

TVDBExprTree TVDBExprParser::SubSelect(TVDBParseOptions O) {
  if (!O.Contains(pmAllowSubSelects)) InvalidExpressionError(false);
  auto* statement = dynamic_cast<sql::TVDBStatementManager*>(FOwner);
  auto* context = dynamic_cast<sql::TVDBQueryManager*>(FObjectContext);
  // A sub-select needs a statement that parses through this very parser,
  // and a query to hang the sub-query on.
  if (statement == nullptr || context == nullptr || statement->ExpressionParser() != this)
    InvalidExpressionError(false);
  MarkSaveToken();
  TVDBExprTree node = Operator(etFIELD, eoNOTDEFINED, dtNone);
  auto query = std::make_unique<sql::TVDBQueryManager>(statement);
  sql::TVDBQueryManager* subQuery = query.get();
  context->AddSubQuery(query.release());
  subQuery->FWantLiveResult = true;
  subQuery->FSubSelectType = sql::stSubSelect;
  node->FSourceObject = subQuery;
  {
    TVDBObjectContextScope switched(*this, subQuery);
    subQuery->ParseQuery(context);
  }
  // The text as people see it: a password given in the sub-select stays
  // hidden wherever the condition is shown.
  node->FTokenLiteral = subQuery->DisplayedStatementText();
  FHeight = 1;
  return node;
}

TVDBExprTree TVDBExprParser::Level5(TVDBParseOptions O) {
  TVDBExprTree left = Level6(O);
  for (;;) {
    TVDBExprOperator op;
    if (FToken == '+' || FToken == '|') op = eoADD;
    else if (FToken == '-') op = eoSUB;
    else break;
    CheckNotAllFields(*left);
    const Integer leftHeight = FHeight;
    MarkSaveToken();
    if (FToken == '|') {
      NextToken();
      if (FToken != '|') ExpectedTokenError('|');
    }
    TVDBExprTree node = Operator(etBINARY, op, left->FDataType);
    NextToken();
    TVDBExprTree right = Level6(O.Without(pmAllowAllFields));
    left = Join(std::move(node), std::move(left), std::move(right), leftHeight);
  }
  return left;
}

TVDBExprTree TVDBExprParser::Level6(TVDBParseOptions O) {
  TVDBExprTree left = Level7(O);
  for (;;) {
    TVDBExprOperator op;
    if (FToken == '*') op = eoMUL;
    else if (FToken == '/') op = eoDIV;
    else if (CheckTokenSymbol("MOD")) op = eoMOD;
    else break;
    CheckNotAllFields(*left);
    const Integer leftHeight = FHeight;
    MarkSaveToken();
    TVDBExprTree node = Operator(etBINARY, op, left->FDataType);
    NextToken();
    TVDBExprTree right = Level7(O.Without(pmAllowAllFields));
    left = Join(std::move(node), std::move(left), std::move(right), leftHeight);
  }
  return left;
}

TVDBExprTree TVDBExprParser::Level7(TVDBParseOptions O) {
  if (FToken != '+' && FToken != '-') return Level8(O);
  MarkSaveToken();
  TVDBExprTree node = Operator(etUNARY, FToken == '-' ? eoMINUS : eoPLUS, dtNone);
  NextToken();
  TVDBExprToken* operand = Level8(O.Without(pmAllowAllFields)).release();
  node->FLeftExpToken = operand;
  node->FTokenLiteral += operand->FTokenLiteral;
  node->FDataType = operand->FDataType;
  CheckHeight(FHeight + 1);
  ++FHeight;
  return node;
}

TVDBExprTree TVDBExprParser::Level8(TVDBParseOptions O) {
  TNestingGuard nesting(*this);
  return Primary(O);
}

// --- Primaries ------------------------------------------------------------------

TVDBExprTree TVDBExprParser::Primary(TVDBParseOptions O) {
  switch (FToken) {
    case tkIdentifier: {
      const AnsiString word = TokenLiteralString();
      if (const TVDBFunctionEntry* entry = FindBuiltInFunction(word)) {
        if (IsAggregateEntry(*entry) && !O.Contains(pmAllowAggregates)) InvalidExpressionError(false);
        return Function(*entry, O);
      }
      if (CheckTokenSymbol("TRUE") || CheckTokenSymbol("FALSE")) {
        MarkSaveToken();
        TVDBExprTree node = Operator(etCONST, eoNOTDEFINED, dtBoolean);
        node->SetDataSize(2);
        node->SetValueAs<Word>(CheckTokenSymbol("TRUE") ? 1 : 0);
        NextToken();
        FHeight = 1;
        return node;
      }
      if (CheckTokenSymbol("NULL")) {
        MarkSaveToken();
        TVDBExprTree node = NullConstant(TokenLiteralString());
        NextToken();
        FHeight = 1;
        return node;
      }
      if (void* definition = GetEngineManager().GetFunctionDefinitionByName(word))
        return CustomFunction(definition, O);
      return Column(O);
    }
    case tkBracketedName:
    case tkQuotedName:
      return Column(O);
    case tkString:
    case tkCharConstant:
    case tkInteger:
    case tkDecimal:
      return Constant();
    case '(': {
      NextToken();
      TVDBExprTree inner = Level1(O.Without(pmAllowAllFields));
      ErrorIfNotSkipToken(')');
      return inner;
    }
    case '*': {
      if (!O.Contains(pmAllowAllFields)) InvalidExpressionError(false);
      MarkSaveToken();
      TVDBExprTree node = Operator(etFIELD, eoNOTDEFINED, dtNone);
      node->FFieldName = "*";
      NextToken();
      FHeight = 1;
      return node;
    }
    case '?': {
      if (!O.Contains(pmAllowParameters)) InvalidExpressionError(false);
      MarkSaveToken();
      TVDBExprTree node = Operator(etCONST, eoNOTDEFINED, dtNone);
      node->FIsParameter = true;
      node->FIsNull = true;
      if (TVDBObjectList* parameters = StatementParameters()) parameters->Add(node.get());
      NextToken();
      FHeight = 1;
      return node;
    }
    default:
      ExpectedExpressionError("expression", false);
  }
}

TVDBExprTree TVDBExprParser::NullConstant(const AnsiString& Literal) {
  TVDBExprTree node = Operator(etCONST, eoNOTDEFINED, dtNone);
  node->FTokenLiteral = Literal;
  node->FIsNull = true;
  return node;
}

TVDBExprTree TVDBExprParser::Column(TVDBParseOptions O) {
  MarkSaveToken();
  const AnsiString name = TrimAnsi(TokenAsString());
  TVDBExprTree node = Operator(etFIELD, eoNOTDEFINED, dtNone);
  node->FFieldName = name;
  NextToken();
  if (FToken == '.') {
    if (!O.Contains(pmAllowTableQualifier)) InvalidExpressionError(false);
    NextToken();
    AnsiString field;
    if (TokenIsSymbol()) {
      field = TrimAnsi(TokenAsString());
    } else if (FToken == '*') {
      if (!O.Contains(pmAllowAllFields)) InvalidExpressionError(false);
      field = "*";
    } else {
      ExpectedExpressionError("identifier", false);
    }
    node->FSourceAlias = StripFileExtension(name, GetEngineManager().FDataExtension);
    node->FFieldName = field;
    node->FTokenLiteral = SaveTokenLiteralString();
    NextToken();
  }
  FHeight = 1;
  return node;
}

TVDBExprTree TVDBExprParser::Constant() {
  MarkSaveToken();
  TVDBExprTree node = Operator(etCONST, eoNOTDEFINED, dtNone);
  switch (FToken) {
    case tkString: {
      const AnsiString text = TokenAsString();
      if (text.empty()) {
        node->FDataType = dtString;
        node->FIsNull = true;
        node->SetDataSize(1);
      } else {
        node->SetStringValue(text);
      }
      break;
    }
    case tkCharConstant: {
      // Any number of digits is read without overflow; no digits, or a
      // number above 255, is not a character.
      const char* p = FTokenPtr + 1;
      Integer code = 0;
      bool valid = p < FPtr;
      for (; p < FPtr && valid; ++p) {
        code = code * 10 + (*p - '0');
        if (code > 255) valid = false;
      }
      if (!valid) ExpectedExpressionError("character constant", false);
      node->SetStringValue(AnsiString(1, static_cast<char>(code)));
      break;
    }
    case tkInteger: {
      const char* end = FPtr;
      Integer i32 = 0;
      Int64 i64 = 0;
      if (auto r = std::from_chars(FTokenPtr, end, i32); r.ec == std::errc() && r.ptr == end) {
        node->FDataType = dtInteger;
        node->SetDataSize(4);
        node->SetValueAs<Integer>(i32);
        break;
      }
      if (auto r = std::from_chars(FTokenPtr, end, i64); r.ec == std::errc() && r.ptr == end) {
        node->FDataType = dtLargeInt;
        node->SetDataSize(8);
        node->SetValueAs<Int64>(i64);
        break;
      }
      [[fallthrough]];
    }
    case tkDecimal: {
      double value = 0;
      try {
        value = SQLTextToFloat(TokenLiteralString());
      } catch (const EConvertError&) {
        ExpectedExpressionError("numeric expression", false);
      }
      node->FDataType = dtFloat;
      node->SetDataSize(8);
      node->SetValueAs<double>(value);
      break;
    }
    default:
      break;
  }
  NextToken();
  FHeight = 1;
  return node;
}

// --- Functions ------------------------------------------------------------------

void TVDBExprParser::SkipSeparator(const char* Word, const char* Text) {
  if (FToken == ',' || CheckTokenSymbol(Word)) {
    NextToken();
    return;
  }
  ExpectedExpressionError(Text, false);
}

TVDBExprTree TVDBExprParser::Function(const TVDBFunctionEntry& Entry, TVDBParseOptions O) {
  MarkSaveToken();
  TVDBExprTree node = Operator(etFUNC, Entry.Operator, Entry.DataType);
  if (Entry.DataSize > 0) node->SetDataSize(Entry.DataSize);
  NextToken();
  const TVDBParseOptions A = O.Without(pmAllowAllFields);
  Integer height = 0;
  auto add = [&](TVDBExprTree Argument) {
    height = std::max(height, FHeight);
    node->AddArgumentExpToken(Argument.release());
  };
  switch (Entry.Syntax) {
    case fsAggregate:
      ErrorIfNotSkipToken('(');
      add(Level5(Entry.Operator == eoCOUNT ? A.With(pmAllowAllFields) : A));
      if (Entry.Operator == eoLIST && SkipToken(',')) add(Level5(A));
      break;
    case fsOneArgument:
      ErrorIfNotSkipToken('(');
      add(Level5(A));
      break;
    case fsTwoArguments:
      ErrorIfNotSkipToken('(');
      add(Level5(A));
      SkipSeparator(Entry.SeparatorWord, Entry.SeparatorText);
      add(Entry.SecondIsPrimary ? Level8(A) : Level5(A));
      break;
    case fsCommaPair:
      ErrorIfNotSkipToken('(');
      add(Level5(A));
      ErrorIfNotSkipToken(',');
      add(Level5(A));
      break;
    case fsNullIf:
      ErrorIfNotSkipToken('(');
      add(Level1(A));
      if (!SkipToken(',')) ExpectedExpressionError(",", false);
      add(Level1(A));
      break;
    case fsSubstring:
      ErrorIfNotSkipToken('(');
      add(Level5(A));
      SkipSeparator("FROM", "FROM or ,");
      add(Level5(A));
      if (FToken == ',' || CheckTokenSymbol("FOR")) {
        NextToken();
        add(Level5(A));
      }
      break;
    case fsReplace:
      ErrorIfNotSkipToken('(');
      add(Level5(A));
      SkipSeparator("WITH", "WITH or ,");
      add(Level5(A));
      SkipSeparator("IN", "IN or ,");
      add(Level5(A));
      break;
    case fsCast:
      ErrorIfNotSkipToken('(');
      add(Level1(A));
      SkipSeparator("AS", "AS or ,");
      DataType(*node, A, false);
      height = std::max(height, FHeight);
      break;
    case fsTrim:
      ErrorIfNotSkipToken('(');
      if (CheckTokenSymbol("LEADING")) node->FTokenOperator = eoTRIMLEADING;
      else if (CheckTokenSymbol("TRAILING")) node->FTokenOperator = eoTRIMTRAILING;
      else if (CheckTokenSymbol("BOTH")) node->FTokenOperator = eoTRIMBOTH;
      else ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
      NextToken();
      add(Level8(A));
      SkipSeparator("FROM", "FROM or ,");
      add(Level5(A));
      break;
    case fsTrimBlanks: {
      ErrorIfNotSkipToken('(');
      TVDBExprTree blank = Operator(etCONST, eoNOTDEFINED, dtString);
      blank->FTokenLiteral = " ";
      blank->SetStringValue(" ");
      FHeight = 1;
      add(std::move(blank));
      add(Level5(A));
      break;
    }
    case fsExtract: {
      ErrorIfNotSkipToken('(');
      const TVDBExtractPart* part = FToken == tkIdentifier ? FindExtractPart(TokenLiteralString()) : nullptr;
      if (part == nullptr)
        ExpectedExpressionError("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND",
                                false);
      node->FTokenOperator = part->Operator;
      NextToken();
      SkipSeparator("FROM", "FROM or ,");
      add(Level5(A));
      break;
    }
    case fsPlaces:
      ErrorIfNotSkipToken('(');
      add(Level5(A));
      if (FToken == ',' || CheckTokenSymbol("TO")) {
        NextToken();
        add(Level8(A));
      }
      break;
    case fsNoArguments:
      if (SkipToken('(')) ErrorIfNotToken(')');
      else return Finish(std::move(node), height);
      break;
    case fsRand:
      if (!SkipToken('(')) return Finish(std::move(node), height);
      if (FToken != ')') {
        if (CheckTokenSymbol("RANGE")) NextToken();
        add(Level5(A));
      }
      break;
    case fsIf: {
      const TVDBParseOptions F = Entry.Operator == eoIF ? A.With(pmAllowExtPredicates) : A;
      ErrorIfNotSkipToken('(');
      add(Level1(F));
      SkipSeparator("THEN", "THEN or ,");
      add(Level1(F));
      SkipSeparator("ELSE", "ELSE or ,");
      add(Level1(F));
      break;
    }
    case fsCase:
      CaseArguments(*node, A);
      return Finish(std::move(node), FHeight);
    case fsCoalesce:
      ErrorIfNotSkipToken('(');
      do {
        add(Level1(A));
      } while (SkipToken(','));
      break;
    case fsTable:
      ErrorIfNotSkipToken('(');
      add(Level8(A));
      break;
  }
  ErrorIfNotSkipToken(')');
  return Finish(std::move(node), height);
}

TVDBExprTree TVDBExprParser::Finish(TVDBExprTree Node, Integer ArgumentHeight) {
  CheckHeight(ArgumentHeight + 1);
  FHeight = ArgumentHeight + 1;
  return Node;
}

TVDBExprTree TVDBExprParser::CustomFunction(void* Definition, TVDBParseOptions O) {
  const auto* definition = static_cast<const Byte*>(Definition);
  const Byte resultType = definition[FunctionResultTypeOffset];
  const Byte resultSubType = definition[FunctionResultSubTypeOffset];
  const Byte paramCount = definition[FunctionParamCountOffset];
  MarkSaveToken();
  TVDBExprTree node = Operator(etFUNC, eoCUSTOMFUNC, resultType);
  node->FSubType = resultSubType;
  node->SetDataSize(GetDefaultDataSize(resultType, resultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  Integer height = 0;
  for (Byte i = 0; i < paramCount; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    TVDBExprTree argument = Level1(O.Without(pmAllowAllFields));
    height = std::max(height, FHeight);
    node->AddArgumentExpToken(argument.release());
  }
  ErrorIfNotSkipToken(')');
  return Finish(std::move(node), height);
}

void TVDBExprParser::CaseArguments(TVDBExprToken& Node, TVDBParseOptions A) {
  TVDBExprTree conditions = Operator(etFUNC, eoCASEOPTION, dtNone);
  TVDBExprTree results = Operator(etFUNC, eoCASERESULT, dtNone);
  TVDBExprToken* options = conditions.get();
  TVDBExprToken* values = results.get();
  Node.AddArgumentExpToken(conditions.release());
  Node.AddArgumentExpToken(results.release());

  TVDBExprTree operand;
  Integer operandHeight = 0;
  Integer operandTokens = 0;
  if (!CheckTokenSymbol("WHEN")) {
    operand = Level1(A);
    operandHeight = FHeight;
    // Each WHEN compares a copy of the operand, and the operand itself is
    // dropped: a parameter in it could never receive its value.
    if (const TVDBExprToken* parameter = FindParameterToken(operand.get()))
      RaiseAt(parameter->FLine, parameter->FColumn,
              "Invalid expression " + parameter->FTokenLiteral + " found " + " in " + FErrorContext);
    operandTokens = CountExpressionTokens(operand.get());
  }
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN", false);
  Integer conditionHeight = 0;
  Integer resultHeight = 0;
  while (CheckTokenSymbol("WHEN")) {
    MarkSaveToken();
    NextToken();
    TVDBExprTree condition = Level1(A);
    Integer height = FHeight;
    if (operand) {
      TVDBExprTree equal = Operator(etBINARY, eoEQ, dtBoolean);
      equal->FTokenLiteral = "=";
      CountTokens(operandTokens);
      equal->FLeftExpToken = CopyExpression(operand.get()).release();
      equal->FRightExpToken = condition.release();
      height = 1 + std::max(operandHeight, height);
      condition = std::move(equal);
    }
    conditionHeight = std::max(conditionHeight, height);
    options->AddArgumentExpToken(condition.release());
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN", false);
    NextToken();
    TVDBExprTree result = Level1(A);
    resultHeight = std::max(resultHeight, FHeight);
    values->AddArgumentExpToken(result.release());
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    TVDBExprTree result = Level1(A);
    resultHeight = std::max(resultHeight, FHeight);
    values->AddArgumentExpToken(result.release());
  } else {
    values->AddArgumentExpToken(NullConstant("NULL").release());
    resultHeight = std::max(resultHeight, 1);
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END", false);
  NextToken();
  FHeight = 1 + std::max(conditionHeight, resultHeight);
  CheckHeight(FHeight + 1);
}

bool TVDBExprParser::DataType(TVDBExprToken& FieldToken, TVDBParseOptions O, bool IgnoreMissing) {
  const TTypeWord* type = nullptr;
  if (FToken == tkIdentifier) {
    for (const TTypeWord& t : kTypeWords)
      if (CheckTokenSymbol(t.Word)) {
        type = &t;
        break;
      }
  }
  if (type == nullptr) {
    if (IgnoreMissing) return false;
    ExpectedExpressionError("SQL data type", false);
  }
  FieldToken.FDataType = type->DataType;
  if (type->SubType >= 0) FieldToken.FSubType = static_cast<Byte>(type->SubType);
  NextToken();
  const TVDBParseOptions A = O.Without(pmAllowAllFields);
  Integer height = 0;
  auto setArgument = [&](Integer Index) {
    TVDBExprTree argument = Level8(A);
    height = std::max(height, FHeight);
    TVDBExprToken* previous = FieldToken.GetArgumentExpToken(Index);
    FieldToken.SetArgumentExpToken(Index, argument.release());
    FreeExpression(previous);
  };
  switch (type->Arguments) {
    case taNone:
      break;
    case taIdentity:
      if (CheckTokenSymbol("IDENTITY")) {
        FieldToken.FSubType = sdtAutoInc;
        NextToken();
      }
      break;
    case taPrecision:
      if (SkipToken('(')) {
        setArgument(1);
        ErrorIfNotSkipToken(',');
        setArgument(2);
        ErrorIfNotSkipToken(')');
      }
      break;
    case taLength:
      ErrorIfNotSkipToken('(');
      setArgument(1);
      ErrorIfNotSkipToken(')');
      break;
  }
  FHeight = height;
  return true;
}

}  // namespace vdb::expressions
