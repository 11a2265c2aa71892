#include "support/sql_tables.h"

#include <stdexcept>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdbtest {

namespace {

using namespace vdb;
using core::TVDBFieldDefinition;
using core::TVDBIndexDefinition;

void CreateTable(sql::TVDBQueryManager& Query) {
  cursor::TVDBCursor& target = *Query.FResultCursor;
  target.SetExclusive(true);
  target.SetTemporary(false);
  target.SetResultSet(false);
  target.SetSystemOpen(false);
  if (Query.FOnlyIfNotExists && Query.FResultDatabaseManager->TableExists(target.TableName(), false, false))
    return;
  std::vector<TVDBFieldDefinition> fields;
  for (core::Word i = 0; i < Query.FFieldCount; ++i) fields.push_back(*Query.FFieldDefinitions[i]);
  std::vector<TVDBIndexDefinition> indexes(sql::QueryIndexDefinitionSlots);
  for (std::size_t slot = 0; slot < indexes.size(); ++slot)
    if (Query.FIndexDefinitions[slot] != nullptr) indexes[slot] = *Query.FIndexDefinitions[slot];
  // The stop words replace the engine's defaults only when the statement
  // gave any text-index parameter.
  const bool textParameters = Query.FStopWordsSet || Query.FSpaceCharsSet || Query.FIncludeCharsSet;
  target.CreateTable(Query.FLocaleID, static_cast<core::Word>(Query.FUserMajorVersion),
                     Query.FUserMinorVersion, Query.FEncrypted, Query.FEncryptionPassword, Query.FDescription,
                     Query.FIndexPageSize, Query.FBlobBlockSize, Query.FLastAutoInc,
                     textParameters ? Query.FStopWords.get() : nullptr, Query.FSpaceChars,
                     Query.FIncludeChars, false, Query.FFieldCount, fields, Query.FIndexCount, indexes,
                     false);
}

void CreateIndex(sql::TVDBQueryManager& Query) {
  cursor::TVDBCursor& target = *Query.FResultCursor;
  TVDBIndexDefinition definition = *Query.FIndexDefinitions[Query.FIndexCount];
  target.SetExclusive(false);
  target.SetTemporary(false);
  target.SetResultSet(false);
  target.SetSystemOpen(false);
  {
    target.OpenCursor();
    cursor::TCloseOnExit close{target};
    if (Query.FOnlyIfNotExists && target.IndexExists(definition.IndexName)) return;
  }
  target.SetExclusive(true);
  target.SetOnDataLost([](core::Byte, const core::AnsiString&, bool& Continue, bool&) { Continue = false; });
  target.OpenCursor();
  cursor::TCloseOnExit close{target};
  target.AddSecondaryIndex(definition, false, true, true);
  // A failure to close after a good build is the caller's to see.
  target.CloseCursor(true);
}

}  // namespace

const std::vector<std::string>& SchemaUpdateCreateStatements() {
  static const std::vector<std::string> statements = [] {
    const std::string script =
        "CREATE TABLE IF NOT EXISTS \"bqfiles\"\r\n"
        "(\r\n"
        "   \"JobID\" INTEGER NOT NULL,\r\n"
        "   \"Filename\" CHAR(250) NOT NULL,\r\n"
        "   \"BeforeOrAfter\" INTEGER NOT NULL,\r\n"
        "   \"DisplayOrder\" INTEGER NOT NULL,\r\n"
        "   \"ReportType\" INTEGER NOT NULL,\r\n"
        "PRIMARY KEY (\"RecordID\") COMPRESS NONE\r\n"
        "LOCALE CODE 0\r\n"
        "USER MAJOR VERSION 1\r\n"
        ");\r\n"
        "\r\n"
        "CREATE INDEX IF NOT EXISTS \"idxJobID\" ON \"bqfiles\" (\"JobID\");\r\n"
        "CREATE INDEX IF NOT EXISTS \"idxJobIDReportType\" ON \"bqfiles\" (\"JobID\",\"ReportType\")";
    std::vector<std::string> list;
    for (std::size_t start = 0;;) {
      const std::size_t end = script.find(';', start);
      list.push_back(script.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (const char* library :
         {"create table if not exists Groups (ID autoinc NOT NULL, Name varchar(50) NOT NULL, Guid "
          "varchar(38), "
          "PRIMARY KEY (ID));",
          "create table if not exists LinkItemCatsGroups (GroupID int NOT NULL, CategoryId int NOT NULL, "
          "SortField int, PRIMARY KEY (GroupId, CategoryID));",
          "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS \"idxName\" ON \"Groups\" (\"Name\");",
          "CREATE NOCASE INDEX IF NOT EXISTS \"idxName\" ON \"supplier\" (\"Name\");",
          "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS \"UniqueNameResTypeIX\" on \"Supplier\" "
          "(\"Email\",\"Name\",\"ResType\",\"SectionID\") COMPRESS DUPBYTE;",
          "create table if not exists CompositeLink (LinkID autoinc NOT NULL, CompositeLibResID int NOT "
          "NULL, "
          "ComponentResType int NOT NULL, ComponentLibResID int NOT NULL, Factor float, DisplayOrder int, "
          "PRIMARY KEY (LinkID));",
          "CREATE INDEX IF NOT EXISTS \"idxComposite\" ON \"CompositeLink\" (\"CompositeLibResID\");",
          "CREATE INDEX IF NOT EXISTS \"idxComponent\" ON \"CompositeLink\" "
          "(\"ComponentResType\",\"ComponentLibResID\");"})
      list.push_back(library);
    return list;
  }();
  return statements;
}

void CreateTableFromSql(core::TVDBDatabaseManager& Database, const std::string& Text) {
  sql::TVDBStatementManager statement(&Database);
  statement.PrepareStatement(Text.c_str(), 1, 1);
  sql::TVDBQueryManager& query = *statement.QueryManager();
  switch (query.FQueryType) {
    case sql::sqlCreateTable:
      CreateTable(query);
      return;
    case sql::sqlCreateIndex:
      CreateIndex(query);
      return;
    default:
      throw std::invalid_argument("not a CREATE TABLE or CREATE INDEX statement: " + Text);
  }
}

}  // namespace vdbtest
