// The statement parser's dispatch and the clauses several statements share.
//
// Keywords are identifier tokens compared without regard to ASCII case; a
// quoted or bracketed name never matches one, so keywords can be names when
// quoted. Every error is raised through the statement's expression parser
// at the offending token.
#include <array>
#include <charconv>
#include <system_error>

#include <cstring>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "engine/sql/vdb_table_reference.h"

namespace vdb::sql {

using expressions::TVDBExprParser;

namespace {

constexpr const char* kStatementTypeNames[] = {
    "",
    "SELECT",
    "INSERT",
    "UPDATE",
    "DELETE",
    "CREATE TABLE",
    "ALTER TABLE",
    "EMPTY TABLE",
    "OPTIMIZE TABLE",
    "EXPORT TABLE",
    "IMPORT TABLE",
    "VERIFY TABLE",
    "REPAIR TABLE",
    "UPGRADE TABLE",
    "DROP TABLE",
    "RENAME TABLE",
    "CREATE INDEX",
    "DROP INDEX",
    "START TRANSACTION",
    "ROLLBACK",
    "COMMIT",
};

// A second keyword and the statement type it gives.
struct TSecondKeyword {
  const char* Keyword;
  Byte Type;
};

// A leading keyword: the type it gives alone, or the second keywords that
// must follow it (the list ends at the first empty entry) and the
// expected-error text when none does.
struct TLeadingKeyword {
  const char* Keyword;
  Byte Type;
  std::array<TSecondKeyword, 4> Second;
  const char* Expected;
};

const TLeadingKeyword kLeadingKeywords[] = {
    {"SELECT", sqlSelect, {}, nullptr},
    {"INSERT", sqlInsert, {}, nullptr},
    {"UPDATE", sqlUpdate, {}, nullptr},
    {"DELETE", sqlDelete, {}, nullptr},
    {"CREATE",
     sqlNone,
     {{{"TABLE", sqlCreateTable},
       {"INDEX", sqlCreateIndex},
       {"UNIQUE", sqlCreateIndex},
       {"NOCASE", sqlCreateIndex}}},
     "TABLE, INDEX, UNIQUE, or NOCASE"},
    {"ALTER", sqlNone, {{{"TABLE", sqlAlterTable}}}, "TABLE"},
    {"EMPTY", sqlNone, {{{"TABLE", sqlEmptyTable}}}, "TABLE"},
    {"OPTIMIZE", sqlNone, {{{"TABLE", sqlOptimizeTable}}}, "TABLE"},
    {"EXPORT", sqlNone, {{{"TABLE", sqlExportTable}}}, "TABLE"},
    {"IMPORT", sqlNone, {{{"TABLE", sqlImportTable}}}, "TABLE"},
    {"VERIFY", sqlNone, {{{"TABLE", sqlVerifyTable}}}, "TABLE"},
    {"REPAIR", sqlNone, {{{"TABLE", sqlRepairTable}}}, "TABLE"},
    {"UPGRADE", sqlNone, {{{"TABLE", sqlUpgradeTable}}}, "TABLE"},
    {"DROP", sqlNone, {{{"TABLE", sqlDropTable}, {"INDEX", sqlDropIndex}}}, "TABLE or INDEX"},
    {"RENAME", sqlNone, {{{"TABLE", sqlRenameTable}}}, "TABLE"},
    {"START", sqlNone, {{{"TRANSACTION", sqlStartTransaction}}}, "TRANSACTION"},
    {"ROLLBACK", sqlRollback, {}, nullptr},
    {"COMMIT", sqlCommit, {}, nullptr},
};

constexpr const char* kLeadingExpected =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
    "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// The keywords read so far as the error context: without line breaks, in
// upper case, followed by " SQL statement".
AnsiString KeywordContext(const AnsiString& Keywords) {
  AnsiString context = core::RemoveLineBreaks(Keywords);
  for (char& c : context)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return context + " SQL statement";
}

// The value of the current token when it is an integer within the 32-bit
// range (a sign is no part of it).
bool IntegerTokenValue(const TVDBExprParser& Parser, Integer& Value) {
  if (!Parser.CheckToken(expressions::tkInteger)) return false;
  const AnsiString digits = Parser.TokenLiteralString();
  const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), Value);
  return code == std::errc() && end == digits.data() + digits.size();
}

