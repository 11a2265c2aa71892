// The expression parser: one object that is both the lexer and the
// recursive-descent parser of the expression language.
//
// Filters parse a whole text with ParseExpression1; the statement parser of
// the query language drives the same object token by token and calls the
// expression levels for every expression inside a statement. The owner (a
// statement manager or a cursor) sets the error code, database, table and
// context words that every syntax error carries, and the object context
// that every new token records as its source object.
//
// Input is untrusted: every bad text gives an engine error with a line and
// a column, and nothing that a failed parse built survives it. Nesting
// (parentheses, function arguments, CASE, sub-selects) is bounded by
// MaxExpressionNesting, the height of a built tree by MaxExpressionHeight and
// the number of tokens one text may produce by its length, so that neither
// the parser nor the routines that walk its trees can exhaust the stack or
// the heap. Keywords compare in ASCII, whatever the locale.
#pragma once

#include <initializer_list>
#include <memory>

#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_error_settings.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::expressions {

struct TVDBFunctionEntry;

// Lexical token kinds (the value of NextToken); any other kind is a single
// character whose code is the kind.
inline constexpr Byte tkEnd = 0;
inline constexpr Byte tkIdentifier = 1;
inline constexpr Byte tkBracketedName = 2;
inline constexpr Byte tkString = 3;
inline constexpr Byte tkQuotedName = 4;
inline constexpr Byte tkCharConstant = 5;
inline constexpr Byte tkInteger = 6;
inline constexpr Byte tkDecimal = 7;

// Deepest nesting of parentheses, function arguments, CASE and sub-selects.
inline constexpr Integer MaxExpressionNesting = 128;
// Highest tree a parse may build (long operator chains build high trees).
inline constexpr Integer MaxExpressionHeight = 2048;

enum TVDBParseModifiers : Byte {
  pmAllowAggregates,
  pmAllowAllFields,
  pmAllowExtPredicates,
  pmAllowParameters,
  pmAllowSubSelects,
  pmAllowTableQualifier,
};

// A set of parse modifiers.
class TVDBParseOptions {
 public:
  constexpr TVDBParseOptions() = default;
  constexpr TVDBParseOptions(std::initializer_list<TVDBParseModifiers> Modifiers) {
    for (TVDBParseModifiers m : Modifiers) FBits = static_cast<Byte>(FBits | (1u << m));
  }
  constexpr bool Contains(TVDBParseModifiers M) const { return (FBits >> M) & 1u; }
  constexpr TVDBParseOptions With(TVDBParseModifiers M) const { return FromBits(FBits | (1u << M)); }
  constexpr TVDBParseOptions Without(TVDBParseModifiers M) const { return FromBits(FBits & ~(1u << M)); }
  constexpr Byte Bits() const { return FBits; }
  constexpr bool operator==(const TVDBParseOptions&) const = default;

 private:
  static constexpr TVDBParseOptions FromBits(unsigned Bits) {
    TVDBParseOptions o;
    o.FBits = static_cast<Byte>(Bits);
    return o;
  }
  Byte FBits = 0;
};

// Options of a filter expression.
inline constexpr TVDBParseOptions FilterParseOptions{pmAllowExtPredicates};

class TVDBExprParser : public core::TVDBBaseObject, public TVDBExprErrorSettings {
 public:
  explicit TVDBExprParser(core::TVDBBaseObject* Owner);
  ~TVDBExprParser() override;

  // --- Text and scanning --------------------------------------------------

  // Copies the zero-terminated text and starts scanning at its beginning,
  // at line LineOffset; columns on the first line count from ColumnOffset,
  // on later lines from 1. Filters pass 1 and 1. Call NextToken once
  // before parsing.
  void SetExpression(const char* ExpressionBuffer, Integer LineOffset, Integer ColumnOffset);
  void SetExpression(const AnsiString& Text, Integer LineOffset, Integer ColumnOffset) {
    SetExpression(Text.c_str(), LineOffset, ColumnOffset);
  }
  // The text without its terminating zero.
  AnsiString Expression() const;

