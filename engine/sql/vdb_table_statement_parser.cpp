// The table statements: CREATE TABLE, CREATE INDEX and ALTER TABLE with
// their column clauses and attributes, key clauses, index columns and
// options and the table options; and the maintenance statements EMPTY,
// OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and RENAME TABLE
// and DROP INDEX. Each starts at the first token after its statement's
// leading keywords and records what it reads in the query's fields and its
// column and index clauses; the definitions are built from those when the
// statement is prepared (vdb_table_definitions.cpp), the maintenance
// statements' target is resolved then (vdb_query_preparation.cpp).
//
// Attributes and options are read in one fixed order, each optional: a
// clause written out of that order ends the list it belongs to and is then
// refused where the statement goes on.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>

#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_table_reference.h"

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
// The keywords that begin an ALTER TABLE item.
constexpr std::initializer_list<const char*> kAlterItemStart = {"ADD", "REDEFINE", "DROP"};
// The keywords after a REDEFINE column's name (and type) that begin its
// position, its attributes or the table options: any other token there is
// the column's new name (a column named like one of them is written
// quoted).
constexpr std::initializer_list<const char*> kRedefineNameEnd = {
    "AT",      "DESCRIPTION", "NOT",     "NULLABLE", "PRIMARY",   "UNIQUE", "DEFAULT", "MIN",
    "MINIMUM", "MAX",         "MAXIMUM", "CHARCASE", "COMPRESS",  "TEXT",   "STOP",    "SPACE",
    "INCLUDE", "INDEX",       "BLOB",    "LOCALE",   "ENCRYPTED", "USER",   "LAST",    "NOBACKUP"};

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
    TVDBCreateField& field = AddColumnClause();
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
  index.FIndexName = ParseSymbolText("index name");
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

TVDBCreateField& TVDBQueryManager::AddColumnClause() {
  auto owned = std::make_unique<TVDBCreateField>(this);
  TVDBCreateField& field = *owned;
  FCreateFields.Add(owned.release());
  return field;
}

void TVDBQueryManager::ParseColumnNameOf(TVDBCreateField& Field) {
  TVDBExprParser& parser = Parser();
  parser.MarkExpression();
  Field.FExpressionTokens = ParseColumnName();
  Field.FExpressionLiteral = parser.ExpressionAsString();
  Field.FFieldName = Field.FExpressionTokens->FFieldName;
}

void TVDBQueryManager::ParseColumnDefinition(TVDBCreateField& Field) {
  ParseColumnNameOf(Field);
  ParseColumnType(Field, *Field.FExpressionTokens, true);
}

bool TVDBQueryManager::ParseColumnType(TVDBCreateField& Field, expressions::TVDBExprToken& Column,
                                       bool Required) {
  if (!Parser().ParseDataTypeExpression(Column, {}, !Required)) return false;
  Verifier().VerifyDataTypeToken(Column);
  Field.FDataType = Column.FDataType;
  Field.FSubType = Column.FSubType;
  // A second type of the same clause (REDEFINE's) replaces the first whole.
  Field.FLength = 0;
  Field.FDecimals = 0;
  switch (Column.FDataType) {
    case core::dtString:
      // The size holds the terminating zero.
      Field.FLength = static_cast<Word>(Column.DataSize() - 1);
      break;
    case core::dtBytes:
    case core::dtVarBytes:
      Field.FLength = static_cast<Word>(Column.DataSize());
      break;
    case core::dtBCD:
      Field.FDecimals = Column.FDataDecimals;
      break;
    default:
      break;
  }
  return true;
}

