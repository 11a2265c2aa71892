// The blank-database ZIPs: one member per listed table and no folder parts,
// no file replaced, no ZIP left by a killed or failed write, and a member
// put in place of a table's lost index file gives back every index once the
// table is repaired with its indexes rebuilt, with the same rows in display
// order.
#include "app/demo/blank_database_zip.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/demo/demo_database.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/exception.h"
#include "platform/host_string.h"
#include "app/units/unzipper.h"
#include "engine/core/vdb_os_files.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using namespace vdb::core;
using vdb::cursor::TVDBCursor;

const char* const kPassword = "Zq81mWd";

// The members of a ZIP, by name, with their bytes.
std::vector<std::pair<std::string, std::vector<Byte>>> ReadZip(const std::string& FileName) {
  int error = 0;
  zip_t* archive = ::zip_open(FileName.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << FileName;
  std::vector<std::pair<std::string, std::vector<Byte>>> members;
  if (archive == nullptr) return members;
  for (zip_int64_t i = 0; i < ::zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    ::zip_stat_index(archive, i, 0, &stat);
    std::vector<Byte> bytes(stat.size);
    zip_file_t* member = ::zip_fopen_index(archive, i, 0);
    EXPECT_EQ(::zip_fread(member, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
    ::zip_fclose(member);
    members.emplace_back(stat.name, std::move(bytes));
  }
  ::zip_close(archive);
  return members;
}

TEST(BlankDatabaseZipTest, OneMemberPerListedTableWithoutFolderParts) {
  const vdbtest::TempDir dir("vdb_blank_zip");
  for (const TDatabaseKind kind : {dkJobs, dkLibrary}) {
    const std::string zipName = dir / BlankDatabaseZipName(kind);
    demo::WriteBlankDatabaseZip(kind, kPassword, zipName);
    std::set<std::string> expected, actual;
    for (const TTableInfoRec& entry : PhysicalCheckTables(kind)) expected.insert(entry.TableName + ".IDX");
    const auto members = ReadZip(zipName);
    for (const auto& [name, bytes] : members) {
      actual.insert(name);
      EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << name;
      EXPECT_GT(bytes.size(), 0u) << name;
    }
    EXPECT_EQ(members.size(), expected.size());
    EXPECT_EQ(actual, expected);

    // A ZIP that exists is never replaced.
    const std::vector<Byte> before = vdbtest::ReadFileBytes(zipName);
    EXPECT_THROW(demo::WriteBlankDatabaseZip(kind, kPassword, zipName), vdb::platform::Exception);
    EXPECT_EQ(vdbtest::ReadFileBytes(zipName), before);
  }
  // Nothing but the two ZIPs was left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 2);
}

// Whether Step is the move of a finished file to its name.
bool IsMoveStep(const char* Step) { return std::strcmp(Step, "rename") == 0 || std::strcmp(Step, "copy") == 0; }

// A child that writes the Jobs ZIP Args[0] and dies without unwinding, as a
// killed process would, when the finished ZIP is about to be moved to its
// name.
int KilledZipWriter(const std::vector<std::string>& Args) {
  SetOSFaultHook([](const char* Step) {
    if (IsMoveStep(Step)) _exit(9);
    return 0;
  });
  demo::WriteBlankDatabaseZip(dkJobs, kPassword, Args.at(0));
  return 0;
}
const bool KilledZipWriterRegistered = vdbtest::RegisterChild("killed_zip_writer", KilledZipWriter);

TEST(BlankDatabaseZipTest, AKilledOrFailedWriteLeavesNoZip) {
  const vdbtest::TempDir dir("vdb_blank_zip");
  const std::string zipName = dir / BlankDatabaseZipName(dkJobs);
  {
    // The child's private folder, which its death leaves behind, goes with
    // a temporary folder of the test's own.
    const vdbtest::TempDir temp("vdb_blank_tmp");
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    vdbtest::Child child("killed_zip_writer", {zipName});
    const int status = child.Wait();
    saved != nullptr ? ::setenv("TMPDIR", before.c_str(), 1) : ::unsetenv("TMPDIR");
    ASSERT_EQ(status, 9);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }

  SetOSFaultHook([](const char* Step) { return IsMoveStep(Step) ? EIO : 0; });
  EXPECT_THROW(demo::WriteBlankDatabaseZip(dkJobs, kPassword, zipName), vdb::platform::Exception);
  SetOSFaultHook(nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // The next write makes the whole ZIP.
  demo::WriteBlankDatabaseZip(dkJobs, kPassword, zipName);
  EXPECT_EQ(ReadZip(zipName).size(), PhysicalCheckTables(dkJobs).size());
}

// Items rows in DisplayOrderIX order: JobID, DisplayOrder, ItemID, Code.
using ItemRow = std::tuple<Integer, Integer, Integer, std::string>;

std::vector<ItemRow> ItemsInDisplayOrder(TVDBCursor& Cursor) {
  Cursor.SetIndexName("DisplayOrderIX");
  Cursor.SetToBegin();
  std::vector<ItemRow> rows;
  std::vector<Byte> buffer(Cursor.RecordSize(), 0);
  while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
    Integer job = 0, item = 0, order = 0;
    char code[21] = {};
    bool blank = true;
    Cursor.GetField(1, buffer.data(), &job, blank);
    Cursor.GetField(2, buffer.data(), &item, blank);
    Cursor.GetField(3, buffer.data(), &order, blank);
    Cursor.GetField(5, buffer.data(), code, blank);
    rows.emplace_back(job, order, item, code);
  }
  return rows;
}

std::vector<std::string> IndexNames(TVDBCursor& Cursor) {
  std::vector<std::string> names;
  for (Byte slot = 0; slot <= Cursor.IndexCount(); ++slot) names.push_back(Cursor.GetIndexDefinition(slot)->IndexName);
  return names;
}

TEST(BlankDatabaseZipTest, ItemsMemberRestoresTheIndexesOfACopyByARepair) {
  const vdbtest::TempDir zips("vdb_blank_zip");
  const std::string zipName = zips / BlankDatabaseZipName(dkJobs);
  demo::WriteBlankDatabaseZip(dkJobs, kPassword, zipName);

  const vdbtest::TempDir soundDir("vdb_blank_sound");
  demo::BuildDemoDatabase(soundDir.Path() + "/", dkJobs, demo::dsSmall, kPassword);
  vdbtest::CursorDatabase sound(soundDir.Path());
  sound.Session().AddPassword(kPassword);
  std::vector<ItemRow> expected;
  std::vector<std::string> expectedIndexes;
  {
    std::unique_ptr<TVDBCursor> items(sound.NewCursor("Items"));
    items->OpenCursor();
    items->ReadUnlockTable();
    expected = ItemsInDisplayOrder(*items);
    expectedIndexes = IndexNames(*items);
  }
  ASSERT_EQ(expected.size(), 20u);
  // The display order is not the order of entry.
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                          [](const ItemRow& Row) { return std::get<1>(Row) != std::get<2>(Row); }));
  EXPECT_EQ(expectedIndexes, (std::vector<std::string>{"", "DisplayOrderIX"}));

  // The copy's index file is lost, and the blank one takes its place.
  const vdbtest::TempDir copyDir("vdb_blank_copy");
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    const std::string name = std::string("Items") + extension;
    if (std::filesystem::exists(sound.Folder() + "/" + name))
      std::filesystem::copy_file(sound.Folder() + "/" + name, copyDir / name);
  }
  vdbtest::WriteFileBytes(copyDir / "Items.idx", {});
  TUnzipper unzipper;
  unzipper.SetArchiveName(vdb::platform::PathToHost(zipName));
  unzipper.SetTargetFolder(vdb::platform::PathToHost(copyDir.Path() + "/"));
  unzipper.ExtractOver(u"Items.IDX", u"Items.idx");

  vdbtest::CursorDatabase copy(copyDir.Path());
  copy.Session().AddPassword(kPassword);
  {
    std::unique_ptr<TVDBCursor> repair(copy.NewCursor("Items"));
    repair->SetExclusive(true);
    repair->RepairTable(false, false, false, false, true, false);
    EXPECT_TRUE(repair->RepairTable(true, false, false, false, false, false));
  }
  std::unique_ptr<TVDBCursor> items(copy.NewCursor("Items"));
  items->OpenCursor();
  items->ReadUnlockTable();
  EXPECT_EQ(IndexNames(*items), expectedIndexes);
  EXPECT_EQ(ItemsInDisplayOrder(*items), expected);
}

}  // namespace
