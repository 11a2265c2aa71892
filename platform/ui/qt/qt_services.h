// The user-interface services over Qt Widgets: message boxes, the message
// pump, the busy cursor, the file dialogs, the screens, and the placement
// of a widget's window. Used on the user-interface thread only, with a
// QApplication in existence (see qt_application.h).
#pragma once

#include "platform/ui/ui_services.h"

class QWidget;

namespace vdb::platform::ui {

class TQtMessageService : public TMessageService {
 public:
  // DefaultCaption is the caption of a box given an empty one.
  explicit TQtMessageService(String DefaultCaption) : FDefaultCaption(std::move(DefaultCaption)) {}
  void ShowMessage(TMessageKind Kind, const String& Caption, const String& Text) override;
  bool Confirm(const String& Caption, const String& Text) override;

 private:
  String FDefaultCaption;
};

// Pending events are processed, user input included, so that Stop can be
// pressed while a step runs.
class TQtMessagePump : public TMessagePump {
 public:
  void ProcessMessages() override;
};

class TQtBusyCursor : public TBusyCursor {
 public:
  ~TQtBusyCursor() override;
  void SetBusy(bool Value) override;
  bool Busy() const override { return FBusy; }

 private:
  bool FBusy = false;
};

class TQtFileDialogs : public TFileDialogs {
 public:
  bool SaveFileName(const TSaveDialogOptions& Options, String& FileName) override;
  bool OpenFileName(const TOpenDialogOptions& Options, String& FileName) override;
};

class TQtScreens : public TScreens {
 public:
  std::vector<TMonitor> Monitors() const override;
  std::vector<String> FontFamilies() const override;
};

// A filter of the "Description|*.a;*.b|..." form as Qt writes one
// ("Description (*.a *.b);;...").
String QtFileFilter(const String& Filter);

// The placement of a top-level widget's window.
class TQtFormWindow : public TFormWindow {
 public:
  explicit TQtFormWindow(QWidget& Widget) : FWidget(Widget) {}
  TRect NormalBounds() const override;
  void SetBounds(const TRect& Bounds) override;
  TWindowState WindowState() const override;
  void SetWindowState(TWindowState State) override;

 private:
  QWidget& FWidget;
};

}  // namespace vdb::platform::ui
