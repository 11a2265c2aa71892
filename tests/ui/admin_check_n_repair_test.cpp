// The check window under a real X server over a fresh small damaged demo
// set connected by the databases data module: the idle window and its
// colours, the repair options following "What To Do:", runs started from
// the window with their Stop face, step bar and summary, the findings in
// the grid, the log saved, Stop, and close requests refused while a check
// runs.
#include "app/units/qt/admin_check_n_repair_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "app/demo/demo_environment.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "app/units/job_dm.h"
#include "app/units/lib_dm.h"
#include "app/units/program_startup.h"
#include "app/units/qt/repair_log_grid.h"
#include "app/units/database_keys.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/string_list.h"
#include "platform/ui/qt/qt_services.h"
#include "support/child_process.h"
#include "support/logical_damage_lines.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::Utf8ToHost;
namespace ui = vdb::platform::ui;
namespace fs = std::filesystem;

// Opens every table of the database folders given (folder, password
// pairs) shared, all at once; answers "opened N" or the first failure.
const bool RegisteredOpener = vdbtest::RegisterChild("open-every-table", [](const std::vector<std::string>& Args) {
  auto* Session = vdb::dataset::GetDefaultSession();
  Session->Open();
  std::vector<std::unique_ptr<vdb::dataset::TVDBDatabase>> Databases;
  std::vector<std::unique_ptr<vdb::dataset::TVDBTable>> Tables;
  try {
    for (std::size_t I = 0; I + 1 < Args.size(); I += 2) {
      Session->AddPassword(Utf8ToHost(Args[I + 1]));
      const String Name = u"Shared" + Utf8ToHost(std::to_string(I));
      Databases.push_back(std::make_unique<vdb::dataset::TVDBDatabase>(nullptr));
      Databases.back()->SetDatabaseName(Name);
      Databases.back()->SetDirectory(vdb::platform::PathToHost(Args[I]));
      for (const auto& Entry : fs::directory_iterator(Args[I])) {
        if (Entry.path().extension() != ".dat") continue;
        Tables.push_back(std::make_unique<vdb::dataset::TVDBTable>(nullptr));
        Tables.back()->SetDatabaseName(Name);
        Tables.back()->SetTableName(Utf8ToHost(Entry.path().stem().string()));
        Tables.back()->Open();
      }
    }
  } catch (const std::exception& Error) {
    vdbtest::ChildWriteLine(std::string("failed after ") + std::to_string(Tables.size()) + ": " + Error.what());
    return 1;
  }
  vdbtest::ChildWriteLine("opened " + std::to_string(Tables.size()));
  Tables.clear();
  Databases.clear();
  return 0;
});

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

// The Qt pump, with a hook after each pass.
class THookedPump : public ui::TQtMessagePump {
 public:
  std::function<void()> OnProcess;
  void ProcessMessages() override {
    ui::TQtMessagePump::ProcessMessages();
    if (OnProcess) OnProcess();
  }
};

// Scripted boxes; the hook runs when a box other than a confirmation shows.
class THookedMessages : public ui::TFakeMessageService {
 public:
  std::function<void(const String& Text)> OnMessage;
  void ShowMessage(ui::TMessageKind Kind, const String& Caption, const String& Text) override {
    ui::TFakeMessageService::ShowMessage(Kind, Caption, Text);
    if (OnMessage) OnMessage(Text);
  }
};

class CheckWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) return;
    vdbtest::TestApplication();
    std::ostringstream Out, Err;
    vdb::app::demo::TDemoOptions Options;
    Options.Damage = Damage();
    ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(Options, Out, Err), 0) << Err.str();
    BeforeOpen();
    ui::TUIServices Services = ui::UIServices();
    Services.Messages = &Messages;
    Services.Pump = &Pump;
    Services.Dialogs = &Dialogs;
    Services.Screens = &Screens;
    Services.Passwords = &Passwords;
    Scope = std::make_unique<ui::TScopedUIServices>(Services);
    JobDM = std::make_unique<TJobDM>(nullptr);
    LibDM = std::make_unique<TLibDM>(nullptr);
    InitSettingsPaths();
    ResolveDatabaseFolders();
    OpenDatabasesAtStartup();
    DM = DatabasesDM();
    Form = std::make_unique<TfmAdminCheckNRepair>();
    Form->SetStartupFindings(DM->LockTableFindings());
    Form->show();
    Settle();
  }
  // Runs on the fresh demo set before the databases are opened.
  virtual void BeforeOpen() {}
  // The damages of the demo set.
  virtual vdb::app::demo::TDemoDamage Damage() const { return vdb::app::demo::ddPhysical; }
  void TearDown() override {
    if (!Scope) return;  // skipped without a display
    Form.reset();
    CloseDatabasesAtShutdown();
    DM = nullptr;
    LibDM.reset();
    JobDM.reset();
    if (vdb::dataset::GetDefaultSession()) vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
    Scope.reset();
    InitSettingsPaths();
  }
  // Start with the choices given, answered Yes.
  void Start(QRadioButton* What, QRadioButton* Do, bool Reconstruct = false) {
    What->click();
    Do->click();
    if (Reconstruct) Form->cbReconstructIndexes->click();
    Messages.Answers = {true};
    Form->btnStartStop->click();
  }
  std::string Summary() const {
    for (auto It = Messages.Calls.rbegin(); It != Messages.Calls.rend(); ++It)
      if (It->Name != u"Confirm") return HostToUtf8(It->Text);
    return "";
  }
  int LinesOfKind(int Kind) const {
    int Count = 0;
    for (const TRepairLogEntry& Entry : Form->Run().Log().Lines()) Count += Entry.Kind() == Kind;
    return Count;
  }
  std::vector<std::string> SavedLogs() const {
    std::vector<std::string> Names;
    const std::string Folder = Desktop.Settings() + "Repair Logs";
    if (fs::is_directory(Folder))
      for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename());
    return Names;
  }
  // The face colour in the middle of the Start/Stop button's left part.
  bool ButtonFace(const QColor& Colour) {
    const QImage Image = vdbtest::WidgetImage(*Form->btnStartStop);
    return vdbtest::PixelNear(Image, 12, Image.height() / 2, Colour, 12);
  }

  vdbtest::DesktopFolders Desktop;
  THookedMessages Messages;
  THookedPump Pump;
  ui::TFakeFileDialogs Dialogs;
  ui::TFakeScreens Screens;
  ui::TFakePasswordEntry Passwords;
  std::unique_ptr<ui::TScopedUIServices> Scope;
  std::unique_ptr<TJobDM> JobDM;
  std::unique_ptr<TLibDM> LibDM;
  // The program's own, opened as at its start-up.
  TDatabasesDM* DM = nullptr;
  std::unique_ptr<TfmAdminCheckNRepair> Form;
};

TEST_F(CheckWindowTest, IdleWindowAndTheRepairOptions) {
  VDB_NEED_DISPLAY();
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form));
  // Connected and idle, the tool holds no table: another process opens
  // every table of both databases shared.
  {
    const TDatabaseKeyFile Keys;
    vdbtest::Child Opener("open-every-table",
                          {Desktop.UserData() + "Jobs", HostToUtf8(Keys.ReadJobsPassword()),
                           Desktop.UserData() + "Library", HostToUtf8(Keys.ReadLibraryPassword())});
    const std::string Answer = Opener.ReadLine(60000);
    EXPECT_EQ(Answer.rfind("opened ", 0), 0u) << Answer;
    EXPECT_GT(std::atoi(Answer.c_str() + 7), 10) << Answer;
    EXPECT_EQ(Opener.Wait(), 0);
  }
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Database Check and Repair"));
  EXPECT_EQ(Form->size(), QSize(886, 542));
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  EXPECT_EQ(Form->btnStartStop->size(), QSize(154, 91));
  EXPECT_EQ(Form->btnStartStop->text(), QStringLiteral("&Start"));
  EXPECT_TRUE(Form->btnStartStop->HasGlyph());
  EXPECT_TRUE(ButtonFace(QColor(160, 255, 160)));
  EXPECT_TRUE(Form->rbJobsAndLibrary->isChecked());
  EXPECT_TRUE(Form->rbCheckOnly->isChecked());
  EXPECT_FALSE(Form->lbOptions->isEnabled());
  EXPECT_FALSE(Form->cbReconstructIndexes->isEnabled());
  EXPECT_FALSE(Form->btnSaveLog->isEnabled());
  EXPECT_FALSE(Form->StepProgressBarControl->isVisible());
  EXPECT_EQ(Form->HelpContext(), 40200);
  // The fonts: Tahoma 8 points on the window, Arial bold 18 points on the
  // button (whatever fontconfig substitutes for them).
  EXPECT_EQ(Form->font().family(), QStringLiteral("Tahoma"));
  EXPECT_TRUE(Form->btnStartStop->font().bold());
  EXPECT_EQ(Form->btnStartStop->font().family(), QStringLiteral("Arial"));

  Form->rbRepairNOptimize->click();
  EXPECT_TRUE(Form->lbOptions->isEnabled());
  EXPECT_TRUE(Form->cbReconstructIndexes->isEnabled());
  Form->cbReconstructIndexes->click();
  EXPECT_TRUE(Form->cbReconstructIndexes->isChecked());
  Form->rbCheckOnly->click();
  EXPECT_FALSE(Form->cbReconstructIndexes->isChecked());
  EXPECT_FALSE(Form->cbReconstructIndexes->isEnabled());
  EXPECT_FALSE(Form->lbOptions->isEnabled());

  // No to the start confirmation changes nothing.
  Messages.Answers = {false};
  Form->btnStartStop->click();
  EXPECT_EQ(Form->Run().Log().Count(), 0);
  EXPECT_TRUE(SavedLogs().empty());
  // Escape does not close the window.
  QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Form.get(), &Escape);
  Settle();
  EXPECT_TRUE(Form->isVisible());
}

