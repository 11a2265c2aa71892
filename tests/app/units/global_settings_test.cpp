// The settings folders, the database folders from Vanx.INI, the names.
#include "app/units/global_settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/qwnkit/qwn_form_placement.h"
#include "support/desktop_folders.h"

namespace {

using vdb::platform::HostToUtf8;
using vdb::platform::Utf8ToHost;
using namespace vdb::app;
using vdbtest::DesktopFolders;
using vdbtest::MakeFolders;
using vdbtest::WriteTextFile;

std::string U8(const vdb::platform::String& Text) { return HostToUtf8(Text); }
const std::string Title = "Vantyx Database Check and Repair";

TEST(SettingsFoldersTest, FoldersFollowTheXdgFolders) {
  DesktopFolders Desktop;
  EXPECT_EQ(U8(GetUserDataFolder()), Desktop.UserData());
  EXPECT_EQ(U8(GetCommonDataFolder()), Desktop.CommonProductData());
  EXPECT_EQ(U8(GetSettingsFolder()), Desktop.Settings());
  EXPECT_EQ(U8(GetUserSettingsFolder()), Desktop.Settings());
  EXPECT_EQ(U8(GetReportsFolder()), Desktop.Settings() + "Reports");
  EXPECT_EQ(U8(GetSettingsIniFileName()), Desktop.Settings() + "VanxSettings.INI");
  EXPECT_EQ(U8(GetOptionsIniFileName()), Desktop.Settings() + "VanxOptions.INI");
  EXPECT_EQ(U8(GetDBZipsFolder()), Desktop.CommonProductData() + "dbzips/");
  EXPECT_EQ(U8(GetPrivateFolder()), "");
  EXPECT_EQ(U8(GetInstallationTitle()), Title);
  EXPECT_FALSE(GetProgramFileVersion().empty());
  // The form kit's placements without a file of their own: S + the
  // program's file name + ".INI".
  EXPECT_EQ(U8(GetProgramFileName()), "global_settings_test");
  EXPECT_EQ(U8(qwnkit::DefaultPlacementIniFileName()), Desktop.Settings() + "global_settings_test.INI");
}

TEST(SettingsFoldersTest, XdgDefaultsAndMissingFolders) {
  DesktopFolders Desktop;
  Desktop.SetEnv("XDG_DATA_HOME", std::nullopt);
  Desktop.SetEnv("XDG_DATA_DIRS", std::nullopt);
  EXPECT_EQ(U8(GetAppDataFolder()), Desktop.Home() + "/.local/share/");
  EXPECT_EQ(U8(GetCommonAppDataFolder()), "/usr/local/share/");
  EXPECT_EQ(U8(GetDocumentsFolder()), Desktop.Home() + "/Documents/");
  // A relative XDG_DATA_HOME is not a base folder: the default stands.
  Desktop.SetEnv("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(U8(GetAppDataFolder()), Desktop.Home() + "/.local/share/");
  // The desktop's own documents folder.
  WriteTextFile(Desktop.Root() + "/config/user-dirs.dirs", "# made by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(U8(GetDocumentsFolder()), Desktop.Home() + "/Docs/");
  // No home folder at all: nothing is found, a lone delimiter remains.
  Desktop.SetEnv("HOME", "");
  Desktop.SetEnv("XDG_CONFIG_HOME", std::nullopt);
  if (getpwuid(geteuid()) == nullptr) {
    EXPECT_EQ(U8(GetDocumentsFolder()), "/");
  }
}

TEST(SettingsFoldersTest, IsBlankText) {
  EXPECT_TRUE(IsBlankText(u""));
  EXPECT_TRUE(IsBlankText(u" \t\r\n\x01 "));
  EXPECT_FALSE(IsBlankText(u"  x "));
  EXPECT_FALSE(IsBlankText(u"\x21"));
}

TEST(SettingsFoldersTest, GetDatabaseFolderByKind) {
  DesktopFolders Desktop;
  MakeFolders(Desktop.UserData() + "Jobs");
  MakeFolders(Desktop.UserData() + "Library");
  ResolveDatabaseFolders();
  EXPECT_EQ(GetDatabaseFolder(0), GetJobsDatabaseFolder());
  EXPECT_EQ(GetDatabaseFolder(1), GetLibraryDatabaseFolder());
  EXPECT_EQ(GetDatabaseFolder(2), u"");
  EXPECT_EQ(GetDatabaseFolder(255), u"");
}

// One case of the database folders: the two Vanx.INI files (none when
// empty; "@" stands for the network root folder), and the folders expected
// (relative to the test's root unless they begin with "/").
struct FolderCase {
  const char* Name;
  const char* FirstIni;
  const char* SecondIni;
  const char* Jobs;
  const char* Library;
};

void PrintTo(const FolderCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::string Expand(const std::string& Text, const std::string& Root) {
  std::string Result = Text;
  for (std::size_t At; (At = Result.find('@')) != std::string::npos;) Result.replace(At, 1, Root);
  return Result;
}

class VanxIniTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(VanxIniTest, ResolvesTheFolders) {
  const FolderCase& Case = GetParam();
  DesktopFolders Desktop;
  const std::string Net = Desktop.Root() + "/net";
  if (*Case.FirstIni) WriteTextFile(Desktop.Settings() + "Vanx.INI", Expand(Case.FirstIni, Desktop.Root()));
  if (*Case.SecondIni) WriteTextFile(Net + "/Vanx.INI", Expand(Case.SecondIni, Desktop.Root()));
  const std::string Jobs = Expand(Case.Jobs, Desktop.Root());
  const std::string Library = Expand(Case.Library, Desktop.Root());
  MakeFolders(Desktop.UserData() + "Jobs");
  MakeFolders(Desktop.UserData() + "Library");
  if (Jobs.rfind("/", 0) == 0 && Jobs.size() > 1) MakeFolders(Jobs);
  if (Library.rfind("/", 0) == 0 && Library.size() > 1) MakeFolders(Library);
  ASSERT_NO_THROW(ResolveDatabaseFolders());
  EXPECT_EQ(U8(GetJobsDatabaseFolder()), Jobs + "/");
  EXPECT_EQ(U8(GetLibraryDatabaseFolder()), Library + "/");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VanxIniTest,
    ::testing::Values(
        FolderCase{"NoVanxIni", "", "", "@/data/Vantyx/Vantyx 5/Jobs", "@/data/Vantyx/Vantyx 5/Library"},
        FolderCase{"OnlyJobsDB", "[Settings]\r\nJobsDB=@/j\r\n", "", "@/j", "@/data/Vantyx/Vantyx 5/Library"},
        FolderCase{"NetworkRootSecondFileGivesLibDB", "[Settings]\nNetworkRoot=@/net\nJobsDB=@/j\n",
                   "[Settings]\nLibDB=@/net/lib2\nJobsDB=@/wrong\n", "@/j", "@/net/lib2"},
        FolderCase{"NetworkRootSecondFileLacksKeys", "[Settings]\nNetworkRoot=@/net/\n", "[Other]\nLibDB=@/x\n",
                   "@/net/Jobs", "@/net/Library"},
        FolderCase{"AllThreeKeysSecondFileNotRead",
                   "[Settings]\nNetworkRoot=@/net\nJobsDB=@/j\nLibDB=@/l\n",
                   "[Settings]\nJobsDB=@/wrong\nLibDB=@/wrong\n", "@/j", "@/l"},
        FolderCase{"ValueEndingInBackslash", "[Settings]\nJobsDB=@/j\\\nLibDB=@/l/\n", "", "@/j", "@/l"},
        FolderCase{"BackslashDelimiters", "[Settings]\nJobsDB=@\\a\\j\n", "", "@/a/j",
                   "@/data/Vantyx/Vantyx 5/Library"},
        FolderCase{"EmptyValueIsGiven", "[settings]\nJobsDB=\nlibdb=@/l\n", "", "", "@/l"}),
    [](const ::testing::TestParamInfo<FolderCase>& Info) { return std::string(Info.param.Name); });

TEST(VanxIniRootTest, EmptyNetworkRootPutsTheFoldersAtTheTop) {
  DesktopFolders Desktop;
  WriteTextFile(Desktop.Settings() + "Vanx.INI", "[Settings]\nNetworkRoot=\n");
  // "/Jobs" and "/Library" are not this machine's to make: the message
  // names the first.
  if (std::filesystem::exists("/Jobs")) GTEST_SKIP() << "/Jobs exists on this machine";
  try {
    ResolveDatabaseFolders();
    FAIL() << "no exception";
  } catch (const vdb::platform::Exception& E) {
    EXPECT_EQ(U8(E.Message()), Title + ": Jobs database folder </Jobs> does not exist.");
  }
  EXPECT_EQ(U8(GetJobsDatabaseFolder()), "/Jobs/");
  EXPECT_EQ(U8(GetLibraryDatabaseFolder()), "/Library/");
}

TEST(VanxIniRootTest, MissingFoldersAreReportedInOrder) {
  DesktopFolders Desktop;
  WriteTextFile(Desktop.Settings() + "Vanx.INI",
                "[Settings]\nJobsDB=" + Desktop.Root() + "/j\nLibDB=" + Desktop.Root() + "/l\n");
  try {
    ResolveDatabaseFolders();
    FAIL() << "no exception";
  } catch (const vdb::platform::Exception& E) {
    EXPECT_EQ(U8(E.Message()), Title + ": Jobs database folder <" + Desktop.Root() + "/j> does not exist.");
  }
  MakeFolders(Desktop.Root() + "/j");
  try {
    ResolveDatabaseFolders();
    FAIL() << "no exception";
  } catch (const vdb::platform::Exception& E) {
    EXPECT_EQ(U8(E.Message()), Title + ": Library database folder <" + Desktop.Root() + "/l> does not exist.");
  }
  // A symbolic link to a folder is a folder; one to a file is not.
  std::filesystem::create_directory_symlink(Desktop.Root() + "/j", Desktop.Root() + "/l");
  EXPECT_NO_THROW(ResolveDatabaseFolders());
  WriteTextFile(Desktop.Root() + "/file", "x");
  WriteTextFile(Desktop.Settings() + "Vanx.INI", "[Settings]\nJobsDB=" + Desktop.Root() + "/file\n");
  EXPECT_THROW(ResolveDatabaseFolders(), vdb::platform::Exception);
}

// A Vanx.INI that is there and cannot be read: the message names it, and
// no folder is resolved from defaults in its place.
struct UnreadableCase {
  const char* Name;
  void (*Make)(const std::string& Path);
  const char* Reason;
};

void PrintTo(const UnreadableCase& Case, std::ostream* Out) { *Out << Case.Name; }

class UnreadableVanxIniTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableVanxIniTest, RaisesTheMessage) {
  const UnreadableCase& Case = GetParam();
  DesktopFolders Desktop;
  MakeFolders(Desktop.UserData() + "Jobs");
  MakeFolders(Desktop.UserData() + "Library");
  const std::string Path = Desktop.Settings() + "Vanx.INI";
  MakeFolders(Desktop.Settings());
  Case.Make(Path);
  if (std::string(Case.Name) == "NoReadPermission" && geteuid() == 0) GTEST_SKIP() << "root reads every file";
  try {
    ResolveDatabaseFolders();
    FAIL() << "no exception";
  } catch (const vdb::platform::Exception& E) {
    EXPECT_EQ(U8(E.Message()), Title + ": Settings file <" + Path + "> cannot be read: " + Case.Reason);
  }
  EXPECT_EQ(U8(GetJobsDatabaseFolder()), "/");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableVanxIniTest,
    ::testing::Values(
        UnreadableCase{"NoReadPermission",
                       [](const std::string& Path) {
                         WriteTextFile(Path, "[Settings]\n");
                         chmod(Path.c_str(), 0);
                       },
                       "Permission denied"},
        UnreadableCase{"FolderInItsPlace", [](const std::string& Path) { MakeFolders(Path); }, "Is a directory"},
        UnreadableCase{"AboveTheReadersBound",
                       [](const std::string& Path) {
                         WriteTextFile(Path, "[Settings]\n");
                         std::filesystem::resize_file(Path, 16 * 1024 * 1024 + 1);
                       },
                       "File too large"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& Info) { return std::string(Info.param.Name); });

TEST(ComputerNameTest, LabelUpperCaseCutAndUnreadable) {
  struct Case {
    std::optional<std::string> HostName;
    const char* Windows;
    const char* Local;
  };
  const Case Cases[] = {
      {"build-box.example.org", "BUILD-BOX", "BUILD-BOX"},
      {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
      {std::nullopt, "", "?"},
  };
  for (const Case& C : Cases) {
    SetHostNameReader([&](std::string& Name) {
      if (!C.HostName) return false;
      Name = *C.HostName;
      return true;
    });
    InitSettingsPaths();
    EXPECT_EQ(U8(GetWindowsComputerName()), C.Windows);
    EXPECT_EQ(U8(GetLocalComputerName()), C.Local);
  }
  SetHostNameReader(nullptr);
  InitSettingsPaths();
  EXPECT_FALSE(GetLocalComputerName().empty());
}

TEST(UserNameTest, IsTheEffectiveUsersLogin) {
  const passwd* Entry = getpwuid(geteuid());
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(U8(GetWindowsUserName()), Entry->pw_name);
}

}  // namespace
