// The check run without a table: the log folder of the first activation,
// the controls through the view, the engine-log handler, the summary, the
// blank-database ZIP's name, the blank index file put in place and the
// clean-up of backup files.
#include "app/units/check_run.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <set>

#include "app/units/global_settings.h"
#include "app/units/physical_check.h"
#include "engine/core/vdb_os_files.h"
#include "platform/ui/ui_fakes.h"
#include "support/check_run_fixture.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app;
using vdb::platform::PathToHost;
using vdb::platform::String;
using vdb::platform::ui::TFakeUIServices;
using vdbtest::ReadWholeFile;
using vdbtest::WriteTextFile;

using TFakeCheckView = vdbtest::FakeCheckView;

std::vector<std::pair<std::string, std::int32_t>> LogOf(const TCheckRun& Run) {
  std::vector<std::pair<std::string, std::int32_t>> Lines;
  for (const TRepairLogEntry& Entry : Run.Log().Lines())
    Lines.emplace_back(vdb::platform::HostToUtf8(Entry.Text), Entry.Tag);
  return Lines;
}

std::set<std::string> FilesIn(const std::string& Folder) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (!Entry.is_directory()) Names.insert(Entry.path().filename().string());
  return Names;
}

// The settings folder of a desktop of its own.
class CheckRunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSettingsPaths(); }
  void TearDown() override { InitSettingsPaths(); }
  vdbtest::DesktopFolders Desktop;
  TFakeUIServices Fakes;
  TFakeCheckView View;
  TCheckRun Run{View};
  std::string LogsFolder() const { return Desktop.Settings() + "Repair Logs"; }
};

TEST_F(CheckRunFolderTest, TheFirstActivationMakesTheLogFolderAndOffersExportOnlyWhenItHoldsALog) {
  Run.Activate();
  EXPECT_EQ(Run.RepairLogsPath(), PathToHost(LogsFolder()));
  EXPECT_TRUE(std::filesystem::is_directory(LogsFolder()));
  EXPECT_TRUE(Fakes.Messages.Calls.empty());
  EXPECT_FALSE(View.ExportLogsEnabled);  // empty folder

  TFakeCheckView View2;
  TCheckRun Run2{View2};
  WriteTextFile(LogsFolder() + "/Repair Log 20261201 101010.log", "0001 x\r\n");
  Run2.Activate();
  EXPECT_TRUE(View2.ExportLogsEnabled);
  Run2.SetControlsEnabled(false);
  EXPECT_FALSE(View2.ExportLogsEnabled);  // never during a check
  Run2.SetControlsEnabled(true);
  EXPECT_TRUE(View2.ExportLogsEnabled);
}

TEST_F(CheckRunFolderTest, AFileInTheLogFoldersPlaceWarnsDisablesExportAndStopsAutomaticSaving) {
  vdbtest::MakeFolders(Desktop.Settings());
  WriteTextFile(LogsFolder(), "not a folder");
  Run.Activate();
  ASSERT_EQ(Fakes.Messages.Calls.size(), 1u);
  EXPECT_EQ(
      Fakes.Messages.Calls[0].Text,
      u"Unable to create folder <" + PathToHost(LogsFolder()) +
          u"> for auto-saving repair log files. Log files will not be automatically saved. If you need them "
          u"you must use the Save Log button to save them to a specified location.");
  EXPECT_FALSE(View.ExportLogsEnabled);
  Run.SetControlsEnabled(true);
  EXPECT_FALSE(View.ExportLogsEnabled);
  Run.AddLogLine(0, lkPlain, u"a line");
  EXPECT_FALSE(Run.Log().AutoSaveLog());
  EXPECT_EQ(ReadWholeFile(LogsFolder()), "not a folder");

  // Only the first activation prepares the folder.
  Run.Activate();
  EXPECT_EQ(Fakes.Messages.Calls.size(), 1u);
}

TEST(CheckRunTest, StartupAndTheStopButtonStates) {
  TFakeUIServices Fakes;
  TFakeCheckView View;
  TCheckRun Run{View};
  Run.Startup();
  EXPECT_EQ(View.ButtonCaption, u"&Start");
  EXPECT_EQ(View.ButtonColor, FaceColor(160, 255, 160));
  EXPECT_EQ(View.Glyph, StartGlyph);
  EXPECT_FALSE(View.SaveLogEnabled);
  EXPECT_FALSE(View.StepShown);
  Run.RequestStop();
  EXPECT_TRUE(Run.StopChecking());
  EXPECT_EQ(View.ButtonCaption, u"Stopping...");
  EXPECT_EQ(View.ButtonColor, FaceColor(255, 208, 160));
  EXPECT_EQ(View.Glyph, NoGlyph);
}

