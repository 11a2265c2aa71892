#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/vdb_os_files.h"
#include "support/child_process.h"
#include "support/shared_group.h"
#include "support/temp_dir.h"

namespace vdb::platform {
namespace {

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

TEST(IniFileTest, ReadingCases) {
  struct Case {
    const char* Name;
    std::string File;
    String Section, Key;
    bool Exists;
    String Value;
  } Cases[] = {
      {"empty value", "[Settings]\r\nJobsDB=\r\n", u"Settings", u"JobsDB", true, u""},
      {"missing key", "[Settings]\r\nJobsDB=\r\n", u"Settings", u"LibDB", false, u"(default)"},
      {"case of section and key", "[settings]\nJOBSDB=/d/jobs\n", u"SETTINGS", u"jobsdb", true, u"/d/jobs"},
      {"backslashes and quotes stay", "[S]\nPath = \"C:\\Vanx\\Jobs\" \n", u"S", u"Path", true, u"\"C:\\Vanx\\Jobs\""},
      {"Windows-1252 bytes", "[S]\nName=Caf\xE9\n", u"S", u"Name", true, u"Caf\u00E9"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[S]\r\nName=\xC5\x82\xC3\xB3" "d\xC5\xBA\r\n", u"S", u"Name", true,
       u"\u0142\u00F3d\u017A"},
      {"CR line ends", "[A]\rK=1\r[B]\rK=2\r", u"B", u"K", true, u"2"},
      {"comment is no key", "[S]\n;K=1\n", u"S", u";K", false, u"(default)"},
      {"first of two keys", "[S]\nK=1\nk=2\n", u"S", u"K", true, u"1"},
  };
  for (const Case& C : Cases) {
    vdbtest::TempDir Dir;
    WriteBytes(Dir / "a.ini", C.File);
    TMemIniFile Ini(Dir / "a.ini");
    EXPECT_EQ(Ini.ValueExists(C.Section, C.Key), C.Exists) << C.Name;
    EXPECT_EQ(Ini.ReadString(C.Section, C.Key, u"(default)"), C.Value) << C.Name;
    EXPECT_TRUE(Ini.SectionExists(C.Section)) << C.Name;
  }
}

TEST(IniFileTest, NumbersAndBooleans) {
  vdbtest::TempDir Dir;
  WriteBytes(Dir / "a.ini", "[N]\nI=42\nBad=4x\nB1=1\nB0=0\nBT=true\nF=2,5\nG=2.5\n");
  TMemIniFile Ini(Dir / "a.ini");
  EXPECT_EQ(Ini.ReadInteger(u"N", u"I", -1), 42);
  EXPECT_EQ(Ini.ReadInteger(u"N", u"Bad", -1), -1);
  EXPECT_TRUE(Ini.ReadBool(u"N", u"B1", false));
  EXPECT_FALSE(Ini.ReadBool(u"N", u"B0", true));
  EXPECT_TRUE(Ini.ReadBool(u"N", u"BT", false));
  EXPECT_TRUE(Ini.ReadBool(u"N", u"Bad", true));
  TFormatSettings Comma;
  Comma.DecimalSeparator = ',';
  EXPECT_EQ(Ini.ReadFloat(u"N", u"F", 0, Comma), 2.5);
  EXPECT_EQ(Ini.ReadFloat(u"N", u"G", 0, Comma), 0);
  EXPECT_EQ(Ini.ReadFloat(u"N", u"G", 0, TFormatSettings()), 2.5);

  // Numbers written read back as themselves; a sign doubled is no number.
  Ini.WriteInteger(u"W", u"I", -2147483647 - 1);
  Ini.WriteFloat(u"W", u"F", 0.1, Comma);
  Ini.WriteString(u"W", u"S", u"+-5");
  EXPECT_EQ(Ini.ReadString(u"W", u"F", u""), u"0,1");
  EXPECT_EQ(Ini.ReadInteger(u"W", u"I", 0), -2147483647 - 1);
  EXPECT_EQ(Ini.ReadFloat(u"W", u"F", 0, Comma), 0.1);
  EXPECT_EQ(Ini.ReadInteger(u"W", u"S", 7), 7);
  EXPECT_EQ(Ini.ReadFloat(u"W", u"S", 7, TFormatSettings()), 7);
}

TEST(IniFileTest, AWriteKeepsCommentsKeyOrderAndLineEnds) {
  vdbtest::TempDir Dir;
  const std::string Original = "; settings\r\n[Settings]\r\nJobsDB=/a\r\n; the library\r\nLibDB=/b\r\n\r\n[Other]\r\nX=1\r\n";
  WriteBytes(Dir / "a.ini", Original);
  {
    TMemIniFile Ini(Dir / "a.ini");
    Ini.WriteString(u"settings", u"JOBSDB", u"/j\u00E9");
    Ini.WriteString(u"Settings", u"NetworkRoot", u"/n");
    Ini.WriteString(u"New", u"K", u"v");
    Ini.DeleteKey(u"Other", u"X");
    Ini.UpdateFile();
  }
  EXPECT_EQ(ReadBytes(Dir / "a.ini"),
            "; settings\r\n[Settings]\r\nJobsDB=/j\xC3\xA9\r\n; the library\r\nLibDB=/b\r\nNetworkRoot=/n\r\n\r\n"
            "[Other]\r\n[New]\r\nK=v\r\n");
  TMemIniFile Again(Dir / "a.ini");
  Again.EraseSection(u"other");
  EXPECT_FALSE(Again.SectionExists(u"Other"));
  EXPECT_EQ(Again.ReadString(u"Settings", u"JobsDB", u""), u"/j\u00E9");
}

TEST(IniFileTest, AFileAbove16MiBIsRefused) {
  vdbtest::TempDir Dir;
  WriteBytes(Dir / "big.ini", "[S]\nK=1\n");
  std::filesystem::resize_file(Dir / "big.ini", TMemIniFile::MaxFileSize + 1);  // sparse
  EXPECT_THROW(TMemIniFile Ini(Dir / "big.ini"), EIniFileException);
  std::filesystem::resize_file(Dir / "big.ini", 8);
  EXPECT_NO_THROW(TMemIniFile Ini(Dir / "big.ini"));
}

class TFailingIniFile : public TMemIniFile {
 public:
  using TMemIniFile::TMemIniFile;
  std::string Temp;

