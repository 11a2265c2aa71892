// The Qt services under a real X server: message boxes, the exception
// handler, the message pump, the busy cursor, file dialogs and screens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "platform/exception.h"
#include "platform/silent_abort.h"
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/ui_services.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::platform::ui;
using vdb::platform::String;

class TCaptionedError : public vdb::platform::Exception, public TTitledException {
 public:
  TCaptionedError(String Message, String Caption) : Exception(std::move(Message)), FCaption(std::move(Caption)) {}
  String Title() const override { return FCaption; }

 private:
  String FCaption;
};

// What a box showed, and a click on its button.
struct BoxSeen {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

std::unique_ptr<vdbtest::ModalAnswer> ClickButton(BoxSeen& Seen, QMessageBox::StandardButton Button,
                                                  bool Screenshot = false) {
  return std::make_unique<vdbtest::ModalAnswer>([&Seen, Button, Screenshot](QWidget& Modal) {
    auto* Box = qobject_cast<QMessageBox*>(&Modal);
    ASSERT_NE(Box, nullptr);
    Seen.Title = Box->windowTitle();
    Seen.Text = Box->text();
    Seen.Icon = Box->icon();
    if (Screenshot) {
      const QImage Image = vdbtest::WidgetImage(*Box);
      vdbtest::SaveScreenshot(Image);
      // The box is drawn: its face is the light grey of the style, with
      // darker text on it.
      EXPECT_GT(Image.width(), 100);
      EXPECT_TRUE(vdbtest::HasColour(Image, Box->palette().color(QPalette::Window), 8));
      EXPECT_TRUE(vdbtest::HasColour(Image, Box->palette().color(QPalette::WindowText), 60));
    }
    Box->button(Button)->click();
  });
}

TEST(QtMessageServiceTest, InformationBoxIsShownAndAccepted) {
  VDB_NEED_DISPLAY();
  TApplication& App = vdbtest::TestApplication();
  BoxSeen Seen;
  auto Met = ClickButton(Seen, QMessageBox::Ok, true);
  App.Messages().ShowMessage(TMessageKind::mkInformation, u"", u"No errors were detected.\r\nSecond line.");
  ASSERT_TRUE(Met->Met());
  EXPECT_EQ(Seen.Title.toStdString(), "Vantyx Database Check and Repair");
  EXPECT_EQ(Seen.Text.toStdString(), "No errors were detected.\nSecond line.");
  EXPECT_EQ(Seen.Icon, QMessageBox::Information);
}

TEST(QtMessageServiceTest, ConfirmationAnswersYesAndNo) {
  VDB_NEED_DISPLAY();
  TApplication& App = vdbtest::TestApplication();
  for (const auto& [Button, Expected] : {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
    BoxSeen Seen;
    auto Met = ClickButton(Seen, Button);
    EXPECT_EQ(App.Messages().Confirm(u"Confirm", u"Start check?"), Expected);
    EXPECT_TRUE(Met->Met());
    EXPECT_EQ(Seen.Title.toStdString(), "Confirm");
    EXPECT_EQ(Seen.Icon, QMessageBox::Question);
  }
}

TEST(QtApplicationTest, ExceptionBoxesAndTheSilentAbort) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  struct Case {
    std::function<void()> Raise;
    const char* Caption;  // nullptr: no box
    const char* Text;
  };
  const Case Cases[] = {
      {[] { throw TCaptionedError(u"Unable to lock the Jobs database.", u"Database access problem"); },
       "Database access problem", "Unable to lock the Jobs database."},
      {[] { throw TCaptionedError(u"No caption of its own.", u""); }, "Vantyx Database Check and Repair",
       "No caption of its own."},
      {[] { throw vdb::platform::Exception(u"Plain failure"); }, "Vantyx Database Check and Repair",
       "Plain failure"},
      {[] { vdb::platform::Abort(); }, nullptr, nullptr},
  };
  for (const Case& C : Cases) {
    BoxSeen Seen;
    auto Met = ClickButton(Seen, QMessageBox::Ok);
    try {
      C.Raise();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
    // A box is modal: had one been shown, the timer has answered it by now.
    EXPECT_EQ(Met->Met(), C.Caption != nullptr);
    if (!C.Caption) continue;
    EXPECT_EQ(Seen.Title.toStdString(), C.Caption);
    EXPECT_EQ(Seen.Text.toStdString(), C.Text);
    EXPECT_EQ(Seen.Icon, QMessageBox::Critical);
  }
}

TEST(QtApplicationTest, ExceptionLeavingAnEventHandlerIsShown) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  QPushButton Button(QStringLiteral("Start"));
  QObject::connect(&Button, &QPushButton::clicked,
                   [] { RunEventHandler([] { throw vdb::platform::Exception(u"From a click"); }); });
  Button.show();
  BoxSeen Seen;
  auto Met = ClickButton(Seen, QMessageBox::Ok);
  QTimer::singleShot(0, &Button, [&Button] { Button.click(); });
  for (int I = 0; I < 200 && !Met->Met(); ++I) UIServices().Pump->ProcessMessages();
  EXPECT_TRUE(Met->Met());
  EXPECT_EQ(Seen.Text.toStdString(), "From a click");
}

TEST(QtMessagePumpTest, LetsPendingInputThrough) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  QPushButton Stop(QStringLiteral("Stop"));
  Stop.show();
  bool Pressed = false;
  QObject::connect(&Stop, &QPushButton::clicked, [&] { Pressed = true; });
  QTimer::singleShot(0, &Stop, [&Stop] { Stop.click(); });
  // A long step that only lets messages through.
  for (int I = 0; I < 100 && !Pressed; ++I) UIServices().Pump->ProcessMessages();
  EXPECT_TRUE(Pressed);
}

