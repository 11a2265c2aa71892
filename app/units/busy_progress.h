// The program's busy indicator: nested busy sections that show the
// hourglass (through the busy-cursor service of the user-interface
// services) and drive an optional progress bar and status text. Only the
// outermost section counts; inner ones change nothing. A bar and a status
// callback may be attached at once, or left pending so that they take over
// at the next EndProgress (a window that is closing hands them back that
// way while a section is still open). All of it runs on the user-interface
// thread; the state is program-wide and unguarded.
#pragma once

#include <functional>

#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

// Any progress bar the busy sections can drive. Its minimum stays at its
// own setting.
class TBusyProgressBar {
 public:
  virtual ~TBusyProgressBar() = default;
  virtual int Position() const = 0;
  virtual void SetPosition(int Value) = 0;
  virtual void SetMax(int Value) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool Value) = 0;
  // Draws the bar at once, before the next pass of the message loop.
  virtual void Repaint() = 0;
};

// Receives the outermost section's status text, and an empty text when it
// ends.
using TProgressStatusCallback = std::function<void(const String& Text)>;

// Opens a busy section; the outermost one shows the hourglass, puts the bar
// at position 1 and runs ShowProgress.
void BeginProgress(const String& Caption, int Steps);
// In the outermost section: the caption to the status callback; with Steps
// above 0, the bar's maximum and the bar shown.
void ShowProgress(const String& Caption, int Steps);
// In the outermost section, with a visible bar: one step on, repainted.
void StepProgress();
void SetProgressPosition(int Position);
// Closes a section (an extra call keeps the count at 0). When the count is
// 0: an empty status text, the bar hidden, the normal cursor. Then the
// pending bar and callback, when either is set, replace the attached pair.
void EndProgress();

// The number of open sections.
int ProgressNesting();
// The attached pair, used from now on; either may be null.
void AttachProgress(TBusyProgressBar* Bar, TProgressStatusCallback Callback);
// A pair that replaces the attached one at the next EndProgress.
void SetPendingProgress(TBusyProgressBar* Bar, TProgressStatusCallback Callback);
// The state of the program's start: nothing attached or pending, count 0.
void ResetProgress();

}  // namespace vdb::app
