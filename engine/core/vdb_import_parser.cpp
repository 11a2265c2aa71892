// The import text tokenizer. Every scan stops at the end of the piece it was
// given (FEnd), so that no byte past the caller's text is ever read.
#include "engine/core/vdb_import_parser.h"

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::core {

namespace {

bool IsLineBreak(char C) { return C == '\r' || C == '\n'; }

}  // namespace

TVDBImportParser::TVDBImportParser(TVDBBaseObject* Owner) : FOwner(Owner) {}

TVDBImportParser::~TVDBImportParser() {
  FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = FEnd = nullptr;
}

void TVDBImportParser::SetExpression(const char* ExpressionBuffer, Integer Length, Integer FirstLine) {
  FExpression = FPtr = FTokenPtr = FLinePtr = ExpressionBuffer;
  FEnd = ExpressionBuffer + (Length > 0 ? Length : 0);
  FStringPtr = nullptr;
  FToken = itEnd;
  FCurLine = FirstLine;
}

void TVDBImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

void TVDBImportParser::SkipBlanks() {
  while (FPtr < FEnd && *FPtr == ' ') ++FPtr;
}

void TVDBImportParser::NulError(const char* At) {
  FTokenPtr = FPtr = At;
  InvalidError("Invalid NUL character");
}

const char* TVDBImportParser::ScanQuoted(char Quote) {
  const char* p = FPtr + 1;
  for (;;) {
    if (p >= FEnd || IsLineBreak(*p)) {
      FPtr = FTokenPtr = p;
      ExpectedTokenError(Quote);
    }
    if (*p == '\0') NulError(p);
    if (*p == Quote) {
      if (p + 1 < FEnd && p[1] == Quote) {
        p += 2;
        continue;
      }
      return p + 1;
    }
    ++p;
  }
}

Byte TVDBImportParser::NextToken() {
  SkipBlanks();
  FTokenPtr = FPtr;
  if (FPtr >= FEnd) return FToken = itEnd;
  const char c = *FPtr;
  if (c == '\'' || c == '"') {
    FPtr = FStringPtr = ScanQuoted(c);
    return FToken = c == '\'' ? itSingleQuoted : itDoubleQuoted;
  }
  if (c == '\0') NulError(FPtr);
  if (IsLineBreak(c) || c == FFieldDelimiter) {
    ++FPtr;
    return FToken = static_cast<Byte>(c);
  }
  const char* p = FPtr;
  while (p < FEnd && !IsLineBreak(*p) && *p != FFieldDelimiter) {
    if (*p == '\0') NulError(p);
    ++p;
  }
  FPtr = p;
  return FToken = itValue;
}

AnsiString TVDBImportParser::TokenLiteralString() const {
  return FTokenPtr != nullptr && FPtr > FTokenPtr ? AnsiString(FTokenPtr, FPtr) : AnsiString();
}

AnsiString TVDBImportParser::TokenAsString() const {
  if ((FToken == itSingleQuoted || FToken == itDoubleQuoted) && FPtr - FTokenPtr >= 2) {
    const char quote = FToken == itSingleQuoted ? '\'' : '"';
    return CollapseDoubledQuotes(quote, AnsiString(FTokenPtr + 1, FPtr - 1));
  }
  const AnsiString raw = TokenLiteralString();
  if (raw.find_first_of("'\"") == AnsiString::npos) return raw;
  return CollapseDoubledQuotes('\0', raw);
}

bool TVDBImportParser::CheckTokenSymbol(const AnsiString& Value) const {
  return FToken == itValue && CompareTextAnsi(TokenLiteralString(), Value) == 0;
}

bool TVDBImportParser::CheckTokenString(const AnsiString& Value) const {
  return (FToken == itSingleQuoted || FToken == itDoubleQuoted) && CompareTextAnsi(TokenAsString(), Value) == 0;
}

Integer TVDBImportParser::CurColumn() const {
  if (FTokenPtr == nullptr || FLinePtr == nullptr) return 1;
  return static_cast<Integer>(FTokenPtr - FLinePtr) + 1;
}

void TVDBImportParser::RaiseAt(const AnsiString& Message) const {
  GetEngineManager().RaiseError(FErrorCode, {.DatabaseName = FErrorDBName,
                                             .TableName = FErrorTableName,
                                             .Message = Message,
                                             .Line = FCurLine,
                                             .Column = CurColumn()});
}

void TVDBImportParser::ExpectedTokenError(char ExpectedToken) const {
  const AnsiString expected(1, ExpectedToken);
  if (FTokenPtr == nullptr || FTokenPtr >= FEnd || IsLineBreak(*FTokenPtr))
    RaiseAt("Missing " + expected + " in " + FErrorContext);
  RaiseAt("Expected " + expected + " but instead found " + TokenLiteralString() + " in " + FErrorContext);
}

void TVDBImportParser::ExpectedExpressionError(const AnsiString& ExpectedExpression) const {
  if (FToken == itEnd) RaiseAt("Missing " + ExpectedExpression + " in " + FErrorContext);
  RaiseAt("Expected " + ExpectedExpression + " but instead found " + TokenLiteralString() + " in " +
          FErrorContext);
}

void TVDBImportParser::InvalidExpressionError() const {
  RaiseAt("Invalid expression " + TokenLiteralString() + " found " + " in " + FErrorContext);
}

void TVDBImportParser::InvalidError(const AnsiString& InvalidMessage) const {
  RaiseAt(InvalidMessage + " in " + FErrorContext);
}

}  // namespace vdb::core
