// The Jobs and Library tables created from their definitions at the engine
// level: what the files hold reads back as the definitions, and every table
// (with the small demo rows) verifies clean and optimises on the index its
// physical check names; the conversion also carries descending key fields
// and refuses definitions it cannot express. The unique indexes and the
// passwords are tried on the built databases through table components
// (demo_database_test.cpp).
#include "app/demo/schema_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/demo_tables.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdb::platform::TFieldType;

const char* const kPassword = "Kx7q2Pz";
const TDatabaseKind kKinds[] = {dkJobs, dkLibrary};

// The field type each engine type reads back as.
TFieldType FieldTypeOf(const TVDBFieldDefinition& Field) {
  using namespace vdb::platform;
  struct Entry {
    Byte DataType, SubType;
    TFieldType Type;
  };
  static const Entry kTypes[] = {
      {dtString, sdtNone, ftString},     {dtString, sdtFixedChar, ftFixedChar}, {dtSmallInt, sdtNone, ftSmallint},
      {dtInteger, sdtNone, ftInteger},   {dtInteger, sdtAutoInc, ftAutoInc},    {dtBoolean, sdtNone, ftBoolean},
      {dtFloat, sdtNone, ftFloat},       {dtFloat, sdtMoney, ftCurrency},       {dtDate, sdtNone, ftDate},
      {dtTimeStamp, sdtNone, ftDateTime}, {dtBlob, sdtMemo, ftMemo},
  };
  for (const Entry& entry : kTypes)
    if (entry.DataType == Field.DataType && entry.SubType == Field.SubType) return entry.Type;
  return ftUnknown;
}

std::string Describe(const TSchemaField& Field) {
  return Field.Name + " type " + std::to_string(Field.DataType) + " size " + std::to_string(Field.Size) +
         (Field.Required ? " required" : "") + " default '" + Field.DefaultValue + "'";
}

std::string Describe(const TSchemaIndex& Index) {
  return "'" + Index.Name + "' on " + Index.Fields + " options " + std::to_string(Index.Options.Bits()) +
         " descending '" + Index.DescFields + "' compression " + std::to_string(static_cast<int>(Index.Compression));
}

// The index in slot Slot of the open cursor, in the definitions' terms.
TSchemaIndex ReadIndex(TVDBCursor& Cursor, Byte Slot) {
  const TVDBIndexDefinition& definition = *Cursor.GetIndexDefinition(Slot);
  TSchemaIndex index{definition.IndexName, ""};
  if (Slot == PrimaryIndexPos) index.Options.Include(vdb::platform::ixPrimary);
  if (definition.KeyUnique) index.Options.Include(vdb::platform::ixUnique);
  if (definition.KeyCaseInsensitive) index.Options.Include(vdb::platform::ixCaseInsensitive);
  for (Byte i = 0; i < definition.KeyFieldCount; ++i) {
    const Word number = definition.KeyFields[i];
    const std::string name = number == RecordIDFieldNum
                                 ? "RecordID"
                                 : Cursor.GetPhysicalFieldDefinitionByNumber(number)->FieldName;
    index.Fields += (i == 0 ? "" : ";") + name;
    if (definition.KeyDescendingFields[i]) index.DescFields += (index.DescFields.empty() ? "" : ";") + name;
  }
  index.Compression = static_cast<TKeyCompression>(definition.KeyCompressionType);
  return index;
}

class SchemaTablesTest : public ::testing::Test {
 protected:
  // Both databases, their tables empty or holding the small demo rows.
  void Create(bool WithRows = false) {
    for (const TDatabaseKind kind : kKinds) {
      Databases[kind].Session().AddPassword(kPassword);
      if (WithRows)
        demo::CreateDemoTables(Databases[kind].Database(), kind, demo::dsSmall, kPassword);
      else
        demo::CreateSchemaTables(Databases[kind].Database(), kind, kPassword);
    }
  }

  // A closed cursor on the table, owned by the test.
  std::unique_ptr<TVDBCursor> Closed(TDatabaseKind Kind, const std::string& Table, bool Exclusive = true) {
    std::unique_ptr<TVDBCursor> cursor(Databases[Kind].NewCursor(Table));
    cursor->SetExclusive(Exclusive);
    return cursor;
  }
  std::unique_ptr<TVDBCursor> Open(TDatabaseKind Kind, const std::string& Table) {
    std::unique_ptr<TVDBCursor> cursor = Closed(Kind, Table, false);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    return cursor;
  }

  vdbtest::CursorDatabase Databases[2];
};

