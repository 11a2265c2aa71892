// The import text tokenizer: splits the text of a delimited import file into
// quoted values, unquoted values, field delimiters and line breaks, and
// raises the import's errors at the line and column they concern.
//
// The importer owns one per import, points it at each piece of the file it
// has read (the text is the caller's and is not copied) and counts the lines
// itself with IncLine after each line break it consumes. The tokenizer knows
// where the piece's bytes end: a NUL byte inside them is an error at its
// place, never the end of the text. Quoted values cannot span lines.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::core {

// Token kinds (the result of NextToken); a field delimiter is the kind of its
// own character code.
inline constexpr Byte itEnd = 0;
inline constexpr Byte itValue = 1;
inline constexpr Byte itSingleQuoted = 3;
inline constexpr Byte itDoubleQuoted = 4;
inline constexpr Byte itLF = 10;
inline constexpr Byte itCR = 13;

class TVDBImportParser : public TVDBBaseObject {
 public:
  // All positions nil, token kind 0, line 0.
  explicit TVDBImportParser(TVDBBaseObject* Owner = nullptr);
  // Clears the positions; the text belongs to the caller.
  ~TVDBImportParser() override;

  // Starts at the beginning of the Length bytes at ExpressionBuffer, on line
  // FirstLine (an importer that hands over its file piece by piece goes on
  // counting where the last piece ended).
  void SetExpression(const char* ExpressionBuffer, Integer Length, Integer FirstLine = 1);
  // Reads the next token and returns its kind.
  Byte NextToken();
  // Counts a line: the line number grows by one and the line starts at the
  // scan position.
  void IncLine();
  // Skips blanks (code 32 only).
  void SkipBlanks();

  // The raw text of the current token.
  AnsiString TokenLiteralString() const;
  // A quoted value's text between its quotes with each doubled quote of its
  // kind made one; any other token's raw text with doubled double and
  // doubled single quotes made one.
  AnsiString TokenAsString() const;
  bool CheckToken(Byte Value) const { return FToken == Value; }
  // An unquoted value equal to Value without regard to case.
  bool CheckTokenSymbol(const AnsiString& Value) const;
  // A quoted value (either quote) equal to Value without regard to case.
  bool CheckTokenString(const AnsiString& Value) const;

  // The errors, raised as engine error ErrorCode naming the database, the
  // table, the current line and the current token's column.
  [[noreturn]] void ExpectedTokenError(char ExpectedToken) const;
  [[noreturn]] void ExpectedExpressionError(const AnsiString& ExpectedExpression) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(const AnsiString& InvalidMessage) const;

  // Properties.
  TVDBBaseObject* Owner() const { return FOwner; }
  char FieldDelimiter() const { return FFieldDelimiter; }
  void SetFieldDelimiter(char Value) { FFieldDelimiter = Value; }
  Integer CurLine() const { return FCurLine; }
  // (Start of the current token - start of its line) + 1.
  Integer CurColumn() const;
  Word ErrorCode() const { return FErrorCode; }
  void SetErrorCode(Word Value) { FErrorCode = Value; }
  const AnsiString& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(const AnsiString& Value) { FErrorDBName = Value; }
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const AnsiString& Value) { FErrorTableName = Value; }
  const AnsiString& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(const AnsiString& Value) { FErrorContext = Value; }
  const char* TokenPtr() const { return FTokenPtr; }
  // The scan position (the end of the current token) and the end of the
  // text.
  const char* Ptr() const { return FPtr; }
  const char* EndPtr() const { return FEnd; }
  Byte Token() const { return FToken; }

 private:
  [[noreturn]] void RaiseAt(const AnsiString& Message) const;
  // The end of the quoted value opened at FPtr (after its closing quote).
  const char* ScanQuoted(char Quote);
  [[noreturn]] void NulError(const char* At);

  TVDBBaseObject* FOwner = nullptr;
  char FFieldDelimiter = ',';
  Word FErrorCode = 0;
  AnsiString FErrorDBName;
  AnsiString FErrorTableName;
  AnsiString FErrorContext;
  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  Byte FToken = itEnd;
  const char* FStringPtr = nullptr;
  Integer FCurLine = 0;
  const char* FLinePtr = nullptr;
  const char* FEnd = nullptr;
};

}  // namespace vdb::core
