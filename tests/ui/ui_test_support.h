// What the window tests share: the one application object of the test
// program, screenshots for people to look at (PNG files in the build
// folder's screenshots/, named after the test), colour samples of an
// image, and the answering of a modal box from a timer.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_fakes.h"

class QTimer;
class QWidget;

namespace vdb::platform::ui {
class TApplication;
}

// At the top of a window test: without an X display the test is skipped,
// or fails when VDB_REQUIRE_DISPLAY is set (scripts/test sets it, and
// starts Xvfb when there is no display).
#define VDB_NEED_DISPLAY()                                                     \
  do {                                                                         \
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {                 \
      if (std::getenv("VDB_REQUIRE_DISPLAY")) FAIL() << "no X display";        \
      GTEST_SKIP() << "no X display (scripts/test starts its own Xvfb)";       \
    }                                                                          \
  } while (0)

namespace vdbtest {

vdb::platform::ui::TApplication& TestApplication();

// Saves Image as <screenshots>/<suite>.<test><Suffix>.png; the file name.
std::string SaveScreenshot(const QImage& Image, const std::string& Suffix = "");
QImage WidgetImage(QWidget& Widget);
QImage ScreenImage();

// True when the colour at (X, Y) is within Tolerance of Expected in each
// channel.
bool PixelNear(const QImage& Image, int X, int Y, const QColor& Expected, int Tolerance = 24);
// True when some pixel of the image is within Tolerance of Expected.
bool HasColour(const QImage& Image, const QColor& Expected, int Tolerance = 24);

// The services in use, with the screens (monitors and font families)
// replaced by scripted ones while the object lives.
class ScriptedScreens {
 public:
  ScriptedScreens() : FScope(Services()) {}
  vdb::platform::ui::TFakeScreens Screens;

 private:
  vdb::platform::ui::TUIServices Services() {
    vdb::platform::ui::TUIServices Value = vdb::platform::ui::UIServices();
    Value.Screens = &Screens;
    return Value;
  }
  vdb::platform::ui::TScopedUIServices FScope;
};

// Runs Answer on the first modal widget that appears within TimeoutMs
// (polling from a timer, so it works inside the box's own event loop);
// the polling stops when the object goes away.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget& Modal)> Answer, int TimeoutMs = 60000);
  ~ModalAnswer();
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;
  // Whether a modal widget was met and answered.
  bool Met() const { return met_; }

 private:
  QTimer* timer_;
  bool met_ = false;
};

// Answers the modal windows that appear, one answer each, in order (a
// window is answered once); the polling stops after the last answer, after
// a minute, or when the object goes away.
class ModalSequence {
 public:
  explicit ModalSequence(std::vector<std::function<void(QWidget& Modal)>> Answers);
  ~ModalSequence();
  ModalSequence(const ModalSequence&) = delete;
  ModalSequence& operator=(const ModalSequence&) = delete;
  std::size_t Answered() const { return next_; }

 private:
  std::vector<std::function<void(QWidget&)>> answers_;
  std::size_t next_ = 0;
  QWidget* last_ = nullptr;
  QTimer* timer_;
};

// Answers for "Export Logs...": the choice of logs ticks the rows named and
// presses OK (Cancel when Rows is empty); the folder browser selects Folder
// and presses OK (Cancel when Folder is empty).
std::function<void(QWidget&)> AnswerExportLogs(std::vector<int> Rows);
std::function<void(QWidget&)> AnswerFolderBrowser(std::string Folder);

}  // namespace vdbtest