struct TRunCase {
  const char* Name;
  TWhatToDo Do;
  bool Reconstruct;
  const char* Summary;
};

class CheckWindowRunTest : public CheckWindowTest, public ::testing::WithParamInterface<TRunCase> {};

// Each mode on a fresh damaged set, answered Yes: during the run the Stop
// face and the step bar, and a close request refused; then the summary,
// the findings red in the grid, the log saved, and Close working.
TEST_P(CheckWindowRunTest, RunFromTheWindow) {
  VDB_NEED_DISPLAY();
  const TRunCase& C = GetParam();
  QRadioButton* Do[] = {Form->rbCheckOnly, Form->rbCheckNOptimize, Form->rbRepairNOptimize};
  bool StepShot = false, CloseRefused = false, StopFace = false, CloseDisabled = false;
  Pump.OnProcess = [&] {
    if (!Form->Run().Checking()) return;
    if (!CloseRefused) {
      Form->close();
      CloseRefused = Form->isVisible();
      CloseDisabled = !Form->buClose->isEnabled() && !Form->rbCheckOnly->isEnabled();
    }
    if (!StepShot && Form->StepProgressBarControl->isVisible() && Form->StepProgressBarControl->value() > 0) {
      StepShot = true;
      StopFace = Form->btnStartStop->text() == QStringLiteral("&Stop") && ButtonFace(QColor(255, 192, 192));
      vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), std::string("_") + C.Name + "_running");
    }
  };
  Start(Form->rbJobsOnly, Do[C.Do], C.Reconstruct);
  Pump.OnProcess = nullptr;
  Settle();
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), std::string("_") + C.Name + "_done");
  EXPECT_TRUE(CloseRefused);
  EXPECT_TRUE(CloseDisabled);
  EXPECT_TRUE(StepShot);
  EXPECT_TRUE(StopFace);
  EXPECT_EQ(Summary(), C.Summary);
  EXPECT_GT(LinesOfKind(lkFinding), 0);
  EXPECT_EQ(SavedLogs().size(), 1u);
  // Idle again.
  EXPECT_EQ(Form->btnStartStop->text(), QStringLiteral("&Start"));
  EXPECT_TRUE(ButtonFace(QColor(160, 255, 160)));
  EXPECT_TRUE(Form->btnSaveLog->isEnabled());
  EXPECT_TRUE(Form->btnExportLogs->isEnabled());
  EXPECT_TRUE(Form->buClose->isEnabled());
  // The findings, red, at the top of the log.
  Form->Grid->scrollToTop();
  Settle();
  const QImage Top = vdbtest::WidgetImage(*Form->Grid);
  vdbtest::SaveScreenshot(Top, std::string("_") + C.Name + "_findings");
  EXPECT_TRUE(vdbtest::HasColour(Top, QColor(255, 0, 0), 10));

  // "&9 Save Log..." writes the file the dialog names.
  const std::string Saved = Desktop.Root() + "/saved.log";
  Dialogs.Answers = {vdb::platform::Utf8ToHost(Saved)};
  Form->btnSaveLog->click();
  EXPECT_TRUE(fs::is_regular_file(Saved));

  // "&8 Export Logs..." copies the saved log into the folder chosen.
  const std::string Exported = Desktop.Root() + "/exported";
  fs::create_directory(Exported);
  {
    vdbtest::ModalSequence Answers({vdbtest::AnswerExportLogs({0}), vdbtest::AnswerFolderBrowser(Exported)});
    Form->btnExportLogs->click();
    EXPECT_EQ(Answers.Answered(), 2u);
  }
  const std::string Log = SavedLogs().empty() ? std::string("?") : SavedLogs()[0];
  EXPECT_TRUE(fs::is_regular_file(Exported + "/" + Log)) << Log;
  EXPECT_EQ(vdbtest::ReadWholeFile(Exported + "/" + Log),
            vdbtest::ReadWholeFile(Desktop.Settings() + "Repair Logs/" + Log));

  Form->buClose->click();
  Settle();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Form->Run().Log().Exists());
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckWindowRunTest,
                         ::testing::Values(TRunCase{"CheckOnly", wdCheckOnly, false, "Errors were detected."},
                                           TRunCase{"CheckNOptimize", wdCheckNOptimize, false,
                                                    "Errors were detected."},
                                           TRunCase{"Repair", wdRepairNOptimize, false,
                                                    "Any errors were repaired, none remain."},
                                           TRunCase{"RepairReconstruct", wdRepairNOptimize, true,
                                                    "Any errors were repaired, none remain."}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Stop during a run: "Stopping..." in orange, then idle; the stopped
// check still ends with its summary and saved log.
TEST_F(CheckWindowTest, StopDuringARun) {
  VDB_NEED_DISPLAY();
  bool Stopped = false, Orange = false;
  Pump.OnProcess = [&] {
    if (!Form->Run().Checking() || Stopped) return;
    Stopped = true;
    Messages.Answers = {true};
    Form->btnStartStop->click();
    Orange = Form->btnStartStop->text() == QStringLiteral("Stopping...") && !Form->btnStartStop->HasGlyph() &&
             ButtonFace(QColor(255, 208, 160));
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "_stopping");
  };
  Start(Form->rbJobsAndLibrary, Form->rbCheckOnly);
  Pump.OnProcess = nullptr;
  EXPECT_TRUE(Stopped);
  EXPECT_TRUE(Orange);
  EXPECT_FALSE(Form->Run().Checking());
  EXPECT_EQ(Form->btnStartStop->text(), QStringLiteral("&Start"));
  EXPECT_EQ(SavedLogs().size(), 1u);
  bool Aborted = false;
  for (const TRepairLogEntry& Entry : Form->Run().Log().Lines())
    Aborted |= HostToUtf8(Entry.Text).rfind("Check of Jobs Database Aborted", 0) == 0;
  EXPECT_TRUE(Aborted);
}

