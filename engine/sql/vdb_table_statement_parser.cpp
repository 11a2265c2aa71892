// CREATE TABLE and CREATE INDEX: the column clauses with their attributes,
// the key clause, the index columns and options, and the table options.
// Each starts at the first token after its statement's leading keywords
// and records what it reads in the query's fields and its column and index
// clauses; the definitions are built from those when the statement is
// prepared (vdb_table_definitions.cpp).
//
// Attributes and options are read in one fixed order, each optional: a
// clause written out of that order ends the list it belongs to and is then
// refused where the statement goes on.
#include <initializer_list>
#include <memory>

#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

using expressions::TVDBExprParser;
using expressions::TVDBExprTree;

namespace {

// Whether the current token is one of the keywords.
bool CheckAnySymbol(const TVDBExprParser& Parser, std::initializer_list<const char*> Keywords) {
  for (const char* keyword : Keywords)
    if (Parser.CheckTokenSymbol(keyword)) return true;
  return false;
}

// The keywords that end a CREATE TABLE column list.
constexpr std::initializer_list<const char*> kColumnListEnd = {
    "CONSTRAINT",  "PRIMARY", "UNIQUE", "NOCASE",    "TEXT",
    "DESCRIPTION", "BLOB",    "LOCALE", "ENCRYPTED", "USER"};
// The keywords that begin a key clause.
constexpr std::initializer_list<const char*> kKeyClauseStart = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};

// A keyword and the number it stands for.
struct TKeywordValue {
  const char* Keyword;
  Byte Value;
};

constexpr TKeywordValue kCharCases[] = {{"UPPER", 2}, {"LOWER", 1}, {"NOCHANGE", 0}};
constexpr TKeywordValue kKeyCompressions[] = {{"FULL", 3}, {"DUPBYTE", 1}, {"TRAILBYTE", 2}, {"NONE", 0}};

// The value of the current keyword among Values, read; else expected-error
// Expected.
template <std::size_t N>
Byte ParseKeywordValue(TVDBExprParser& Parser, const TKeywordValue (&Values)[N], const char* Expected) {
  for (const TKeywordValue& entry : Values) {
    if (!Parser.CheckTokenSymbol(entry.Keyword)) continue;
    Parser.NextToken();
    return entry.Value;
  }
  Parser.ExpectedExpressionError(Expected, false);
}

// Reads Keyword when it is current; whether it was.
bool SkipSymbol(TVDBExprParser& Parser, const char* Keyword) {
  if (!Parser.CheckTokenSymbol(Keyword)) return false;
  Parser.NextToken();
  return true;
}

// Keyword is required here, then read.
void RequireSymbol(TVDBExprParser& Parser, const char* Keyword) {
  Parser.ErrorIfNotSymbol(Keyword);
  Parser.NextToken();
}

}  // namespace