// Puts the enclosing statement's mark back when a nested statement ends,
// however it ends.
class TStatementMarkGuard {
 public:
  explicit TStatementMarkGuard(TVDBExprParser& Parser) : FParser(Parser), FSaved(Parser.StatementMark()) {}
  ~TStatementMarkGuard() { FParser.SetStatementMark(FSaved); }
  TStatementMarkGuard(const TStatementMarkGuard&) = delete;
  TStatementMarkGuard& operator=(const TStatementMarkGuard&) = delete;

 private:
  TVDBExprParser& FParser;
  const char* FSaved;
};

}  // namespace

AnsiString StatementTypeName(Byte StatementType) {
  return StatementType <= sqlCommit ? kStatementTypeNames[StatementType] : "";
}

void TVDBQueryManager::ParseQuery(TVDBQueryManager* CallingQuery) {
  if (FIsOpen) return;
  FParentQuery = CallingQuery;
  TVDBExprParser& parser = Parser();
  TStatementMarkGuard mark(parser);
  ParseLeadingKeywords();
  parser.NextToken();
  const AnsiString context = KeywordContext(parser.StatementAsString());
  parser.SetErrorContext(context);
  Verifier().SetErrorContext(context);
  switch (FQueryType) {
    case sqlSelect:
      ParseSelect();
      break;
    case sqlInsert:
      ParseInsert();
      break;
    case sqlUpdate:
      ParseUpdate();
      break;
    case sqlDelete:
      ParseDelete();
      break;
    case sqlCreateTable:
      ParseCreateTable();
      break;
    case sqlCreateIndex:
      ParseCreateIndex();
      break;
    case sqlAlterTable:
      ParseAlterTable();
      break;
    case sqlEmptyTable:
      ParseEmptyTable();
      break;
    case sqlOptimizeTable:
      ParseOptimizeTable();
      break;
    case sqlExportTable:
      ParseExportTable();
      break;
    case sqlImportTable:
      ParseImportTable();
      break;
    case sqlVerifyTable:
      ParseVerifyTable();
      break;
    case sqlRepairTable:
      ParseRepairTable();
      break;
    case sqlUpgradeTable:
      ParseUpgradeTable();
      break;
    case sqlDropTable:
      ParseDropTable();
      break;
    case sqlRenameTable:
      ParseRenameTable();
      break;
    case sqlDropIndex:
      ParseDropIndex();
      break;
    case sqlStartTransaction:
      ParseStartTransaction();
      break;
    case sqlRollback:
      ParseRollback();
      break;
    case sqlCommit:
      ParseCommitTransaction();
      break;
    default:
      // ParseLeadingKeywords knows no other type.
      break;
  }
  FStatementText = parser.StatementAsString();
}

// Fixes the statement type from the leading keywords and leaves the last
// of them current.
void TVDBQueryManager::ParseLeadingKeywords() {
  TVDBExprParser& parser = Parser();
  if (parser.CheckToken('(')) {
    parser.NextToken();
    parser.MarkStatement();
    parser.MarkExpression();
    FStatementTextOffset = parser.TokenOffset();
    FUsingParentheses = true;
    parser.ErrorIfNotSymbol("SELECT");
    FQueryType = sqlSelect;
    return;
  }
  parser.MarkStatement();
  parser.MarkExpression();
  FStatementTextOffset = parser.TokenOffset();
  for (const TLeadingKeyword& leading : kLeadingKeywords) {
    if (!parser.CheckTokenSymbol(leading.Keyword)) continue;
    if (leading.Type != sqlNone) {
      FQueryType = leading.Type;
      return;
    }
    parser.NextToken();
    for (const TSecondKeyword& second : leading.Second) {
      if (second.Keyword == nullptr) break;
      if (!parser.CheckTokenSymbol(second.Keyword)) continue;
      FQueryType = second.Type;
      FUniqueIndex = parser.CheckTokenSymbol("UNIQUE");
      FNoCaseIndex = parser.CheckTokenSymbol("NOCASE");
      return;
    }
    parser.ExpectedExpressionError(leading.Expected, false);
  }
  parser.ExpectedExpressionError(kLeadingExpected, false);
}