void TVDBQueryManager::ParseRedefinedColumn(TVDBCreateField& Field) {
  TVDBExprParser& parser = Parser();
  ParseColumnNameOf(Field);
  ParseColumnType(Field, *Field.FExpressionTokens, false);
  if (parser.CheckToken(expressions::tkEnd) || parser.CheckToken(';') || parser.CheckToken(',') ||
      CheckAnySymbol(parser, kRedefineNameEnd))
    return;
  parser.MarkExpression();
  Field.FNewExpressionTokens = ParseColumnName();
  Field.FNewExpressionLiteral = parser.ExpressionAsString();
  Field.FNewFieldName = Field.FNewExpressionTokens->FFieldName;
  ParseColumnType(Field, *Field.FNewExpressionTokens, false);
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
    // An index of this column alone, placed where the attribute stands; a
    // column that REDEFINE renames is keyed by its new name.
    const bool renamed = !Field.FNewFieldName.empty();
    const AnsiString& name = renamed ? Field.FNewFieldName : Field.FFieldName;
    TVDBCreateIndex& index = AddIndexClause();
    parser.NextToken();
    if (primary) {
      RequireSymbol(parser, "KEY");
    } else {
      index.FUnique = true;
      index.FIndexName = name;
    }
    auto column = std::make_unique<TVDBCreateIndexField>(this);
    column->FFieldName = name;
    column->FExpressionLiteral = renamed ? Field.FNewExpressionLiteral : Field.FExpressionLiteral;
    column->FExpressionTokens = expressions::CopyExpression(renamed ? Field.FNewExpressionTokens.get()
                                                                    : Field.FExpressionTokens.get());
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

void TVDBQueryManager::ParseAlterTable() {
  TVDBExprParser& parser = Parser();
  ParseTableTarget();
  // After a "," only a new item continues the list; any other token ends
  // it and must be a table option or the end.
  while (CheckAnySymbol(parser, kAlterItemStart)) {
    ParseAlterItem();
    if (!parser.SkipToken(',')) break;
  }
  ParseAlterTableOptions();
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseAlterItem() {
  TVDBExprParser& parser = Parser();
  const bool add = SkipSymbol(parser, "ADD");
  const bool redefine = !add && SkipSymbol(parser, "REDEFINE");
  if (!add && !redefine) {
    RequireSymbol(parser, "DROP");
    if (CheckAnySymbol(parser, {"CONSTRAINT", "PRIMARY"})) {
      TVDBCreateIndex& index = AddIndexClause();
      index.FDropIndex = true;
      if (SkipSymbol(parser, "CONSTRAINT")) parser.NextToken();  // the constraint's name
      RequireSymbol(parser, "PRIMARY");
      RequireSymbol(parser, "KEY");
      return;
    }
    SkipSymbol(parser, "COLUMN");
    TVDBCreateField& field = AddColumnClause();
    field.FDropField = true;
    ParseIfExists(field.FOnlyIfExists);
    ParseColumnNameOf(field);
    return;
  }
  if (CheckAnySymbol(parser, kKeyClauseStart)) {
    TVDBCreateIndex& index = ParseKeyClause();
    index.FAddIndex = add;
    index.FRedefineIndex = redefine;
    return;
  }
  SkipSymbol(parser, "COLUMN");
  TVDBCreateField& field = AddColumnClause();
  if (add) {
    field.FAddField = true;
    ParseIfNotExists(field.FOnlyIfNotExists);
    ParseColumnDefinition(field);
  } else {
    field.FRedefineField = true;
    ParseIfExists(field.FOnlyIfExists);
    ParseRedefinedColumn(field);
  }
  if (parser.CheckToken(',')) return;
  if (SkipSymbol(parser, "AT")) {
    // Every position past the last means the end: a larger number stays
    // one past the last rather than wrapping to a small one.
    field.FAtPos = static_cast<Word>(std::min<Integer>(ParseInteger(), std::numeric_limits<Word>::max()));
  }
  const Integer before = FCreateIndexes.Count();
  ParseColumnAttributes(field);
  // A PRIMARY KEY or UNIQUE attribute is a key clause of the item's own
  // keyword: ADD never replaces a primary key the table has already.
  for (Integer i = before; i < FCreateIndexes.Count(); ++i) {
    TVDBCreateIndex& index = *FCreateIndexes.Get<TVDBCreateIndex>(i);
    index.FAddIndex = add;
    index.FRedefineIndex = redefine;
  }
}

void TVDBQueryManager::ParseAlterTableOptions() {
  ParseCreateTableOptions();
  if (SkipSymbol(Parser(), "NOBACKUP")) FNoBackups = true;
}

void TVDBQueryManager::ParseTableTarget() {
  ParseIfExists();
  ParseTableReference(FResultTableName);
}

AnsiString TVDBQueryManager::ParseSymbolText(const char* Expected) {
  TVDBExprParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError(Expected, false);
  AnsiString text = parser.TokenAsString();
  parser.NextToken();
  return text;
}

char TVDBQueryManager::ParseConstantCharacter() {
  TVDBExprTree expression = Parser().ParseExpression8({});
  const AnsiString text = EvaluateConstantText(*expression);
  return text.empty() ? '\0' : text[0];
}

void TVDBQueryManager::ParseTargetOnly() {
  ParseTableTarget();
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseOptimizeTable() {
  TVDBExprParser& parser = Parser();
  ParseTableTarget();
  // Without ON the table is rewritten in the order of its primary index.
  FResultIndexName.clear();
  if (SkipSymbol(parser, "ON")) FResultIndexName = ParseSymbolText("index name");
  if (SkipSymbol(parser, "NOBACKUP")) FNoBackups = true;
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseRepairTable() {
  ParseTableTarget();
  if (SkipSymbol(Parser(), "FORCEINDEXREBUILD")) FForceIndexRebuild = true;
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseRenameTable() {
  TVDBExprParser& parser = Parser();
  ParseTableTarget();
  RequireSymbol(parser, "TO");
  const Integer line = parser.CurLine();
  const Integer column = parser.CurColumn();
  ParseTableName(FNewResultTableName);
  // A table is renamed within its own folder: a folder part must name it.
  const core::AnsiString table = core::NormalizePathDelimiters(FResultTableName);
  const core::AnsiString target = core::NormalizePathDelimiters(FNewResultTableName);
  if (!SameTableFolder(SplitTableReference(target), SplitTableReference(table), DatabaseManager()))
    Verifier().GeneralError(line, column, OutsideDatabaseMessage(FNewResultTableName));
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseDropIndex() {
  TVDBExprParser& parser = Parser();
  ParseTableTarget();
  // Without a name the primary index would go: the name is required, and
  // the primary index is dropped only by its name PRIMARY.
  parser.ErrorIfNotSkipToken('.');
  FResultIndexName = ParseSymbolText("index name");
  ParseEndOfStatement();
}

void TVDBQueryManager::ParseExportTable() {
  ParseTextTransfer("TO");
}

void TVDBQueryManager::ParseImportTable() {
  ParseTextTransfer("FROM");
}

void TVDBQueryManager::ParseTextTransfer(const char* Direction) {
  TVDBExprParser& parser = Parser();
  ParseTableTarget();
  if (SkipSymbol(parser, "EXCLUSIVE")) FResultExclusive = true;
  RequireSymbol(parser, Direction);
  // A text in single quotes is no file name: a path is a quoted or
  // bracketed name. It is kept as written.
  FResultFile = ParseSymbolText("file name");
  FDelimiter = ',';
  if (SkipSymbol(parser, "DELIMITER")) FDelimiter = ParseConstantCharacter();
  if (SkipSymbol(parser, "WITH")) {
    RequireSymbol(parser, "HEADERS");
    FHeaders = true;
  }
  if (SkipSymbol(parser, "COLUMNS")) {
    parser.ErrorIfNotSkipToken('(');
    if (FFields == nullptr) FFields = std::make_unique<platform::TStringList>();
    do {
      FFields->Add(ParseSymbolText("column name"));
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  }
  const auto format = [&](const char* Expected) {
    if (!parser.TokenIsString()) parser.ExpectedExpressionError(Expected, false);
    AnsiString text = parser.TokenAsString();
    parser.NextToken();
    return text;
  };
  if (SkipSymbol(parser, "DATE")) FDateFormat = format("date format string");
  if (SkipSymbol(parser, "TIME")) FTimeFormat = format("time format string");
  if (SkipSymbol(parser, "DECIMAL")) FDecSeparator = ParseConstantCharacter();
  ParseEndOfStatement();
}

}  // namespace vdb::sql
