// The demo rows: the same on every call, fitting the table definitions
// (fields, types, sizes, required fields, unique keys in any letter case),
// and keeping the rules of the logical checks of both databases.
#include "app/demo/demo_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_string.h"

namespace {

using namespace vdb::app;
using namespace vdb::app::demo;
using namespace vdb::platform;

const TDemoSize kSizes[] = {dsSmall, dsLarge};

std::string Upper(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::toupper(C); });
  return Text;
}

// Access to the rows of one database by table and field name.
class Rows {
 public:
  Rows(TDatabaseKind Kind, TDemoSize Size) : FTables(DemoDatabaseRows(Kind, Size)) {}
  const std::vector<TDemoRow>& Of(const std::string& Table) const {
    for (const TDemoTable& table : FTables)
      if (table.TableName == Table) return table.Rows;
    throw std::logic_error("no table " + Table);
  }
  const std::vector<TDemoTable>& All() const { return FTables; }

 private:
  std::vector<TDemoTable> FTables;
};

Integer IntOf(const TDemoRow& Row, const std::string& Field) {
  const TVariant* value = Row.Find(Field);
  return value == nullptr || value->IsNull() ? 0 : value->AsInteger();
}
std::string TextOf(const TDemoRow& Row, const std::string& Field) {
  const TVariant* value = Row.Find(Field);
  return value == nullptr || value->IsNull() ? std::string() : HostToAnsi(value->AsString());
}

// Whether the values of one group, sorted, are 1 to n.
bool IsOneToN(std::vector<Integer> Orders) {
  std::sort(Orders.begin(), Orders.end());
  for (std::size_t i = 0; i < Orders.size(); ++i)
    if (Orders[i] != static_cast<Integer>(i + 1)) return false;
  return true;
}

TEST(DemoRowsTest, SameRowsOnEveryCallAndMoreForTheLargerSet) {
  for (const TDatabaseKind kind : {dkJobs, dkLibrary}) {
    std::size_t small = 0, large = 0;
    for (const TDemoSize size : kSizes) {
      const std::vector<TDemoTable> first = DemoDatabaseRows(kind, size);
      const std::vector<TDemoTable> second = DemoDatabaseRows(kind, size);
      ASSERT_EQ(first.size(), second.size());
      for (std::size_t t = 0; t < first.size(); ++t) {
        ASSERT_EQ(first[t].Rows.size(), second[t].Rows.size()) << first[t].TableName;
        for (std::size_t r = 0; r < first[t].Rows.size(); ++r)
          EXPECT_TRUE(first[t].Rows[r].Values == second[t].Rows[r].Values) << first[t].TableName << " row " << r;
        (size == dsSmall ? small : large) += first[t].Rows.size();
      }
    }
    EXPECT_GT(large, 2 * small);
  }
}

// The variant type a field of each type is given.
TVarType VarTypeFor(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftMemo: return varString;
    case ftInteger:
    case ftAutoInc: return varInteger;
    case ftSmallint: return varSmallInt;
    case ftBoolean: return varBoolean;
    case ftFloat: return varDouble;
    case ftCurrency: return varCurrency;
    case ftDate:
    case ftDateTime: return varDate;
    default: return varEmpty;
  }
}

TEST(DemoRowsTest, RowsFitTheTableDefinitions) {
  for (const TDatabaseKind kind : {dkJobs, dkLibrary}) {
    for (const TDemoSize size : kSizes) {
      const Rows rows(kind, size);
      ASSERT_EQ(rows.All().size(), DatabaseSchema(kind).size());
      for (std::size_t t = 0; t < rows.All().size(); ++t) {
        const TSchemaTable& table = DatabaseSchema(kind)[t];
        const TDemoTable& demo = rows.All()[t];
        ASSERT_EQ(demo.TableName, table.TableName);
        std::map<const TSchemaIndex*, std::set<std::string>> keys;
        for (std::size_t r = 0; r < demo.Rows.size(); ++r) {
          const TDemoRow& row = demo.Rows[r];
          SCOPED_TRACE(table.TableName + " row " + std::to_string(r + 1));
          for (const auto& [name, value] : row.Values) {
            const TSchemaField* field = table.FindField(name);
            ASSERT_NE(field, nullptr) << name;
            EXPECT_EQ(field->Name, name);
            EXPECT_EQ(value.VarType(), VarTypeFor(field->DataType)) << name;
            if (field->Size > 0) {
              EXPECT_LE(value.AsString().size(), static_cast<std::size_t>(field->Size)) << name;
            }
          }
          for (const TSchemaField& field : table.Fields) {
            const TVariant* value = row.Find(field.Name);
            if (field.Required || field.DataType == ftAutoInc) {
              ASSERT_TRUE(value != nullptr && !value->IsNull()) << field.Name;
            }
            if (field.DataType == ftAutoInc) {
              EXPECT_EQ(value->AsInteger(), static_cast<Integer>(r + 1)) << field.Name;
            }
          }
          for (const TSchemaIndex& index : table.Indexes) {
            if (!index.Options.Contains(ixUnique)) continue;
            std::string key;
            std::stringstream fields(index.Fields);
            for (std::string name; std::getline(fields, name, ';');) {
              const TVariant* value = row.Find(table.FindField(name)->Name);
              key += (value == nullptr ? std::string("<null>") : Upper(HostToAnsi(value->AsString()))) + "|";
            }
            EXPECT_TRUE(keys[&index].insert(key).second) << index.Name << " " << key;
          }
        }
      }
    }
  }
}

