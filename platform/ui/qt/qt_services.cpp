// The user-interface services over Qt Widgets.
#include "platform/ui/qt/qt_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace vdb::platform::ui {

namespace {

QString ToQt(const String& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

String FromQt(const QString& Text) { return Text.toStdU16String(); }

// The text as the box shows it: CR LF and lone CR end lines as LF does.
QString BoxText(const String& Text) {
  QString Result = ToQt(Text);
  Result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Result;
}

QWidget* DialogParent() { return QApplication::activeWindow(); }

}  // namespace

void TQtMessageService::ShowMessage(TMessageKind Kind, const String& Caption, const String& Text) {
  QMessageBox::Icon Icon = QMessageBox::Information;
  if (Kind == TMessageKind::mkWarning) Icon = QMessageBox::Warning;
  if (Kind == TMessageKind::mkError) Icon = QMessageBox::Critical;
  QMessageBox Box(Icon, ToQt(Caption.empty() ? FDefaultCaption : Caption), BoxText(Text), QMessageBox::Ok,
                  DialogParent());
  Box.setTextFormat(Qt::PlainText);
  Box.exec();
}

bool TQtMessageService::Confirm(const String& Caption, const String& Text) {
  QMessageBox Box(QMessageBox::Question, ToQt(Caption.empty() ? FDefaultCaption : Caption), BoxText(Text),
                  QMessageBox::Yes | QMessageBox::No, DialogParent());
  Box.setTextFormat(Qt::PlainText);
  Box.setDefaultButton(QMessageBox::Yes);
  return Box.exec() == QMessageBox::Yes;
}

void TQtMessagePump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TQtBusyCursor::~TQtBusyCursor() {
  if (FBusy && qApp) QApplication::restoreOverrideCursor();
}

void TQtBusyCursor::SetBusy(bool Value) {
  if (Value == FBusy) return;
  FBusy = Value;
  if (Value) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

String QtFileFilter(const String& Filter) {
  const QStringList Parts = ToQt(Filter).split(QLatin1Char('|'));
  QStringList Filters;
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
    QString Patterns = Parts[I + 1];
    Patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    Filters << Parts[I] + QStringLiteral(" (") + Patterns + QStringLiteral(")");
  }
  return FromQt(Filters.join(QStringLiteral(";;")));
}

bool TQtFileDialogs::SaveFileName(const TSaveDialogOptions& Options, String& FileName) {
  QFileDialog Dialog(DialogParent(), ToQt(Options.Title), ToQt(Options.InitialDir), ToQt(QtFileFilter(Options.Filter)));
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setFileMode(QFileDialog::AnyFile);
  Dialog.setDefaultSuffix(ToQt(Options.DefaultExt));
  Dialog.setOption(QFileDialog::DontConfirmOverwrite, !Options.OverwritePrompt);
  Dialog.setSizeGripEnabled(true);
  if (!Options.FileName.empty()) Dialog.selectFile(ToQt(Options.FileName));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  FileName = FromQt(Dialog.selectedFiles().constFirst());
  return true;
}

bool TQtFileDialogs::OpenFileName(const TOpenDialogOptions& Options, String& FileName) {
  QFileDialog Dialog(DialogParent(), ToQt(Options.Title), ToQt(Options.InitialDir), ToQt(QtFileFilter(Options.Filter)));
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  FileName = FromQt(Dialog.selectedFiles().constFirst());
  return true;
}

std::vector<TMonitor> TQtScreens::Monitors() const {
  std::vector<TMonitor> Result;
  const QScreen* Primary = QGuiApplication::primaryScreen();
  for (const QScreen* Screen : QGuiApplication::screens()) {
    const QRect Geometry = Screen->geometry();
    const QRect Available = Screen->availableGeometry();
    Result.push_back(TMonitor{TRect{Geometry.x(), Geometry.y(), Geometry.width(), Geometry.height()},
                              qRound(Screen->logicalDotsPerInch()), Screen == Primary,
                              TRect{Available.x(), Available.y(), Available.width(), Available.height()}});
  }
  return Result;
}

std::vector<String> TQtScreens::FontFamilies() const {
  std::vector<String> Result;
  for (const QString& Family : QFontDatabase::families()) Result.push_back(FromQt(Family));
  return Result;
}

TRect TQtFormWindow::NormalBounds() const {
  const QRect Geometry =
      (FWidget.isMaximized() || FWidget.isMinimized()) && FWidget.normalGeometry().isValid() ? FWidget.normalGeometry()
                                                                                             : FWidget.geometry();
  return TRect{Geometry.x(), Geometry.y(), Geometry.width(), Geometry.height()};
}

void TQtFormWindow::SetBounds(const TRect& Bounds) {
  const Qt::WindowStates State = FWidget.windowState();
  if (State & (Qt::WindowMaximized | Qt::WindowMinimized)) FWidget.setWindowState(Qt::WindowNoState);
  FWidget.setGeometry(Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height);
  if (State & (Qt::WindowMaximized | Qt::WindowMinimized)) FWidget.setWindowState(State);
}

TWindowState TQtFormWindow::WindowState() const {
  if (FWidget.isMinimized()) return TWindowState::wsMinimized;
  if (FWidget.isMaximized()) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TQtFormWindow::SetWindowState(TWindowState State) {
  Qt::WindowStates Value = FWidget.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
  if (State == TWindowState::wsMaximized) Value |= Qt::WindowMaximized;
  if (State == TWindowState::wsMinimized) Value |= Qt::WindowMinimized;
  FWidget.setWindowState(Value);
}

}  // namespace vdb::platform::ui
