// Scripted stand-ins for the user-interface services, for tests: each
// answers from a queue the test fills and records every call it gets, in
// order, so that a test can check what the program asked and showed.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/password_entry.h"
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

// The new-password dialog: each answer is the pair of entries the user
// types, or none for Cancel. A pair the dialog does not accept (OK is not
// offered) leaves the dialog open for the next answer; an empty queue
// cancels. The requests shown and the state the dialog showed for each
// pair are recorded, the entries themselves are not.
class TFakePasswordEntry : public TPasswordEntryService {
 public:
  std::deque<std::optional<std::pair<String, String>>> Answers;
  std::vector<TNewPasswordPrompt> Prompts;
  std::vector<TNewPasswordState> States;

  bool EnterNewPassword(const TNewPasswordPrompt& Prompt, String& Password) override;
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

// All six fakes, installed while the object lives.
class TFakeUIServices {
 public:
  TFakeUIServices();
  TFakeMessageService Messages;
  TFakeMessagePump Pump;
  TFakeBusyCursor Cursor;
  TFakeFileDialogs Dialogs;
  TFakeScreens Screens;
  TFakePasswordEntry Passwords;

 private:
  TScopedUIServices FScope;
};

}  // namespace vdb::platform::ui
