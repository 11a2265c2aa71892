// Window placement of a real window under Xvfb, with scripted monitors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include "app/units/form_state.h"
#include "platform/ini_file.h"
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_services.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app;
using namespace vdb::platform::ui;

using vdbtest::ScriptedScreens;

void Settle(QWidget& Widget) {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
  (void)Widget;
}

TEST(FormPlacementTest, SavedMaximisedRestoresNormalSizeThenMaximised) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  ScriptedScreens Screens;
  QWidget Saved;
  Saved.setGeometry(120, 80, 640, 400);
  Saved.show();
  Saved.showMaximized();
  Settle(Saved);
  TQtFormWindow SavedWindow(Saved);
  ASSERT_EQ(SavedWindow.WindowState(), TWindowState::wsMaximized);
  SaveFormState(SavedWindow, u"fmCheck");

  QWidget Restored;
  QPalette Palette = Restored.palette();
  Palette.setColor(QPalette::Window, QColor(160, 255, 160));
  Restored.setPalette(Palette);
  Restored.setAutoFillBackground(true);
  TQtFormWindow Window(Restored);
  RestoreFormStateOnScreen(Window, u"fmCheck", TWindowState::wsNormal);
  Restored.show();
  Settle(Restored);
  EXPECT_EQ(Window.WindowState(), TWindowState::wsMaximized);
  EXPECT_EQ(Window.NormalBounds(), (TRect{120, 80, 640, 400}));
  // The window is drawn in its colour once the X server has the picture.
  QImage Image = vdbtest::ScreenImage();
  for (int Try = 0; Try < 100 && !vdbtest::HasColour(Image, QColor(160, 255, 160)); ++Try) {
    QThread::msleep(20);
    Settle(Restored);
    Image = vdbtest::ScreenImage();
  }
  vdbtest::SaveScreenshot(Image);
  EXPECT_TRUE(vdbtest::HasColour(Image, QColor(160, 255, 160)));
  Restored.showNormal();
  Settle(Restored);
  EXPECT_EQ(Restored.geometry(), QRect(120, 80, 640, 400));
}

TEST(FormPlacementTest, DetachedMonitorAndDotsPerInch) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::DesktopFolders Desktop;
  vdbtest::MakeFolders(Desktop.Settings());
  ScriptedScreens Screens;
  Screens.Screens.MonitorList = {TMonitor{TRect{0, 0, 1280, 1024}, 144, true},
                                 TMonitor{TRect{1280, 0, 1280, 1024}, 144, false}};
  QWidget Form;
  Form.setGeometry(1400, 100, 750, 450);
  TQtFormWindow Window(Form);
  SaveFormState(Window, u"f");
  const vdb::platform::TMemIniFile Ini(Desktop.Settings() + "formstate.ini");
  EXPECT_EQ(Ini.ReadInteger(u"f", u"Width", 0), 500);
  EXPECT_EQ(Ini.ReadInteger(u"f", u"Height", 0), 300);

  Screens.Screens.MonitorList.pop_back();
  QWidget Restored;
  TQtFormWindow RestoredWindow(Restored);
  RestoreFormStateOnScreen(RestoredWindow, u"f", TWindowState::wsNormal);
  Restored.show();
  Settle(Restored);
  EXPECT_EQ(Restored.geometry(), QRect((1280 - 750) / 2, (1024 - 450) / 2, 750, 450));
  vdbtest::SaveScreenshot(vdbtest::ScreenImage());
}

}  // namespace
