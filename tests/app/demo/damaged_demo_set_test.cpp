// The damaged demo set: verification finds exactly the two damages, a
// checksum in Jobs Items and the record count of Library Material, and
// nothing in any other table; a repair with its indexes rebuilt mends both
// and every row reads as it did before the damage. A damage asked of a
// record or file that is not there is refused and changes no byte.
#include "app/demo/damaged_demo_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/demo/demo_database.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/exception.h"
#include "support/demo_table_dump.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using namespace vdb::core;
using vdb::cursor::TVDBCursor;

const char* const kPassword = "Hd3v9Qe";
const TDatabaseKind kKinds[] = {dkJobs, dkLibrary};

class DamagedDemoSetTest : public ::testing::Test {
 protected:
  DamagedDemoSetTest() {
    for (const TDatabaseKind kind : kKinds) {
      std::filesystem::create_directory(Folder(kind));
      demo::BuildDemoDatabase(Folder(kind), kind, demo::dsSmall, kPassword);
    }
  }

  std::string Folder(TDatabaseKind Kind) const { return Dir / (Kind == dkJobs ? "Jobs/" : "Library/"); }

  // A fresh session on the database, holding the password.
  vdbtest::CursorDatabase& Open(TDatabaseKind Kind) {
    Databases[Kind].emplace(Folder(Kind));
    Databases[Kind]->Session().AddPassword(kPassword);
    return *Databases[Kind];
  }

  // Verifies (or repairs with a forced index rebuild) the table: whether it
  // was sound, and the findings logged.
  bool Check(TDatabaseKind Kind, const std::string& Table, bool VerifyOnly, std::vector<std::string>& Findings) {
    std::unique_ptr<TVDBCursor> cursor(Databases[Kind]->NewCursor(Table));
    cursor->SetExclusive(true);
    cursor->SetOnLog([&](const AnsiString& Line) {
      if (Line.find(" started at ") == std::string::npos && Line.find(" completed at ") == std::string::npos)
        Findings.push_back(Line);
    });
    return cursor->RepairTable(VerifyOnly, false, false, false, !VerifyOnly, false);
  }

  vdbtest::TempDir Dir{"vdb_damaged_demo"};
  std::optional<vdbtest::CursorDatabase> Databases[2];
};

TEST_F(DamagedDemoSetTest, VerifyFindsTheTwoDamagesAndARebuildingRepairMendsThem) {
  std::map<std::string, std::vector<std::string>> before[2];
  for (const TDatabaseKind kind : kKinds) before[kind] = vdbtest::DumpDemoTables(Open(kind).Database(), kind);
  for (auto& database : Databases) database.reset();
  ASSERT_EQ(before[dkJobs].at(demo::DamagedJobsTable).size(), 20u);

  demo::MakeDamagedDemoSet(Folder(dkJobs), Folder(dkLibrary));

  struct Damage {
    TDatabaseKind Kind;
    const char* Table;
    const char* Finding;
  };
  const Damage damages[] = {
      {dkJobs, demo::DamagedJobsTable, "Checksum for "},
      {dkLibrary, demo::DamagedLibraryTable, "Invalid total record count of "},
  };
  for (const TDatabaseKind kind : kKinds) {
    Open(kind);
    for (const TSchemaTable& table : DatabaseSchema(kind)) {
      SCOPED_TRACE(table.TableName);
      const Damage* damage = nullptr;
      for (const Damage& d : damages)
        if (d.Kind == kind && table.TableName == d.Table) damage = &d;
      std::vector<std::string> findings;
      EXPECT_EQ(Check(kind, table.TableName, true, findings), damage == nullptr);
      if (damage == nullptr) {
        EXPECT_TRUE(findings.empty()) << findings.front();
        continue;
      }
      ASSERT_EQ(findings.size(), 1u) << findings.front();
      EXPECT_EQ(findings.front().rfind(damage->Finding, 0), 0u) << findings.front();

      // The repair rebuilds the indexes from the records and mends the
      // damage; no index file is set aside for a new one.
      const std::string indexFile = Folder(kind) + table.TableName + ".idx";
      findings.clear();
      Check(kind, table.TableName, false, findings);
      EXPECT_FALSE(findings.empty());
      EXPECT_TRUE(std::filesystem::exists(indexFile));
      EXPECT_FALSE(std::filesystem::exists(indexFile + DamagedFileSuffix));
      findings.clear();
      EXPECT_TRUE(Check(kind, table.TableName, true, findings)) << (findings.empty() ? "" : findings.front());
    }
    EXPECT_EQ(vdbtest::DumpDemoTables(Databases[kind]->Database(), kind), before[kind]);
  }
}

TEST_F(DamagedDemoSetTest, ADamageOfWhatIsNotThereChangesNothing) {
  const std::string items = Folder(dkJobs) + "Items.dat";
  const std::vector<Byte> bytes = vdbtest::ReadFileBytes(items);
  // The small set has twenty items.
  for (const Integer recNo : {0, 21, -1})
    EXPECT_THROW(demo::DamageRecordChecksum(items, recNo), vdb::platform::Exception) << recNo;
  EXPECT_EQ(vdbtest::ReadFileBytes(items), bytes);

  const std::string missing = Folder(dkJobs) + "Nothing.dat";
  EXPECT_THROW(demo::DamageRecordCount(missing), vdb::platform::Exception);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A file shorter than a data header.
  const std::string cut = Dir / "Cut.dat";
  vdbtest::WriteFileBytes(cut, std::vector<Byte>(bytes.begin(), bytes.begin() + 100));
  EXPECT_THROW(demo::DamageRecordCount(cut), vdb::platform::Exception);
  EXPECT_THROW(demo::DamageRecordChecksum(cut, 1), vdb::platform::Exception);
  EXPECT_EQ(vdbtest::ReadFileBytes(cut).size(), 100u);
}

}  // namespace
