// The placement components on real windows under Xvfb: the placement
// survives a restart of the program, scripted screens keep their own keys,
// the form's position rule and its own show and close handling keep their
// order, and the storage reaches Qt properties by their objects' names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <set>

#include "app/qwnkit/qt/qwn_placement_components.h"
#include "platform/convert_error.h"
#include "platform/ini_file.h"
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_form.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app::qwnkit;
using vdb::platform::HostToUtf8;
using vdb::platform::PathToHost;
using vdb::platform::String;
using vdb::platform::TMemIniFile;
using vdb::platform::ui::TMonitor;
using vdb::platform::ui::TRect;

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

// The screen's picture once the X server shows Colour somewhere.
QImage ScreenShowing(const QColor& Colour) {
  QImage Image = vdbtest::ScreenImage();
  for (int Try = 0; Try < 100 && !vdbtest::HasColour(Image, Colour); ++Try) {
    QThread::msleep(20);
    Settle();
    Image = vdbtest::ScreenImage();
  }
  return Image;
}

void Paint(QWidget& Widget, const QColor& Colour) {
  QPalette Palette = Widget.palette();
  Palette.setColor(QPalette::Window, Colour);
  Widget.setPalette(Palette);
  Widget.setAutoFillBackground(true);
}

const QColor Teal(40, 170, 170);

// The form of the restart test, with an active placement on File.
struct PlacedWindow {
  explicit PlacedWindow(const std::string& File) {
    Form.setObjectName(QStringLiteral("fmPlaced"));
    Paint(Form, Teal);
    Placement.SetActive(true);
    Placement.SetFileName(PathToHost(File));
  }
  QWidget Form;
  TqwnFormPlacement& Placement = (new TqwnQtFormPlacement(Form, u"FormPlacement1"))->Component();
};

// The second run of the program: shows the form, reports where it is and
// keeps a screenshot.
const bool RegisteredRestart =
    vdbtest::RegisterChild("placement-restart", [](const std::vector<std::string>& Args) {
      int Argc = 1;
      char Name[] = "ui_test";
      char* Argv[] = {Name, nullptr};
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      vdb::platform::ui::TApplication Application(Argc, Argv, u"Vantyx Database Check and Repair");
      PlacedWindow Window(Args.at(0));
      Window.Form.show();
      Settle();
      const QRect G = Window.Form.geometry();
      ScreenShowing(Teal).save(QString::fromStdString(Args.at(1)), "PNG");
      vdbtest::ChildWriteLine(std::to_string(G.x()) + "," + std::to_string(G.y()) + "," +
                              std::to_string(G.width()) + "," + std::to_string(G.height()));
      return 0;
    });

TEST(QwnPlacementComponentsTest, ThePlacementSurvivesARestart) {
  (void)RegisteredRestart;
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::TempDir Dir;
  const std::string File = Dir / "placement.ini";
  {
    PlacedWindow Window(File);
    Window.Form.show();
    Settle();
    Window.Form.move(100, 120);
    Window.Form.resize(640, 480);
    Settle();
    EXPECT_TRUE(vdbtest::HasColour(ScreenShowing(Teal), Teal));
    vdbtest::SaveScreenshot(vdbtest::ScreenImage(), ".first");
    Window.Form.close();
    Settle();
  }
  const TMonitor Screen = vdb::platform::ui::MonitorOfRect(TRect{100, 120, 640, 480});
  const String R = ResolutionSuffix(Screen.Bounds.Width, Screen.Bounds.Height);
  const TMemIniFile Ini(File);
  EXPECT_EQ(Ini.ReadString(u"fmPlaced", u"NormalRect" + R, u""), u"100,120,740,600");
  EXPECT_EQ(Ini.ReadString(u"fmPlaced", u"ShowCmd", u""), u"5");

  const std::string Shot =
      std::string(VDB_SCREENSHOT_DIR) + "/QwnPlacementComponentsTest.ThePlacementSurvivesARestart.second.png";
  vdbtest::Child Second("placement-restart", {File, Shot});
  EXPECT_EQ(Second.ReadLine(60000), "100,120,640,480");
  EXPECT_EQ(Second.Wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(Shot));
}

