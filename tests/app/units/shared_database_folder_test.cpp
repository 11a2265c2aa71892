// A database folder shared through a group, as the README tells
// administrators to share them ("chgrp -R", "chmod -R g+rwX"): whatever the
// tool writes there (an extracted blank index, a repaired or optimised
// table and its backups, a new index, a new lock file) keeps the group and
// the mode of the files before, whatever the umask of the user who runs
// it, and every other user of the group still opens every table for
// writing afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/demo/blank_database_zip.h"
#include "app/demo/demo_database.h"
#include "app/units/database_schema.h"
#include "app/units/unzipper.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/shared_folder_user.h"
#include "support/shared_group.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app;
using vdb::platform::PathToHost;
using vdb::platform::Utf8ToHost;
namespace fs = std::filesystem;

const char* const kPassword = "Hs7pQ2x";
const mode_t kFolderMode = 0775;
const mode_t kFileMode = 0664;

// The small demo Jobs database and its blank ZIP, made once.
struct TTemplate {
  vdbtest::TempDir Dir{"vdb_shared_template"};
  TTemplate() {
    vdbtest::MakeFolders(Dir / "jobs");
    demo::BuildDemoDatabase(Dir / "jobs/", dkJobs, demo::dsSmall, kPassword);
    demo::WriteBlankDatabaseZip(dkJobs, kPassword, Dir / BlankDatabaseZipName(dkJobs));
  }
};
const TTemplate& Template() {
  static TTemplate T;
  return T;
}

const bool UserRegistered = vdbtest::RegisterSharedFolderUserChild();

std::vector<std::string> RunUser(const std::string& Folder, const std::string& Group, const std::string& Action) {
  return vdbtest::RunSharedFolderUser(Folder, Group, Action, kPassword);
}

class SharedDatabaseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder another group";
    // Others may pass through to the folder; the folder itself is the
    // group's.
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    Folder = Dir / "jobs";
    fs::copy(Template().Dir / "jobs", Folder);
    // The lock file is made anew by the first open.
    fs::remove(Folder + "/vdb.lck");
    ASSERT_TRUE(vdbtest::ShareFolder(Folder, Shared, kFolderMode, kFileMode));
    vdb::dataset::GetDefaultSession()->Open();
    vdb::dataset::GetDefaultSession()->AddPassword(Utf8ToHost(kPassword));
    Db.SetDatabaseName(u"SharedJobs");
    Db.SetDirectory(PathToHost(Folder));
  }
  void TearDown() override {
    Db.Close();
    vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  }

  // Runs Work on the closed table Items of the shared folder.
  void OnItems(const std::function<void(vdb::dataset::TVDBTable&)>& Work) {
    vdb::dataset::TVDBTable Items(nullptr);
    Items.SetDatabaseName(u"SharedJobs");
    Items.SetTableName(u"Items");
    Items.SetExclusive(true);
    Work(Items);
  }

  // Every file of the folder with a group or mode of its own.
  std::vector<std::string> FilesThatLeftTheGroup() const {
    std::vector<std::string> Left;
    const vdbtest::GroupAndMode Expected{Shared, kFileMode};
    for (const auto& Entry : fs::directory_iterator(Folder)) {
      const vdbtest::GroupAndMode Found = vdbtest::GroupAndModeOf(Entry.path());
      if (Entry.is_regular_file() && !(Found == Expected))
        Left.push_back(Entry.path().filename().string() + ": " + vdbtest::Describe(Found));
    }
    return Left;
  }

  vdbtest::TempDir Dir{"vdb_shared"};
  std::string Folder;
  const gid_t Shared = vdbtest::SharedGroupId();
  vdb::dataset::TVDBDatabase Db{nullptr};
};

TEST_F(SharedDatabaseFolderTest, EveryFileKeepsItsGroupAndModeWhateverTheUmask) {
  (void)UserRegistered;
  const std::string Zip = Template().Dir / BlankDatabaseZipName(dkJobs);
  const struct {
    const char* What;
    std::function<void()> Work;
  } Works[] = {
      {"extract",
       [&] {
         TUnzipper Unzipper;
         Unzipper.SetArchiveName(PathToHost(Zip));
         Unzipper.SetTargetFolder(PathToHost(Folder));
         Unzipper.ExtractOver(Utf8ToHost(BlankIndexMemberName("Items")), u"Items.idx");
         // The table's first open after it makes the lock file.
         OnItems([](auto& Items) { Items.RepairTable(true); });
       }},
      {"repair", [&] { OnItems([](auto& Items) { Items.RepairTable(true); }); }},
      {"optimise", [&] { OnItems([](auto& Items) { Items.OptimizeTable(u"DisplayOrderIX", false); }); }},
      {"add index",
       [&] {
         OnItems([](auto& Items) { Items.AddIndex(u"SharedTestIX", u"JobID;DisplayOrder", {}); });
       }},
  };
  for (const mode_t Umask : {mode_t{022}, mode_t{007}}) {
    for (const auto& Work : Works) {
      SCOPED_TRACE(std::string(Work.What) + (Umask == 022 ? ", umask 022" : ", umask 007"));
      TearDown();
      fs::remove_all(Folder);
      SetUp();
      {
        const vdbtest::ScopedUmask Mask(Umask);
        ASSERT_NO_THROW(Work.Work());
      }
      Db.Close();
      EXPECT_EQ(FilesThatLeftTheGroup(), std::vector<std::string>{});
      EXPECT_TRUE(fs::exists(Folder + "/vdb.lck"));

      const std::vector<std::string> Opened = RunUser(Folder, std::to_string(Shared), "open");
      if (Opened == std::vector<std::string>{"no-user"}) GTEST_SKIP() << "no unprivileged user";
      std::vector<std::string> Expected;
      for (const std::string& Name : vdbtest::TableNamesIn(Folder)) Expected.push_back(Name + " rw");
      EXPECT_EQ(Opened, Expected);
    }
  }
}

// A user outside the folder's group may not give its files the group: its
// optimise still succeeds, and every file keeps its mode.
TEST_F(SharedDatabaseFolderTest, AUserOutsideTheGroupKeepsTheModesWithoutFailing) {
  ASSERT_TRUE(vdbtest::ShareFolder(Folder, Shared, 0777, 0666));
  const std::vector<std::string> Lines = RunUser(Folder, "-", "optimise");
  if (Lines == std::vector<std::string>{"no-user"}) GTEST_SKIP() << "no unprivileged user";
  EXPECT_EQ(Lines, std::vector<std::string>{"optimised"});
  const auto User = vdbtest::FindUnprivilegedUser();
  for (const auto& Entry : fs::directory_iterator(Folder)) {
    const vdbtest::GroupAndMode Found = vdbtest::GroupAndModeOf(Entry.path());
    EXPECT_EQ(Found.Mode, 0666u) << Entry.path();
    // The files it wrote anew are its own group's; the rest stay.
    EXPECT_TRUE(Found.Gid == Shared || Found.Gid == User->Gid) << Entry.path();
  }
  EXPECT_NE(vdbtest::GroupAndModeOf(Folder + "/Items.dat").Gid, Shared);
}

}  // namespace
