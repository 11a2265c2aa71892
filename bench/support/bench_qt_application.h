// The Qt application of a window benchmark: made once, on the X display the
// environment names, and kept to the end of the process (Qt's own statics go
// first). Null without a display.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace vdbbench {

inline QApplication* QtApplication(const char* ProgramName) {
  static int Argc = 1;
  static char* Argv[] = {const_cast<char*>(ProgramName), nullptr};
  static QApplication* App = nullptr;
  if (!App && std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    App = new QApplication(Argc, Argv);
  }
  return App;
}

// The same on Qt's offscreen platform, for benchmarks that paint into
// images and files and need no display.
inline QApplication& OffscreenQtApplication(const char* ProgramName) {
  static int Argc = 1;
  static char* Argv[] = {const_cast<char*>(ProgramName), nullptr};
  static QApplication* App = nullptr;
  if (!App) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    App = new QApplication(Argc, Argv);
  }
  return *App;
}

}  // namespace vdbbench
