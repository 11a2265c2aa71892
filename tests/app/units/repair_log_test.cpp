// The repair log without widgets: the tag, the log file, automatic saving
// with its ten newest logs, the listing and the copying of logs.
#include "app/units/repair_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/vdb_os_files.h"
#include "platform/date_time.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using namespace vdb::app;
using vdb::platform::PathToHost;
using vdb::platform::String;
using vdbtest::WriteTextFile;

std::string ReadText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }

// A view that records what it was told.
class TRecordingView : public TRepairLogView {
 public:
  std::vector<int> Added;
  int Cleared = 0;
  void LogLineAdded(int Index) override { Added.push_back(Index); }
  void LogCleared() override { ++Cleared; }
};

TEST(RepairLogTest, TagHoldsKindAndLevel) {
  struct Case {
    int Level, Kind;
    std::int32_t Tag;
    int ReadLevel, ReadKind;
  };
  const Case Cases[] = {{0, 0, 0, 0, 0},
                        {2, 4, 4 * 65536 + 2, 2, 4},
                        {3, 6, 6 * 65536 + 3, 3, 6},
                        {0x10001, 1, 65536 + 1, 1, 1},  // only the level's low 16 bits
                        {-1, 2, 2 * 65536 + 0xFFFF, 0xFFFF, 2}};
  for (const Case& C : Cases) {
    const TRepairLogEntry Entry{u"", LogLineTag(C.Level, C.Kind)};
    EXPECT_EQ(Entry.Tag, C.Tag) << C.Level << " " << C.Kind;
    EXPECT_EQ(Entry.Level(), C.ReadLevel);
    EXPECT_EQ(Entry.Kind(), C.ReadKind);
  }
}

TEST(RepairLogTest, ViewFollowsAndNothingAfterShutdown) {
  TRepairLog Log;
  TRecordingView View;
  Log.SetView(&View);
  Log.AddLogLine(0, 1, u"a");
  Log.AddLogLine(1, 4, u"b");
  EXPECT_EQ(View.Added, (std::vector<int>{0, 1}));
  Log.ClearLog();
  EXPECT_EQ(Log.Count(), 0);
  EXPECT_EQ(View.Cleared, 1);
  Log.Shutdown();
  Log.AddLogLine(0, 0, u"late");
  EXPECT_EQ(Log.Count(), 0);
  EXPECT_EQ(View.Added.size(), 2u);
  EXPECT_FALSE(Log.Exists());
}

TEST(RepairLogFileTest, GoldenFile) {
  vdbtest::TempDir Dir;
  TRepairLog Log;
  Log.AddLogLine(0, 1, u"Check of Jobs Database (/data/Jobs/) Started 2026-12-17 10:00:00");
  Log.AddLogLine(1, 2, u"Physical Data Integrity Check");
  Log.AddLogLine(2, 0, u"Verifying table <Jobs>");
  Log.AddLogLine(3, 4, u"Caf\u00e9 record 7 damaged");
  Log.AddLogLine(2, 3, u"Engine error");
  Log.AddLogLine(2, 5, u"Warning: high");
  Log.AddLogLine(3, 6, u"Level re-set to 5");
  Log.AddLogLine(0, 0, u"");
  const std::string File = Dir / "golden.log";
  vdb::platform::ui::TFakeUIServices Fakes;
  ASSERT_TRUE(Log.SaveLogToFile(PathToHost(File), false));
  EXPECT_EQ(ReadText(File),
            "0001 Check of Jobs Database (/data/Jobs/) Started 2026-12-17 10:00:00\r\n"
            "0002   Physical Data Integrity Check\r\n"
            "0003     Verifying table <Jobs>\r\n"
            "0004       Caf\xc3\xa9 record 7 damaged\r\n"
            "0005     Engine error\r\n"
            "0006     Warning: high\r\n"
            "0007       Level re-set to 5\r\n"
            "0008 \r\n");
  EXPECT_TRUE(Fakes.Messages.Calls.empty());
}

TEST(RepairLogFileTest, NumbersPastFourDigitsAreNotCut) {
  vdbtest::TempDir Dir;
  TRepairLog Log;
  for (int I = 1; I <= 12345; ++I) Log.AddLogLine(I % 3, 0, u"x");
  vdb::platform::ui::TFakeUIServices Fakes;
  ASSERT_TRUE(Log.SaveLogToFile(PathToHost(Dir / "long.log"), false));
  const std::string Text = ReadText(Dir / "long.log");
  EXPECT_NE(Text.find("\r\n9999 x\r\n10000   x\r\n"), std::string::npos);
  EXPECT_EQ(Text.substr(Text.size() - 9), "12345 x\r\n");
}

