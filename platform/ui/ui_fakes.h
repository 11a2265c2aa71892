// Scripted stand-ins for the user-interface services, for tests: each
// answers from a queue the test fills and records every call it gets, in
// order, so that a test can check what the program asked and showed.
#pragma once

#include <deque>
#include <vector>

#include "platform/ui/ui_services.h"

namespace vdb::platform::ui {

// One call to a fake: its name and the texts it was given.
struct TFakeCall {
  String Name;
  String Caption;
  String Text;
};

class TFakeMessageService : public TMessageService {
 public:
  // Answers of Confirm, in order; an empty queue answers No.
  std::deque<bool> Answers;
  std::vector<TFakeCall> Calls;

  void ShowMessage(TMessageKind Kind, const String& Caption, const String& Text) override;
  bool Confirm(const String& Caption, const String& Text) override;
};

class TFakeMessagePump : public TMessagePump {
 public:
  int Count = 0;
  // Run at each call, as if a pending message were handled (a click on
  // Stop, say).
  std::function<void()> OnProcess;
  void ProcessMessages() override;
};

class TFakeBusyCursor : public TBusyCursor {
 public:
  std::vector<bool> Calls;
  void SetBusy(bool Value) override;
  bool Busy() const override { return FBusy; }

 private:
  bool FBusy = false;
};

class TFakeFileDialogs : public TFileDialogs {
 public:
  // Answers in order: a name, or an empty text for a cancelled dialog; an
  // empty queue cancels.
  std::deque<String> Answers;
  std::vector<TFakeCall> Calls;
  std::vector<TSaveDialogOptions> SaveOptions;

  bool SaveFileName(const TSaveDialogOptions& Options, String& FileName) override;
  bool OpenFileName(const TOpenDialogOptions& Options, String& FileName) override;

 private:
  bool Answer(String& FileName);
};

class TFakeScreens : public TScreens {
 public:
  std::vector<TMonitor> MonitorList{TMonitor{TRect{0, 0, 1280, 1024}, 96, true}};
  std::vector<String> Families{u"DejaVu Sans", u"Liberation Sans"};
  std::vector<TMonitor> Monitors() const override { return MonitorList; }
  std::vector<String> FontFamilies() const override { return Families; }
};

// A window that keeps its normal rectangle and state, as a window manager
// would: maximising and minimising leave the normal rectangle alone.
class TFakeFormWindow : public TFormWindow {
 public:
  TRect Normal{100, 100, 400, 300};
  TWindowState State = TWindowState::wsNormal;

  TRect NormalBounds() const override { return Normal; }
  void SetBounds(const TRect& Bounds) override { Normal = Bounds; }
  TWindowState WindowState() const override { return State; }
  void SetWindowState(TWindowState Value) override { State = Value; }
};

// All five fakes, installed while the object lives.
class TFakeUIServices {
 public:
  TFakeUIServices();
  TFakeMessageService Messages;
  TFakeMessagePump Pump;
  TFakeBusyCursor Cursor;
  TFakeFileDialogs Dialogs;
  TFakeScreens Screens;

 private:
  TScopedUIServices FScope;
};

}  // namespace vdb::platform::ui