TEST(CheckRunTest, TheRepairOptionsFollowWhatToDoAndAreDisabledWhileChecking) {
  TFakeUIServices Fakes;
  TFakeCheckView View;
  TCheckRun Run{View};
  View.Do = wdRepairNOptimize;
  Run.WhatToDoRBClick();
  EXPECT_TRUE(View.RepairOptionsEnabled);
  View.Reconstruct = true;
  Run.SetControlsEnabled(false);
  EXPECT_FALSE(View.OptionsEnabled);
  EXPECT_FALSE(View.RepairOptionsEnabled);
  EXPECT_FALSE(View.SaveLogEnabled);
  EXPECT_FALSE(View.CloseEnabled);
  EXPECT_TRUE(View.Reconstruct);  // the choice itself stays
  Run.SetControlsEnabled(true);
  EXPECT_TRUE(View.OptionsEnabled && View.RepairOptionsEnabled && View.SaveLogEnabled && View.CloseEnabled);
  EXPECT_TRUE(View.Reconstruct);
  View.Do = wdCheckOnly;
  Run.WhatToDoRBClick();
  EXPECT_FALSE(View.Reconstruct);
  EXPECT_FALSE(View.RepairOptionsEnabled);
}

TEST(CheckRunTest, OverallAndStepProgress) {
  TFakeUIServices Fakes;
  TFakeCheckView View;
  TCheckRun Run{View};
  Run.StepOverallProgress();  // a hidden bar does not move
  EXPECT_EQ(View.Overall.Pos, 0);
  Run.ProgressStart(u"Processing Jobs Database...", 16);
  EXPECT_TRUE(Fakes.Cursor.Busy());
  EXPECT_EQ(View.Status, u"Processing Jobs Database...");
  EXPECT_TRUE(View.Overall.Shown);
  EXPECT_EQ(View.Overall.Max, 16);
  EXPECT_EQ(View.Overall.Pos, 1);
  Run.StepOverallProgress();
  EXPECT_EQ(View.Overall.Pos, 2);
  EXPECT_EQ(View.Overall.Repaints, 1);
  Run.ProgressFinish();
  EXPECT_FALSE(View.Overall.Shown);
  EXPECT_EQ(View.Status, u"");
  EXPECT_FALSE(Fakes.Cursor.Busy());

  Run.BeginStepProgress(u"x", 0);  // nothing for no steps
  EXPECT_EQ(Fakes.Pump.Count, 0);
  Run.BeginStepProgress(u"Steps", 3);
  EXPECT_TRUE(View.StepShown);
  EXPECT_EQ(View.StepCaption, u"Steps");
  EXPECT_EQ(View.Step.Max, 3);
  Run.StepProgress();
  EXPECT_EQ(View.Step.Pos, 1);
  Run.tbl2VerifyRepairProgress(u"Verifying headers", 40);
  EXPECT_EQ(View.StepCaption, u"Verifying headers");
  EXPECT_EQ(View.Step.Pos, 40);
  Run.tbl2OptimizeProgress(70);
  EXPECT_EQ(View.StepCaption, u"");
  EXPECT_EQ(View.Step.Pos, 70);
  Run.EndStepProgress();
  EXPECT_FALSE(View.StepShown);
  EXPECT_EQ(View.Step.Pos, 0);
  // Every step lets pending messages through.
  EXPECT_EQ(Fakes.Pump.Count, 5);
}