TEST(QtBusyCursorTest, SetAndRestoredOnce) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TBusyCursor& Cursor = *UIServices().Cursor;
  Cursor.SetBusy(true);
  Cursor.SetBusy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Cursor.SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Cursor.Busy());
}

TEST(QtFileDialogsTest, SaveDialogTakesItsOptions) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::TempDir Dir;
  TSaveDialogOptions Options;
  Options.Title = u"Save Log To...";
  Options.Filter = u"Log Files|*.log";
  Options.DefaultExt = u"log";
  Options.InitialDir = vdb::platform::PathToHost(Dir.Path());
  QString Title, Filter, Suffix;
  bool Confirms = false;
  vdbtest::ModalAnswer Met([&](QWidget& Modal) {
    auto* Dialog = qobject_cast<QFileDialog*>(&Modal);
    ASSERT_NE(Dialog, nullptr);
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Dialog));
    Title = Dialog->windowTitle();
    Filter = Dialog->nameFilters().join(QStringLiteral(";;"));
    Suffix = Dialog->defaultSuffix();
    Confirms = !Dialog->testOption(QFileDialog::DontConfirmOverwrite);
    // Typed as a user would; a dialog that stays open is cancelled, so that
    // the test fails instead of waiting.
    auto* NameEdit = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(NameEdit, nullptr);
    NameEdit->setText(QStringLiteral("repair"));
    static_cast<QDialog*>(Dialog)->accept();
    if (Dialog->isVisible()) static_cast<QDialog*>(Dialog)->reject();
  });
  String FileName;
  ASSERT_TRUE(UIServices().Dialogs->SaveFileName(Options, FileName));
  EXPECT_TRUE(Met.Met());
  EXPECT_EQ(Title.toStdString(), "Save Log To...");
  EXPECT_EQ(Filter.toStdString(), "Log Files (*.log)");
  EXPECT_EQ(Suffix.toStdString(), "log");
  EXPECT_TRUE(Confirms);
  EXPECT_EQ(vdb::platform::HostToUtf8(FileName), Dir.Path() + "/repair.log");

  // A cancelled dialog gives nothing.
  vdbtest::ModalAnswer Cancelled([](QWidget& Modal) { static_cast<QDialog&>(Modal).reject(); });
  FileName = u"unchanged";
  EXPECT_FALSE(UIServices().Dialogs->OpenFileName(TOpenDialogOptions{}, FileName));
  EXPECT_TRUE(Cancelled.Met());
  EXPECT_EQ(FileName, u"unchanged");
}

TEST(QtScreensTest, TheXvfbScreenAndItsFonts) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  const std::vector<TMonitor> Monitors = UIServices().Screens->Monitors();
  ASSERT_FALSE(Monitors.empty());
  EXPECT_TRUE(UIServices().Screens->PrimaryMonitor().Primary);
  EXPECT_GT(UIServices().Screens->PrimaryMonitor().PixelsPerInch, 0);
  EXPECT_GE(Monitors.front().Bounds.Width, 640);
  const std::vector<String> Families = UIServices().Screens->FontFamilies();
  EXPECT_FALSE(Families.empty());
  vdbtest::SaveScreenshot(vdbtest::ScreenImage());
}

TEST(QtFileFilterTest, VclFiltersBecomeQtFilters) {
  EXPECT_EQ(QtFileFilter(u"Log Files|*.log"), u"Log Files (*.log)");
  EXPECT_EQ(QtFileFilter(u"Logs|*.log;*.txt|All|*.*"), u"Logs (*.log *.txt);;All (*.*)");
  EXPECT_EQ(QtFileFilter(u""), u"");
}

}  // namespace
