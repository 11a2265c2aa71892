#include "support/sql_tables.h"

#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdbtest {

namespace {

using namespace vdb;

// Prepares Text on Statement and checks that it is a statement of one of
// Types, before anything runs.
void PrepareOfType(sql::TVDBStatementManager& Statement, const std::string& Text,
                   std::initializer_list<core::Byte> Types, const char* Expected) {
  Statement.PrepareStatement(Text.c_str(), 1, 1);
  for (const core::Byte type : Types)
    if (Statement.StatementType() == type) return;
  throw std::invalid_argument(std::string("not ") + Expected + " statement: " + Text);
}

int Execute(sql::TVDBStatementManager& Statement) {
  cursor::TVDBCursor* result = nullptr;
  core::AnsiString plan;
  Statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
  return Statement.RowsAffected();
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

std::string TableStructure(core::TVDBDatabaseManager& Database, const std::string& Table) {
  // The database owns the cursor; deleting it unregisters it.
  std::unique_ptr<cursor::TVDBCursor> cursor(new cursor::TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  std::ostringstream out;
  for (core::Word i = 1; i <= cursor->PhysicalFieldCount(); ++i) {
    const core::TVDBFieldDefinition& f = *cursor->GetPhysicalFieldDefinitionByPos(i);
    out << f.FieldName << " " << int{f.DataType} << "/" << int{f.SubType} << " " << f.DataSize
        << (f.Required ? " required" : "") << "\n";
  }
  for (core::Byte slot = 0; slot <= cursor->IndexCount(); ++slot) {
    const core::TVDBIndexDefinition& x = *cursor->GetIndexDefinition(slot);
    out << int{slot} << " [" << x.IndexName << "]" << (x.KeyUnique ? " unique" : "")
        << (x.KeyCaseInsensitive ? " nocase" : "") << " compress=" << int{x.KeyCompressionType} << ":";
    for (std::size_t k = 0; k < x.KeyFieldCount; ++k) out << " " << x.KeyFields[k];
    out << "\n";
  }
  cursor->CloseCursor(false);
  return out.str();
}

int ExecuteSql(core::TVDBDatabaseManager& Database, const std::string& Text) {
  sql::TVDBStatementManager statement(&Database);
  statement.PrepareStatement(Text.c_str(), 1, 1);
  return Execute(statement);
}

void AlterTableFromSql(core::TVDBDatabaseManager& Database, const std::string& Text) {
  sql::TVDBStatementManager statement(&Database);
  PrepareOfType(statement, Text, {sql::sqlAlterTable}, "an ALTER TABLE");
  Execute(statement);
}

void CreateTableFromSql(core::TVDBDatabaseManager& Database, const std::string& Text) {
  sql::TVDBStatementManager statement(&Database);
  PrepareOfType(statement, Text, {sql::sqlCreateTable, sql::sqlCreateIndex}, "a CREATE TABLE or CREATE INDEX");
  Execute(statement);
}

}  // namespace vdbtest