TEST(CheckRunTest, TheEngineLogOfATableGivesItsFindingsOneLevelDown) {
  TFakeUIServices Fakes;
  TFakeCheckView View;
  TCheckRun Run{View};
  Run.SetCurrentLevel(2);
  const std::int32_t Finding = LogLineTag(3, lkFinding);
  struct TCase {
    const char* What;
    std::vector<String> Lines;
    bool Raised;
    std::vector<std::pair<std::string, std::int32_t>> Log;
  };
  const TCase Cases[] = {
      {"clean",
       {u"Verification of table Items started at 2026-12-17 05:00:00",
        u"Verification of table Items completed at 2026-12-17 05:00:01"},
       false,
       {}},
      {"two findings",
       {u"Repair of table Items started at t", u"first, error fixed", u"second, error fixed",
        u"Repair of table Items completed at t"},
       false,
       {{"first, error fixed", Finding}, {"second, error fixed", Finding}}},
      {"a raise after a finding keeps it",
       {u"Verification of table Items started at t", u"first", u"second"},
       true,
       {{"first", Finding}, {"second", Finding}}},
      {"a table whose name holds the closing words",
       {u"Repair of table A completed at B started at t", u"first, error fixed",
        u"Repair of table A completed at B completed at t"},
       false,
       {{"first, error fixed", Finding}}},
      {"a raise before any line", {}, true, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Run.Log().ClearLog();
    for (const String& Line : C.Lines) Run.tbl2VerifyRepairLog(Line);
    EXPECT_EQ(LogOf(Run), C.Log);
  }
}

TEST(CheckRunTest, SummaryTexts) {
  struct TCase {
    bool NoErrors, Repairing, Stopped;
    const char16_t* Text;
  };
  const TCase Cases[] = {
      {true, true, false, u"Any errors were repaired, none remain."},
      {true, false, false, u"No errors were detected."},
      {false, true, false, u"Errors remain unrepaired."},
      {false, false, false, u"Errors were detected."},
      {true, true, true, u"The check was aborted before it was complete."},
      {true, false, true, u"The check was aborted before it was complete."},
      {false, true, true, u"Errors remain unrepaired."},
      {false, false, true, u"Errors were detected."},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(CheckSummaryText(C.NoErrors, C.Repairing, C.Stopped), C.Text)
        << C.NoErrors << C.Repairing << C.Stopped;
}

TEST(PhysicalCheckFilesTest, TheBlankZipOfAShareLiesBesideTheDatabaseFolder) {
  vdbtest::DesktopFolders Desktop;
  const String Local = GetDBZipsFolder();
  struct TCase {
    int Kind;
    const char16_t* Folder;
    String Zip;
  };
  const TCase Cases[] = {
      {0, u"//h/s/Jobs/", u"//h/s/DBZips/BlankJobs.zip"},
      {0, u"//h/s/Jobs", u"//h/s/DBZips/BlankJobs.zip"},
      {1, u"//h/s/a/./b/../Library/", u"//h/s/a/DBZips/BlankLibrary.zip"},
      {1, u"//h/s/", u"//h/s/DBZips/BlankLibrary.zip"},  // never above the share
      {0, u"//h/s*/Jobs/", u"//h/s*/DBZips/BlankJobs.zip"},
      {0, u"//h/s|x/Jobs/", Local + u"BlankJobs.zip"},  // not a valid path
      {1, u"/srv/vantyx/Library/", Local + u"BlankLibrary.zip"},
      {0, u"///Jobs/", Local + u"BlankJobs.zip"},
      {2, u"//h/s/Jobs/", u""},
      {2, u"/srv/Jobs/", u""},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(vdb::platform::HostToUtf8(GetBlankZipFileName(C.Kind, C.Folder)),
              vdb::platform::HostToUtf8(C.Zip))
        << vdb::platform::HostToUtf8(C.Folder);
}

void WriteZip(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Members) {
  int Error = 0;
  zip_t* Zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
  ASSERT_NE(Zip, nullptr);
  for (const auto& [Name, Data] : Members) {
    zip_source_t* Source = zip_source_buffer(Zip, Data.data(), Data.size(), 0);
    ASSERT_NE(Source, nullptr);
    ASSERT_GE(zip_file_add(Zip, Name.c_str(), Source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(Zip), 0);
}

TEST(ReplaceIndexFileWithBlankTest, TheBlankGoesOverTheTablesOwnIndexFile) {
  struct TCase {
    const char* What;
    std::vector<std::string> Files;  // the folder's files before
    std::string Target;              // the file that receives the blank
  };
  const TCase Cases[] = {
      {"the index file of another spelling", {"ITEMS.DAT", "ITEMS.IDX"}, "ITEMS.IDX"},
      {"no index file: the data file's name", {"items.Dat"}, "items.idx"},
      {"neither", {}, "Items.idx"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    vdbtest::TempDir Dir;
    const std::string Db = Dir / "db/";
    vdbtest::MakeFolders(Db);
    for (const std::string& Name : C.Files) WriteTextFile(Db + Name, "old");
    WriteZip(Dir / "Blank.zip", {{"Items.IDX", "blank index"}, {"Users.IDX", "other"}});
    TFakeCheckView View;
    TCheckRun Run{View};
    Run.ReplaceIndexFileWithBlank(PathToHost(Db), PathToHost(Dir / "Blank.zip"), u"Items");
    EXPECT_EQ(ReadWholeFile(Db + C.Target), "blank index");
    std::set<std::string> After(C.Files.begin(), C.Files.end());
    After.insert(C.Target);
    EXPECT_EQ(FilesIn(Db), After);
  }
}

TEST(ReplaceIndexFileWithBlankTest, ABadArchiveRaisesTheLogsTextAndChangesNothing) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Members;  // none: not a ZIP at all
    std::string Text;                                          // the start of the message
  };
  const TCase Cases[] = {
      {"no member", {{"Items.IDX", "x"}}, "Index file Users.IDX is not present in blank DB ZIP <"},
      {"only in a folder", {{"sub/Users.IDX", "x"}}, "Index file Users.IDX is not present in blank DB ZIP <"},
      {"not a ZIP", {}, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    vdbtest::TempDir Dir;
    const std::string Db = Dir / "db/";
    vdbtest::MakeFolders(Db);
    WriteTextFile(Db + "Users.idx", "old");
    if (C.Members.empty())
      WriteTextFile(Dir / "Blank.zip", "this is not a ZIP archive");
    else
      WriteZip(Dir / "Blank.zip", C.Members);
    TFakeCheckView View;
    TCheckRun Run{View};
    try {
      Run.ReplaceIndexFileWithBlank(PathToHost(Db), PathToHost(Dir / "Blank.zip"), u"Users");
      ADD_FAILURE() << "replaced";
    } catch (const std::exception& E) {
      const std::string Text = E.what();
      EXPECT_EQ(Text.substr(0, C.Text.size()), C.Text) << Text;
      if (!C.Text.empty())
        EXPECT_EQ(Text, C.Text + (Dir / "Blank.zip") + ">");
      else
        EXPECT_FALSE(Text.empty());
    }
    EXPECT_EQ(ReadWholeFile(Db + "Users.idx"), "old");
    EXPECT_EQ(FilesIn(Db), std::set<std::string>{"Users.idx"});
  }
}

TEST(ReplaceIndexFileWithBlankTest, AnIndexFileHeldByAnotherOpenerStaysAndNoTemporaryFileIsLeft) {
  vdbtest::TempDir Dir;
  const std::string Db = Dir / "db/";
  vdbtest::MakeFolders(Db);
  WriteTextFile(Db + "Items.idx", "old");
  WriteZip(Dir / "Blank.zip", {{"Items.IDX", "blank"}});
  const vdb::core::Integer Handle = vdb::core::OSOpenFile(Db + "Items.idx", true, false, false, false);
  ASSERT_GE(Handle, 0);
  TFakeCheckView View;
  TCheckRun Run{View};
  try {
    Run.ReplaceIndexFileWithBlank(PathToHost(Db), PathToHost(Dir / "Blank.zip"), u"Items");
    ADD_FAILURE() << "replaced a held file";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()).rfind("Error unzipping index Items.IDX - ", 0), 0u) << E.what();
  }
  vdb::core::OSCloseFile(Handle);
  EXPECT_EQ(ReadWholeFile(Db + "Items.idx"), "old");
  EXPECT_EQ(FilesIn(Db), std::set<std::string>{"Items.idx"});
}

TEST(CleanUpBackupFilesTest, DeletesTheBackupsStepByStepAndKeepsThoseThatMayBeTheOnlyCopy) {
  TFakeUIServices Fakes;
  vdbtest::TempDir Dir;
  std::set<std::string> Kept = {"Items.dat", "notes.bak",   "x.xbk",      "Jobs.dbk",
                                "Jobs.ibk",  "Plant.swp",   "Plant.dbk",  "held.dbk",
                                "Users.idx", "Labour.keep", "Labour.bbk", "Users.idx.damaged"};
  for (const std::string& Name : Kept) WriteTextFile(Dir / Name, "kept");
  for (const char* Name : {"Items.dbk", "Items.ibk", "Items.bbk", "Users.DBK", "Items.idx.damaged"})
    WriteTextFile(Dir / Name, "b");
  // Another opener holds held.dbk: its delete fails and is skipped.
  const vdb::core::Integer Handle = vdb::core::OSOpenFile(Dir / "held.dbk", true, true, false, false);
  ASSERT_GE(Handle, 0);
  TFakeCheckView View;
  TCheckRun Run{View};
  Run.SetCurrentLevel(2);
  // Jobs raised in this run, Labour in an earlier one; Items was found
  // clean, so its damaged index file goes; Users' stays.
  const String Folder = PathToHost(Dir.Path() + "/");
  Run.NoteTableKept(Folder, u"jobs");
  Run.NoteTableClean(Folder, u"Items");
  Kept.insert("jobs.keep");
  EXPECT_NO_THROW(Run.CleanUpBackupFiles(Folder));
  vdb::core::OSCloseFile(Handle);
  EXPECT_EQ(FilesIn(Dir.Path()), Kept);
  EXPECT_EQ(LogOf(Run), (std::vector<std::pair<std::string, std::int32_t>>{
                            {"Backup files of table <Jobs> kept", LogLineTag(2, lkWarning)},
                            {"Backup files of table <Labour> kept", LogLineTag(2, lkWarning)},
                            {"Backup files of table <Plant> kept", LogLineTag(2, lkWarning)},
                            {"Damaged index file <Users.idx.damaged> kept", LogLineTag(2, lkWarning)}}));
  EXPECT_EQ(View.Step.Max, 6);
  EXPECT_EQ(View.Step.Positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_FALSE(View.StepShown);
}

}  // namespace