// A garbage index file of the Jobs lock table: the window starts, its log
// names Jobs as needing repair; a repair with the index files
// reconstructed mends it, and the next start finds nothing.
class CheckWindowDamagedLockTest : public CheckWindowTest {
 protected:
  void BeforeOpen() override {
    std::ofstream Garbage(Desktop.UserData() + "Jobs/Jobs.idx", std::ios::binary | std::ios::trunc);
    for (int I = 0; I < 4096; ++I) Garbage.put(static_cast<char>(I * 37 + 11));
  }
};

TEST_F(CheckWindowDamagedLockTest, LoggedAtStartAndRepaired) {
  VDB_NEED_DISPLAY();
  ASSERT_GE(Form->Run().Log().Count(), 1);
  const TRepairLogEntry& First = Form->Run().Log().Entry(0);
  EXPECT_EQ(HostToUtf8(First.Text).rfind("Table <Jobs> needs repair: ", 0), 0u) << HostToUtf8(First.Text);
  EXPECT_EQ(First.Level(), 0);
  EXPECT_EQ(First.Kind(), lkException);
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "_started");
  Start(Form->rbJobsOnly, Form->rbRepairNOptimize, true);
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.");
  // Jobs verifies clean under each of its indexes.
  {
    vdb::dataset::TVDBTable Jobs(nullptr);
    Jobs.SetDatabaseName(DM->dbJobs().DatabaseName());
    Jobs.SetTableName(u"Jobs");
    vdb::platform::host::TStringList Names;
    Jobs.GetIndexNames(Names);
    std::vector<String> Indexes{String()};
    for (int I = 0; I < Names.Count(); ++I) Indexes.push_back(Names.Strings(I));
    for (const String& Index : Indexes) {
      SCOPED_TRACE(HostToUtf8(Index));
      Jobs.SetIndexName(Index);
      EXPECT_TRUE(Jobs.VerifyTable());
      Jobs.Open();
      int Rows = 0;
      for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) ++Rows;
      EXPECT_EQ(Rows, Jobs.RecordCount());
      Jobs.Close();
    }
  }
  // The next start: the lock table opens.
  DM->Close();
  DM->Open(false, false);
  EXPECT_TRUE(DM->LockTableFindings().empty());
  EXPECT_TRUE(DM->tblJobTest().Active());
}