void TVDBQueryManager::ParseTableName(AnsiString& TableName) {
  TVDBExprParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", false);
  TableName = parser.TokenAsString();
  parser.NextToken();
  if (!parser.CheckToken(core::AltPathDelimiter) && !parser.CheckToken(core::PathDelimiter)) return;
  parser.NextToken();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", false);
  TableName += core::PathDelimiter + parser.TokenAsString();
  parser.NextToken();
}

void TVDBQueryManager::ParseTableReference(AnsiString& TableName) {
  TVDBExprParser& parser = Parser();
  const Integer line = parser.CurLine();
  const Integer column = parser.CurColumn();
  ParseTableName(TableName);
  if (!TableReferenceAllowed(SplitTableReference(core::NormalizePathDelimiters(TableName)),
                             DatabaseManager()))
    Verifier().GeneralError(line, column, OutsideDatabaseMessage(TableName));
}

void TVDBQueryManager::ParseIfExists() {
  ParseIfExists(FOnlyIfExists);
}

void TVDBQueryManager::ParseIfNotExists() {
  ParseIfNotExists(FOnlyIfNotExists);
}

void TVDBQueryManager::ParseIfExists(bool& Given) {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("IF")) return;
  parser.NextToken();
  parser.ErrorIfNotSymbol("EXISTS");
  parser.NextToken();
  Given = true;
}

void TVDBQueryManager::ParseIfNotExists(bool& Given) {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("IF")) return;
  parser.NextToken();
  parser.ErrorIfNotSymbol("NOT");
  parser.NextToken();
  parser.ErrorIfNotSymbol("EXISTS");
  parser.NextToken();
  Given = true;
}

void TVDBQueryManager::ParseCommit() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("COMMIT")) return;
  parser.NextToken();
  if (parser.CheckTokenSymbol("INTERVAL")) {
    parser.NextToken();
    FCommitInterval = ParseInteger();
    FCommitIntervalSet = true;
    if (parser.CheckTokenSymbol("FLUSH")) {
      FCommitFlush = true;
      parser.NextToken();
    }
  } else if (parser.CheckTokenSymbol("FLUSH")) {
    FCommitFlush = true;
    parser.NextToken();
  } else {
    parser.ExpectedExpressionError("INTERVAL and/or FLUSH", false);
  }
}

Integer TVDBQueryManager::ParseInteger(Integer Max) {
  TVDBExprParser& parser = Parser();
  Integer value = 0;
  if (!IntegerTokenValue(parser, value) || value > Max) parser.ExpectedExpressionError("Integer", false);
  parser.NextToken();
  return value;
}

void TVDBQueryManager::ParseLocale() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("LOCALE")) return;
  parser.NextToken();
  const core::TVDBEngineManager& engine = core::GetEngineManager();
  if (parser.CheckTokenSymbol("CODE")) {
    parser.NextToken();
    Integer id = 0;
    if (!IntegerTokenValue(parser, id) || !engine.IsValidLocale(id))
      parser.ExpectedExpressionError("locale code", false);
    FLocaleID = id;
  } else {
    if (!parser.TokenIsSymbol() || !engine.IsValidLocaleConstant(parser.TokenAsString()))
      parser.ExpectedExpressionError("locale constant", false);
    FLocaleID = engine.ConvertLocaleConstantToID(parser.TokenAsString());
  }
  FLocaleIDSet = true;
  parser.NextToken();
}

