// Window placement in formstate.ini, over scripted screens and a window
// that keeps its normal rectangle as a window manager does.
#include "app/units/form_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/ini_file.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"

namespace {

using namespace vdb::app;
using vdb::platform::ui::TFakeFormWindow;
using vdb::platform::ui::TFakeUIServices;
using vdb::platform::ui::TMonitor;
using vdb::platform::ui::TRect;

std::string ReadFile(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

TEST(FormStateTest, MaximisedIsRestoredAtItsNormalSizeThenMaximised) {
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  TFakeUIServices Services;
  TFakeFormWindow Saved;
  Saved.Normal = TRect{50, 60, 700, 500};
  Saved.State = TWindowState::wsMaximized;
  SaveFormState(Saved, u"fmMain");
  EXPECT_EQ(ReadFile(Desktop.Settings() + "formstate.ini"),
            "[fmMain]\r\nLeft=50\r\nTop=60\r\nWidth=700\r\nHeight=500\r\nState=wsMaximized\r\n");

  TFakeFormWindow Restored;
  RestoreFormStateOnScreen(Restored, u"fmMain", TWindowState::wsNormal);
  EXPECT_EQ(Restored.Normal, (TRect{50, 60, 700, 500}));
  EXPECT_EQ(Restored.State, TWindowState::wsMaximized);
}

TEST(FormStateTest, StateNamesAndDefaults) {
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  TFakeUIServices Services;
  struct Case {
    const char* Stored;  // nullptr: no State key
    TWindowState Default;
    TWindowState Before;
    TWindowState After;
  };
  const Case Cases[] = {
      {"wsNormal", TWindowState::wsMaximized, TWindowState::wsMaximized, TWindowState::wsNormal},
      {"wsMinimized", TWindowState::wsNormal, TWindowState::wsNormal, TWindowState::wsMinimized},
      {"wsSideways", TWindowState::wsNormal, TWindowState::wsMaximized, TWindowState::wsMaximized},
      {"WSMAXIMIZED", TWindowState::wsNormal, TWindowState::wsNormal, TWindowState::wsNormal},
      {nullptr, TWindowState::wsMaximized, TWindowState::wsNormal, TWindowState::wsMaximized},
  };
  for (const Case& C : Cases) {
    std::string Text = "[f]\nLeft=1\nTop=2\n";
    if (C.Stored) Text += std::string("State=") + C.Stored + "\n";
    vdbtest::WriteTextFile(Desktop.Settings() + "formstate.ini", Text);
    TFakeFormWindow Form;
    Form.State = C.Before;
    RestoreFormState(Form, u"f", C.Default);
    EXPECT_EQ(Form.State, C.After) << (C.Stored ? C.Stored : "none");
    // Width and Height missing: the current size stays.
    EXPECT_EQ(Form.Normal, (TRect{1, 2, 400, 300}));
  }
  // A minimised window is saved as a normal one.
  TFakeFormWindow Minimised;
  Minimised.State = TWindowState::wsMinimized;
  SaveFormState(Minimised, u"m");
  EXPECT_EQ(vdb::platform::TMemIniFile(Desktop.Settings() + "formstate.ini").ReadString(u"m", u"State", u""),
            u"wsNormal");
}

TEST(FormStateTest, PositionOnADetachedMonitorIsCentredOnThePrimary) {
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  TFakeUIServices Services;
  Services.Screens.MonitorList = {TMonitor{TRect{0, 0, 1280, 1024}, 96, true},
                                  TMonitor{TRect{1280, 0, 1920, 1080}, 96, false}};
  TFakeFormWindow Form;
  Form.Normal = TRect{2000, 200, 601, 401};
  SaveFormState(Form, u"f");
  Services.Screens.MonitorList.pop_back();  // the second monitor is gone
  TFakeFormWindow Restored;
  RestoreFormStateOnScreen(Restored, u"f", TWindowState::wsNormal);
  EXPECT_EQ(Restored.Normal, (TRect{(1280 - 601) / 2, (1024 - 401) / 2, 601, 401}));

  // 100 x 100 pixels or less on a monitor is not on the screen; 101 x 101 is.
  for (int Visible : {100, 101}) {
    vdbtest::WriteTextFile(Desktop.Settings() + "formstate.ini",
                           "[g]\nLeft=" + std::to_string(1280 - Visible) + "\nTop=" + std::to_string(1024 - Visible) +
                               "\nWidth=400\nHeight=300\n");
    TFakeFormWindow G;
    RestoreFormStateOnScreen(G, u"g", TWindowState::wsNormal);
    EXPECT_EQ(G.Normal.Left, Visible == 100 ? (1280 - 400) / 2 : 1280 - Visible);
  }
}

TEST(FormStateTest, SizesAreKeptAt96DotsPerInch) {
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  TFakeUIServices Services;
  Services.Screens.MonitorList = {TMonitor{TRect{0, 0, 2560, 1600}, 144, true}};
  TFakeFormWindow Form;
  Form.Normal = TRect{10, 20, 1500, 901};
  SaveFormState(Form, u"f");
  const vdb::platform::TMemIniFile Ini(Desktop.Settings() + "formstate.ini");
  EXPECT_EQ(Ini.ReadInteger(u"f", u"Width", 0), 1000);
  EXPECT_EQ(Ini.ReadInteger(u"f", u"Height", 0), 601);  // 600.67 rounded
  TFakeFormWindow Restored;
  RestoreFormState(Restored, u"f", TWindowState::wsNormal);
  EXPECT_EQ(Restored.Normal, (TRect{10, 20, 1500, 902}));
}

}  // namespace