TEST_F(SchemaTablesTest, DefinitionsReadBackAsDefined) {
  Create();
  for (const TDatabaseKind kind : kKinds) {
    for (const TSchemaTable& table : DatabaseSchema(kind)) {
      SCOPED_TRACE(table.TableName);
      const std::unique_ptr<TVDBCursor> cursor = Open(kind, table.TableName);

      TVDBDataHeader header;
      AnsiString password;
      cursor->GetDataHeader(header, password);
      EXPECT_TRUE(header.Encrypted);
      EXPECT_EQ(password, kPassword);
      EXPECT_EQ(header.LocaleID, SchemaLocaleID);
      EXPECT_EQ(header.UserMajorVersion, SchemaUserMajorVersion);
      EXPECT_EQ(header.IndexPageSize, SchemaIndexPageSize);
      EXPECT_EQ(header.BlobBlockSize, SchemaBlobBlockSize);

      std::vector<std::string> expected, actual;
      for (const TSchemaField& field : table.Fields) expected.push_back(Describe(field));
      for (Word pos = 1; pos <= cursor->PhysicalFieldCount(); ++pos) {
        const TVDBFieldDefinition& definition = *cursor->GetPhysicalFieldDefinitionByPos(pos);
        const int size = definition.DataType == dtString ? definition.Length : 0;
        actual.push_back(Describe(
            {definition.FieldName, FieldTypeOf(definition), size, definition.Required, definition.Default}));
      }
      EXPECT_EQ(actual, expected);

      expected.clear();
      actual.clear();
      // A table without a primary index of its own has the engine's.
      if (table.PrimaryIndex() == nullptr)
        expected.push_back(Describe({"", "RecordID", {vdb::platform::ixPrimary, vdb::platform::ixUnique}}));
      for (const TSchemaIndex& index : table.Indexes) expected.push_back(Describe(index));
      for (Byte slot = 0; slot <= cursor->IndexCount(); ++slot) actual.push_back(Describe(ReadIndex(*cursor, slot)));
      EXPECT_EQ(actual, expected);
    }
  }
}

TEST_F(SchemaTablesTest, EveryTableVerifiesCleanAndOptimisesOnItsListedIndex) {
  Create(true);
  for (const TDatabaseKind kind : kKinds) {
    std::map<std::string, std::size_t> rows;
    for (const demo::TDemoTable& table : demo::DemoDatabaseRows(kind, demo::dsSmall))
      rows[table.TableName] = table.Rows.size();
    for (const TSchemaTable& table : DatabaseSchema(kind)) {
      SCOPED_TRACE(table.TableName);
      EXPECT_TRUE(Closed(kind, table.TableName)->RepairTable(true, false, false, false, false, false));
    }
    for (const TTableInfoRec& entry : PhysicalCheckTables(kind)) {
      SCOPED_TRACE(entry.TableName);
      Integer copied = -1;
      EXPECT_EQ(vdbtest::EngineErrorCode(
                    [&] { copied = Closed(kind, entry.TableName)->OptimizeTable(entry.OptimizeIX, true, false); }),
                0);
      EXPECT_EQ(copied, static_cast<Integer>(rows.at(entry.TableName)));
      EXPECT_TRUE(Closed(kind, entry.TableName)->RepairTable(true, false, false, false, false, false));
    }
  }
  // An index name the table does not have is refused, so the names above
  // were found.
  EXPECT_EQ(vdbtest::EngineErrorCode([&] { Closed(dkJobs, "Jobs")->OptimizeTable("DisplayOrderIX", true, false); }),
            10022);
}

// What the databases' tables do not use yet is converted too (descending
// key fields, full compression), and a definition the conversion cannot
// express is refused before any table is made.
TEST(EngineTableDefinitionsTest, DescendingFieldsAndFaultyDefinitions) {
  using namespace vdb::platform;
  const TSchemaTable table{"Sample",
                           {{"A", ftInteger}, {"B", ftString, 10}, {"C", ftMemo}},
                           {{"", "A", {ixPrimary, ixUnique}}, {"ByB", "B;A", {}, "A", TKeyCompression::Full}}};
  const demo::TEngineTableDefinitions definitions = demo::EngineTableDefinitions(table);
  ASSERT_EQ(definitions.Fields.size(), 3u);
  EXPECT_EQ(definitions.SecondaryCount, 1);
  EXPECT_EQ(definitions.Indexes.size(), IndexDefinitionSlots);
  const TVDBIndexDefinition& byB = definitions.Indexes[1];
  EXPECT_EQ(byB.KeyFieldCount, 2);
  EXPECT_EQ(byB.KeyFields[0], 2);
  EXPECT_EQ(byB.KeyFields[1], 1);
  EXPECT_FALSE(byB.KeyDescendingFields[0]);
  EXPECT_TRUE(byB.KeyDescendingFields[1]);
  EXPECT_TRUE(byB.KeyDescending);
  EXPECT_EQ(byB.KeyCompressionType, 3);

  vdbtest::CursorDatabase database;
  database.Session().AddPassword(kPassword);
  demo::CreateSchemaTable(database.Database(), table, kPassword);
  std::unique_ptr<TVDBCursor> cursor(database.NewCursor("Sample"));
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  EXPECT_EQ(Describe(ReadIndex(*cursor, 1)), Describe(table.Indexes[1]));

  struct Case {
    const char* What;
    TSchemaTable Table;
  };
  const Case faults[] = {
      {"unknown key field", {"Bad", {{"A", ftInteger}}, {{"ByX", "X"}}}},
      {"empty key", {"Bad", {{"A", ftInteger}}, {{"ByNothing", ""}}}},
      {"unknown descending field", {"Bad", {{"A", ftInteger}}, {{"ByA", "A", {}, "X"}}}},
      {"type the tables do not use", {"Bad", {{"A", ftGraphic}}, {}}},
  };
  for (const Case& fault : faults) {
    EXPECT_THROW(demo::EngineTableDefinitions(fault.Table), std::invalid_argument) << fault.What;
    EXPECT_THROW(demo::CreateSchemaTable(database.Database(), fault.Table, kPassword), std::invalid_argument)
        << fault.What;
  }
  cursor.reset();
  EXPECT_FALSE(database.Database().TableExists("Bad", false, false));
}

}  // namespace
