// The demo databases as the builder makes them, through table components:
// the dataset writes the rows the cursor writes, value for value; reopened
// through table components, every table's field and index definitions and
// its table properties read back as defined; every table verifies clean and
// optimises on the index its physical check names, its rows unchanged; the
// unique indexes refuse a second folder and a second supplier whose names
// differ only in letter case; a table opens only with its database's
// password; Locate finds every item again by its key, and Lookup gives
// every job's description while Jobs is walked.
#include "app/demo/demo_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/demo/demo_session.h"
#include "app/demo/demo_tables.h"
#include "engine/dataset/vdb_table.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "support/demo_table_dump.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using namespace vdb::core;
using vdb::dataset::TVDBTable;
using vdb::platform::AnsiToHost;
using vdb::platform::HostToAnsi;
using vdb::platform::TVariant;

const char* const kPassword = "Bq4t8Lm";
const TDatabaseKind kKinds[] = {dkJobs, dkLibrary};

std::string Describe(const TSchemaField& Field) {
  return Field.Name + " type " + std::to_string(Field.DataType) + " size " + std::to_string(Field.Size) +
         (Field.Required ? " required" : "") + " default '" + Field.DefaultValue + "'";
}

std::string Describe(const TSchemaIndex& Index) {
  return "'" + Index.Name + "' on " + Index.Fields + " options " + std::to_string(Index.Options.Bits()) +
         " descending '" + Index.DescFields + "' compression " + std::to_string(static_cast<int>(Index.Compression));
}

// Both demo databases, small, built into folders of their own.
class DemoDatabaseTest : public ::testing::Test {
 protected:
  DemoDatabaseTest() {
    for (const TDatabaseKind kind : kKinds) demo::BuildDemoDatabase(Folder(kind), kind, demo::dsSmall, kPassword);
  }

  std::string Folder(TDatabaseKind Kind) const { return Dirs[Kind].Path() + "/"; }
  // A session on the database, holding its password, made once.
  demo::TDemoSession& Session(TDatabaseKind Kind) {
    if (!Sessions[Kind]) Sessions[Kind] = std::make_unique<demo::TDemoSession>(Folder(Kind), kPassword);
    return *Sessions[Kind];
  }
  std::unique_ptr<TVDBTable> Table(TDatabaseKind Kind, const std::string& Name) {
    return Session(Kind).NewTable(Name);
  }

  const vdbtest::TempDir Dirs[2]{vdbtest::TempDir("vdb_demo_jobs"), vdbtest::TempDir("vdb_demo_library")};
  std::unique_ptr<demo::TDemoSession> Sessions[2];
};

TEST_F(DemoDatabaseTest, TheDatasetWritesWhatTheCursorWrites) {
  for (const TDatabaseKind kind : kKinds) {
    SCOPED_TRACE(kind);
    vdbtest::CursorDatabase cursorBuilt;
    cursorBuilt.Session().AddPassword(kPassword);
    demo::CreateDemoTables(cursorBuilt.Database(), kind, demo::dsSmall, kPassword);
    const auto expected = vdbtest::DumpDemoTables(cursorBuilt.Database(), kind);
    const auto actual = vdbtest::DumpDemoTables(Session(kind).Database(), kind);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [table, rows] : expected) {
      const std::vector<std::string>& built = actual.at(table);
      EXPECT_EQ(built.size(), rows.size()) << table;
      for (std::size_t i = 0; i < std::min(rows.size(), built.size()); ++i)
        EXPECT_EQ(built[i], rows[i]) << table << " row " << i;
    }
  }
}

TEST_F(DemoDatabaseTest, TableComponentsReadTheDefinitionsBack) {
  for (const TDatabaseKind kind : kKinds) {
    for (const TSchemaTable& schema : DatabaseSchema(kind)) {
      SCOPED_TRACE(schema.TableName);
      const std::unique_ptr<TVDBTable> table = Table(kind, schema.TableName);
      EXPECT_TRUE(table->Encrypted());
      EXPECT_EQ(table->Password(), AnsiToHost(kPassword));
      EXPECT_EQ(table->LocaleID(), SchemaLocaleID);
      EXPECT_EQ(table->UserMajorVersion(), SchemaUserMajorVersion);
      EXPECT_EQ(table->UserMinorVersion(), SchemaUserMinorVersion);
      EXPECT_EQ(table->IndexPageSize(), SchemaIndexPageSize);
      EXPECT_EQ(table->BlobBlockSize(), SchemaBlobBlockSize);

      std::vector<std::string> expected, actual;
      for (const TSchemaField& field : schema.Fields) expected.push_back(Describe(field));
      table->FieldDefs().Update();
      for (int i = 0; i < table->FieldDefs().Count(); ++i) {
        const vdb::dataset::TVDBFieldDef& field = *table->FieldDefs().Items(i);
        actual.push_back(Describe(TSchemaField{HostToAnsi(field.Name()), field.DataType(), field.Size(),
                                               field.Required(), HostToAnsi(field.DefaultValue())}));
      }
      EXPECT_EQ(actual, expected);

      expected.clear();
      actual.clear();
      // A table without a primary index of its own has the engine's.
      if (schema.PrimaryIndex() == nullptr)
        expected.push_back(Describe({"", "RecordID", {vdb::platform::ixPrimary, vdb::platform::ixUnique}}));
      for (const TSchemaIndex& index : schema.Indexes) expected.push_back(Describe(index));
      table->IndexDefs().Update();
      for (int i = 0; i < table->IndexDefs().Count(); ++i) {
        const vdb::dataset::TVDBIndexDef& index = *table->IndexDefs().Items(i);
        actual.push_back(Describe(TSchemaIndex{HostToAnsi(index.Name()), HostToAnsi(index.Fields()), index.Options(),
                                               HostToAnsi(index.DescFields()),
                                               static_cast<TKeyCompression>(index.Compression())}));
      }
      EXPECT_EQ(actual, expected);
    }
  }
}