TEST(RepairLogFileTest, EmptyLogGivesEmptyFileOverAnOldOne) {
  vdbtest::TempDir Dir;
  WriteTextFile(Dir / "old.log", "old contents");
  TRepairLog Log;
  vdb::platform::ui::TFakeUIServices Fakes;
  ASSERT_TRUE(Log.SaveLogToFile(PathToHost(Dir / "old.log"), false));
  EXPECT_EQ(ReadText(Dir / "old.log"), "");
}

TEST(RepairLogFileTest, SaveFailuresAreShownNotRaised) {
  vdbtest::TempDir Dir;
  TRepairLog Log;
  Log.AddLogLine(0, 0, u"x");
  vdb::platform::ui::TFakeUIServices Fakes;
  const String Name = PathToHost(Dir / "none/x.log");
  EXPECT_FALSE(Log.SaveLogToFile(Name, false));
  ASSERT_EQ(Fakes.Messages.Calls.size(), 1u);
  EXPECT_EQ(Fakes.Messages.Calls[0].Name, u"Error");
  EXPECT_EQ(Fakes.Messages.Calls[0].Text, u"An error occurred while saving log file <" + Name +
                                              u">.\r\nThe error message was: Cannot create file \"" + Name +
                                              u"\". No such file or directory");
}

TEST(RepairLogFileTest, SaveLogAsAsksForTheName) {
  vdbtest::TempDir Dir;
  TRepairLog Log;
  Log.AddLogLine(1, 0, u"x");
  vdb::platform::ui::TFakeUIServices Fakes;
  EXPECT_FALSE(Log.SaveLogAs());  // cancelled
  Fakes.Dialogs.Answers.push_back(PathToHost(Dir / "chosen.log"));
  EXPECT_TRUE(Log.SaveLogAs());
  EXPECT_EQ(ReadText(Dir / "chosen.log"), "0001   x\r\n");
  ASSERT_EQ(Fakes.Dialogs.SaveOptions.size(), 2u);
  const auto& Options = Fakes.Dialogs.SaveOptions[1];
  EXPECT_EQ(Options.Title, u"Save Log To...");
  EXPECT_EQ(Options.Filter, u"Log Files|*.log");
  EXPECT_EQ(Options.DefaultExt, u"log");
  EXPECT_TRUE(Options.OverwritePrompt);
}

class AutoSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldClock = vdb::platform::SetClock([] {
      return vdb::platform::EncodeDate(2026, 12, 17) + vdb::platform::EncodeTime(9, 5, 7, 0);
    });
    std::filesystem::create_directory(Folder());
    Log.SetRepairLogsPath(PathToHost(Folder()));
    Log.AddLogLine(0, 1, u"Saved");
  }
  void TearDown() override { vdb::platform::SetClock(FOldClock); }
  std::string Folder() const { return Dir / "Repair Logs"; }
  std::string LogFile(const std::string& Stamp) const { return Folder() + "/Repair Log " + Stamp + ".log"; }

  vdbtest::TempDir Dir;
  vdb::platform::ui::TFakeUIServices Fakes;
  TRepairLog Log;
  vdb::platform::TClock FOldClock;
};

TEST_F(AutoSaveTest, KeepsTheTenNewestAndLettersSortLast) {
  for (int I = 0; I < 10; ++I) WriteTextFile(LogFile("2020010" + std::to_string(I) + " 120000"), "old");
  WriteTextFile(LogFile("abc"), "letters");
  WriteTextFile(Folder() + "/notes.txt", "other");
  EXPECT_TRUE(Log.HasRepairLogFiles());
  ASSERT_TRUE(Log.AutoSaveLog());
  EXPECT_EQ(ReadText(LogFile("20261217 090507")), "0001 Saved\r\n");
  std::vector<String> Names;
  ListFiles(PathToHost(Folder()), RepairLogFileMask, Names);
  ASSERT_EQ(Names.size(), 10u);
  EXPECT_EQ(Names.front(), u"Repair Log 20200102 120000.log");
  EXPECT_EQ(Names[8], u"Repair Log 20261217 090507.log");
  EXPECT_EQ(Names.back(), u"Repair Log abc.log");
  EXPECT_TRUE(Exists(Folder() + "/notes.txt"));
  EXPECT_TRUE(Fakes.Messages.Calls.empty());
}

TEST_F(AutoSaveTest, ADeletionFailureIsIgnoredAndTriedNextTime) {
  for (int I = 0; I < 10; ++I) WriteTextFile(LogFile("2020010" + std::to_string(I) + " 120000"), "old");
  // Another opener holds the oldest: it cannot be deleted.
  const auto Handle = vdb::core::OSOpenFile(LogFile("20200100 120000"), true, false, false, false);
  ASSERT_GE(Handle, 0);
  ASSERT_TRUE(Log.AutoSaveLog());
  vdb::core::OSCloseFile(Handle);
  std::vector<String> Names;
  ListFiles(PathToHost(Folder()), RepairLogFileMask, Names);
  EXPECT_EQ(Names.size(), 11u);
  EXPECT_EQ(Names.front(), u"Repair Log 20200100 120000.log");
  EXPECT_TRUE(Fakes.Messages.Calls.empty());
}

