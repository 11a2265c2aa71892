#include "support/sql_tables.h"

#include <initializer_list>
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

// The built definitions as the cursor takes them: the fields, and every
// index slot (an empty definition where none was built).
struct BuiltDefinitions {
  explicit BuiltDefinitions(const sql::TVDBQueryManager& Query) : Indexes(sql::QueryIndexDefinitionSlots) {
    for (core::Word i = 0; i < Query.FFieldCount; ++i) Fields.push_back(*Query.FFieldDefinitions[i]);
    for (std::size_t slot = 0; slot < Indexes.size(); ++slot)
      if (Query.FIndexDefinitions[slot] != nullptr) Indexes[slot] = *Query.FIndexDefinitions[slot];
  }
  std::vector<TVDBFieldDefinition> Fields;
  std::vector<TVDBIndexDefinition> Indexes;
};

// The target's cursor as the table statements' execution sets it.
cursor::TVDBCursor& StatementTarget(sql::TVDBQueryManager& Query, bool Exclusive) {
  cursor::TVDBCursor& target = *Query.FResultCursor;
  target.SetExclusive(Exclusive);
  target.SetTemporary(false);
  target.SetResultSet(false);
  target.SetSystemOpen(false);
  return target;
}

// The stop words replace the table's (or the engine's defaults) only when
// the statement gave any text-index parameter.
bool GivesTextParameters(const sql::TVDBQueryManager& Query) {
  return Query.FStopWordsSet || Query.FSpaceCharsSet || Query.FIncludeCharsSet;
}

void CreateTable(sql::TVDBQueryManager& Query) {
  cursor::TVDBCursor& target = StatementTarget(Query, true);
  if (Query.FOnlyIfNotExists && Query.FResultDatabaseManager->TableExists(target.TableName(), false, false))
    return;
  BuiltDefinitions built(Query);
  target.CreateTable(Query.FLocaleID, static_cast<core::Word>(Query.FUserMajorVersion),
                     Query.FUserMinorVersion, Query.FEncrypted, Query.FEncryptionPassword, Query.FDescription,
                     Query.FIndexPageSize, Query.FBlobBlockSize, Query.FLastAutoInc,
                     GivesTextParameters(Query) ? Query.FStopWords.get() : nullptr, Query.FSpaceChars,
                     Query.FIncludeChars, false, Query.FFieldCount, built.Fields, Query.FIndexCount,
                     built.Indexes, false);
}

void AlterTable(sql::TVDBQueryManager& Query) {
  cursor::TVDBCursor& target = StatementTarget(Query, true);
  if (!Query.FStructureAltered) return;
  if (Query.FOnlyIfExists && !Query.FResultDatabaseManager->TableExists(target.TableName(), false, false))
    return;
  BuiltDefinitions built(Query);
  const bool text = GivesTextParameters(Query);
  target.AlterTable(Query.FLocaleID, static_cast<core::Word>(Query.FUserMajorVersion),
                    Query.FUserMinorVersion, Query.FEncrypted, Query.FEncryptionPassword, Query.FDescription,
                    Query.FIndexPageSize, Query.FBlobBlockSize, Query.FLastAutoInc,
                    text ? Query.FStopWords.get() : nullptr, text ? Query.FSpaceChars : core::TVDBCharSet{},
                    text ? Query.FIncludeChars : core::TVDBCharSet{}, Query.FNoBackups, true, true,
                    Query.FFieldCount, built.Fields, Query.FIndexCount, built.Indexes);
}

void CreateIndex(sql::TVDBQueryManager& Query) {
  TVDBIndexDefinition definition = *Query.FIndexDefinitions[Query.FIndexCount];
  cursor::TVDBCursor& target = StatementTarget(Query, false);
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

const std::vector<SchemaUpdateAlter>& SchemaUpdateAlterStatements() {
  static const std::vector<SchemaUpdateAlter> statements = [] {
    using enum SchemaUpdateAlter::TDatabase;
    std::vector<SchemaUpdateAlter> list = {
        {Jobs, "Alter table Items add Pad Memo "},
        {Jobs, "Alter table Items add Comment Memo "},
        {Jobs, "Alter table Items drop MarkupTypeLIncludeOverhead"},
        {Jobs, "Alter table Items drop MarkupTypePIncludeOverhead"},
        {Jobs, "Alter table Items drop MarkupTypeSIncludeOverhead"},
        {Jobs, "Alter table Items add MarkupMIncludeOverhead Boolean default false "},
        {Jobs, "Alter table Items add MarkupLIncludeOverhead Boolean default false "},
        {Jobs, "Alter table Items add MarkupSIncludeOverhead Boolean default false "},
        {Jobs, "Alter table Items add MarkupPIncludeOverhead Boolean default false "},
        {Jobs, "Alter table Items add IsSubTotal Boolean default false "},
        {Jobs, "Alter table Items add IsLastSubTotal Boolean default false "},
        {Jobs, "Alter table Items add IsEndTotal Boolean default false "},
        {Jobs, "Alter table Material add Code varchar(12)"},
        {Jobs, "Alter table Plant add Code varchar(12)"},
        {Jobs, "Alter table Subcon add Code varchar(12)"},
        {Jobs, "Alter table Jobs add OpenDate timestamp"},
        {Jobs, "Alter table Jobs add ViewItemsProps MEMO"},
        {Jobs, "Alter table bqfiles REDEFINE Filename CHAR(250)"},
        {Jobs, "Alter table Items add Qualification Memo "},
        {Jobs, "ALTER TABLE Jobs ADD CostTotal MONEY DEFAULT 0"},
    };
    const auto widen = [&](SchemaUpdateAlter::TDatabase Database,
                           std::initializer_list<const char*> Descriptions,
                           std::initializer_list<const char*> Codes) {
      for (const char* table : Descriptions)
        list.push_back(
            {Database, std::string("Alter table ") + table + " redefine Description varchar(200)"});
      for (const char* table : Codes)
        list.push_back({Database, std::string("Alter table ") + table + " redefine Code varchar(20)"});
    };
    widen(Jobs, {"Material", "Labour", "Plant", "Subcon"},
          {"Material", "Labour", "Plant", "Subcon", "Items"});
    list.push_back({Library, "Alter table ItemCats add GUID varchar(38) "});
    list.push_back({Library, "Alter table supplier drop Fax"});
    list.push_back({Library, "Alter table supplier add Email varchar(80)"});
    list.push_back({Library, "Alter table Plant add IsComposite boolean"});
    widen(Library, {"Material", "Labour", "Plant", "Subcon", "Item_M", "Item_L", "Item_P", "Item_S"},
          {"Material", "Labour", "Plant", "Subcon", "Items", "Item_L"});
    return list;
  }();
  return statements;
}

void AlterTableFromSql(core::TVDBDatabaseManager& Database, const std::string& Text) {
  sql::TVDBStatementManager statement(&Database);
  statement.PrepareStatement(Text.c_str(), 1, 1);
  sql::TVDBQueryManager& query = *statement.QueryManager();
  if (query.FQueryType != sql::sqlAlterTable)
    throw std::invalid_argument("not an ALTER TABLE statement: " + Text);
  AlterTable(query);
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
