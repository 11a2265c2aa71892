// The application object: the QApplication of the process, the main form,
// and the Qt user-interface services, which it installs as the process's
// while it lives. It is the process's exception handler: an exception that
// an event handler lets out (handlers run through RunEventHandler, since
// nothing may unwind through Qt's code) or that a component hands to the
// application is shown in an error box captioned with the exception's
// Title when it has one and the application's title otherwise; the silent
// abort shows nothing.
#pragma once

#include <memory>

#include "platform/ui/qt/qt_password_dialog.h"
#include "platform/ui/qt/qt_printer_service.h"
#include "platform/ui/qt/qt_services.h"

class QApplication;
class QWidget;

namespace vdb::platform::ui {

class TApplication {
 public:
  // Argc and Argv must outlive the object (QApplication keeps them).
  TApplication(int& Argc, char** Argv, String Title);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The process's application object, or null.
  static TApplication* Instance();

  const String& Title() const { return FTitle; }
  QApplication& QtApplication();

  // The main form is not owned; closing it ends Run.
  void SetMainForm(QWidget* Form) { FMainForm = Form; }
  QWidget* MainForm() const { return FMainForm; }

  // Shows the main form and runs the message loop until it closes.
  int Run();

  // Shows Error as described above.
  void HandleException(std::exception_ptr Error);

  TQtMessageService& Messages() { return FMessages; }
  TQtScreens& Screens() { return FScreens; }

 private:
  String FTitle;
  std::unique_ptr<QApplication> FApplication;
  QWidget* FMainForm = nullptr;
  TQtMessageService FMessages;
  TQtMessagePump FPump;
  TQtBusyCursor FCursor;
  TQtFileDialogs FDialogs;
  TQtScreens FScreens;
  TQtPrinterService FPrinters;
  TQtPasswordEntry FPasswords;
  std::unique_ptr<TScopedUIServices> FServices;
};

}  // namespace vdb::platform::ui
