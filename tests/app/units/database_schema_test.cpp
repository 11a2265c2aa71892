// The table definitions of both databases hold together: every table of a
// physical check's list is defined and its optimisation index exists, every
// index names fields of its own table, no name is given twice, and sizes
// are given exactly to the string fields.
#include "app/units/database_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace vdb::app;
using namespace vdb::platform;

std::string Upper(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::toupper(C); });
  return Text;
}

std::vector<std::string> SplitFields(const std::string& List) {
  std::vector<std::string> names;
  std::stringstream stream(List);
  for (std::string name; std::getline(stream, name, ';');) names.push_back(name);
  return names;
}

const TDatabaseKind kKinds[] = {dkJobs, dkLibrary};

TEST(DatabaseSchemaTest, EveryListedTableIsDefinedWithItsOptimizeIndex) {
  for (const TDatabaseKind kind : kKinds) {
    const std::vector<TTableInfoRec>& list = PhysicalCheckTables(kind);
    ASSERT_EQ(list.size(), kind == dkJobs ? 12u : 16u);
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(list[i].TableName);
      // The schema holds the listed tables first, in the list's order.
      EXPECT_EQ(DatabaseSchema(kind).at(i).TableName, list[i].TableName);
      const TSchemaTable* table = FindSchemaTable(kind, Upper(list[i].TableName));
      ASSERT_NE(table, nullptr);
      if (list[i].OptimizeIX.empty()) continue;
      const auto secondary = table->SecondaryIndexes();
      EXPECT_TRUE(std::any_of(secondary.begin(), secondary.end(),
                              [&](const TSchemaIndex* Index) { return Index->Name == list[i].OptimizeIX; }));
    }
  }
  EXPECT_EQ(DatabaseSchema(dkJobs).size(), 13u);
  EXPECT_EQ(DatabaseSchema(dkLibrary).size(), 19u);
  EXPECT_EQ(FindSchemaTable(dkJobs, "Groups"), nullptr);
  EXPECT_EQ(BlankDatabaseZipName(dkJobs), "BlankJobs.zip");
  EXPECT_EQ(BlankDatabaseZipName(dkLibrary), "BlankLibrary.zip");
  EXPECT_EQ(BlankIndexMemberName("Items"), "Items.IDX");
}

TEST(DatabaseSchemaTest, DefinitionsAreConsistent) {
  for (const TDatabaseKind kind : kKinds) {
    std::set<std::string> tables;
    for (const TSchemaTable& table : DatabaseSchema(kind)) {
      SCOPED_TRACE(table.TableName);
      EXPECT_TRUE(tables.insert(Upper(table.TableName)).second);
      std::set<std::string> fields;
      for (const TSchemaField& field : table.Fields) {
        SCOPED_TRACE(field.Name);
        EXPECT_TRUE(fields.insert(Upper(field.Name)).second);
        const bool sized = field.DataType == ftString || field.DataType == ftFixedChar;
        EXPECT_EQ(sized, field.Size > 0);
        EXPECT_FALSE(field.DataType == ftUnknown);
      }
      std::set<std::string> indexes;
      int primaries = 0;
      for (const TSchemaIndex& index : table.Indexes) {
        SCOPED_TRACE(index.Name);
        if (index.Options.Contains(ixPrimary)) {
          ++primaries;
          EXPECT_TRUE(index.Name.empty());
          EXPECT_TRUE(index.Options.Contains(ixUnique));
        } else {
          EXPECT_FALSE(index.Name.empty());
          EXPECT_TRUE(indexes.insert(Upper(index.Name)).second);
        }
        for (const std::string& name : SplitFields(index.Fields)) {
          const TSchemaField* field = table.FindField(name);
          ASSERT_NE(field, nullptr) << name;
          EXPECT_FALSE(IsBlobFieldType(field->DataType)) << name;
        }
        for (const std::string& name : SplitFields(index.DescFields))
          EXPECT_NE(index.Fields.find(name), std::string::npos) << name;
      }
      EXPECT_LE(primaries, 1);
      // A primary index comes first.
      if (primaries == 1) {
        EXPECT_EQ(table.PrimaryIndex(), &table.Indexes.front());
      }
    }
  }
}

}  // namespace
