// The database key file: private from its first byte, read back, and its
// passwords never in an error text.
#include "app/units/database_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/units/path_utils.h"
#include "support/desktop_folders.h"
#include "support/temp_dir.h"

namespace {

using vdb::app::TDatabaseKeyFile;
using vdb::platform::HostToUtf8;
using vdb::platform::PathToHost;

// Passwords no other text of the tests holds, so that a search of every
// test's output for them finds only a leak.
const vdb::platform::String JobsPassword = u"qZ7xKw3";
const vdb::platform::String LibraryPassword = u"pV4mNr9";

unsigned ModeOf(const std::string& Path) {
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) return 07777;
  return Info.st_mode & 07777;
}

TEST(DatabaseKeyFileTest, LivesInTheCommonDataFolder) {
  vdbtest::DesktopFolders Desktop;
  EXPECT_EQ(HostToUtf8(TDatabaseKeyFile().FileName()), Desktop.CommonProductData() + "DatabaseKeys.INI");
}

TEST(DatabaseKeyFileTest, WrittenPrivateAndReadBack) {
  vdbtest::TempDir Dir;
  const std::string Path = Dir / "common/DatabaseKeys.INI";
  TDatabaseKeyFile Keys(PathToHost(Path));
  std::vector<unsigned> TempModes;
  Keys.OnBeforeReplace = [&](const std::string& TempName) { TempModes.push_back(ModeOf(TempName)); };
  const mode_t OldMask = umask(0);  // the file's own mode, whatever the umask
  Keys.WritePasswords(JobsPassword, LibraryPassword);
  umask(OldMask);
  EXPECT_EQ(ModeOf(Path), 0600u);
  EXPECT_EQ(TempModes, std::vector<unsigned>{0600u});
  EXPECT_EQ(Keys.ReadJobsPassword(), JobsPassword);
  EXPECT_EQ(Keys.ReadLibraryPassword(), LibraryPassword);
}

TEST(DatabaseKeyFileTest, AGroupAnAdministratorGaveStaysAndOthersNeverRead) {
  vdbtest::TempDir Dir;
  const std::string Path = Dir / "DatabaseKeys.INI";
  TDatabaseKeyFile Keys(PathToHost(Path));
  Keys.WritePasswords(JobsPassword, LibraryPassword);
  ASSERT_EQ(chmod(Path.c_str(), 0644), 0);
  std::vector<unsigned> TempModes;
  Keys.OnBeforeReplace = [&](const std::string& TempName) { TempModes.push_back(ModeOf(TempName)); };
  Keys.WritePasswords(LibraryPassword, JobsPassword);
  EXPECT_EQ(TempModes, std::vector<unsigned>{0640u});
  EXPECT_EQ(ModeOf(Path), 0640u);
  EXPECT_EQ(Keys.ReadJobsPassword(), LibraryPassword);
}

TEST(DatabaseKeyFileTest, MissingFileOrKeyGivesNoPassword) {
  vdbtest::TempDir Dir;
  TDatabaseKeyFile Missing(PathToHost(Dir / "none.INI"));
  EXPECT_EQ(Missing.ReadJobsPassword(), u"");
  vdbtest::WriteTextFile(Dir / "keys.INI", "[Databases]\r\nLibDB=abcdefg\r\n");
  TDatabaseKeyFile Keys(PathToHost(Dir / "keys.INI"));
  EXPECT_EQ(Keys.ReadJobsPassword(), u"");
  EXPECT_EQ(Keys.ReadLibraryPassword(), u"abcdefg");
}

TEST(DatabaseKeyFileTest, UnreadableFileRaisesNamingIt) {
  vdbtest::TempDir Dir;
  const std::string Path = Dir / "DatabaseKeys.INI";
  std::filesystem::create_directory(Path);
  TDatabaseKeyFile Keys(PathToHost(Path));
  try {
    Keys.ReadJobsPassword();
    FAIL() << "no exception";
  } catch (const vdb::platform::Exception& E) {
    EXPECT_EQ(std::string(E.what()), "The database key file <" + Path + "> cannot be read: Is a directory");
  }
  // A write that fails leaves no temporary file and names no password.
  try {
    Keys.WritePasswords(JobsPassword, LibraryPassword);
    FAIL() << "no exception";
  } catch (const vdb::platform::Exception& E) {
    const std::string Text = E.what();
    EXPECT_NE(Text.find(Path), std::string::npos);
    EXPECT_EQ(Text.find(HostToUtf8(JobsPassword)), std::string::npos);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

}  // namespace