TEST(DemoRowsTest, JobsRowsKeepTheRulesOfTheJobsChecks) {
  for (const TDemoSize size : kSizes) {
    const Rows rows(dkJobs, size);
    const Rows library(dkLibrary, size);
    // Users and their root folders.
    std::map<Integer, const TDemoRow*> folders;
    for (const TDemoRow& folder : rows.Of("Folders")) folders[IntOf(folder, "FolderID")] = &folder;
    bool superUser = false;
    for (const TDemoRow& user : rows.Of("Users")) {
      if (TextOf(user, "Name") == "SuperUser")
        superUser = IntOf(user, "Level") == 5 && user.Find("Administrator")->AsBoolean();
      const auto roots = std::count_if(folders.begin(), folders.end(), [&](const auto& Folder) {
        return IntOf(*Folder.second, "ParentID") == 0 && Upper(TextOf(*Folder.second, "Name")) ==
                                                             Upper(TextOf(user, "Name")) &&
               IntOf(*Folder.second, "IsUserRootFolder") != 0;
      });
      EXPECT_EQ(roots, 1) << TextOf(user, "Name");
    }
    EXPECT_TRUE(superUser);
    EXPECT_EQ(rows.Of("Users").size(), 3u);
    // Every parent exists and no walk upwards meets its start again.
    for (const auto& [id, folder] : folders) {
      Integer parent = IntOf(*folder, "ParentID");
      for (std::size_t steps = 0; parent != 0; ++steps) {
        ASSERT_TRUE(folders.count(parent)) << TextOf(*folder, "Name");
        ASSERT_NE(parent, id);
        ASSERT_LT(steps, folders.size());
        parent = IntOf(*folders[parent], "ParentID");
      }
    }
    // Jobs: levels, one folder each, the master job without items.
    std::map<Integer, const TDemoRow*> jobs;
    int masters = 0;
    for (const TDemoRow& job : rows.Of("Jobs")) {
      jobs[IntOf(job, "JobID")] = &job;
      EXPECT_GE(IntOf(job, "Level"), 1);
      EXPECT_LE(IntOf(job, "Level"), 5);
      if (job.Find("IsMasterJob")->AsBoolean()) ++masters;
    }
    EXPECT_EQ(jobs.size(), 6u);
    EXPECT_EQ(masters, 1);
    std::map<Integer, int> placed;
    for (const TDemoRow& entry : rows.Of("FolderContents")) {
      EXPECT_TRUE(folders.count(IntOf(entry, "FolderID")));
      EXPECT_TRUE(jobs.count(IntOf(entry, "JobID")));
      ++placed[IntOf(entry, "JobID")];
    }
    for (const auto& [id, job] : jobs) EXPECT_EQ(placed[id], 1) << id;
    // Items: display orders 1 to n per job.
    std::map<Integer, std::vector<Integer>> itemOrders;
    std::set<std::pair<Integer, Integer>> items;
    for (const TDemoRow& item : rows.Of("Items")) {
      const Integer job = IntOf(item, "JobID");
      ASSERT_TRUE(jobs.count(job));
      EXPECT_FALSE(jobs[job]->Find("IsMasterJob")->AsBoolean());
      itemOrders[job].push_back(IntOf(item, "DisplayOrder"));
      items.insert({job, IntOf(item, "ItemID")});
    }
    EXPECT_EQ(itemOrders.size(), 5u);
    for (const auto& [job, orders] : itemOrders) EXPECT_TRUE(IsOneToN(orders)) << job;
    // Resources: their item exists, display orders 1 to n per item, hand-
    // entered labour at the job's rate.
    for (const char* table : {"Material", "Labour", "Plant", "SubCon"}) {
      std::map<std::pair<Integer, Integer>, std::vector<Integer>> orders;
      for (const TDemoRow& resource : rows.Of(table)) {
        const std::pair<Integer, Integer> item{IntOf(resource, "JobID"), IntOf(resource, "ItemID")};
        EXPECT_TRUE(items.count(item)) << table;
        orders[item].push_back(IntOf(resource, "DisplayOrder"));
        const Integer libRes = IntOf(resource, "LibResID");
        if (libRes != 0) {
          EXPECT_LE(libRes, static_cast<Integer>(library.Of(table).size())) << table;
        } else if (std::string(table) == "Labour") {
          EXPECT_EQ(resource.Find("Rate")->AsCurrency(), jobs[item.first]->Find("LabourRate")->AsCurrency());
        }
      }
      EXPECT_FALSE(orders.empty()) << table;
      for (const auto& [item, list] : orders) EXPECT_TRUE(IsOneToN(list)) << table;
    }
    // Sub-jobs: of the master job, naming normal jobs, in order 1 to n.
    std::vector<Integer> subOrders;
    for (const TDemoRow& entry : rows.Of("SubJobs")) {
      ASSERT_TRUE(jobs.count(IntOf(entry, "JobID")));
      EXPECT_TRUE(jobs[IntOf(entry, "JobID")]->Find("IsMasterJob")->AsBoolean());
      ASSERT_TRUE(jobs.count(IntOf(entry, "SubJobID")));
      EXPECT_FALSE(jobs[IntOf(entry, "SubJobID")]->Find("IsMasterJob")->AsBoolean());
      subOrders.push_back(IntOf(entry, "DisplayOrder"));
    }
    EXPECT_EQ(subOrders.size(), 2u);
    EXPECT_TRUE(IsOneToN(subOrders));
    EXPECT_EQ(rows.Of("JobStatusValues").size(), 3u);
    EXPECT_TRUE(rows.Of("JobLocks").empty());
    EXPECT_TRUE(rows.Of("bqfiles").empty());
  }
}