// The demo set with both kinds of damage: "&6" mends the tables, then
// each logical finding; the overall bar's steps for each database, a
// picture at the end of each, and a check after it that finds nothing and
// changes no byte.
// The lines of "&6" on the small set: the two physical repairs among the
// tables' lines, then each logical finding followed by its repair.
const std::vector<std::string> JobsPhysicalRepairLines = {
    "(1,2) Physical Data Integrity Check",
    "(2,0) Repairing table <Jobs>",
    "(2,0) Optimizing table <Jobs>",
    "(2,0) Repairing table <Items>",
    "(3,4) Checksum for physical record # 1 (logical record ID of 1) is invalid and the data is most likely corrupted, error fixed",
    "(2,0) Optimizing table <Items>",
    "(2,0) Repairing table <Material>",
    "(2,0) Optimizing table <Material>",
    "(2,0) Repairing table <Labour>",
    "(2,0) Optimizing table <Labour>",
    "(2,0) Repairing table <Plant>",
    "(2,0) Optimizing table <Plant>",
    "(2,0) Repairing table <SubCon>",
    "(2,0) Optimizing table <SubCon>",
    "(2,0) Repairing table <SubJobs>",
    "(2,0) Optimizing table <SubJobs>",
    "(2,0) Repairing table <Folders>",
    "(2,0) Optimizing table <Folders>",
    "(2,0) Repairing table <FolderContents>",
    "(2,0) Optimizing table <FolderContents>",
    "(2,0) Repairing table <JobStatusValues>",
    "(2,0) Optimizing table <JobStatusValues>",
    "(2,0) Repairing table <JobLocks>",
    "(2,0) Optimizing table <JobLocks>",
    "(2,0) Repairing table <Users>",
    "(2,0) Optimizing table <Users>",
    "(2,0) Cleaning up",
};
const std::vector<std::string> LibraryPhysicalRepairLines = {
    "(1,2) Physical Data Integrity Check",
    "(2,0) Repairing table <Sections>",
    "(2,0) Optimizing table <Sections>",
    "(2,0) Repairing table <Material>",
    "(3,4) Invalid total record count of 5, error fixed",
    "(2,0) Optimizing table <Material>",
    "(2,0) Repairing table <Labour>",
    "(2,0) Optimizing table <Labour>",
    "(2,0) Repairing table <Plant>",
    "(2,0) Optimizing table <Plant>",
    "(2,0) Repairing table <SubCon>",
    "(2,0) Optimizing table <SubCon>",
    "(2,0) Repairing table <MCats>",
    "(2,0) Optimizing table <MCats>",
    "(2,0) Repairing table <LCats>",
    "(2,0) Optimizing table <LCats>",
    "(2,0) Repairing table <PCats>",
    "(2,0) Optimizing table <PCats>",
    "(2,0) Repairing table <SCats>",
    "(2,0) Optimizing table <SCats>",
    "(2,0) Repairing table <Supplier>",
    "(2,0) Optimizing table <Supplier>",
    "(2,0) Repairing table <Items>",
    "(2,0) Optimizing table <Items>",
    "(2,0) Repairing table <Item_M>",
    "(2,0) Optimizing table <Item_M>",
    "(2,0) Repairing table <Item_L>",
    "(2,0) Optimizing table <Item_L>",
    "(2,0) Repairing table <Item_P>",
    "(2,0) Optimizing table <Item_P>",
    "(2,0) Repairing table <Item_S>",
    "(2,0) Optimizing table <Item_S>",
    "(2,0) Repairing table <ItemCats>",
    "(2,0) Optimizing table <ItemCats>",
    "(2,0) Cleaning up",
};
const std::vector<std::string> BothDamagesRepaired = [] {
  std::vector<std::string> Lines = JobsPhysicalRepairLines;
  Lines.insert(Lines.end(), vdbtest::JobsLogicalRepairLines().begin(), vdbtest::JobsLogicalRepairLines().end());
  Lines.insert(Lines.end(), LibraryPhysicalRepairLines.begin(), LibraryPhysicalRepairLines.end());
  Lines.insert(Lines.end(), vdbtest::LibraryLogicalRepairLines().begin(), vdbtest::LibraryLogicalRepairLines().end());
  return Lines;
}();

