// The application object over QApplication.
#include "platform/ui/qt/qt_application.h"

#include <QApplication>
#include <QWidget>

namespace vdb::platform::ui {

namespace {
TApplication* TheApplication = nullptr;
}

TApplication::TApplication(int& Argc, char** Argv, String Title)
    : FTitle(std::move(Title)), FMessages(FTitle) {
  FApplication = std::make_unique<QApplication>(Argc, Argv);
  FServices = std::make_unique<TScopedUIServices>(
      TUIServices{&FMessages, &FPump, &FCursor, &FDialogs, &FScreens, &FPrinters, &FPasswords});
  SetApplicationExceptionHandler([this](std::exception_ptr Error) { HandleException(Error); });
  TheApplication = this;
}

TApplication::~TApplication() {
  TheApplication = nullptr;
  SetApplicationExceptionHandler(nullptr);
  FServices.reset();
  FCursor.SetBusy(false);
}

TApplication* TApplication::Instance() { return TheApplication; }

QApplication& TApplication::QtApplication() { return *FApplication; }

int TApplication::Run() {
  if (FMainForm) FMainForm->show();
  return FApplication->exec();
}

void TApplication::HandleException(std::exception_ptr Error) {
  String Caption, Text;
  if (!ExceptionBoxText(Error, FTitle, Caption, Text)) return;
  TMessageService* Messages = UIServices().Messages ? UIServices().Messages : &FMessages;
  Messages->ShowMessage(TMessageKind::mkError, Caption, Text);
}

}  // namespace vdb::platform::ui