TEST(QwnPlacementComponentsTest, ScriptedScreensOnARealWindow) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::TempDir Dir;
  vdbtest::ScriptedScreens Screens;
  Screens.Screens.MonitorList = {TMonitor{TRect{0, 0, 1920, 1080}, 96, true}};
  QWidget Form;
  Form.setObjectName(QStringLiteral("fmScreens"));
  auto& Placement = (new TqwnQtFormPlacement(Form, u"FormPlacement1"))->Component();
  Placement.SetFileName(PathToHost(Dir / "p.ini"));

  // No rectangle yet: centred on the 1920 x 1080 screen.
  Form.resize(800, 600);
  Placement.RestorePlacement();
  EXPECT_EQ(Form.geometry(), QRect(560, 240, 800, 600));

  Form.setGeometry(100, 120, 640, 480);
  Placement.SavePlacement();
  Screens.Screens.MonitorList = {TMonitor{TRect{0, 0, 1280, 1024}, 96, true}};
  Form.setGeometry(30, 40, 500, 300);
  Placement.SavePlacement();
  const TMemIniFile Ini(Dir / "p.ini");
  EXPECT_EQ(Ini.ReadString(u"fmScreens", u"NormalRect(1920x1080)", u""), u"100,120,740,600");
  EXPECT_EQ(Ini.ReadString(u"fmScreens", u"NormalRect(1280x1024)", u""), u"30,40,530,340");

  Screens.Screens.MonitorList = {TMonitor{TRect{0, 0, 1920, 1080}, 96, true}};
  Placement.RestorePlacement();
  EXPECT_EQ(Form.geometry(), QRect(100, 120, 640, 480));

  // A stored show command 3: the window comes back maximised, its normal
  // rectangle kept for later.
  vdbtest::WriteFileText(Dir / "p.ini", "[fmScreens]\nShowCmd=3\nNormalRect(1920x1080)=60,70,460,370\n");
  Placement.RestorePlacement();
  Form.show();
  Settle();
  EXPECT_TRUE(Form.isMaximized());
  Form.showNormal();
  Settle();
  EXPECT_EQ(Form.geometry(), QRect(60, 70, 400, 300));
}

// A centred form whose own show handler notes where the window is.
class CentredForm : public vdb::platform::ui::TForm {
 public:
  CentredForm() { SetPosition(TPosition::poScreenCenter); }
  QRect SeenAtShow;

 protected:
  void FormShow() override { SeenAtShow = geometry(); }
};

TEST(QwnPlacementComponentsTest, TheRestoreComesAfterThePositionRuleAndBeforeTheFormsShowHandler) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::TempDir Dir;
  vdbtest::WriteFileText(Dir / "p.ini", "[fmCentred]\nNormalRect(1280x1024)=50,60,450,360\n");
  vdbtest::ScriptedScreens Screens;  // one 1280 x 1024 screen
  CentredForm Form;
  Form.setObjectName(QStringLiteral("fmCentred"));
  Form.resize(200, 100);
  auto& Placement = (new TqwnQtFormPlacement(Form, u"FormPlacement1"))->Component();
  Placement.SetActive(true);
  Placement.SetFileName(PathToHost(Dir / "p.ini"));
  Form.show();
  Settle();
  EXPECT_EQ(Form.geometry(), QRect(50, 60, 400, 300));
  EXPECT_EQ(Form.SeenAtShow, QRect(50, 60, 400, 300));
  Form.hide();

  // Nothing stored and no centring of its own: the position rule holds.
  CentredForm Other;
  Other.setObjectName(QStringLiteral("fmOther"));
  Other.resize(200, 100);
  auto& OtherPlacement = (new TqwnQtFormPlacement(Other, u"FormPlacement1"))->Component();
  OtherPlacement.SetActive(true);
  OtherPlacement.SetDefaultIsScreenCentre(false);
  OtherPlacement.SetFileName(PathToHost(Dir / "p.ini"));
  Other.move(0, 0);
  Other.show();
  Settle();
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(Other.geometry().topLeft(),
            QPoint(Area.left() + (Area.width() - 200) / 2, Area.top() + (Area.height() - 100) / 2));
}

// A window that may refuse to close.
class GuardedWindow : public QWidget {
 public:
  bool MayClose = false;
  int CloseEvents = 0;

 protected:
  void closeEvent(QCloseEvent* Event) override {
    ++CloseEvents;
    Event->setAccepted(MayClose);
  }
};