void TVDBQueryManager::ParseCreateTable() {
  TVDBExprParser& parser = Parser();
  ParseIfNotExists();
  ParseTableReference(FResultTableName);
  parser.ErrorIfNotSkipToken('(');
  while (!parser.CheckToken(')') && !CheckAnySymbol(parser, kColumnListEnd)) {
    auto owned = std::make_unique<TVDBCreateField>(this);
    TVDBCreateField& field = *owned;
    FCreateFields.Add(owned.release());
    ParseColumnDefinition(field);
    if (!parser.CheckToken(',')) ParseColumnAttributes(field);
    if (!parser.SkipToken(',')) break;
  }
  if (CheckAnySymbol(parser, kKeyClauseStart)) ParseKeyClause();
  ParseCreateTableOptions();
  parser.ErrorIfNotSkipToken(')');
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseCreateIndex() {
  TVDBExprParser& parser = Parser();
  TVDBCreateIndex& index = AddIndexClause();
  index.FUnique = FUniqueIndex;
  index.FCaseInsensitive = FNoCaseIndex;
  if (SkipSymbol(parser, "UNIQUE")) index.FUnique = true;
  if (SkipSymbol(parser, "NOCASE")) index.FCaseInsensitive = true;
  // UNIQUE and NOCASE stand before INDEX.
  if (index.FUnique || index.FCaseInsensitive) RequireSymbol(parser, "INDEX");
  ParseIfNotExists();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name", false);
  index.FIndexName = parser.TokenAsString();
  parser.NextToken();
  RequireSymbol(parser, "ON");
  ParseTableReference(FResultTableName);
  ParseIndexColumns(index);
  ParseIndexOptions(index);
  ParseEndOfStatement();
}

TVDBExprTree TVDBQueryManager::ParseColumnName() {
  TVDBExprParser& parser = Parser();
  if (parser.CheckToken(expressions::tkEnd)) parser.ExpectedExpressionError("column name", false);
  TVDBExprTree column = parser.ParseExpression8({});
  if (column->FTokenType != expressions::etFIELD) Verifier().ExpectedExpressionError(*column, "column name");
  return column;
}

void TVDBQueryManager::ParseColumnDefinition(TVDBCreateField& Field) {
  TVDBExprParser& parser = Parser();
  parser.MarkExpression();
  Field.FExpressionTokens = ParseColumnName();
  Field.FExpressionLiteral = parser.ExpressionAsString();
  expressions::TVDBExprToken& column = *Field.FExpressionTokens;
  Field.FFieldName = column.FFieldName;
  parser.ParseDataTypeExpression(column, {}, false);
  Verifier().VerifyDataTypeToken(column);
  Field.FDataType = column.FDataType;
  Field.FSubType = column.FSubType;
  switch (column.FDataType) {
    case core::dtString:
      // The size holds the terminating zero.
      Field.FLength = static_cast<Word>(column.DataSize() - 1);
      break;
    case core::dtBytes:
    case core::dtVarBytes:
      Field.FLength = static_cast<Word>(column.DataSize());
      break;
    case core::dtBCD:
      Field.FDecimals = column.FDataDecimals;
      break;
    default:
      break;
  }
}

void TVDBQueryManager::ParseColumnAttributes(TVDBCreateField& Field) {
  TVDBExprParser& parser = Parser();
  if (SkipSymbol(parser, "DESCRIPTION")) {
    Field.FDescription = parser.TokenAsString();
    Field.FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipSymbol(parser, "NOT")) {
    RequireSymbol(parser, "NULL");
    Field.FRequired = true;
    Field.FRequiredSet = true;
  } else if (SkipSymbol(parser, "NULLABLE")) {
    Field.FRequired = false;
    Field.FRequiredSet = true;
  }
  const bool primary = parser.CheckTokenSymbol("PRIMARY");
  if (primary || parser.CheckTokenSymbol("UNIQUE")) {
    // An index of this column alone, placed where the attribute stands.
    TVDBCreateIndex& index = AddIndexClause();
    parser.NextToken();
    if (primary) {
      RequireSymbol(parser, "KEY");
    } else {
      index.FUnique = true;
      index.FIndexName = Field.FFieldName;
    }
    auto column = std::make_unique<TVDBCreateIndexField>(this);
    column->FFieldName = Field.FFieldName;
    column->FExpressionLiteral = Field.FExpressionLiteral;
    column->FExpressionTokens = expressions::CopyExpression(Field.FExpressionTokens.get());
    index.FFieldsList.Add(column.release());
  }
  if (SkipSymbol(parser, "DEFAULT")) {
    Field.FDefaultValue = ParseColumnValue("default expression");
    Field.FDefaultValueSet = true;
  }
  if (SkipSymbol(parser, "MIN") || SkipSymbol(parser, "MINIMUM")) {
    Field.FMinimumValue = ParseColumnValue("minimum expression");
    Field.FMinimumValueSet = true;
  }
  if (SkipSymbol(parser, "MAX") || SkipSymbol(parser, "MAXIMUM")) {
    Field.FMaximumValue = ParseColumnValue("maximum expression");
    Field.FMaximumValueSet = true;
  }
  if (SkipSymbol(parser, "CHARCASE")) {
    Field.FCharCase = ParseKeywordValue(parser, kCharCases, "UPPER, LOWER, or NOCHANGE");
    Field.FCharCaseSet = true;
  }
  if (SkipSymbol(parser, "COMPRESS")) {
    // The level is a byte: a larger number is no level at all, rather than
    // one that wraps to another.
    Field.FCompression = static_cast<Byte>(ParseInteger(255));
    Field.FCompressionSet = true;
  }
}

AnsiString TVDBQueryManager::ParseColumnValue(const char* Expected) {
  TVDBExprParser& parser = Parser();
  AnsiString sign;
  if (parser.CheckToken('+') || parser.CheckToken('-')) {
    // The token after a sign is taken as it stands.
    sign = parser.TokenLiteralString();
    parser.NextToken();
    if (parser.CheckToken(expressions::tkEnd)) parser.ExpectedExpressionError(Expected, false);
  } else if (!parser.TokenIsString() && !parser.CheckToken(expressions::tkInteger) &&
             !parser.CheckToken(expressions::tkDecimal) &&
             !CheckAnySymbol(parser, {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID",
                                      "TRUE", "FALSE"})) {
    parser.ExpectedExpressionError(Expected, false);
  }
  AnsiString value = sign + parser.TokenAsString();
  parser.NextToken();
  return value;
}

TVDBCreateIndex& TVDBQueryManager::AddIndexClause() {
  auto owned = std::make_unique<TVDBCreateIndex>(this);
  TVDBCreateIndex& index = *owned;
  FCreateIndexes.Add(owned.release());
  index.FLine = Parser().CurLine();
  index.FColumn = Parser().CurColumn();
  return index;
}

TVDBCreateIndex& TVDBQueryManager::ParseKeyClause() {
  TVDBExprParser& parser = Parser();
  TVDBCreateIndex& index = AddIndexClause();
  if (SkipSymbol(parser, "CONSTRAINT")) parser.NextToken();  // the constraint's name
  if (SkipSymbol(parser, "UNIQUE")) index.FUnique = true;
  if (SkipSymbol(parser, "NOCASE")) index.FCaseInsensitive = true;
  RequireSymbol(parser, "PRIMARY");
  RequireSymbol(parser, "KEY");
  ParseIndexColumns(index);
  ParseIndexOptions(index);
  return index;
}

void TVDBQueryManager::ParseIndexColumns(TVDBCreateIndex& Index) {
  TVDBExprParser& parser = Parser();
  parser.ErrorIfNotSkipToken('(');
  // The text index's columns have no order, and it may have none.
  if (!Index.FTextIndex || !parser.CheckToken(')')) {
    do {
      auto column = std::make_unique<TVDBCreateIndexField>(this);
      parser.MarkExpression();
      column->FExpressionTokens = ParseColumnName();
      column->FExpressionLiteral = parser.ExpressionAsString();
      column->FFieldName = column->FExpressionTokens->FFieldName;
      if (!Index.FTextIndex) {
        if (SkipSymbol(parser, "DESC") || SkipSymbol(parser, "DESCENDING")) {
          column->FDescending = true;
        } else if (!SkipSymbol(parser, "ASC")) {
          SkipSymbol(parser, "ASCENDING");
        }
      }
      Index.FFieldsList.Add(column.release());
    } while (parser.SkipToken(','));
  }
  parser.ErrorIfNotSkipToken(')');
}

void TVDBQueryManager::ParseIndexOptions(TVDBCreateIndex& Index) {
  TVDBExprParser& parser = Parser();
  if (SkipSymbol(parser, "COMPRESS"))
    Index.FCompressionLevel =
        ParseKeywordValue(parser, kKeyCompressions, "FULL, DUPBYTE, TRAILBYTE, or NONE");
  if (SkipSymbol(parser, "NOKEYSTATS")) Index.FNoKeyStats = true;
}

void TVDBQueryManager::ParseCreateTableOptions() {
  TVDBExprParser& parser = Parser();
  if (parser.CheckTokenSymbol("TEXT")) ParseTextIndex();
  if (SkipSymbol(parser, "DESCRIPTION")) {
    FDescription = parser.TokenAsString();
    FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipSymbol(parser, "INDEX")) {
    RequireSymbol(parser, "PAGE");
    RequireSymbol(parser, "SIZE");
    FIndexPageSize = ParseInteger();
    FIndexPageSizeSet = true;
  }
  if (SkipSymbol(parser, "BLOB")) {
    RequireSymbol(parser, "BLOCK");
    RequireSymbol(parser, "SIZE");
    FBlobBlockSize = ParseInteger();
    FBlobBlockSizeSet = true;
  }
  ParseLocale();
  ParseEncrypted();
  // Major and minor, in either order.
  ParseUserVersion();
  ParseUserVersion();
  if (SkipSymbol(parser, "LAST")) {
    RequireSymbol(parser, "AUTOINC");
    FLastAutoInc = ParseInteger();
    FStructureAltered = true;
  }
}

void TVDBQueryManager::ParseTextIndex() {
  TVDBExprParser& parser = Parser();
  auto index = std::make_unique<TVDBCreateIndex>(this);
  index->FTextIndex = true;
  index->FLine = parser.CurLine();
  index->FColumn = parser.CurColumn();
  parser.NextToken();
  RequireSymbol(parser, "INDEX");
  ParseIndexColumns(*index);
  FCreateTextIndex = std::move(index);
  // Each text is a constant text expression, evaluated once, here.
  const auto text = [&](const char* Second) {
    RequireSymbol(parser, Second);
    TVDBExprTree expression = parser.ParseExpression5({});
    return EvaluateConstantText(*expression);
  };
  if (SkipSymbol(parser, "STOP")) {
    // Every blank ends a word: two blanks in a row leave an empty one.
    core::SplitStringToList(text("WORDS"), " ", *FStopWords);
    FStopWordsSet = true;
  }
  if (SkipSymbol(parser, "SPACE")) {
    core::StrToCharSet(text("CHARS"), FSpaceChars);
    FSpaceCharsSet = true;
  }
  if (SkipSymbol(parser, "INCLUDE")) {
    core::StrToCharSet(text("CHARS"), FIncludeChars);
    FIncludeCharsSet = true;
  }
}

void TVDBQueryManager::ParseUserVersion() {
  TVDBExprParser& parser = Parser();
  if (!SkipSymbol(parser, "USER")) return;
  if (SkipSymbol(parser, "MAJOR")) {
    RequireSymbol(parser, "VERSION");
    FUserMajorVersion = static_cast<SmallInt>(ParseInteger(std::numeric_limits<SmallInt>::max()));
    FUserMajorVersionSet = true;
  } else if (SkipSymbol(parser, "MINOR")) {
    RequireSymbol(parser, "VERSION");
    FUserMinorVersion = static_cast<Word>(ParseInteger(std::numeric_limits<Word>::max()));
    FUserMinorVersionSet = true;
  } else {
    parser.ExpectedExpressionError("MAJOR or MINOR", false);
  }
}

}  // namespace vdb::sql