void TVDBQueryManager::ParseEncrypted() {
  TVDBExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("ENCRYPTED")) return;
  parser.NextToken();
  // A string where WITH belongs is the password written without it.
  if (!parser.CheckTokenSymbol("WITH")) {
    if (parser.TokenIsString()) ExpectedHidingTokenError("WITH");
    parser.ExpectedExpressionError("WITH", false);
  }
  parser.NextToken();
  // Whatever stands where the password belongs is taken for one.
  if (!parser.TokenIsString()) ExpectedHidingTokenError("String");
  FStatementManager->HideTextRange(parser.TokenOffset(),
                                   static_cast<Integer>(parser.TokenLiteralString().size()));
  FEncryptionPassword = parser.TokenAsString();
  FEncrypted = !FEncryptionPassword.empty();
  FEncryptedSet = true;
  parser.NextToken();
}

void TVDBQueryManager::ExpectedHidingTokenError(const char* Expected) {
  TVDBExprParser& parser = Parser();
  if (parser.CheckToken(expressions::tkEnd)) parser.ExpectedExpressionError(Expected, false);
  Verifier().GeneralError(parser.CurLine(), parser.CurColumn(),
                          AnsiString("Expected ") + Expected + " but instead found " + HiddenText);
}

AnsiString TVDBQueryManager::EvaluateConstantText(expressions::TVDBExprToken& Expression) {
  expressions::TVDBExprVerifier& verifier = Verifier();
  verifier.VerifyExpression(Expression, false, false, false);
  if (expressions::TVDBExprToken* column = expressions::FindFirstFieldToken(&Expression))
    verifier.ExpectedTokenTypesError(*column, {expressions::etCONST});
  if (Expression.FDataType != core::dtString) verifier.ExpectedExpressionError(Expression, "String");
  expressions::EvaluateExpression(Expression, nullptr, 0, {});
  if (Expression.FIsNull || Expression.DataSize() <= 0) return AnsiString();
  const char* text = Expression.ValueAsChars();
  return AnsiString(text, ::strnlen(text, static_cast<std::size_t>(Expression.DataSize())));
}

void TVDBQueryManager::ParseNoJoinOptimize() {
  if (!Parser().CheckTokenSymbol("NOJOINOPTIMIZE")) return;
  FNoJoinOptimizations = true;
  Parser().NextToken();
}

void TVDBQueryManager::ParseJoinOptimizeCosts() {
  if (!Parser().CheckTokenSymbol("JOINOPTIMIZECOSTS")) return;
  FJoinOptimizeCosts = true;
  Parser().NextToken();
}

void TVDBQueryManager::ParseNoWhereJoins() {
  if (!Parser().CheckTokenSymbol("NOWHEREJOINS")) return;
  FNoWhereJoins = true;
  Parser().NextToken();
}

void TVDBQueryManager::ParseInsertOptions() {
  ParseCommit();
}

void TVDBQueryManager::ParseUpdateOptions() {
  ParseCommit();
  ParseNoJoinOptimize();
  ParseJoinOptimizeCosts();
  ParseNoWhereJoins();
}

void TVDBQueryManager::ParseDeleteOptions() {
  ParseUpdateOptions();
}

void TVDBQueryManager::ParseEndOfStatement() {
  TVDBExprParser& parser = Parser();
  // The ";" stays current: reading on would scan the text after it.
  if (parser.CheckToken(';') || parser.CheckToken(expressions::tkEnd)) return;
  parser.ExpectedExpressionError("end of statement", false);
}

void TVDBQueryManager::SkipOpenParentheses(Word& Count) {
  TVDBExprParser& parser = Parser();
  while (parser.CheckToken('(')) {
    ++Count;
    parser.NextToken();
  }
}

}  // namespace vdb::sql
