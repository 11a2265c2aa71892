// The window placement without a window system: its keys per screen
// resolution, the restore's defaults and states, the section, the form's
// events taken over, and the INI file it uses.
#include "app/qwnkit/qwn_form_placement.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/qwn_fake_site.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app::qwnkit;
using vdb::platform::HostToUtf8;
using vdb::platform::PathToHost;
using vdb::platform::ui::TFakeUIServices;
using vdb::platform::ui::TMonitor;
using vdb::platform::ui::TRect;
using vdb::platform::ui::TWindowState;
using vdbtest::FakeForm;
using vdbtest::FakeSite;

const TMonitor FullHD{TRect{0, 0, 1920, 1080}, 96, true};
const TMonitor SXGA{TRect{0, 0, 1280, 1024}, 96, true};

// A form "fmMain" owning its placement, on one scripted screen, with its
// INI file in a fresh folder.
struct PlacedForm {
  explicit PlacedForm(const TMonitor& Screen = FullHD) {
    UI.Screens.MonitorList = {Screen};
    Placement.SetFileName(PathToHost(IniPath()));
  }
  std::string IniPath() const { return Dir / "placement.ini"; }
  vdb::platform::TMemIniFile Ini() const { return vdb::platform::TMemIniFile(IniPath()); }
  std::string Key(const char16_t* Name) const {
    return HostToUtf8(Ini().ReadString(u"fmMain", Name, u"(none)"));
  }

  vdbtest::TempDir Dir;
  TFakeUIServices UI;
  FakeForm Form{u"fmMain"};
  FakeSite Site{Form};
  TqwnFormPlacement Placement{Site};
};

TEST(QwnFormPlacementTest, SavedKeysPerState) {
  struct Case {
    const char* Name;
    TWindowState State;
    bool MinimizedMain;
    TRect WorkArea;
    const char* ShowCmd;
    const char* MinMaxPos;
  } Cases[] = {
      {"normal", TWindowState::wsNormal, false, TRect(), "5", "-1,-1,-1,-1"},
      {"minimised", TWindowState::wsMinimized, false, TRect(), "2", "-1,-1,-1,-1"},
      {"main form of a minimised application", TWindowState::wsNormal, true, TRect(), "2", "-1,-1,-1,-1"},
      {"maximised: the work area's corner", TWindowState::wsMaximized, false, TRect{0, 32, 1920, 1048}, "3",
       "-1,-1,0,32"},
      {"maximised, no work area known", TWindowState::wsMaximized, false, TRect(), "3", "-1,-1,0,0"},
  };
  for (const Case& C : Cases) {
    TMonitor Screen = FullHD;
    Screen.WorkArea = C.WorkArea;
    PlacedForm F(Screen);
    F.Form.FakeWindow.Normal = TRect{100, 120, 640, 480};
    F.Form.FakeWindow.State = C.State;
    F.Form.MinimizedMain = C.MinimizedMain;
    F.Placement.SavePlacement();
    EXPECT_EQ(F.Key(u"Flags"), "0") << C.Name;
    EXPECT_EQ(F.Key(u"ShowCmd"), C.ShowCmd) << C.Name;
    EXPECT_EQ(F.Key(u"MinMaxPos(1920x1080)"), C.MinMaxPos) << C.Name;
    EXPECT_EQ(F.Key(u"NormalRect(1920x1080)"), "100,120,740,600") << C.Name;
  }
}