  // Scans the next token and returns its kind.
  Byte NextToken();
  Byte Token() const { return FToken; }

  // The current token's raw text, delimiters included.
  AnsiString TokenLiteralString() const;
  // Where the current token starts in the text (0 for the first byte).
  Integer TokenOffset() const;
  // From the start of the saved token to the end of the current one.
  AnsiString SaveTokenLiteralString() const;
  // The current token's text: without delimiters for bracketed and quoted
  // names and strings, doubled quotes reduced.
  AnsiString TokenAsString() const;

  bool TokenIsSymbol() const;
  bool TokenIsString() const;
  // An identifier whose text equals Value without regard to ASCII case.
  bool CheckTokenSymbol(const char* Value) const;
  // A string literal whose text equals Value without regard to ASCII case.
  bool CheckTokenString(const char* Value) const;
  bool CheckToken(Byte Value) const { return FToken == Value; }
  void ErrorIfNotToken(Byte Value);
  void ErrorIfNotSymbol(const char* Value);
  bool SkipToken(Byte Value);
  void ErrorIfNotSkipToken(Byte Value);

  void MarkSaveToken();
  void MarkStatement();
  void MarkExpression();
  // The statement mark, for a caller that parses nested statements and
  // puts the outer mark back afterwards.
  const char* StatementMark() const { return FStatementPtr; }
  void SetStatementMark(const char* Mark) { FStatementPtr = Mark; }
  // From the statement mark to the end of the previous token.
  AnsiString StatementAsString() const;
  // From the expression mark to the end of the previous token, without CR
  // and LF characters.
  AnsiString ExpressionAsString() const;

  // A new token at the saved token: its literal, line and column, and the
  // object context as its source object.
  TVDBExprTree GetNewExpToken();

  Integer CurLine() const { return FCurLine; }
  Integer CurColumn() const;
  Integer CurSaveTokenLine() const { return FCurSaveTokenLine; }
  Integer CurSaveTokenColumn() const;

  // --- Errors (engine error ErrorCode with the position) ------------------

  [[noreturn]] void ExpectedTokenError(char ExpectedToken);
  [[noreturn]] void ExpectedExpressionError(const AnsiString& ExpectedExpression, bool Saved);
  [[noreturn]] void InvalidExpressionError(bool Saved);
  // Message + " in " + the context, at the current token.
  [[noreturn]] void GeneralError(const AnsiString& Message);
  // Nesting or tree height beyond the limits, at the current token.
  [[noreturn]] void NestingTooDeepError();
  // More tokens than the text's length allows, at the current token.
  [[noreturn]] void ExpressionTooLargeError();

  // --- Parsing ------------------------------------------------------------
  // Each level starts at the current token and stops at the first token
  // that cannot continue it. On failure nothing it built survives, and the
  // parameter tokens it appended to its statement are taken out again.