TEST_F(DemoDatabaseTest, EveryTableVerifiesCleanAndOptimisesOnItsListedIndex) {
  for (const TDatabaseKind kind : kKinds) {
    const auto before = vdbtest::DumpDemoTables(Session(kind).Database(), kind);
    for (const TSchemaTable& schema : DatabaseSchema(kind)) {
      SCOPED_TRACE(schema.TableName);
      EXPECT_TRUE(Table(kind, schema.TableName)->VerifyTable());
    }
    for (const TTableInfoRec& entry : PhysicalCheckTables(kind)) {
      SCOPED_TRACE(entry.TableName);
      const std::unique_ptr<TVDBTable> table = Table(kind, entry.TableName);
      EXPECT_EQ(vdbtest::ErrorCodeOf([&] { table->OptimizeTable(AnsiToHost(entry.OptimizeIX), true); }), 0);
      EXPECT_TRUE(table->VerifyTable());
    }
    // The rewritten tables hold every row as it was.
    EXPECT_EQ(vdbtest::DumpDemoTables(Session(kind).Database(), kind), before);
  }
  // An index name the table does not have is refused, so the names above
  // were found.
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { Table(dkJobs, "Jobs")->OptimizeTable(u"DisplayOrderIX", true); }), 10022);
}

// Appends a row of the values through the open table and gives the engine
// error of its post (the row cancelled), 0 when it was written.
Word AppendRow(TVDBTable& Table, const std::vector<std::pair<const char16_t*, TVariant>>& Values) {
  Table.Append();
  for (const auto& [name, value] : Values) Table.FieldByName(name)->SetAsVariant(value);
  const Word code = vdbtest::ErrorCodeOf([&] { Table.Post(); });
  if (code != 0) Table.Cancel();
  return code;
}

TEST_F(DemoDatabaseTest, UniqueIndexesRefuseNamesInOtherLetterCase) {
  // A second folder of a demo folder's name in other letter case: refused
  // under the same parent, taken under another one.
  const std::unique_ptr<TVDBTable> folders = Table(dkJobs, "Folders");
  folders->Open();
  folders->First();
  std::u16string name = folders->FieldByName(u"Name")->AsString();
  for (char16_t& c : name) c = c >= u'a' && c <= u'z' ? c - 32 : c >= u'A' && c <= u'Z' ? c + 32 : c;
  const TVariant parent = folders->FieldByName(u"ParentID")->AsVariant();
  EXPECT_EQ(AppendRow(*folders, {{u"Name", name}, {u"ParentID", parent}}), 9729);
  const Integer count = folders->RecordCount();
  EXPECT_EQ(AppendRow(*folders, {{u"Name", name}, {u"ParentID", parent.AsInteger() + 100}}), 0);
  EXPECT_EQ(folders->RecordCount(), count + 1);

  const std::unique_ptr<TVDBTable> suppliers = Table(dkLibrary, "Supplier");
  suppliers->Open();
  const auto supplier = [&](const char16_t* Name, const char16_t* ResType) {
    return AppendRow(*suppliers, {{u"Name", Name},
                                  {u"ResType", ResType},
                                  {u"SectionID", Integer{1}},
                                  {u"Email", u"sales@acme.example"}});
  };
  EXPECT_EQ(supplier(u"ACME", u"M"), 0);
  EXPECT_EQ(supplier(u"acme", u"M"), 9729);
  EXPECT_EQ(supplier(u"acme", u"P"), 0);
}