TEST(QwnFormPlacementTest, EachResolutionKeepsItsOwnRectangle) {
  PlacedForm F;
  F.Form.FakeWindow.Normal = TRect{100, 120, 640, 480};
  F.Placement.SavePlacement();
  F.UI.Screens.MonitorList = {SXGA};
  F.Form.FakeWindow.Normal = TRect{10, 20, 800, 600};
  F.Placement.SavePlacement();
  EXPECT_EQ(F.Key(u"NormalRect(1920x1080)"), "100,120,740,600");
  EXPECT_EQ(F.Key(u"NormalRect(1280x1024)"), "10,20,810,620");
  EXPECT_EQ(F.Key(u"MinMaxPos(1920x1080)"), "-1,-1,-1,-1");
  EXPECT_EQ(F.Key(u"MinMaxPos(1280x1024)"), "-1,-1,-1,-1");

  F.Form.FakeWindow.Normal = TRect{0, 0, 300, 200};
  F.Placement.RestorePlacement();
  EXPECT_EQ(F.Form.FakeWindow.Normal, (TRect{10, 20, 800, 600}));
  F.UI.Screens.MonitorList = {FullHD};
  F.Placement.RestorePlacement();
  EXPECT_EQ(F.Form.FakeWindow.Normal, (TRect{100, 120, 640, 480}));
}

TEST(QwnFormPlacementTest, StoredTextsAndTheirDefaults) {
  // The form is at 30, 40, 800 x 600 before the restore.
  struct Case {
    const char* Name;
    const char* Section;  // the keys of [fmMain]
    TMonitor Screen;
    bool Centre;
    TqwnWindowPlacement Expected;
  } Cases[] = {
      {"nothing stored: centred on the screen", "", FullHD, true, {0, 5, 0, 0, 0, 0, 560, 240, 1360, 840}},
      {"nothing stored, odd sizes: fractions dropped",
       "",
       TMonitor{TRect{0, 0, 1281, 1025}, 96, true},
       true,
       {0, 5, 0, 0, 0, 0, 240, 212, 1040, 812}},
      {"nothing stored, a screen right of the primary",
       "",
       TMonitor{TRect{1920, 0, 1280, 1024}, 96, false},
       true,
       {0, 5, 0, 0, 0, 0, 2160, 212, 2960, 812}},
      {"nothing stored, not centred: the form's own",
       "",
       FullHD,
       false,
       {0, 5, 0, 0, 0, 0, 30, 40, 830, 640}},
      {"one number stands for all four",
       "Flags=1\nShowCmd=3\nMinMaxPos(1920x1080)=10\nNormalRect(1920x1080)=10\n",
       FullHD,
       true,
       {1, 3, 10, 10, 10, 10, 10, 10, 10, 10}},
      {"the last number repeats",
       "MinMaxPos(1920x1080)=1,2\nNormalRect(1920x1080)=5,6,700\n",
       FullHD,
       true,
       {0, 5, 1, 2, 2, 2, 5, 6, 700, 700}},
      {"an empty rectangle: the defaults",
       "NormalRect(1920x1080)=\n",
       FullHD,
       true,
       {0, 5, 0, 0, 0, 0, 0, 0, 830, 640}},
      {"bad numbers: the defaults",
       "ShowCmd=x\nMinMaxPos(1920x1080)=a,-5,,b\nNormalRect(1920x1080)=x,7,y,z\n",
       FullHD,
       true,
       {0, 5, 0, -5, 0, 0, 0, 7, 830, 640}},
      {"another resolution's keys do not count",
       "NormalRect(1280x1024)=1,2,3,4\n",
       FullHD,
       false,
       {0, 5, 0, 0, 0, 0, 30, 40, 830, 640}},
  };
  for (const Case& C : Cases) {
    vdbtest::TempDir Dir;
    vdbtest::WriteFileText(Dir / "p.ini", std::string("[fmMain]\n") + C.Section);
    const vdb::platform::TMemIniFile Ini(Dir / "p.ini");
    EXPECT_EQ(ReadWindowPlacement(Ini, u"fmMain", C.Screen, TRect{30, 40, 800, 600}, C.Centre), C.Expected)
        << C.Name;
  }
}