  TVDBExprTree ParseExpression1(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression2(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression3(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression4(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression5(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression6(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression7(TVDBParseOptions ParseOptions);
  TVDBExprTree ParseExpression8(TVDBParseOptions ParseOptions);
  // Reads an SQL data type at the current token into FieldToken's data type
  // and sub-type; a length or precision becomes argument 1, a scale
  // argument 2. An unknown word gives false with IgnoreMissing, else the
  // expected-expression error.
  bool ParseDataTypeExpression(TVDBExprToken& FieldToken, TVDBParseOptions ParseOptions, bool IgnoreMissing);

  // --- Owner's settings ----------------------------------------------------

  core::TVDBBaseObject* Owner() const { return FOwner; }
  core::TVDBBaseObject* ObjectContext() const { return FObjectContext; }
  void SetObjectContext(core::TVDBBaseObject* Value) { FObjectContext = Value; }

 private:
  class TParseGuard;
  class TNestingGuard;

  // The levels without the public entry's clean-up; each leaves the height
  // of the tree it returns in FHeight.
  TVDBExprTree Level1(TVDBParseOptions Options);
  TVDBExprTree Level2(TVDBParseOptions Options);
  TVDBExprTree Level3(TVDBParseOptions Options);
  TVDBExprTree Level4(TVDBParseOptions Options);
  TVDBExprTree Level5(TVDBParseOptions Options);
  TVDBExprTree Level6(TVDBParseOptions Options);
  TVDBExprTree Level7(TVDBParseOptions Options);
  TVDBExprTree Level8(TVDBParseOptions Options);
  bool DataType(TVDBExprToken& FieldToken, TVDBParseOptions Options, bool IgnoreMissing);

  TVDBExprTree Primary(TVDBParseOptions Options);
  TVDBExprTree Column(TVDBParseOptions Options);
  TVDBExprTree Constant();
  TVDBExprTree Comparison(TVDBExprTree Left, TVDBParseOptions Options);
  TVDBExprTree SubSelect(TVDBParseOptions Options);
  TVDBExprTree Function(const TVDBFunctionEntry& Entry, TVDBParseOptions Options);
  TVDBExprTree CustomFunction(void* Definition, TVDBParseOptions Options);
  void CaseArguments(TVDBExprToken& Node, TVDBParseOptions Options);
  // A new node at the saved token.
  TVDBExprTree Operator(TVDBExprTokenType Type, TVDBExprOperator Op, Byte DataType);
  // Node over Left and Right (already parsed; FHeight is Right's height).
  TVDBExprTree Join(TVDBExprTree Node, TVDBExprTree Left, TVDBExprTree Right, Integer LeftHeight);
  // Node above arguments of ArgumentHeight.
  TVDBExprTree Finish(TVDBExprTree Node, Integer ArgumentHeight);
  // Passes the separator word (or a comma); else the expected-expression
  // error naming Text.
  void SkipSeparator(const char* Word, const char* Text);
  void CheckNotAllFields(const TVDBExprToken& Left);
  void CheckHeight(Integer Height);
  TVDBExprTree NullConstant(const AnsiString& Literal);
  // Counts new tokens against the text's token budget.
  void CountTokens(Integer Count);
  // The parameter list of the owning statement; nullptr for other owners.
  core::TVDBObjectList* StatementParameters() const;

  const char* LineBreakAfter(const char* P);
  Integer ColumnOf(const char* Start, const char* LineStart) const;

  core::TVDBBaseObject* FOwner = nullptr;
  core::TVDBBaseObject* FObjectContext = nullptr;
  Integer FSize = 0;
  std::unique_ptr<char[]> FExpression;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  const char* FSaveTokenPtr = nullptr;
  Byte FToken = tkEnd;
  const char* FStringPtr = nullptr;
  const char* FStatementPtr = nullptr;
  const char* FExpressionPtr = nullptr;
  const char* FLastPtr = nullptr;
  Integer FCurLine = 0;
  const char* FLinePtr = nullptr;
  Integer FCurSaveTokenLine = 0;
  const char* FSaveLinePtr = nullptr;
  Integer FColumnOffset = 0;
  // The caller's column offset, which holds for the whole first line.
  Integer FFirstColumnOffset = 0;

  // Parse bookkeeping.
  Integer FNesting = 0;
  Integer FHeight = 0;
  Int64 FTokenCount = 0;
  Int64 FTokenBudget = 0;
};

// Makes Context the parser's object context for as long as it lives and
// puts the earlier context back however the scope ends: a nested query
// parsed through the statement's parser.
class TVDBObjectContextScope {
 public:
  TVDBObjectContextScope(TVDBExprParser& Parser, core::TVDBBaseObject* Context)
      : FParser(Parser), FSaved(Parser.ObjectContext()) {
    Parser.SetObjectContext(Context);
  }
  ~TVDBObjectContextScope() { FParser.SetObjectContext(FSaved); }
  TVDBObjectContextScope(const TVDBObjectContextScope&) = delete;
  TVDBObjectContextScope& operator=(const TVDBObjectContextScope&) = delete;

 private:
  TVDBExprParser& FParser;
  core::TVDBBaseObject* FSaved;
};

}  // namespace vdb::expressions