TEST(QwnPlacementComponentsTest, SavedWhenTheFormMayCloseAndWhenADialogEnds) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::TempDir Dir;
  vdbtest::ScriptedScreens Screens;
  GuardedWindow Window;
  Window.setObjectName(QStringLiteral("fmGuarded"));
  auto& Placement = (new TqwnQtFormPlacement(Window, u"FormPlacement1"))->Component();
  Placement.SetActive(true);
  Placement.SetFileName(PathToHost(Dir / "p.ini"));
  Window.show();  // nothing stored: centred
  Settle();
  Window.setGeometry(10, 20, 300, 200);
  Settle();
  EXPECT_FALSE(Window.close());
  EXPECT_TRUE(Window.isVisible());
  EXPECT_EQ(Window.CloseEvents, 1);
  EXPECT_FALSE(TMemIniFile(Dir / "p.ini").ValueExists(u"fmGuarded", u"ShowCmd"));
  Window.MayClose = true;
  EXPECT_TRUE(Window.close());
  EXPECT_EQ(Window.CloseEvents, 2);
  EXPECT_EQ(TMemIniFile(Dir / "p.ini").ReadString(u"fmGuarded", u"NormalRect(1280x1024)", u""),
            u"10,20,310,220");

  // A modal dialog ended by accept() is closed without a close event: it
  // opens where it was stored and is saved where it ends.
  vdbtest::WriteFileText(Dir / "d.ini", "[dlgEnded]\nNormalRect(1280x1024)=40,50,360,290\n");
  QDialog Dialog;
  Dialog.setObjectName(QStringLiteral("dlgEnded"));
  auto& DialogPlacement = (new TqwnQtFormPlacement(Dialog, u"FormPlacement1"))->Component();
  DialogPlacement.SetActive(true);
  DialogPlacement.SetFileName(PathToHost(Dir / "d.ini"));
  QRect Opened;
  QTimer::singleShot(200, &Dialog, [&Dialog, &Opened] {
    Opened = Dialog.geometry();
    Dialog.move(44, 55);
    Settle();
    Dialog.accept();
  });
  EXPECT_EQ(Dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(Opened, QRect(40, 50, 320, 240));
  EXPECT_EQ(TMemIniFile(Dir / "d.ini").ReadString(u"dlgEnded", u"NormalRect(1280x1024)", u""),
            u"44,55,364,295");
}

// A panel with properties of its own, as a designed form's panel has.
class TestPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(int Width READ PanelWidth WRITE SetPanelWidth)
  Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)

 public:
  using QFrame::QFrame;
  int PanelWidth() const { return width(); }
  void SetPanelWidth(int Value) { resize(Value, height()); }
  QStringList Lines() const { return FLines; }
  void SetLines(const QStringList& Value) { FLines = Value; }

 private:
  QStringList FLines;
};