TEST(QwnFormPlacementTest, RestoredStates) {
  struct Case {
    const char* ShowCmd;
    bool AllowMinimized;
    TWindowState Expected;
  } Cases[] = {
      {"3", false, TWindowState::wsMaximized}, {"2", false, TWindowState::wsNormal},
      {"2", true, TWindowState::wsMinimized},  {"6", true, TWindowState::wsMinimized},
      {"7", true, TWindowState::wsMinimized},  {"7", false, TWindowState::wsNormal},
      {"1", true, TWindowState::wsNormal},     {"5", true, TWindowState::wsNormal},
  };
  for (const Case& C : Cases) {
    PlacedForm F;
    vdbtest::WriteFileText(
        F.IniPath(), std::string("[fmMain]\nShowCmd=") + C.ShowCmd + "\nNormalRect(1920x1080)=1,2,301,202\n");
    F.Form.FakeWindow.State = TWindowState::wsMaximized;
    F.Placement.SetAllowRestoreMinimized(C.AllowMinimized);
    F.Placement.RestorePlacement();
    EXPECT_EQ(F.Form.FakeWindow.State, C.Expected) << C.ShowCmd << " " << C.AllowMinimized;
    EXPECT_EQ(F.Form.FakeWindow.Normal, (TRect{1, 2, 300, 200})) << C.ShowCmd;
  }
}

TEST(QwnFormPlacementTest, Section) {
  TFakeUIServices UI;
  FakeForm Form(u"fmMain");
  vdbtest::FakeObject Frame(u"Frame1");
  struct Case {
    const char* Name;
    vdb::app::qwnkit::TqwnObject* Owner;
    TqwnForm* OwnerForm;
    const char16_t* Given;
    const char16_t* Expected;
  } Cases[] = {
      {"owned by the form", &Form, &Form, u"", u"fmMain"},
      {"owned by a frame on the form", &Frame, &Form, u"", u"fmMain.Frame1"},
      {"owned by a frame on no form", &Frame, nullptr, u"", u"Frame1"},
      {"no owner", nullptr, nullptr, u"", u"FormPlacement1"},
      {"a section given", &Frame, &Form, u"Mine", u"Mine"},
  };
  for (const Case& C : Cases) {
    vdbtest::TempDir Dir;
    FakeSite Site;
    Site.OwnerObject = C.Owner;
    Site.Form = C.OwnerForm;
    TqwnFormPlacement Placement(Site);
    Placement.SetFileName(PathToHost(Dir / "p.ini"));
    Placement.SetSection(C.Given);
    Placement.SavePlacement();
    EXPECT_EQ(Placement.Section(), C.Expected) << C.Name;
    // Without a form nothing is saved, and the file is written all the same.
    const vdb::platform::TMemIniFile Ini(Dir / "p.ini");
    EXPECT_EQ(Ini.ValueExists(C.Expected, u"ShowCmd"), C.OwnerForm != nullptr) << C.Name;
  }
}

TEST(QwnFormPlacementTest, FormEventsTakenOverOnce) {
  PlacedForm F;
  std::vector<std::string> Calls;
  F.Form.OnShow = [&](vdb::platform::TObject*) {
    Calls.push_back("form show at " + std::to_string(F.Form.FakeWindow.Normal.Left));
  };
  bool FormAnswer = true;
  F.Form.OnCloseQuery = [&](vdb::platform::TObject*, bool& CanClose) {
    Calls.push_back("form close query");
    CanClose = FormAnswer;
  };
  vdbtest::WriteFileText(F.IniPath(), "[fmMain]\nNormalRect(1920x1080)=70,80,470,380\n");
  F.Placement.Loaded();
  F.Placement.Loaded();  // a second notification changes nothing

  // Inactive: the form's handlers alone.
  F.Form.OnShow(&F.Form);
  bool CanClose = true;
  F.Form.OnCloseQuery(&F.Form, CanClose);
  EXPECT_EQ(Calls, (std::vector<std::string>{"form show at 100", "form close query"}));
  EXPECT_EQ(vdbtest::ReadWholeFile(F.IniPath()).find("ShowCmd"), std::string::npos);

  // Active: the restore comes before the form's show handler; the save
  // after its close query, and only when it lets the form close.
  Calls.clear();
  F.Placement.SetActive(true);
  F.Form.OnShow(&F.Form);
  EXPECT_EQ(Calls, (std::vector<std::string>{"form show at 70"}));
  F.Form.FakeWindow.Normal = TRect{5, 6, 100, 100};
  FormAnswer = false;
  CanClose = true;
  F.Form.OnCloseQuery(&F.Form, CanClose);
  EXPECT_FALSE(CanClose);
  EXPECT_EQ(F.Key(u"NormalRect(1920x1080)"), "70,80,470,380");
  FormAnswer = true;
  F.Form.OnCloseQuery(&F.Form, CanClose);
  EXPECT_TRUE(CanClose);
  EXPECT_EQ(F.Key(u"NormalRect(1920x1080)"), "5,6,105,106");
}