TEST(DemoRowsTest, LibraryRowsKeepTheRulesOfTheLibraryChecks) {
  for (const TDemoSize size : kSizes) {
    const Rows rows(dkLibrary, size);
    std::set<Integer> sections;
    bool main = false;
    for (const TDemoRow& section : rows.Of("Sections")) {
      sections.insert(IntOf(section, "SectionID"));
      main = main || TextOf(section, "Name") == "Main";
    }
    EXPECT_TRUE(main);
    EXPECT_EQ(sections.size(), 2u);
    for (const TTableInfoRec& entry : PhysicalCheckTables(dkLibrary)) {
      if (entry.TableName == "Sections" || entry.TableName.rfind("Item_", 0) == 0) continue;
      EXPECT_FALSE(rows.Of(entry.TableName).empty()) << entry.TableName;
      for (const TDemoRow& row : rows.Of(entry.TableName))
        EXPECT_TRUE(sections.count(IntOf(row, "SectionID"))) << entry.TableName;
    }
    for (const TDemoRow& supplier : rows.Of("Supplier")) {
      const std::string type = TextOf(supplier, "ResType");
      EXPECT_TRUE(type == "M" || type == "L" || type == "P" || type == "S") << type;
    }
    for (const TDemoRow& category : rows.Of("ItemCats")) {
      const std::string guid = TextOf(category, "GUID");
      EXPECT_EQ(guid.size(), 38u);
      EXPECT_TRUE(guid.front() == '{' && guid.back() == '}') << guid;
    }
    std::set<Integer> libraryItems;
    for (const TDemoRow& item : rows.Of("Items")) libraryItems.insert(IntOf(item, "LibItemID"));
    for (const char* table : {"Item_M", "Item_L", "Item_P", "Item_S"}) {
      EXPECT_FALSE(rows.Of(table).empty()) << table;
      for (const TDemoRow& resource : rows.Of(table)) EXPECT_TRUE(libraryItems.count(IntOf(resource, "LibItemID")));
    }
    for (const char* table : {"Groups", "LinkItemCatsGroups", "CompositeLink"})
      EXPECT_FALSE(rows.Of(table).empty()) << table;
  }
}

}  // namespace
