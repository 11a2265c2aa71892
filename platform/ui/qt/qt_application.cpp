// The application object over QApplication.
#include "platform/ui/qt/qt_application.h"

#include <QApplication>
#include <QWidget>

namespace vdb::platform::ui {

namespace {
TApplication* TheApplication = nullptr;
}

// Catches what leaves an event handler, so that one failing click shows
// its message and the program goes on.
class TApplication::TQtApplication : public QApplication {
 public:
  TQtApplication(int& Argc, char** Argv, TApplication& Owner) : QApplication(Argc, Argv), FOwner(Owner) {}
  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (...) {
      FOwner.HandleException(std::current_exception());
      return false;
    }
  }

 private:
  TApplication& FOwner;
};

TApplication::TApplication(int& Argc, char** Argv, String Title)
    : FTitle(std::move(Title)), FMessages(FTitle) {
  FApplication = std::make_unique<TQtApplication>(Argc, Argv, *this);
  FApplication->setApplicationDisplayName(QString::fromStdU16String(FTitle));
  FServices = std::make_unique<TScopedUIServices>(TUIServices{&FMessages, &FPump, &FCursor, &FDialogs, &FScreens});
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
