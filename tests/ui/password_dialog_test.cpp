// The new-password dialog under a real X server, with the request of the
// SuperUser account: masked entries, OK only for two equal entries of 8 to
// 32 characters, the mismatch text, OK and Cancel through the service.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/units/checks/user_accounts_check.h"
#include "platform/ui/qt/qt_password_dialog.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::platform::ui;
using vdb::platform::String;

struct TDialogParts {
  QLineEdit* First = nullptr;
  QLineEdit* Second = nullptr;
  QLabel* Mismatch = nullptr;
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
};

TDialogParts PartsOf(QWidget& Dialog) {
  TDialogParts Parts;
  Parts.First = Dialog.findChild<QLineEdit*>(QStringLiteral("FirstEntry"));
  Parts.Second = Dialog.findChild<QLineEdit*>(QStringLiteral("SecondEntry"));
  Parts.Mismatch = Dialog.findChild<QLabel*>(QStringLiteral("MismatchLabel"));
  if (auto* Buttons = Dialog.findChild<QDialogButtonBox*>(QStringLiteral("Buttons"))) {
    Parts.Ok = Buttons->button(QDialogButtonBox::Ok);
    Parts.Cancel = Buttons->button(QDialogButtonBox::Cancel);
  }
  return Parts;
}

void Type(QLineEdit* Entry, const char* Text) {
  Entry->clear();
  QTest::keyClicks(Entry, QString::fromLatin1(Text));
}

TEST(QtPasswordDialogTest, OkIsOfferedOnlyForTwoEqualEntriesOfEightTo32Characters) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TQtPasswordEntry Service;
  bool Checked = false;
  vdbtest::ModalAnswer Answer([&](QWidget& Modal) {
    EXPECT_EQ(Modal.windowTitle(), QStringLiteral("SuperUser account"));
    const TDialogParts Parts = PartsOf(Modal);
    ASSERT_TRUE(Parts.First && Parts.Second && Parts.Mismatch && Parts.Ok && Parts.Cancel);
    EXPECT_EQ(Parts.First->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Parts.Second->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Parts.Ok->isEnabled());
    struct TStep {
      const char* First;
      const char* Second;
      bool Ok, Mismatch;
    };
    const TStep Steps[] = {
        {"Secret1", "Secret1", false, false},
        {"Secret-1234", "Secret-1235", false, true},
        {"Secret-1234", "", false, false},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", true, false},
        {"0123456789abcdef0123456789abcdefg", "0123456789abcdef0123456789abcdefg", false, false},
    };
    for (const TStep& S : Steps) {
      Type(Parts.First, S.First);
      Type(Parts.Second, S.Second);
      EXPECT_EQ(Parts.Ok->isEnabled(), S.Ok) << S.First << " / " << S.Second;
      EXPECT_EQ(Parts.Mismatch->isVisible(), S.Mismatch) << S.First << " / " << S.Second;
    }
    // Seven characters twice: OK stays disabled; the screenshot shows it.
    Type(Parts.First, "Secret1");
    Type(Parts.Second, "Secret1");
    EXPECT_FALSE(Parts.Ok->isEnabled());
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(Modal), ".seven");
    // A click on the disabled OK does nothing.
    QTest::mouseClick(Parts.Ok, Qt::LeftButton);
    EXPECT_TRUE(Modal.isVisible());
    Type(Parts.First, "Secret-1234");
    Type(Parts.Second, "Secret-1235");
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(Modal), ".differ");
    Type(Parts.Second, "Secret-1234");
    ASSERT_TRUE(Parts.Ok->isEnabled());
    Checked = true;
    Parts.Ok->click();
  });
  String Password;
  EXPECT_TRUE(Service.EnterNewPassword(vdb::app::checks::SuperUserPasswordPrompt(), Password));
  EXPECT_TRUE(Answer.Met());
  EXPECT_TRUE(Checked);
  EXPECT_EQ(Password, u"Secret-1234");
}

TEST(QtPasswordDialogTest, CancelGivesNoPassword) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TQtPasswordEntry Service;
  vdbtest::ModalAnswer Answer([&](QWidget& Modal) {
    const TDialogParts Parts = PartsOf(Modal);
    ASSERT_TRUE(Parts.First && Parts.Second && Parts.Cancel);
    Type(Parts.First, "Secret-1234");
    Type(Parts.Second, "Secret-1234");
    Parts.Cancel->click();
  });
  String Password = u"unchanged";
  EXPECT_FALSE(Service.EnterNewPassword(vdb::app::checks::SuperUserPasswordPrompt(), Password));
  EXPECT_TRUE(Answer.Met());
  EXPECT_EQ(Password, u"unchanged");
}

}  // namespace