class CheckWindowBothDamagesTest : public CheckWindowTest {
 protected:
  vdb::app::demo::TDemoDamage Damage() const override { return vdb::app::demo::ddBoth; }
  // The run's lines but the databases' starts and ends and the plain lines
  // of the logical checks, as "(level,kind) text".
  std::vector<std::string> RunLines() const {
    std::vector<std::string> Lines;
    for (const TRepairLogEntry& E : Form->Run().Log().Lines())
      if (E.Kind() != lkDatabase && !(E.Kind() == lkPlain && E.Text.empty()))
        Lines.push_back("(" + std::to_string(E.Level()) + "," + std::to_string(E.Kind()) + ") " + HostToUtf8(E.Text));
    return Lines;
  }
};

TEST_F(CheckWindowBothDamagesTest, ARepairMendsTheTablesThenEveryLogicalFinding) {
  VDB_NEED_DISPLAY();
  const String Password = u"Trowel2026";
  Passwords.Answers = {std::pair{Password, Password}};
  // The overall bar's highest position under each range (16 for Jobs, 4
  // for the Library), and a picture when it stands at its maximum.
  std::map<int, int> Highest;
  std::vector<int> Shots;
  Pump.OnProcess = [&] {
    if (!Form->Run().Checking()) return;
    const int Max = Form->ProgressBar->maximum();
    int& High = Highest[Max];
    High = std::max(High, Form->ProgressBar->value());
    if (High == Max && std::find(Shots.begin(), Shots.end(), Max) == Shots.end()) {
      Shots.push_back(Max);
      vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "_both_" + std::to_string(Max) + "_full");
    }
  };
  Start(Form->rbJobsAndLibrary, Form->rbRepairNOptimize);
  Pump.OnProcess = nullptr;
  Settle();
  EXPECT_EQ(RunLines(), BothDamagesRepaired);
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.");
  EXPECT_EQ(Shots, (std::vector<int>{16, 4}));
  EXPECT_EQ(Highest[16], 16);
  EXPECT_EQ(Highest[4], 4);
  EXPECT_EQ(Passwords.Prompts.size(), 1u);

  // A check after it.
  std::map<std::string, std::vector<vdb::core::Byte>> Before;
  const auto Files = [&] {
    std::map<std::string, std::vector<vdb::core::Byte>> Result;
    for (const char* Folder : {"Jobs", "Library"})
      for (const auto& Entry : fs::directory_iterator(Desktop.UserData() + Folder))
        if (Entry.is_regular_file() && Entry.path().filename() != "vdb.lck")
          Result[Entry.path().string()] = vdbtest::ReadFileBytes(Entry.path());
    return Result;
  };
  Before = Files();
  Start(Form->rbJobsAndLibrary, Form->rbCheckOnly);
  EXPECT_EQ(Summary(), "No errors were detected.");
  EXPECT_EQ(LinesOfKind(lkFinding), 0);
  EXPECT_EQ(Files(), Before);
}

}  // namespace
