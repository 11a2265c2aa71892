// The one application object of a test program that works with Qt: made by
// the first test that needs it, on the Qt platform that program uses (xcb
// on an X server for the window tests, offscreen for the reports), and
// kept to the end of the program, as the program's own is.
#pragma once

namespace vdb::platform::ui {
class TApplication;
}

namespace vdbtest {

vdb::platform::ui::TApplication& QtTestApplication(const char* Platform);

}  // namespace vdbtest