TEST(QwnPlacementComponentsTest, StorageOfQtProperties) {
  VDB_NEED_DISPLAY();
  vdbtest::TempDir Dir;
  vdbtest::TestApplication();
  vdbtest::ScriptedScreens Screens;
  vdb::platform::ui::TFakeMessageService Messages;
  vdb::platform::ui::TUIServices Services = vdb::platform::ui::UIServices();
  Services.Messages = &Messages;
  const vdb::platform::ui::TScopedUIServices Scope(Services);

  QWidget Form;
  Form.setObjectName(QStringLiteral("fmStore"));
  auto* Frame = new QFrame(&Form);
  Frame->setObjectName(QStringLiteral("Frame1"));
  auto* LeftPanel = new TestPanel(Frame);
  LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
  auto* Caption = new QLabel(Frame);
  Caption->setObjectName(QStringLiteral("lblCaption"));
  auto* Ratio = new QDoubleSpinBox(&Form);
  Ratio->setObjectName(QStringLiteral("Ratio"));
  auto* Check = new QCheckBox(&Form);
  Check->setObjectName(QStringLiteral("chkAll"));
  auto* Edit = new QLineEdit(&Form);
  Edit->setObjectName(QStringLiteral("edName"));

  // Owned by the frame: its section is the form's name, then the frame's.
  auto& Storage = (new TqwnQtFormStorage(*Frame, u"FormStorage"))->Component();
  Storage.SetFileName(PathToHost(Dir / "s.ini"));
  Storage.SetSaveFormState(false);
  vdb::platform::host::TStringList Entries;
  for (const char16_t* E :
       {u"LeftPanel.Width", u"LeftPanel.Lines", u"lblCaption.alignment", u"LeftPanel.frameShape",
        u"LeftPanel.x", u"fmStore.Ratio.value", u"lblCaption.font"})
    Entries.Add(E);
  Storage.SetStoredProperties(Entries);
  // "x" can be read only; the form is not among what the frame owns; a
  // font is no type the storage keeps.
  ASSERT_EQ(Messages.Calls.size(), 3u);
  EXPECT_EQ(Messages.Calls[0].Text, u"No such property <LeftPanel.x>");
  EXPECT_EQ(Messages.Calls[1].Text, u"No such component <fmStore.Ratio.value>");
  EXPECT_EQ(Messages.Calls[2].Text, u"Invalid property type <lblCaption.font>");

  // Components owned by the form reach every child by name.
  auto& FormStorage = (new TqwnQtFormStorage(Form, u"FormStorage2"))->Component();
  FormStorage.SetFileName(PathToHost(Dir / "s.ini"));
  FormStorage.SetSaveFormState(false);
  vdb::platform::host::TStringList FormEntries;
  for (const char16_t* E : {u"Ratio.value", u"chkAll.checked", u"edName.text", u"LeftPanel.Width"})
    FormEntries.Add(E);
  FormStorage.SetStoredProperties(FormEntries);
  EXPECT_EQ(Messages.Calls.size(), 3u);

  LeftPanel->resize(185, 40);
  LeftPanel->SetLines({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  Caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  LeftPanel->setFrameShape(QFrame::Box);
  Ratio->setValue(2.5);
  Check->setChecked(true);
  Edit->setText(QStringLiteral("Kr\u00F3l"));
  Storage.SavePlacement();
  FormStorage.SavePlacement();
  const TMemIniFile Ini(Dir / "s.ini");
  EXPECT_EQ(Storage.Section(), u"fmStore.Frame1");
  EXPECT_EQ(Ini.ReadString(u"fmStore.Frame1", u"LeftPanel.Width", u""), u"185");
  EXPECT_EQ(Ini.ReadString(u"fmStore.Frame1", u"lblCaption.alignment", u""), u"AlignHCenter,AlignBottom");
  EXPECT_EQ(Ini.ReadString(u"fmStore.Frame1", u"LeftPanel.frameShape", u""), u"Box");
  EXPECT_EQ(Ini.ReadString(u"fmStore.Frame1.LeftPanel.Lines", u"Item_2", u""), u"three");
  EXPECT_EQ(Ini.ReadString(u"fmStore", u"Ratio.value", u""), u"2.5");
  EXPECT_EQ(Ini.ReadString(u"fmStore", u"chkAll.checked", u""), u"True");
  EXPECT_EQ(Ini.ReadString(u"fmStore", u"edName.text", u""), u"Kr\u00F3l");

  LeftPanel->resize(10, 40);
  LeftPanel->SetLines({});
  Caption->setAlignment(Qt::AlignLeft);
  LeftPanel->setFrameShape(QFrame::NoFrame);
  Ratio->setValue(0);
  Check->setChecked(false);
  Edit->clear();
  Storage.RestorePlacement();
  FormStorage.RestorePlacement();
  EXPECT_EQ(LeftPanel->width(), 185);
  EXPECT_EQ(LeftPanel->Lines(),
            QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
  EXPECT_EQ(Caption->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
  EXPECT_EQ(LeftPanel->frameShape(), QFrame::Box);
  EXPECT_EQ(Ratio->value(), 2.5);
  EXPECT_TRUE(Check->isChecked());
  EXPECT_EQ(Edit->text(), QStringLiteral("Kr\u00F3l"));

  // A key name that is no value of the enumeration ends the restore.
  vdbtest::WriteFileText(Dir / "s.ini", "[fmStore.Frame1]\nLeftPanel.frameShape=Oval\n");
  try {
    Storage.RestorePlacement();
    ADD_FAILURE() << "no error";
  } catch (const vdb::platform::EConvertError& E) {
    EXPECT_EQ(E.Message(), u"'Oval' is not a valid Shape value");
  }
}

TEST(QwnPlacementComponentsTest, TheDefaultFileIsInTheSettingsFolder) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  vdbtest::ScriptedScreens Screens;
  QWidget Form;
  Form.setObjectName(QStringLiteral("fmDefault"));
  auto& Placement = (new TqwnQtFormPlacement(Form, u"FormPlacement1"))->Component();
  Placement.SavePlacement();
  const std::string Program = std::filesystem::read_symlink("/proc/self/exe");
  const std::string Name = std::filesystem::path(Program).filename().string() + ".INI";
  EXPECT_TRUE(TMemIniFile(Desktop.Settings() + Name).ValueExists(u"fmDefault", u"ShowCmd"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Program).parent_path() / Name));
  EXPECT_EQ(vdbtest::FolderNames(Desktop.Settings()), (std::set<std::string>{Name}));
}

}  // namespace

#include "qwn_placement_components_test.moc"
