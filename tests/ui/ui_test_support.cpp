#include "ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <memory>

#include "app/units/qt/admin_export_logs_dlg.h"
#include "platform/ui/qt/qt_application.h"
#include "support/qt/qt_test_application.h"

namespace vdbtest {

vdb::platform::ui::TApplication& TestApplication() {
  // The window tests run on the xcb platform, on a real X server.
  return QtTestApplication("xcb");
}

std::string SaveScreenshot(const QImage& Image, const std::string& Suffix) {
  const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Name = Info ? std::string(Info->test_suite_name()) + "." + Info->name() : "screenshot";
  for (char& C : Name)
    if (C == '/') C = '_';
  QDir().mkpath(QStringLiteral(VDB_SCREENSHOT_DIR));
  const std::string Path = std::string(VDB_SCREENSHOT_DIR) + "/" + Name + Suffix + ".png";
  EXPECT_TRUE(Image.save(QString::fromStdString(Path), "PNG")) << Path;
  return Path;
}

QImage WidgetImage(QWidget& Widget) { return Widget.grab().toImage(); }

QImage ScreenImage() {
  // Paints that are still pending first, so that the picture shows the
  // windows as they are now, not as they were last drawn.
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (Window->isVisible()) Window->repaint();
  QApplication::processEvents();
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool PixelNear(const QImage& Image, int X, int Y, const QColor& Expected, int Tolerance) {
  if (!Image.valid(X, Y)) return false;
  const QColor Colour = Image.pixelColor(X, Y);
  return std::abs(Colour.red() - Expected.red()) <= Tolerance &&
         std::abs(Colour.green() - Expected.green()) <= Tolerance &&
         std::abs(Colour.blue() - Expected.blue()) <= Tolerance;
}

bool HasColour(const QImage& Image, const QColor& Expected, int Tolerance) {
  for (int Y = 0; Y < Image.height(); Y += 2)
    for (int X = 0; X < Image.width(); X += 2)
      if (PixelNear(Image, X, Y, Expected, Tolerance)) return true;
  return false;
}

namespace {
// A modal window that is still open well after its answer would keep its
// event loop, and the test, waiting forever: the test fails instead, and the
// window is closed so that the loop ends.
void ExpectClosedAfterAnswer(QWidget* Modal) {
  QPointer<QWidget> Answered(Modal);
  QTimer::singleShot(30000, Modal, [Answered] {
    if (!Answered || !Answered->isVisible()) return;
    ADD_FAILURE() << "The modal window " << Answered->objectName().toStdString()
                  << " is still open 30 seconds after its answer";
    if (auto* Dialog = qobject_cast<QDialog*>(Answered.data()))
      Dialog->reject();
    else
      Answered->close();
  });
}
}  // namespace

ModalAnswer::ModalAnswer(std::function<void(QWidget& Modal)> Answer, int TimeoutMs) : timer_(new QTimer) {
  auto Clock = std::make_shared<QElapsedTimer>();
  Clock->start();
  QObject::connect(timer_, &QTimer::timeout, [this, Clock, Answer, TimeoutMs]() {
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal && Modal->isVisible()) {
      timer_->stop();
      met_ = true;
      QApplication::processEvents();
      ExpectClosedAfterAnswer(Modal);
      Answer(*Modal);
    } else if (Clock->elapsed() > TimeoutMs) {
      timer_->stop();
    }
  });
  timer_->start(20);
}

ModalAnswer::~ModalAnswer() { delete timer_; }

ModalSequence::ModalSequence(std::vector<std::function<void(QWidget&)>> Answers)
    : answers_(std::move(Answers)), timer_(new QTimer) {
  auto Clock = std::make_shared<QElapsedTimer>();
  Clock->start();
  QObject::connect(timer_, &QTimer::timeout, [this, Clock] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal && Modal->isVisible() && Modal != last_ && next_ < answers_.size()) {
      last_ = Modal;
      for (int I = 0; I < 10; ++I) QApplication::processEvents();
      ExpectClosedAfterAnswer(Modal);
      answers_[next_++](*Modal);
    }
    if (next_ == answers_.size() || Clock->elapsed() > 60000) timer_->stop();
  });
  timer_->start(20);
}

ModalSequence::~ModalSequence() { delete timer_; }

namespace {
QPushButton* Button(QWidget& Dialog, const char* Name) {
  return Dialog.findChild<QPushButton*>(QString::fromLatin1(Name));
}
}  // namespace

std::function<void(QWidget&)> AnswerExportLogs(std::vector<int> Rows) {
  return [Rows](QWidget& Modal) {
    auto* Dialog = qobject_cast<vdb::app::TAdminExportLogsDlg*>(&Modal);
    ASSERT_NE(Dialog, nullptr);
    if (Rows.empty()) return Button(Modal, "btnCancel")->click();
    for (int Row : Rows) Dialog->ListBox->item(Row)->setCheckState(Qt::Checked);
    Button(Modal, "btnOK")->click();
  };
}

std::function<void(QWidget&)> AnswerFolderBrowser(std::string Folder) {
  return [Folder](QWidget& Modal) {
    EXPECT_EQ(Modal.windowTitle(), QStringLiteral("Choose Folder"));
    if (Folder.empty()) return Button(Modal, "btnCancel")->click();
    auto* Tree = Modal.findChild<QTreeView*>(QStringLiteral("Tree"));
    ASSERT_NE(Tree, nullptr);
    auto* Model = static_cast<QFileSystemModel*>(Tree->model());
    Tree->setCurrentIndex(Model->index(QString::fromStdString(Folder)));
    Button(Modal, "btnOK")->click();
  };
}

}  // namespace vdbtest
