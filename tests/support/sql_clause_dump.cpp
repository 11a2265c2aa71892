#include "support/sql_clause_dump.h"

#include <sstream>

#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"

namespace vdbtest {

using namespace vdb::sql;
using vdb::core::Integer;

namespace {

// The maintenance statements' settings that differ from their defaults.
void DumpTarget(const TVDBQueryManager& Q, std::ostringstream& Out) {
  Out << "table " << Q.FResultTableName << (Q.FOnlyIfNotExists ? " ifnotexists" : "")
      << (Q.FOnlyIfExists ? " ifexists" : "");
  if (!Q.FNewResultTableName.empty()) Out << " to=" << Q.FNewResultTableName;
  if (!Q.FResultIndexName.empty()) Out << " index=" << Q.FResultIndexName;
  if (Q.FForceIndexRebuild) Out << " forceindexrebuild";
  if (Q.FNoBackups) Out << " nobackup";
  if (Q.FQueryType != sqlExportTable && Q.FQueryType != sqlImportTable) return;
  Out << " file=" << Q.FResultFile << (Q.FResultExclusive ? " exclusive" : "")
      << " delimiter=" << Q.FDelimiter << (Q.FHeaders ? " headers" : "");
  if (Q.FFields != nullptr) {
    Out << " columns=";
    for (int i = 0; i < Q.FFields->Count(); ++i) Out << (i > 0 ? "," : "") << Q.FFields->Strings(i);
  }
  Out << " date=" << Q.FDateFormat << " time=" << Q.FTimeFormat << " decimal=" << Q.FDecSeparator;
}

void DumpColumn(const TVDBCreateField& F, std::ostringstream& Out) {
  Out << "\n"
      << (F.FAddField        ? "add "
          : F.FRedefineField ? "redefine "
          : F.FDropField     ? "drop "
                             : "col ")
      << F.FFieldName;
  if (F.FOnlyIfExists) Out << " ifexists";
  if (F.FOnlyIfNotExists) Out << " ifnotexists";
  if (!F.FNewFieldName.empty()) Out << " as " << F.FNewFieldName;
  if (F.FDataType != 0 || !(F.FRedefineField || F.FDropField))
    Out << " " << int{F.FDataType} << "/" << int{F.FSubType};
  if (F.FLength != 0) Out << " len=" << F.FLength;
  if (F.FDecimals != 0) Out << " dec=" << int{F.FDecimals};
  if (F.FAtPos != 0) Out << " at=" << F.FAtPos;
  if (F.FDescriptionSet) Out << " desc=" << F.FDescription;
  if (F.FRequiredSet) Out << (F.FRequired ? " required" : " nullable");
  if (F.FDefaultValueSet) Out << " default=" << F.FDefaultValue;
  if (F.FMinimumValueSet) Out << " min=" << F.FMinimumValue;
  if (F.FMaximumValueSet) Out << " max=" << F.FMaximumValue;
  if (F.FCharCaseSet) Out << " case=" << int{F.FCharCase};
  if (F.FCompressionSet) Out << " compress=" << int{F.FCompression};
}

void DumpIndex(const TVDBCreateIndex& X, std::ostringstream& Out) {
  if (!X.FIndexName.empty()) Out << " " << X.FIndexName;
  if (X.FUnique) Out << " unique";
  if (X.FCaseInsensitive) Out << " nocase";
  if (X.FCompressionLevel != 0) Out << " compress=" << int{X.FCompressionLevel};
  if (X.FNoKeyStats) Out << " nokeystats";
  if (!X.FDropIndex) {
    Out << " (";
    for (Integer i = 0; i < X.FFieldsList.Count(); ++i) {
      const auto& c = *X.FFieldsList.Get<TVDBCreateIndexField>(i);
      Out << (i > 0 ? "," : "") << c.FFieldName << (c.FDescending ? " desc" : "");
    }
    Out << ")";
  }
  Out << " @" << X.FLine << ":" << X.FColumn;
}

}  // namespace

void ParseOnly(TVDBStatementManager& Statement, const std::string& Text) {
  vdb::expressions::TVDBExprParser& parser = *Statement.ExpressionParser();
  vdb::expressions::TVDBExprVerifier& verifier = *Statement.ExpressionVerifier();
  parser.SetErrorCode(SQLParsingError);
  verifier.SetErrorCode(SQLParsingError);
  parser.SetObjectContext(Statement.QueryManager());
  parser.SetExpression(Text, 1, 1);
  parser.NextToken();
  Statement.QueryManager()->ParseQuery(nullptr);
}

std::string DumpClauses(const TVDBQueryManager& Q) {
  std::ostringstream out;
  DumpTarget(Q, out);
  for (Integer i = 0; i < Q.FCreateFields.Count(); ++i)
    DumpColumn(*Q.FCreateFields.Get<TVDBCreateField>(i), out);
  for (Integer i = 0; i < Q.FCreateIndexes.Count(); ++i) {
    const auto& x = *Q.FCreateIndexes.Get<TVDBCreateIndex>(i);
    out << "\n"
        << (x.FAddIndex        ? "addkey"
            : x.FRedefineIndex ? "redefinekey"
            : x.FDropIndex     ? "dropkey"
                               : "index");
    DumpIndex(x, out);
  }
  if (Q.FCreateTextIndex != nullptr) {
    out << "\ntext";
    DumpIndex(*Q.FCreateTextIndex, out);
  }
  if (Q.FStopWordsSet) {
    out << "\nstop [";
    for (int i = 0; i < Q.FStopWords->Count(); ++i) out << (i > 0 ? "|" : "") << Q.FStopWords->Strings(i);
    out << "]";
  }
  const auto dumpSet = [&](const char* Name, const vdb::core::TVDBCharSet& Set) {
    out << "\n" << Name;
    for (int c = 0; c < 256; ++c)
      if (Set.Contains(static_cast<vdb::core::Byte>(c))) out << " " << c;
  };
  if (Q.FSpaceCharsSet) dumpSet("space", Q.FSpaceChars);
  if (Q.FIncludeCharsSet) dumpSet("include", Q.FIncludeChars);
  if (Q.FDescriptionSet) out << "\ndescription " << Q.FDescription;
  if (Q.FIndexPageSizeSet) out << "\npage " << Q.FIndexPageSize;
  if (Q.FBlobBlockSizeSet) out << "\nblock " << Q.FBlobBlockSize;
  if (Q.FLocaleIDSet) out << "\nlocale " << Q.FLocaleID;
  if (Q.FEncryptedSet) out << "\nencrypted " << Q.FEncrypted << " " << Q.FEncryptionPassword;
  if (Q.FUserMajorVersionSet) out << "\nmajor " << Q.FUserMajorVersion;
  if (Q.FUserMinorVersionSet) out << "\nminor " << Q.FUserMinorVersion;
  if (Q.FLastAutoInc != -1)
    out << "\nlastautoinc " << Q.FLastAutoInc << (Q.FStructureAltered ? " altered" : "");
  return out.str();
}

std::string ParsedClauses(vdb::core::TVDBDatabaseManager& Database, const std::string& Text) {
  TVDBStatementManager statement(&Database);
  ParseOnly(statement, Text);
  return DumpClauses(*statement.QueryManager());
}

}  // namespace vdbtest