 protected:
  void BeforeReplace(const std::string& TempName) override {
    Temp = TempName;
    throw EIniFileException(u"injected");
  }
};

TEST(IniFileTest, AFailureBeforeTheRenameLeavesTheOldFile) {
  vdbtest::TempDir Dir;
  const std::string Original = "[S]\nK=old\n";
  WriteBytes(Dir / "a.ini", Original);
  TFailingIniFile Ini(Dir / "a.ini");
  Ini.WriteString(u"S", u"K", u"new");
  EXPECT_THROW(Ini.UpdateFile(), EIniFileException);
  EXPECT_EQ(ReadBytes(Dir / "a.ini"), Original);
  EXPECT_FALSE(Ini.Temp.empty());
  int Files = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path())) {
    (void)Entry;
    ++Files;
  }
  EXPECT_EQ(Files, 1);
}

int FilesIn(const std::string& Folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(Folder), {}));
}

// Holds the file args[0] open alone, as another program of the system does,
// until told to let it go.
const bool HolderRegistered = vdbtest::RegisterChild("ini-holder", [](const std::vector<std::string>& Args) {
  const auto Handle = core::OSOpenFile(Args.at(0), false, true, false, false);
  vdbtest::ChildWriteLine(Handle >= 0 ? "held" : "not held");
  vdbtest::ChildReadLine();
  return 0;
});

// The file is written through the engine's own file routines: it keeps the
// group and mode of the file it replaces, and a file that another program
// holds alone, or that has no write permission, stays as it was.
TEST(IniFileTest, AnUpdateKeepsGroupAndModeAndLeavesAFileInUseOrReadOnlyAlone) {
  vdbtest::TempDir Dir;
  const std::string Path = Dir / "a.ini";
  const std::string Original = "[S]\r\nK=old\r\n";
  WriteBytes(Path, Original);
  if (::geteuid() == 0) {
    const gid_t Shared = vdbtest::SharedGroupId();
    ASSERT_EQ(::chown(Path.c_str(), static_cast<uid_t>(-1), Shared), 0);
    ASSERT_EQ(::chmod(Path.c_str(), 0664), 0);
    const vdbtest::ScopedUmask Umask(022);
    TMemIniFile Ini(Path);
    Ini.WriteString(u"S", u"K", u"shared");
    Ini.UpdateFile();
    EXPECT_EQ(vdbtest::Describe(vdbtest::GroupAndModeOf(Path)), vdbtest::Describe({Shared, 0664}));
    WriteBytes(Path, Original);
  }
  {
    TMemIniFile Held(Path);
    Held.WriteString(u"S", u"K", u"new");
    vdbtest::Child Holder("ini-holder", {Path});
    ASSERT_EQ(Holder.ReadLine(), "held");
    EXPECT_THROW(Held.UpdateFile(), EIniFileException);
    Holder.Send("");
    EXPECT_EQ(Holder.Wait(), 0);
  }
  EXPECT_EQ(ReadBytes(Path), Original);
  EXPECT_EQ(FilesIn(Dir.Path()), 1);

  ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
  TMemIniFile ReadOnly(Path);
  ReadOnly.WriteString(u"S", u"K", u"new");
  EXPECT_THROW(ReadOnly.UpdateFile(), EIniFileException);
  EXPECT_EQ(ReadBytes(Path), Original);
  EXPECT_EQ(FilesIn(Dir.Path()), 1);
}

}  // namespace
}  // namespace vdb::platform
