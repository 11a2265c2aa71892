// The form kit under a real X server: the font fallback, the OK/Cancel
// dialogs' results, the size grip, and the progress dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/qwnkit/qt/qwn_basic_form.h"
#include "app/qwnkit/qt/qwn_dialogs.h"
#include "app/qwnkit/qt/qwn_size_grip.h"
#include "app/units/qt/update_progress_form.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app;
using namespace vdb::app::qwnkit;
using vdb::platform::String;

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

QFont Family(const char* Name) { return QFont(QString::fromLatin1(Name)); }

// A form with its controls built before its creation handler runs.
class TFontForm : public TqwnBasicForm {
 public:
  TFontForm() {
    OwnTahoma = new QLabel(QStringLiteral("Tahoma of its own"), this);
    OwnTahoma->setFont(Family("Tahoma"));
    Panel = new QWidget(this);
    Panel->setFont(Family("Tahoma"));
    InPanel = new QLabel(QStringLiteral("In the panel"), Panel);  // takes the panel's font
    NestedTahoma = new QLabel(QStringLiteral("Nested Tahoma"), Panel);
    NestedTahoma->setFont(Family("Tahoma"));
    Parents = new QLabel(QStringLiteral("Parent's font"), this);
    Courier = new QLabel(QStringLiteral("Courier New"), this);
    Courier->setFont(Family("Courier New"));
    FormCreate();
  }
  QLabel* OwnTahoma;
  QWidget* Panel;
  QLabel* InPanel;
  QLabel* NestedTahoma;
  QLabel* Parents;
  QLabel* Courier;
};

TEST(QwnBasicFormTest, FontFallbackWithoutSegoeUI) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::ScriptedScreens Screens;
  for (const bool SegoeInstalled : {false, true}) {
    Screens.Screens.Families = {u"DejaVu Sans", u"Liberation Sans"};
    if (SegoeInstalled) Screens.Screens.Families.push_back(u"Segoe UI");
    TFontForm Form;
    const QString Tahoma = SegoeInstalled ? QStringLiteral("Tahoma") : QStringLiteral("Arial");
    EXPECT_EQ(Form.OwnTahoma->font().family(), Tahoma) << SegoeInstalled;
    EXPECT_EQ(Form.Panel->font().family(), Tahoma);
    EXPECT_EQ(Form.NestedTahoma->font().family(), Tahoma);
    // Those that take their parent's font were not touched.
    EXPECT_FALSE(Form.InPanel->testAttribute(Qt::WA_SetFont));
    EXPECT_FALSE(Form.Parents->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(Form.Parents->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(Form.Courier->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(Form.font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(Form.font().pixelSize(), 11);
  }
  EXPECT_EQ(TfmBase().font().pixelSize(), 12);
}

enum class TAnswer { ClickOK, ClickCancel, Enter, Escape };

// The widget a key goes to: the focused one, once the X server has made the
// dialog active (it does so a little after the dialog shows; on a busy
// machine that can take a while); the dialog itself if it never becomes
// active, where its own key handling answers the same.
QWidget* KeyTarget(QWidget& Modal) {
  if (!QApplication::focusWidget()) (void)QTest::qWaitForWindowActive(&Modal, 10000);
  QWidget* Focused = QApplication::focusWidget();
  return Focused && Focused->window() == &Modal ? Focused : &Modal;
}

int RunAnswered(QDialog& Dialog, TAnswer Answer, const char* Screenshot = nullptr) {
  vdbtest::ModalAnswer Met([&](QWidget& Modal) {
    EXPECT_EQ(&Modal, &Dialog);
    if (Screenshot) vdbtest::SaveScreenshot(vdbtest::WidgetImage(Modal), Screenshot);
    switch (Answer) {
      case TAnswer::ClickOK: Modal.findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); break;
      case TAnswer::ClickCancel: Modal.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); break;
      case TAnswer::Enter: QTest::keyClick(KeyTarget(Modal), Qt::Key_Return); break;
      case TAnswer::Escape: QTest::keyClick(KeyTarget(Modal), Qt::Key_Escape); break;
    }
  });
  const int Result = Dialog.exec();
  EXPECT_TRUE(Met.Met());
  return Result;
}

TEST(QwnDialogsTest, ButtonsEnterAndEscapeGiveTheResults) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  const std::pair<TAnswer, int> Cases[] = {{TAnswer::ClickOK, QDialog::Accepted},
                                           {TAnswer::ClickCancel, QDialog::Rejected},
                                           {TAnswer::Enter, QDialog::Accepted},
                                           {TAnswer::Escape, QDialog::Rejected}};
  bool First = true;
  for (const auto& [Answer, Expected] : Cases) {
    TqwnOKCancelDlg OKCancel;
    OKCancel.setWindowTitle(QStringLiteral("OK and Cancel"));
    EXPECT_EQ(RunAnswered(OKCancel, Answer, First ? ".OKCancel" : nullptr), Expected);
    TqwnSizeableOKDlg Sizeable;
    Sizeable.setWindowTitle(QStringLiteral("Sizeable"));
    EXPECT_EQ(RunAnswered(Sizeable, Answer, First ? ".Sizeable" : nullptr), Expected);
    First = false;
  }
}