TEST(QwnFormPlacementTest, TheFormsHandlersComeBackWhenTheComponentGoes) {
  TFakeUIServices UI;
  FakeForm Form(u"fmMain");
  FakeSite Site(Form);
  int Shown = 0;
  Form.OnShow = [&](vdb::platform::TObject*) { ++Shown; };
  {
    TqwnFormPlacement Placement(Site);
    Placement.Loaded();
  }
  Form.OnShow(&Form);
  EXPECT_EQ(Shown, 1);
  EXPECT_FALSE(Form.OnCloseQuery);
}

TEST(QwnFormPlacementTest, TheIniFileUsed) {
  vdbtest::TempDir Dir;
  TFakeUIServices UI;
  UI.Screens.MonitorList = {FullHD};
  FakeForm Form(u"fmMain");
  FakeSite Site(Form);

  // An empty FileName: the default file, which start-up names.
  SetDefaultPlacementIniFileName(String());
  {
    TqwnFormPlacement Placement(Site);
    EXPECT_THROW(Placement.SavePlacement(), EqwnPlacement);
    SetDefaultPlacementIniFileName(PathToHost(Dir / "prog.INI"));
    Placement.SavePlacement();
    EXPECT_EQ(vdb::platform::TMemIniFile(Dir / "prog.INI").ReadInteger(u"fmMain", u"ShowCmd", 0), 5);
  }
  SetDefaultPlacementIniFileName(String());

  // A caller's INI object: written to its file, kept, still in use after.
  auto Caller = std::make_unique<vdb::platform::TMemIniFile>(Dir / "caller.ini");
  {
    TqwnFormPlacement Placement(Site);
    Placement.SetINIFileObject(Caller.get());
    Placement.SetFileName(PathToHost(Dir / "unused.ini"));
    Form.FakeWindow.Normal = TRect{1, 2, 3, 4};
    Placement.SavePlacement();
  }
  EXPECT_EQ(
      vdb::platform::TMemIniFile(Dir / "caller.ini").ReadString(u"fmMain", u"NormalRect(1920x1080)", u""),
      u"1,2,4,6");
  Caller->WriteString(u"Other", u"Key", u"1");
  Caller->UpdateFile();
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), (std::set<std::string>{"caller.ini", "prog.INI"}));
}

TEST(QwnFormPlacementTest, FilesThatCannotBeUsed) {
  TFakeUIServices UI;
  FakeForm Form(u"fmMain");
  FakeSite Site(Form);
  vdbtest::TempDir Dir;
  TqwnFormPlacement Placement(Site);
  // A folder where the file should be: neither restore nor save gets
  // through, and the form keeps its place.
  vdbtest::MakeFolders(Dir / "p.ini");
  Placement.SetFileName(PathToHost(Dir / "p.ini"));
  EXPECT_THROW(Placement.RestorePlacement(), vdb::platform::EIniFileException);
  EXPECT_EQ(Form.FakeWindow.Normal, (TRect{100, 100, 400, 300}));
  EXPECT_THROW(Placement.SavePlacement(), vdb::platform::EIniFileException);
  // A folder that does not exist: the save fails, and leaves no file.
  Placement.SetFileName(PathToHost(Dir / "none/p.ini"));
  EXPECT_THROW(Placement.SavePlacement(), vdb::platform::EIniFileException);
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), (std::set<std::string>{"p.ini"}));
}

}  // namespace