TEST_F(DemoDatabaseTest, TablesOpenOnlyWithTheirPassword) {
  for (const TDatabaseKind kind : kKinds) {
    const std::string name = PhysicalCheckTables(kind).front().TableName;
    SCOPED_TRACE(name);
    Session(kind).Session().RemoveAllPasswords();
    EXPECT_EQ(vdbtest::ErrorCodeOf([&] { Table(kind, name)->Open(); }), 10498);
    Session(kind).Session().AddPassword(AnsiToHost(kPassword));
    const std::unique_ptr<TVDBTable> table = Table(kind, name);
    EXPECT_EQ(vdbtest::ErrorCodeOf([&] { table->Open(); }), 0);
    EXPECT_GT(table->RecordCount(), 0);
  }
  const std::unique_ptr<TVDBTable> users = Table(dkJobs, "Users");
  users->Open();
  EXPECT_EQ(users->FieldByName(u"Name")->AsString(), u"SuperUser");
}

TEST_F(DemoDatabaseTest, LocateAndLookupFindEveryDemoRow) {
  // Every item, walked in display order, found again by its primary key
  // through a second component in the same order.
  const std::unique_ptr<TVDBTable> items = Table(dkJobs, "Items");
  const std::unique_ptr<TVDBTable> finder = Table(dkJobs, "Items");
  for (TVDBTable* table : {items.get(), finder.get()}) {
    table->SetIndexName(u"DisplayOrderIX");
    table->Open();
  }
  int count = 0;
  for (items->First(); !items->Eof(); items->Next()) {
    const std::vector<TVariant> key{items->FieldByName(u"JobID")->AsVariant(),
                                    items->FieldByName(u"ItemID")->AsVariant()};
    ASSERT_TRUE(finder->Locate(u"JobID;ItemID", key, {})) << count;
    EXPECT_EQ(finder->FieldByName(u"JobID")->AsVariant(), key[0]);
    EXPECT_EQ(finder->FieldByName(u"ItemID")->AsVariant(), key[1]);
    EXPECT_EQ(finder->FieldByName(u"DisplayOrder")->AsInteger(), items->FieldByName(u"DisplayOrder")->AsInteger());
    ++count;
  }
  EXPECT_GT(count, 0);
  EXPECT_EQ(count, items->RecordCount());

  // Every job's description by its ID, looked up in Jobs while Jobs is
  // walked: the walk goes on from where it was.
  const std::unique_ptr<TVDBTable> jobs = Table(dkJobs, "Jobs");
  jobs->Open();
  std::vector<std::pair<TVariant, TVariant>> descriptions;
  for (jobs->First(); !jobs->Eof(); jobs->Next())
    descriptions.emplace_back(jobs->FieldByName(u"JobID")->AsVariant(), jobs->FieldByName(u"Description")->AsVariant());
  ASSERT_GT(descriptions.size(), 1u);
  std::size_t row = 0;
  for (jobs->First(); !jobs->Eof(); jobs->Next(), ++row) {
    ASSERT_LT(row, descriptions.size());
    EXPECT_EQ(jobs->FieldByName(u"JobID")->AsVariant(), descriptions[row].first);
    for (const auto& [id, description] : descriptions)
      EXPECT_EQ(jobs->Lookup(u"JobID", id, u"Description"), description);
    EXPECT_EQ(jobs->FieldByName(u"JobID")->AsVariant(), descriptions[row].first);
  }
  EXPECT_EQ(row, descriptions.size());
}

TEST_F(DemoDatabaseTest, MoreItemsFollowTheFirstJobsItemsInBatches) {
  const auto items = [&] {
    // Per job: the item identifiers and the display orders, each sorted.
    std::map<Integer, std::pair<std::vector<Integer>, std::vector<Integer>>> jobs;
    const std::unique_ptr<TVDBTable> table = Table(dkJobs, "Items");
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
      auto& [ids, orders] = jobs[table->FieldByName(u"JobID")->AsInteger()];
      ids.push_back(table->FieldByName(u"ItemID")->AsInteger());
      orders.push_back(table->FieldByName(u"DisplayOrder")->AsInteger());
    }
    for (auto& [job, lists] : jobs) {
      std::sort(lists.first.begin(), lists.first.end());
      std::sort(lists.second.begin(), lists.second.end());
    }
    return jobs;
  };
  auto expected = items();
  ASSERT_FALSE(expected.empty());
  // Five more, two a batch: the first job's items and display orders run
  // on from 1 without a gap or a repeat.
  auto& [ids, orders] = expected.begin()->second;
  for (int n = 0; n < 5; ++n) {
    ids.push_back(static_cast<Integer>(ids.size()) + 1);
    orders.push_back(static_cast<Integer>(orders.size()) + 1);
  }
  demo::AppendDemoItems(Folder(dkJobs), demo::dsSmall, kPassword, 5, 2);
  EXPECT_EQ(items(), expected);
  EXPECT_TRUE(Table(dkJobs, "Items")->VerifyTable());
}

}  // namespace
