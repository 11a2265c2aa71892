// The check run over copies of the small demo databases, for the tests of
// the run and of its logical checks: a desktop of its own whose settings
// name the copies, the blank-database ZIPs in the product's folder, the two
// database components over the copies, the scripted user-interface
// services, a fixed clock (17 December 2026, 05:30:00) and a run over a
// fake view; the log as lines, the summary message, the saved logs, and
// the files of a database folder.
//
// The demo databases and their ZIPs are built once for the test program
// (CheckRunTemplate), under CheckRunPassword.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/units/check_run.h"
#include "engine/dataset/vdb_database.h"
#include "platform/date_time.h"
#include "platform/ui/ui_fakes.h"
#include "support/application_temp_extensions.h"
#include "support/desktop_folders.h"
#include "support/temp_dir.h"

namespace vdbtest {

// The password of every table of the demo copies.
inline constexpr const char* CheckRunPassword = "Zq81mWd";
// The fixed clock's moment in the run's lines.
inline constexpr const char* CheckRunMoment = "2026-12-17 05:30:00";

// A progress bar as plain values; every position it was given, in order.
class FakeCheckBar : public vdb::app::TBusyProgressBar {
 public:
  int Pos = 0, Max = 100;
  bool Shown = false;
  int Repaints = 0;
  std::vector<int> Positions;
  int Position() const override { return Pos; }
  void SetPosition(int Value) override {
    Pos = Value;
    Positions.push_back(Value);
  }
  void SetMax(int Value) override { Max = Value; }
  bool Visible() const override { return Shown; }
  void SetVisible(bool Value) override { Shown = Value; }
  void Repaint() override { ++Repaints; }
};

// The controls of the check window as plain values.
class FakeCheckView : public vdb::app::TCheckView {
 public:
  vdb::app::TWhatToCheck Check = vdb::app::wcJobsAndLibrary;
  vdb::app::TWhatToDo Do = vdb::app::wdCheckOnly;
  bool Reconstruct = false;
  bool OptionsEnabled = true, RepairOptionsEnabled = false, SaveLogEnabled = true, ExportLogsEnabled = true,
       CloseEnabled = true;
  vdb::platform::String ButtonCaption;
  vdb::app::TFaceColor ButtonColor = 0;
  int Glyph = -2;
  vdb::platform::String Status, StepCaption;
  bool StepShown = true;
  int Focused = 0;
  FakeCheckBar Overall, Step;

  vdb::app::TWhatToCheck WhatToCheck() const override { return Check; }
  vdb::app::TWhatToDo WhatToDo() const override { return Do; }
  bool ReconstructIndexes() const override { return Reconstruct; }
  void SetReconstructIndexes(bool Value) override { Reconstruct = Value; }
  void SetOptionsEnabled(bool Value) override { OptionsEnabled = Value; }
  void SetRepairOptionsEnabled(bool Value) override { RepairOptionsEnabled = Value; }
  void SetSaveLogEnabled(bool Value) override { SaveLogEnabled = Value; }
  void SetExportLogsEnabled(bool Value) override { ExportLogsEnabled = Value; }
  void SetCloseEnabled(bool Value) override { CloseEnabled = Value; }
  void SetStartStopButton(const vdb::platform::String& Caption, vdb::app::TFaceColor Color,
                          int GlyphIndex) override {
    ButtonCaption = Caption;
    ButtonColor = Color;
    Glyph = GlyphIndex;
  }
  void SetStatusText(const vdb::platform::String& Text) override { Status = Text; }
  vdb::app::TBusyProgressBar& OverallProgressBar() override { return Overall; }
  vdb::app::TBusyProgressBar& StepProgressBar() override { return Step; }
  void SetStepCaption(const vdb::platform::String& Caption) override { StepCaption = Caption; }
  void SetStepVisible(bool Visible) override { StepShown = Visible; }
  void FocusLog() override { ++Focused; }
};

// A line of the repair log: its level, kind and text (UTF-8).
struct CheckLine {
  int Level, Kind;
  std::string Text;
  bool operator==(const CheckLine&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const CheckLine& L);

// The files of a folder with their bytes: every file but the lock file and
// the markers of kept tables.
using FolderFileBytes = std::map<std::string, std::vector<vdb::core::Byte>>;
FolderFileBytes FolderFiles(const std::string& Folder);
// Those of table Table ("Table.").
FolderFileBytes Only(const FolderFileBytes& Files, const std::string& Table);
// Whether the folder holds a backup file of the engine.
bool HasBackups(const std::string& Folder);

// The demo databases ("jobs", "library") and their blank ZIPs.
struct CheckRunTemplateFolders {
  TempDir Dir{"vdb_check_template"};
  CheckRunTemplateFolders();
};
const CheckRunTemplateFolders& CheckRunTemplate();

class CheckRunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Start, answered Yes, with these choices.
  void Check(vdb::app::TWhatToCheck What, vdb::app::TWhatToDo Do, bool Reconstruct = false);
  std::vector<CheckLine> Log() const;
  bool Logged(const std::string& Text) const;
  // The position of the first line of that text, or the count of lines.
  std::size_t IndexOf(const std::string& Text) const;
  std::string Dump() const;
  // The summary box's text.
  std::string Summary() const;
  std::vector<std::string> SavedLogs() const;

  // The engine runs with the application's temporary-table extensions.
  ApplicationTempExtensions TempExtensions;
  DesktopFolders Desktop;
  vdb::platform::ui::TFakeUIServices Fakes;
  FakeCheckView View;
  std::string Jobs, Library;
  std::unique_ptr<vdb::dataset::TVDBDatabase> JobsDb, LibraryDb;
  vdb::platform::TClock OldClock;
  std::unique_ptr<vdb::app::TCheckRun> Run;
  // The files of the copies as they were made.
  FolderFileBytes SoundJobs, SoundLibrary;
};

}  // namespace vdbtest