TEST_F(AutoSaveTest, ALogSavedUnderAClockSetBackStays) {
  for (int I = 0; I < 10; ++I) WriteTextFile(LogFile("2030010" + std::to_string(I) + " 120000"), "later");
  ASSERT_TRUE(Log.AutoSaveLog());
  std::vector<String> Names;
  ListFiles(PathToHost(Folder()), RepairLogFileMask, Names);
  ASSERT_EQ(Names.size(), 10u);
  EXPECT_EQ(Names.front(), u"Repair Log 20261217 090507.log");
  EXPECT_EQ(Names[1], u"Repair Log 20300101 120000.log");
}

TEST_F(AutoSaveTest, MissingFolderWritesNothing) {
  std::filesystem::remove(Folder());
  EXPECT_FALSE(Log.AutoSaveLog());
  EXPECT_FALSE(Exists(Folder()));
  EXPECT_FALSE(Log.HasRepairLogFiles());
  EXPECT_TRUE(Fakes.Messages.Calls.empty());
}

TEST_F(AutoSaveTest, FailedSaveWarnsAndDeletesNothing) {
  for (int I = 0; I < 10; ++I) WriteTextFile(LogFile("2020010" + std::to_string(I) + " 120000"), "old");
  // A folder in the place of the new log.
  std::filesystem::create_directory(LogFile("20261217 090507"));
  EXPECT_FALSE(Log.AutoSaveLog());
  ASSERT_EQ(Fakes.Messages.Calls.size(), 1u);
  EXPECT_EQ(Fakes.Messages.Calls[0].Name, u"Warning");
  const String Name = PathToHost(LogFile("20261217 090507"));
  EXPECT_EQ(Fakes.Messages.Calls[0].Text, u"An error occurred while auto-saving log file <" + Name +
                                              u">.\r\nThe error message was: Cannot create file \"" + Name +
                                              u"\". Is a directory");
  EXPECT_TRUE(Exists(LogFile("20200100 120000")));
}

TEST(CopyLogFilesTest, CopiesOverwritingAndStopsAtTheFirstFailure) {
  vdbtest::TempDir Dir;
  ::chmod(Dir.Path().c_str(), 0755);
  const std::string From = Dir / "from", To = Dir / "to";
  for (const char* Name : {"a.log", "b.log", "c.log"}) WriteTextFile(From + "/" + Name, std::string("new ") + Name);
  WriteTextFile(To + "/a.log", "old a");
  ::chmod(From.c_str(), 0755);
  for (const char* Name : {"a.log", "b.log", "c.log"}) ::chmod((From + "/" + Name).c_str(), 0644);
  ::chmod((To + "/a.log").c_str(), 0666);
  ::chmod(To.c_str(), 0777);
  CopyLogFiles(PathToHost(From), {u"a.log", u"c.log"}, PathToHost(To));
  EXPECT_EQ(ReadText(To + "/a.log"), "new a.log");
  EXPECT_EQ(ReadText(To + "/c.log"), "new c.log");
  EXPECT_FALSE(Exists(To + "/b.log"));

  // No write permission on the folder: the existing a.log is overwritten,
  // b.log cannot be made, and a.log's copy stays.
  std::filesystem::remove(To + "/c.log");
  WriteTextFile(To + "/a.log", "old a");
  ::chmod((To + "/a.log").c_str(), 0666);
  ::chmod(To.c_str(), 0555);
  try {
    vdbtest::TUnprivileged AsUser;
    CopyLogFiles(PathToHost(From), {u"a.log", u"b.log", u"c.log"}, PathToHost(To));
    ADD_FAILURE() << "no failure raised";
  } catch (const EInOutError& E) {
    EXPECT_EQ(E.Message(), u"Permission denied");
  }
  ::chmod(To.c_str(), 0755);
  EXPECT_EQ(ReadText(To + "/a.log"), "new a.log");
  EXPECT_FALSE(Exists(To + "/b.log"));
  EXPECT_FALSE(Exists(To + "/c.log"));
}

TEST(CopyLogFilesTest, NeverOntoItself) {
  vdbtest::TempDir Dir;
  WriteTextFile(Dir / "a.log", "keep me");
  try {
    CopyLogFiles(PathToHost(Dir.Path()), {u"a.log"}, PathToHost(Dir.Path() + "/."));
    ADD_FAILURE() << "no failure raised";
  } catch (const EInOutError& E) {
    EXPECT_NE(E.Message().find(u"onto itself"), String::npos);
  }
  EXPECT_EQ(ReadText(Dir / "a.log"), "keep me");
}

}  // namespace
