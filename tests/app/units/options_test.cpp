// The option table over the options file of a desktop of its own: the
// programming errors, each row read from its own section and key, the
// encodings of the values, the process's decimal separator, a missing or
// unreadable file, and writes that never reach the file.
#include "app/units/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/units/global_settings.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"

namespace {

using namespace vdb::app;
using vdb::platform::HostToUtf8;
namespace fs = std::filesystem;

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSettingsPaths();
    CloseOptionsFile();
    FileName = HostToUtf8(GetOptionsIniFileName());
    ASSERT_EQ(FileName, Desktop.Settings() + "VanxOptions.INI");
  }
  void TearDown() override {
    CloseOptionsFile();
    InitSettingsPaths();
  }
  void WriteOptions(const std::string& Text) {
    vdbtest::WriteTextFile(FileName, Text);
    CloseOptionsFile();
  }

  vdbtest::DesktopFolders Desktop;
  std::string FileName;
};

// An id outside the table, or of a row of another type, is refused with
// the operation's own message, and nothing is read: no file appears.
TEST_F(OptionsTest, BadIdsAndTypesRaiseTheAssertion) {
  const std::string Rows = std::to_string(OptionTable().size());
  const struct {
    const char* Message;
    std::function<void()> Call;
  } Cases[] = {
      {"ReadFloat: Invalid OptionID ", [&] { ReadFloat(static_cast<int>(OptionTable().size())); }},
      {"ReadString: Invalid OptionID ", [&] { ReadString(static_cast<int>(OptionTable().size()), u"x"); }},
      {"WriteString: Invalid OptionID ", [&] { WriteString(static_cast<int>(OptionTable().size()), u"x"); }},
      {"ReadInteger: Invalid OptionID -1", [] { ReadInteger(-1); }},
      {"ReadBool: Invalid OptionID ", [&] { ReadBool(static_cast<int>(OptionTable().size()), true); }},
      {"ReadBoolean: Invalid Option Type for ID 0", [] { ReadBool(optVATRate); }},
      {"ReadBoolean: Invalid Option Type for ID 0", [] { ReadBool(optVATRate, false); }},
      {"ReadFloat: Invalid Option Type for ID 7", [] { ReadFloat(optDefaultShowVAT); }},
      {"ReadInteger: Invalid Option Type for ID 9", [] { ReadInteger(optRecentJobs); }},
      {"ReadString: Invalid Option Type for ID 11", [] { ReadString(optUndoLevels); }},
      {"WriteString: Invalid Option Type for ID 1", [] { WriteString(optDefaultHoursPerDay, u"9"); }},
  };
  for (const auto& Case : Cases) {
    std::string Expected = Case.Message;
    if (Expected.back() == ' ') Expected += Rows;
    SCOPED_TRACE(Expected);
    try {
      Case.Call();
      ADD_FAILURE() << "no assertion";
    } catch (const vdb::platform::EAssertionFailed& Error) {
      EXPECT_EQ(HostToUtf8(Error.Message()), Expected);
    }
  }
  EXPECT_FALSE(fs::exists(FileName));
}

// Each row reads its own section and key: a file that gives every option a
// value of its own returns that value for each id.
TEST_F(OptionsTest, EveryRowReadsItsSectionAndKey) {
  WriteOptions(
      "[Defaults]\r\nVATRate=17.5\r\nHoursPerDay=7.5\r\nLabourRate=31\r\nMarkupM=1\r\nMarkupL=2\r\n"
      "MarkupP=3\r\nMarkupS=4\r\nShowVAT=0\r\nOverhead=6\r\n"
      "[General]\r\nRecentJobs=5,3,1\r\nFlushBuffers=0\r\nUndoLevels=99\r\n"
      "[Reports]\r\nPrinter=Office Laser\r\n"
      "[Warnings]\r\nSubJobMoved=0\r\nSubJobRenamed=0\r\n");
  const std::pair<int, double> Floats[] = {{optVATRate, 17.5},         {optDefaultHoursPerDay, 7.5},
                                           {optDefaultLabourRate, 31}, {optDefaultMarkupM, 1},
                                           {optDefaultMarkupL, 2},     {optDefaultMarkupP, 3},
                                           {optDefaultMarkupS, 4},     {optDefaultOverhead, 6}};
  for (const auto& [ID, Value] : Floats) EXPECT_EQ(ReadFloat(ID), Value) << "id " << ID;
  for (int ID : {optDefaultShowVAT, optFlushBuffers, optWarnSubJobMoved, optWarnSubJobRenamed})
    EXPECT_FALSE(ReadBool(ID)) << "id " << ID;
  EXPECT_EQ(ReadInteger(optUndoLevels), 99);
  EXPECT_EQ(HostToUtf8(ReadString(optRecentJobs)), "5,3,1");
  EXPECT_EQ(HostToUtf8(ReadString(optReportPrinter)), "Office Laser");
}

