// The clean-up of a database folder's backup files.
#include "app/units/path_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/core/vdb_os_files.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "support/temp_dir.h"

namespace {

using vdb::app::DeleteDatabaseBackupFiles;
using vdb::app::EInOutError;
using vdb::platform::PathToHost;
using vdbtest::WriteTextFile;

std::set<std::string> FilesUnder(const std::string& Folder) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
    if (!Entry.is_directory()) Names.insert(std::filesystem::relative(Entry.path(), Folder).string());
  return Names;
}

TEST(DeleteDatabaseBackupFilesTest, DeletesOnlyTheEnginesBackups) {
  vdbtest::TempDir Dir;
  const std::set<std::string> Kept = {"d.dat",  "e.idx",        "notes.xbk", "x.bak", "vdb.lck",
                                      "f.idx.damaged", "sub/g.dbk", "h.dbk",  "h.swp", "k.IBK", "k.dat"};
  for (const std::string& Name : Kept) WriteTextFile(Dir / Name, "kept");
  for (const char* Name : {"a.dbk", "b.IBK", "c.bbk", "H2.Dbk"}) WriteTextFile(Dir / Name, "backup");
  DeleteDatabaseBackupFiles(PathToHost(Dir.Path()), {u"K"});
  EXPECT_EQ(FilesUnder(Dir.Path()), Kept);
}

TEST(DeleteDatabaseBackupFilesTest, MissingFolderDoesNothing) {
  vdbtest::TempDir Dir;
  EXPECT_NO_THROW(DeleteDatabaseBackupFiles(PathToHost(Dir / "none")));
}

TEST(DeleteDatabaseBackupFilesTest, AFailedDeleteRaisesAndLaterFilesStay) {
  vdbtest::TempDir Dir;
  for (const char* Name : {"a.dbk", "b.dbk", "c.dbk"}) WriteTextFile(Dir / Name, "backup");
  // Another opener holds b.dbk: the delete is refused as a sharing
  // violation would refuse it.
  const vdb::core::Integer Handle = vdb::core::OSOpenFile(Dir / "b.dbk", true, true, false, false);
  ASSERT_GE(Handle, 0);
  try {
    DeleteDatabaseBackupFiles(PathToHost(Dir.Path()));
    FAIL() << "no exception";
  } catch (const EInOutError& E) {
    const std::string Text = E.what();
    EXPECT_NE(Text.find(Dir / "b.dbk"), std::string::npos) << Text;
    EXPECT_NE(Text.find("in use"), std::string::npos) << Text;
  }
  vdb::core::OSCloseFile(Handle);
  EXPECT_EQ(FilesUnder(Dir.Path()), (std::set<std::string>{"b.dbk", "c.dbk"}));
}

TEST(ChooseFileNameTest, TheOpenDialogsAnswerOrNothing) {
  EXPECT_EQ(vdb::app::ChooseFileName(), u"");  // no user interface at all
  vdb::platform::ui::TFakeUIServices Fakes;
  Fakes.Dialogs.Answers = {u"/srv/jobs/Jobs.dat", u""};
  EXPECT_EQ(vdb::app::ChooseFileName(), u"/srv/jobs/Jobs.dat");
  EXPECT_EQ(vdb::app::ChooseFileName(), u"");
  ASSERT_EQ(Fakes.Dialogs.Calls.size(), 2u);
  EXPECT_EQ(Fakes.Dialogs.Calls[0].Name, u"Open");
  EXPECT_EQ(Fakes.Dialogs.Calls[0].Caption, u"");
}

}  // namespace
