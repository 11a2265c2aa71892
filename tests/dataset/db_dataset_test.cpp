// The database-bound dataset: sharing a database, temporary databases on a
// folder, the database closing its datasets, sessions by name and the
// refusals of the name setters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "platform/db_error.h"
#include "platform/host_string.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_dataset.h"

using namespace vdb;
using dataset::TVDBDatabase;
using dataset::TVDBSession;
using platform::HostText;
using platform::String;
using vdbtest::TestTableDataSet;

namespace {

using vdbtest::DatabaseErrorOf;

// A folder with the table Items; datasets on "JobsDatabase", a database
// component of the default session on that folder that keeps no
// connection.
class DBDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CursorDatabase setup(Folder.Path());
    vdbtest::CreateTestTable(setup.Database(), "Items", {{.Name = "Code", .DataType = core::dtInteger}});
  }
  static TVDBSession& Default() { return *dataset::GetDefaultSession(); }
  std::unique_ptr<TVDBDatabase> JobsDatabase() {
    auto database = std::make_unique<TVDBDatabase>(nullptr);
    database->SetDatabaseName(HostText("JobsDatabase"));
    database->SetDirectory(platform::PathToHost(Folder.Path()));
    database->SetKeepConnection(false);
    return database;
  }
  static std::unique_ptr<TestTableDataSet> Items(const String& DatabaseName = HostText("JobsDatabase")) {
    auto items = std::make_unique<TestTableDataSet>();
    items->SetDatabaseName(DatabaseName);
    items->TableName = "Items";
    return items;
  }

  vdbtest::TempDir Folder{"vdb_db_dataset"};
};

TEST_F(DBDataSetTest, TwoDataSetsShareTheDatabaseUntilTheLastCloses) {
  auto database = JobsDatabase();
  auto first = Items();
  auto second = Items();
  first->Open();
  ASSERT_TRUE(database->Connected());
  EXPECT_EQ(first->Database(), database.get());
  EXPECT_EQ(first->DBHandle(), database->Handle());
  EXPECT_EQ(first->DBSession(), &Default());
  core::TVDBDatabaseManager* handle = database->Handle();
  second->Open();
  EXPECT_EQ(database->Handle(), handle);
  EXPECT_EQ(database->DataSetCount(), 2);
  EXPECT_EQ(database->RefCount(), 2);
  first->Close();
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(first->Database(), nullptr);
  EXPECT_FALSE(first->DBFlag(dataset::dbfOpened));
  EXPECT_EQ(database->DataSetCount(), 1);
  second->Close();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(DBDataSetTest, AFolderAsDatabaseNameOpensATemporaryDatabaseGoneAfterTheClose) {
  const bool keep = Default().KeepConnections();
  Default().SetKeepConnections(false);
  const String folder = platform::PathToHost(Folder.Path());
  String written = folder;
  for (char16_t& c : written)
    if (c == u'/') c = u'\\';
  auto items = Items(written);
  EXPECT_EQ(items->DatabaseName(), folder);
  items->Open();
  TVDBDatabase* temporary = items->Database();
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_EQ(Default().FindDatabase(folder), temporary);
  items->Close();
  EXPECT_EQ(Default().LookupDatabase(folder), nullptr);
  Default().SetKeepConnections(keep);
}

TEST_F(DBDataSetTest, ClosingTheDatabaseClosesItsDataSets) {
  auto database = JobsDatabase();
  database->SetKeepConnection(true);
  auto first = Items();
  auto second = Items();
  first->Open();
  second->Open();
  database->Close();
  EXPECT_FALSE(first->Active());
  EXPECT_FALSE(second->Active());
  EXPECT_EQ(first->Database(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(DBDataSetTest, AnUnknownSessionRefusesTheOpenAndHoldsNothing) {
  auto database = JobsDatabase();
  auto items = Items();
  items->SetSessionName(HostText("Nowhere"));
  // Closed, the dataset reports the default session.
  EXPECT_EQ(items->DBSession(), &Default());
  EXPECT_EQ(DatabaseErrorOf([&] { items->Open(); }), HostText("Session name 'Nowhere' is not valid"));
  EXPECT_FALSE(items->Active());
  EXPECT_FALSE(items->DBFlag(dataset::dbfOpened));
  EXPECT_EQ(items->Database(), nullptr);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(DBDataSetTest, NamesChangeOnlyOnAClosedDataSet) {
  auto database = JobsDatabase();
  auto items = Items();
  items->Open();
  items->SetDatabaseName(HostText("JobsDatabase"));
  EXPECT_EQ(DatabaseErrorOf([&] { items->SetDatabaseName(HostText("LibraryDatabase")); }),
            HostText("Cannot perform this operation on an open dataset"));
  EXPECT_EQ(DatabaseErrorOf([&] { items->SetSessionName(HostText("Work")); }),
            HostText("Cannot perform this operation on an open dataset"));
  EXPECT_EQ(items->DatabaseName(), HostText("JobsDatabase"));
  items->Close();
  items->SetDatabaseName(HostText("LibraryDatabase"));
  EXPECT_EQ(items->DatabaseName(), HostText("LibraryDatabase"));
}

TEST_F(DBDataSetTest, ADatabaseNamedForASessionMadeLaterMovesIntoItAtTheOpen) {
  auto database = JobsDatabase();
  database->SetSessionName(HostText("Work"));
  ASSERT_EQ(database->Session(), &Default());
  auto work = std::make_unique<TVDBSession>(nullptr);
  work->SetSessionName(HostText("Work"));
  auto items = Items();
  items->SetSessionName(HostText("Work"));
  items->Open();
  EXPECT_EQ(database->Session(), work.get());
  EXPECT_EQ(items->Database(), database.get());
  EXPECT_EQ(items->DBSession(), work.get());
  items->Close();
  EXPECT_FALSE(database->Connected());
}

}  // namespace