// The encodings: hexadecimal integers, booleans as integers, floats with
// the process's decimal separator, and the default for what does not
// convert.
TEST_F(OptionsTest, ValuesConvertAsTheFileEncodesThem) {
  vdb::platform::TFormatSettings& Settings = vdb::dataset::GetEngineInstance()->Handle()->FormatSettings();
  const char SavedSeparator = Settings.DecimalSeparator;
  const struct {
    const char* Value;
    char Separator;
    std::function<void()> Check;
  } Cases[] = {
      {"UndoLevels=0x10", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels), 16); }},
      {"UndoLevels=$1F", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels), 31); }},
      {"UndoLevels=-12", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels), -12); }},
      {"UndoLevels=abc", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels), 20); }},
      {"UndoLevels=0x", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels, 7), 7); }},
      {"UndoLevels=99999999999", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels), 20); }},
      {"UndoLevels=", '.', [] { EXPECT_EQ(ReadInteger(optUndoLevels, 7), 7); }},
      {"FlushBuffers=2", '.', [] { EXPECT_TRUE(ReadBool(optFlushBuffers, false)); }},
      {"FlushBuffers=0", '.', [] { EXPECT_FALSE(ReadBool(optFlushBuffers)); }},
      {"FlushBuffers=$0", '.', [] { EXPECT_FALSE(ReadBool(optFlushBuffers)); }},
      {"FlushBuffers=True", '.', [] { EXPECT_FALSE(ReadBool(optFlushBuffers, false)); }},
      {"FlushBuffers=no", '.', [] { EXPECT_TRUE(ReadBool(optFlushBuffers)); }},
      {"RecentJobs=  4,2  ", '.', [] { EXPECT_EQ(HostToUtf8(ReadString(optRecentJobs)), "4,2"); }},
      {"OtherKey=1", '.', [] { EXPECT_EQ(HostToUtf8(ReadString(optRecentJobs, u"7")), "7"); }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    WriteOptions(std::string("[General]\r\n") + Case.Value + "\r\n");
    Settings.DecimalSeparator = Case.Separator;
    Case.Check();
  }
  const struct {
    char Separator;
    double Expected;
  } Floats[] = {{',', 27.5}, {'.', 20}};
  WriteOptions("[Defaults]\r\nVATRate=27,5\r\n");
  for (const auto& Case : Floats) {
    SCOPED_TRACE(Case.Separator);
    Settings.DecimalSeparator = Case.Separator;
    EXPECT_EQ(ReadFloat(optVATRate), Case.Expected);
  }
  Settings.DecimalSeparator = SavedSeparator;
}

// Without a readable file every row gives its default, and no file is
// made; a folder in the file's place reads the same.
TEST_F(OptionsTest, MissingOrUnreadableFileGivesEveryDefault) {
  for (const bool Folder : {false, true}) {
    SCOPED_TRACE(Folder ? "a folder in its place" : "no file");
    CloseOptionsFile();
    if (Folder) fs::create_directories(FileName);
    EXPECT_EQ(ReadFloat(optVATRate), 20);
    EXPECT_EQ(ReadFloat(optDefaultHoursPerDay), 8);
    for (int ID : {optDefaultLabourRate, optDefaultMarkupM, optDefaultMarkupL, optDefaultMarkupP,
                   optDefaultMarkupS, optDefaultOverhead})
      EXPECT_EQ(ReadFloat(ID), 0) << "id " << ID;
    for (int ID : {optDefaultShowVAT, optFlushBuffers, optWarnSubJobMoved, optWarnSubJobRenamed})
      EXPECT_TRUE(ReadBool(ID)) << "id " << ID;
    EXPECT_EQ(ReadInteger(optUndoLevels), 20);
    EXPECT_EQ(ReadString(optRecentJobs), u"");
    EXPECT_EQ(ReadString(optReportPrinter), u"");
    EXPECT_EQ(fs::exists(FileName), Folder);
    EXPECT_EQ(fs::is_directory(FileName), Folder);
  }
}

// A write changes the memory image only: the next read returns it, the
// file keeps its bytes (or stays missing), and a fresh image reads the
// file's value again.
TEST_F(OptionsTest, WritesStayInMemory) {
  for (const bool Exists : {true, false}) {
    SCOPED_TRACE(Exists ? "an existing file" : "no file");
    fs::remove(FileName);
    if (Exists) WriteOptions("[General]\r\nRecentJobs=1\r\n");
    CloseOptionsFile();
    const std::string Before = vdbtest::ReadWholeFile(FileName);
    WriteString(optRecentJobs, u"6,1");
    WriteString(optReportPrinter, u"Plotter");
    EXPECT_EQ(HostToUtf8(ReadString(optRecentJobs)), "6,1");
    EXPECT_EQ(HostToUtf8(ReadString(optReportPrinter, u"none")), "Plotter");
    ASSERT_EQ(fs::exists(FileName), Exists);
    if (Exists) {
      EXPECT_EQ(vdbtest::ReadWholeFile(FileName), Before);
      EXPECT_EQ(vdbtest::FolderNames(Desktop.Settings()), std::set<std::string>{"VanxOptions.INI"});
    }
    CloseOptionsFile();
    EXPECT_EQ(HostToUtf8(ReadString(optRecentJobs)), Exists ? "1" : "");
  }
}

}  // namespace
