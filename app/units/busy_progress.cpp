#include "app/units/busy_progress.h"

#include "platform/ui/ui_services.h"

namespace vdb::app {

namespace {

struct TProgressState {
  int Nesting = 0;
  TBusyProgressBar* ProgressBar = nullptr;
  TProgressStatusCallback ProgressStatusCallback;
  TBusyProgressBar* PendingBar = nullptr;
  TProgressStatusCallback PendingCallback;
};

TProgressState& State() {
  static TProgressState Value;
  return Value;
}

void SetBusyCursor(bool Busy) {
  if (auto* Cursor = platform::ui::UIServices().Cursor) Cursor->SetBusy(Busy);
}

// A bar the outermost section may move: attached and shown.
TBusyProgressBar* MovableBar() {
  TProgressState& S = State();
  if (S.Nesting > 1 || !S.ProgressBar || !S.ProgressBar->Visible()) return nullptr;
  return S.ProgressBar;
}

}  // namespace

void BeginProgress(const String& Caption, int Steps) {
  TProgressState& S = State();
  if (++S.Nesting > 1) return;
  SetBusyCursor(true);
  if (S.ProgressBar) S.ProgressBar->SetPosition(1);
  ShowProgress(Caption, Steps);
}

void ShowProgress(const String& Caption, int Steps) {
  TProgressState& S = State();
  if (S.Nesting > 1) return;
  if (S.ProgressStatusCallback) S.ProgressStatusCallback(Caption);
  if (Steps > 0 && S.ProgressBar) {
    S.ProgressBar->SetMax(Steps);
    S.ProgressBar->SetVisible(true);
  }
}

void StepProgress() {
  if (TBusyProgressBar* Bar = MovableBar()) {
    Bar->SetPosition(Bar->Position() + 1);
    Bar->Repaint();
  }
}

void SetProgressPosition(int Position) {
  if (TBusyProgressBar* Bar = MovableBar()) {
    Bar->SetPosition(Position);
    Bar->Repaint();
  }
}

void EndProgress() {
  TProgressState& S = State();
  if (S.Nesting > 0) --S.Nesting;
  if (S.Nesting == 0) {
    if (S.ProgressStatusCallback) S.ProgressStatusCallback(String());
    if (S.ProgressBar) S.ProgressBar->SetVisible(false);
    SetBusyCursor(false);
  }
  if (S.PendingCallback || S.PendingBar) {
    S.ProgressStatusCallback = std::move(S.PendingCallback);
    S.ProgressBar = S.PendingBar;
    S.PendingCallback = nullptr;
    S.PendingBar = nullptr;
  }
}

int ProgressNesting() { return State().Nesting; }

void AttachProgress(TBusyProgressBar* Bar, TProgressStatusCallback Callback) {
  State().ProgressBar = Bar;
  State().ProgressStatusCallback = std::move(Callback);
}

void SetPendingProgress(TBusyProgressBar* Bar, TProgressStatusCallback Callback) {
  State().PendingBar = Bar;
  State().PendingCallback = std::move(Callback);
}

void ResetProgress() { State() = TProgressState(); }

}  // namespace vdb::app
