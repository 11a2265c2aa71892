// The database key file: private from its first byte, read back, and its
// passwords never in an error text.
#include "app/units/database_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/units/path_utils.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/shared_group.h"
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
  const gid_t Group = geteuid() == 0 ? vdbtest::SharedGroupId() : getegid();
  ASSERT_EQ(chown(Path.c_str(), static_cast<uid_t>(-1), Group), 0);
  std::vector<unsigned> TempModes;
  Keys.OnBeforeReplace = [&](const std::string& TempName) { TempModes.push_back(ModeOf(TempName)); };
  Keys.WritePasswords(LibraryPassword, JobsPassword);
  EXPECT_EQ(TempModes, std::vector<unsigned>{0640u});
  EXPECT_EQ(ModeOf(Path), 0640u);
  EXPECT_EQ(vdbtest::GroupAndModeOf(Path).Gid, Group);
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

// A child that uses the key file the way the program does, failures
// included, and reports every error text it meets on both its outputs.
const bool KeyChildRegistered = vdbtest::RegisterChild("key-file-user", [](const std::vector<std::string>& Args) {
  TDatabaseKeyFile Keys(PathToHost(Args.at(0)));
  Keys.WritePasswords(JobsPassword, LibraryPassword);
  const bool Same = Keys.ReadJobsPassword() == JobsPassword && Keys.ReadLibraryPassword() == LibraryPassword;
  vdbtest::ChildWriteLine(Same ? "read back" : "different");
  std::filesystem::remove(Args.at(0));
  std::filesystem::create_directory(Args.at(0));
  for (int Step = 0; Step < 2; ++Step) {
    try {
      if (Step == 0) Keys.ReadJobsPassword();
      else Keys.WritePasswords(JobsPassword, LibraryPassword);
    } catch (const std::exception& E) {
      vdbtest::ChildWriteLine(E.what());
      std::fprintf(stderr, "%s\n", E.what());
    }
  }
  vdbtest::ChildWriteLine("done");
  return 0;
});

TEST(DatabaseKeyFileTest, NoPasswordInAnyOutput) {
  (void)KeyChildRegistered;
  vdbtest::TempDir Dir;
  vdbtest::Child Child("key-file-user", {Dir / "DatabaseKeys.INI"}, Dir / "stderr");
  std::string Output;
  for (std::string Line; (Line = Child.ReadLine()) != "done" && !Line.empty();) Output += Line + "\n";
  EXPECT_EQ(Child.Wait(), 0);
  std::ifstream Errors(Dir / "stderr");
  Output += std::string(std::istreambuf_iterator<char>(Errors), {});
  EXPECT_NE(Output.find("read back"), std::string::npos);
  EXPECT_NE(Output.find("cannot be read"), std::string::npos);
  EXPECT_NE(Output.find("cannot be written"), std::string::npos);
  for (const auto& Password : {JobsPassword, LibraryPassword})
    EXPECT_EQ(Output.find(HostToUtf8(Password)), std::string::npos) << "a password in the output";
}

}  // namespace
