// Engine definitions of the database tables and their creation through the
// cursor.
#include "app/demo/schema_tables.h"

#include <memory>
#include <sstream>
#include <stdexcept>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_locale.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::app::demo {

using namespace core;

namespace {

struct TEngineType {
  Byte DataType;
  Byte SubType;
};

// The engine type of each field type the definitions use.
TEngineType EngineType(const TSchemaField& Field) {
  switch (Field.DataType) {
    case platform::ftString: return {dtString, sdtNone};
    case platform::ftFixedChar: return {dtString, sdtFixedChar};
    case platform::ftSmallint: return {dtSmallInt, sdtNone};
    case platform::ftInteger: return {dtInteger, sdtNone};
    case platform::ftAutoInc: return {dtInteger, sdtAutoInc};
    case platform::ftBoolean: return {dtBoolean, sdtNone};
    case platform::ftFloat: return {dtFloat, sdtNone};
    case platform::ftCurrency: return {dtFloat, sdtMoney};
    case platform::ftDate: return {dtDate, sdtNone};
    case platform::ftDateTime: return {dtTimeStamp, sdtNone};
    case platform::ftMemo: return {dtBlob, sdtMemo};
    default: throw std::invalid_argument("Field " + Field.Name + " has a type the database tables do not use");
  }
}

// The numbers of the fields of a ";"-separated list, in its order.
std::vector<Word> FieldNumbers(const TSchemaTable& Table, const std::string& List) {
  std::vector<Word> numbers;
  std::stringstream stream(List);
  for (std::string name; std::getline(stream, name, ';');) {
    const TSchemaField* field = Table.FindField(name);
    if (field == nullptr) throw std::invalid_argument("Table " + Table.TableName + " has no field " + name);
    numbers.push_back(static_cast<Word>(field - Table.Fields.data() + 1));
  }
  return numbers;
}

TVDBIndexDefinition EngineIndexDefinition(const TSchemaTable& Table, const TSchemaIndex& Index) {
  TVDBIndexDefinition definition;
  definition.IndexName = Index.Name;
  definition.KeyUnique = Index.Options.Contains(platform::ixUnique);
  definition.KeyCaseInsensitive = Index.Options.Contains(platform::ixCaseInsensitive);
  definition.KeyCompressionType = static_cast<Byte>(Index.Compression);
  const std::vector<Word> keys = FieldNumbers(Table, Index.Fields);
  if (keys.empty() || keys.size() > MaxIndexKeyFields)
    throw std::invalid_argument("Index " + Index.Name + " of " + Table.TableName + " has no usable key");
  definition.KeyFieldCount = static_cast<Byte>(keys.size());
  std::copy(keys.begin(), keys.end(), definition.KeyFields.begin());
  for (const Word descending : FieldNumbers(Table, Index.DescFields)) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != descending) continue;
      definition.KeyDescendingFields[i] = true;
      definition.KeyDescending = true;
    }
  }
  return definition;
}

}  // namespace

TEngineTableDefinitions EngineTableDefinitions(const TSchemaTable& Table) {
  TEngineTableDefinitions result;
  for (const TSchemaField& field : Table.Fields) {
    TVDBFieldDefinition definition;
    definition.FieldNum = static_cast<Word>(result.Fields.size() + 1);
    definition.FieldName = field.Name;
    const TEngineType type = EngineType(field);
    definition.DataType = type.DataType;
    definition.SubType = type.SubType;
    if (type.DataType == dtString) definition.Length = static_cast<Word>(field.Size);
    definition.Required = field.Required;
    definition.Default = field.DefaultValue;
    result.Fields.push_back(std::move(definition));
  }
  result.Indexes.resize(IndexDefinitionSlots);
  if (const TSchemaIndex* primary = Table.PrimaryIndex())
    result.Indexes[PrimaryIndexPos] = EngineIndexDefinition(Table, *primary);
  const std::vector<const TSchemaIndex*> secondary = Table.SecondaryIndexes();
  if (secondary.size() > MaxSecondaryIndexCount)
    throw std::invalid_argument("Table " + Table.TableName + " has too many indexes");
  for (std::size_t i = 0; i < secondary.size(); ++i)
    result.Indexes[i + 1] = EngineIndexDefinition(Table, *secondary[i]);
  result.SecondaryCount = static_cast<Byte>(secondary.size());
  return result;
}

void CreateSchemaTable(TVDBDatabaseManager& Database, const TSchemaTable& Table, const AnsiString& Password) {
  TEngineTableDefinitions definitions = EngineTableDefinitions(Table);
  const auto cursor = std::make_unique<cursor::TVDBCursor>(&Database);
  cursor->SetTableName(Table.TableName);
  cursor->SetExclusive(true);
  cursor->CreateTable(SchemaLocaleID, SchemaUserMajorVersion, SchemaUserMinorVersion, true, Password, "",
                      SchemaIndexPageSize, SchemaBlobBlockSize, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                      static_cast<Word>(definitions.Fields.size()), definitions.Fields, definitions.SecondaryCount,
                      definitions.Indexes, false);
}

void CreateSchemaTables(TVDBDatabaseManager& Database, TDatabaseKind Kind, const AnsiString& Password) {
  for (const TSchemaTable& table : DatabaseSchema(Kind)) CreateSchemaTable(Database, table, Password);
}

}  // namespace vdb::app::demo