TEST(QwnDialogsTest, LayoutOfTheDialogs) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TqwnOKCancelDlg OKCancel;
  OKCancel.show();
  Settle();
  EXPECT_EQ(OKCancel.btnOK->size(), QSize(75, 23));
  EXPECT_EQ(OKCancel.btnCancel->geometry().right(), OKCancel.width() - 9);
  EXPECT_EQ(OKCancel.BorderStyle(), TForm::TBorderStyle::bsDialog);
  // A dialog border: the window keeps its size.
  EXPECT_EQ(OKCancel.minimumSize(), OKCancel.maximumSize());

  TqwnSizeableOKDlg Sizeable;
  Sizeable.show();
  Settle();
  const int HeightShown = Sizeable.height();
  EXPECT_EQ(HeightShown, 240);  // a caption of 19 pixels changes nothing
  Sizeable.resize(400, 300);
  Settle();
  EXPECT_EQ(Sizeable.BottomPanel->height(), 42);
  EXPECT_EQ(Sizeable.BottomPanel->width(), 400);
  EXPECT_EQ(Sizeable.qwnSizeGrip1->size(), QSize(17, 17));
  EXPECT_EQ(Sizeable.qwnSizeGrip1->geometry().bottomRight(), QPoint(399, 41));
  EXPECT_EQ(Sizeable.btnCancel->geometry().right() + 1, 400 - 20);
  EXPECT_FALSE(Sizeable.qwnSizeGrip1->DblClickToPosition());
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(Sizeable), ".Resized");
}

TEST(QwnDialogsTest, CentredOnTheOwnerForm) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TfmBase Owner;
  Owner.setGeometry(100, 120, 700, 500);
  Owner.show();
  Settle();
  TqwnOKCancelDlg Dialog(&Owner);
  Dialog.show();
  Settle();
  EXPECT_NEAR(Dialog.frameGeometry().center().x(), Owner.frameGeometry().center().x(), 1);
  EXPECT_NEAR(Dialog.frameGeometry().center().y(), Owner.frameGeometry().center().y(), 1);
  EXPECT_TRUE(Dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(Dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(Dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(QwnSizeGripTest, OwnerMustBeAForm) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  QWidget NotAForm;
  try {
    TqwnSizeGrip Grip(&NotAForm);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& E) {
    EXPECT_EQ(E.Message(), u"TqwnSizeGrip can only be placed onto a TForm");
  }
  EXPECT_TRUE(NotAForm.children().isEmpty());
}

TEST(QwnSizeGripTest, PressesCallTheOldHandlerAndAskForTheRightResize) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  std::vector<QWidget*> Requests;
  const TSizeRequestHook Previous =
      TqwnSizeGrip::SetSizeRequestHook([&](QWidget& Target) { Requests.push_back(&Target); });
  TqwnBasicDlg Form;
  Form.resize(300, 200);
  auto* Panel = new QWidget(&Form);
  Panel->setGeometry(10, 10, 150, 100);
  auto* OnForm = new TqwnSizeGrip(&Form);
  auto* InPanel = new TqwnSizeGrip(&Form, Panel);
  InPanel->SetOwnerSizing(false);
  std::vector<Qt::MouseButton> OldHandler;
  for (TqwnSizeGrip* Grip : {OnForm, InPanel}) {
    Grip->SetOnMouseDown([&](QObject*, Qt::MouseButton Button, QPoint) { OldHandler.push_back(Button); });
    Grip->SetDblClickToPosition(true);
  }
  EXPECT_EQ(OnForm->geometry().bottomRight(), QPoint(299, 199));
  EXPECT_EQ(InPanel->geometry().bottomRight(), QPoint(149, 99));
  Form.show();
  Settle();
  QTest::mousePress(OnForm, Qt::RightButton);
  QTest::mouseRelease(OnForm, Qt::RightButton);
  EXPECT_EQ(OldHandler, std::vector<Qt::MouseButton>{Qt::RightButton});
  EXPECT_TRUE(Requests.empty());
  QTest::mousePress(OnForm, Qt::LeftButton);
  QTest::mouseRelease(OnForm, Qt::LeftButton);
  QTest::mousePress(InPanel, Qt::LeftButton);
  QTest::mouseRelease(InPanel, Qt::LeftButton);
  EXPECT_EQ(OldHandler.size(), 3u);
  EXPECT_EQ(Requests, (std::vector<QWidget*>{&Form, Panel}));
  // The grip stays in its corner when the form is resized.
  Form.setFixedSize(340, 230);
  Settle();
  EXPECT_EQ(OnForm->geometry().bottomRight(), QPoint(339, 229));
  TqwnSizeGrip::SetSizeRequestHook(Previous);
}

TEST(UpdateProgressFormTest, ShowingFiresTheAfterShowEventOnce) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TfmUpdateProgress Form;
  int Fired = 0;
  Form.OnAfterShowEvent = [&](QObject* Sender) {
    EXPECT_EQ(Sender, &Form);
    ++Fired;
  };
  Form.SetMessageText(u"Updating the Jobs database...");
  Form.SetProgressMin(0);
  Form.SetProgressMax(250);
  Form.SetAnimationSpeed(30);
  Form.show();
  Settle();
  EXPECT_EQ(Fired, 1);
  EXPECT_EQ(Form.size(), QSize(395, 77));
  EXPECT_EQ(Form.font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(Form.laMessage->geometry(), QRect(8, 14, 385, 17));
  EXPECT_EQ(Form.cxProgressBar->geometry(), QRect(8, 37, 377, 20));
  EXPECT_EQ(Form.ProgressMax(), 250);
  EXPECT_TRUE(Form.Marquee());
  EXPECT_EQ(Form.AnimationSpeed(), 30);
  EXPECT_FALSE(Form.cxProgressBar->isTextVisible());
  EXPECT_FALSE(Form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form), ".Marquee");
  Form.SetMarquee(false);
  Form.SetProgressValue(125);
  EXPECT_EQ(Form.cxProgressBar->maximum(), 250);
  EXPECT_EQ(Form.cxProgressBar->value(), 125);
  Settle();
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form), ".Half");
  Form.buCancelClick();
  EXPECT_TRUE(Form.isVisible());
  Form.hide();
  EXPECT_EQ(Fired, 1);
}

}  // namespace
