// "Report header" under a real X server: a record into the controls and
// back, the centred image's indent, Apply and Cancel, the page group, the
// file chooser, the font dialog, the window's place, and a screenshot.
#include "app/reports/qt/report_image_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include "platform/ini_file.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;

TBoQReportHeader Designed() {
  TBoQReportHeader H;
  H.ImageFilename = u"/home/estimator/Pictures/bayside-logo.png";
  H.ImageVisible = false;
  H.ImageIndent = 12;
  H.ImagePosition = TImagePosition::ipLeft;
  H.HeaderText = u"Bayside Estimating Ltd\n14 Harbour Road, Wellington";
  H.HeaderTextVisible = false;
  H.HeaderTextAlign = THeaderTextAlign::htaRight;
  H.HeaderTextBelowImage = false;
  H.HeaderTextLeftIndent = 5;
  H.HeaderTextRightIndent = 7;
  H.HeaderFontName = u"DejaVu Serif";
  H.HeaderFontSize = 14;
  H.HeaderFontBold = true;
  H.HeaderFontItalic = true;
  H.ShowOnFirstPageOnly = false;
  return H;
}

QString PlainText(const String& RichText) {
  QTextDocument Document;
  Document.setHtml(QString::fromStdU16String(RichText));
  return Document.toPlainText();
}

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

class ReportImageFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VDB_NEED_DISPLAY();
    vdbtest::TestApplication();
    vdbtest::MakeFolders(Desktop.Settings());
  }
  vdbtest::DesktopFolders Desktop;
};

TEST_F(ReportImageFormTest, ARecordGoesIntoTheControlsAndBackUnchanged) {
  const TBoQReportHeader Original = Designed();
  TBoQReportHeader H = Original;
  {
    TfmReportImage Form(nullptr, &H, true);
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Report header"));
    EXPECT_EQ(Form.cxButtonEditImageFilename->text(),
              QStringLiteral("/home/estimator/Pictures/bayside-logo.png"));
    EXPECT_FALSE(Form.cxCheckBoxImageVisible->isChecked());
    EXPECT_EQ(Form.cxCurrencyEditImageIndent->value(), 12);
    EXPECT_TRUE(Form.cxCurrencyEditImageIndent->isEnabled());
    EXPECT_EQ(Form.ImagePositionIndex(), 0);
    EXPECT_EQ(Form.cxMemoHeaderText->toPlainText(),
              QStringLiteral("Bayside Estimating Ltd\n14 Harbour Road, Wellington"));
    EXPECT_FALSE(Form.cxCheckBoxTextVisible->isChecked());
    EXPECT_TRUE(Form.cxButtonRightAlign->isChecked());
    EXPECT_FALSE(Form.cxButtonLeftAlign->isChecked());
    EXPECT_EQ(Form.cxMemoHeaderText->document()->defaultTextOption().alignment(), Qt::AlignRight);
    EXPECT_FALSE(Form.cxCheckBoxTextBelowImage->isChecked());
    EXPECT_EQ(Form.cxCurrencyEditTextLeftIndent->value(), 5);
    EXPECT_EQ(Form.cxCurrencyEditTextRightIndent->value(), 7);
    const QFont Font = Form.cxMemoHeaderText->document()->defaultFont();
    EXPECT_EQ(Font.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(Font.pointSize(), 14);
    EXPECT_TRUE(Font.bold() && Font.italic());
    EXPECT_TRUE(Form.cxRadioButtonShowOnAllPages->isChecked());
    EXPECT_TRUE(Form.cxButtonOK->isDefault());
    Form.cxButtonOK->click();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
  }
  // The plain text comes back as the memo's rich text; all else as it was.
  EXPECT_EQ(H.HeaderText.rfind(u"<", 0), 0u);
  EXPECT_EQ(PlainText(H.HeaderText), QStringLiteral("Bayside Estimating Ltd\n14 Harbour Road, Wellington"));
  TBoQReportHeader Expected = Original;
  Expected.HeaderText = H.HeaderText;
  EXPECT_EQ(H, Expected);
  // The rich text itself goes through unchanged.
  const TBoQReportHeader Rich = H;
  {
    TfmReportImage Form(nullptr, &H, true);
    Form.cxButtonOK->click();
  }
  EXPECT_EQ(H, Rich);
  EXPECT_EQ(vdb::platform::HostToUtf8(H.HeaderText), vdb::platform::HostToUtf8(Rich.HeaderText));
}

TEST_F(ReportImageFormTest, TheCentredImageHasNoIndent) {
  TBoQReportHeader H = Designed();
  TfmReportImage Form(nullptr, &H, true);
  Form.ImagePositionButton(1)->click();
  EXPECT_EQ(Form.cxCurrencyEditImageIndent->value(), 0);
  EXPECT_FALSE(Form.cxCurrencyEditImageIndent->isEnabled());
  // Left or right again: the record's indent, not what the edit held.
  Form.ImagePositionButton(2)->click();
  EXPECT_EQ(Form.cxCurrencyEditImageIndent->value(), 12);
  EXPECT_TRUE(Form.cxCurrencyEditImageIndent->isEnabled());
  Form.cxCurrencyEditImageIndent->setValue(30);
  Form.ImagePositionButton(1)->click();
  Form.cxButtonOK->click();
  EXPECT_EQ(H.ImagePosition, TImagePosition::ipCentre);
  EXPECT_EQ(H.ImageIndent, 0);
  // A record that is centred already opens with the indent disabled.
  TfmReportImage Centred(nullptr, &H, true);
  EXPECT_EQ(Centred.ImagePositionIndex(), 1);
  EXPECT_FALSE(Centred.cxCurrencyEditImageIndent->isEnabled());
}

TEST_F(ReportImageFormTest, ApplyFiresOnceAndCancelLeavesTheRecordAsApplyLeftIt) {
  TBoQReportHeader H = Designed();
  TfmReportImage Form(nullptr, &H, true);
  std::vector<TBoQReportHeader> Applied;
  Form.SetOnApplyEvent([&](TfmReportImage& Sender) {
    EXPECT_EQ(&Sender, &Form);
    Applied.push_back(H);
  });
  Form.show();
  Form.cxCurrencyEditTextLeftIndent->setValue(20);
  Form.cxButtonCentreAlign->click();
  Form.cxButtonApply->click();
  ASSERT_EQ(Applied.size(), 1u);
  EXPECT_EQ(Applied[0].HeaderTextLeftIndent, 20);
  EXPECT_EQ(Applied[0].HeaderTextAlign, THeaderTextAlign::htaCentre);
  EXPECT_EQ(Form.cxMemoHeaderText->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
  EXPECT_TRUE(Form.isVisible());
  Form.cxCurrencyEditTextRightIndent->setValue(40);
  Form.cxRadioButtonShowOnFirstPageOnly->click();
  Form.cxButtonCancel->click();
  EXPECT_EQ(Form.result(), QDialog::Rejected);
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(Applied.size(), 1u);
  EXPECT_EQ(H, Applied[0]);
}

TEST_F(ReportImageFormTest, ThePageGroupIsOnlyForReportsThatMayPrintOnEveryPage) {
  for (bool CanShowOnAllPages : {false, true}) {
    TBoQReportHeader H;
    TfmReportImage Form(nullptr, &H, CanShowOnAllPages);
    Form.show();
    Settle();
    EXPECT_EQ(Form.dxLayoutGroupShowHeaderFirstPage->isVisible(), CanShowOnAllPages);
    EXPECT_TRUE(Form.cxRadioButtonShowOnFirstPageOnly->isChecked());
    EXPECT_EQ(Form.cxRadioButtonShowOnFirstPageOnly->text(), QStringLiteral("Show on first page only"));
    EXPECT_EQ(Form.cxRadioButtonShowOnAllPages->text(), QStringLiteral("Show on all pages"));
    Form.cxButtonOK->click();
    EXPECT_TRUE(H.ShowOnFirstPageOnly);
  }
}

TEST_F(ReportImageFormTest, TheFileChooserFillsTheFileNameOrEmptiesItWhenCancelled) {
  vdb::platform::ui::TFakeFileDialogs Dialogs;
  Dialogs.Answers = {u"/srv/pictures/logo.png", u""};
  vdb::platform::ui::TUIServices Services = vdb::platform::ui::UIServices();
  Services.Dialogs = &Dialogs;
  vdb::platform::ui::TScopedUIServices Scope(Services);
  TBoQReportHeader H = Designed();
  TfmReportImage Form(nullptr, &H, false);
  Form.cxButtonEditImageFilenameButton->click();
  EXPECT_EQ(Form.cxButtonEditImageFilename->text(), QStringLiteral("/srv/pictures/logo.png"));
  Form.cxButtonEditImageFilenameButton->click();
  EXPECT_EQ(Form.cxButtonEditImageFilename->text(), QString());
  EXPECT_EQ(Dialogs.Calls.size(), 2u);
}

TEST_F(ReportImageFormTest, TheFontDialogGivesTheMemoItsFontOnOKAndOnApply) {
  TBoQReportHeader H = Designed();
  TfmReportImage Form(nullptr, &H, true);
  Form.show();
  const auto Choose = [](const char* Family, int Size, bool ApplyThenCancel) {
    return [=](QWidget& Modal) {
      auto* Dialog = qobject_cast<QFontDialog*>(&Modal);
      ASSERT_NE(Dialog, nullptr);
      EXPECT_TRUE(Dialog->testOption(QFontDialog::DontUseNativeDialog));
      // It opens with the memo's font.
      EXPECT_EQ(Dialog->currentFont().family(), QStringLiteral("DejaVu Serif"));
      QFont Font(QString::fromLatin1(Family));
      Font.setPointSize(Size);
      Dialog->setCurrentFont(Font);
      auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(Buttons, nullptr);
      if (ApplyThenCancel) {
        Buttons->button(QDialogButtonBox::Apply)->click();
        Buttons->button(QDialogButtonBox::Cancel)->click();
      } else {
        Buttons->button(QDialogButtonBox::Ok)->click();
      }
    };
  };
  {
    vdbtest::ModalAnswer Answer(Choose("DejaVu Sans", 16, true));
    Form.cxButtonFont->click();
    EXPECT_TRUE(Answer.Met());
  }
  EXPECT_EQ(Form.cxMemoHeaderText->document()->defaultFont().family(), QStringLiteral("DejaVu Sans"));
  Form.cxButtonApply->click();
  EXPECT_EQ(H.HeaderFontName, u"DejaVu Sans");
  EXPECT_EQ(H.HeaderFontSize, 16);
  H.HeaderFontName = u"DejaVu Serif";
  Form.cxButtonCancel->click();

  TfmReportImage Again(nullptr, &H, true);
  Again.show();
  {
    vdbtest::ModalAnswer Answer(Choose("DejaVu Sans Mono", 11, false));
    Again.cxButtonFont->click();
    EXPECT_TRUE(Answer.Met());
  }
  Again.cxButtonOK->click();
  EXPECT_EQ(H.HeaderFontName, u"DejaVu Sans Mono");
  EXPECT_EQ(H.HeaderFontSize, 11);
  // The memo's text takes the font too, not only new typing.
  EXPECT_EQ(PlainText(H.HeaderText), QStringLiteral("Bayside Estimating Ltd\n14 Harbour Road, Wellington"));
  QTextDocument Document;
  Document.setHtml(QString::fromStdU16String(H.HeaderText));
  EXPECT_EQ(QTextCursor(Document.firstBlock()).charFormat().fontFamilies().toStringList().value(0),
            QStringLiteral("DejaVu Sans Mono"));
}

TEST_F(ReportImageFormTest, TheWindowKeepsItsPlaceInSectionReportHeader) {
  TBoQReportHeader H;
  {
    TfmReportImage Form(nullptr, &H, true);
    Form.show();
    Settle();
    Form.setGeometry(140, 90, 520, 610);
    Settle();
    Form.cxButtonCancel->click();
  }
  const vdb::platform::TMemIniFile State(Desktop.Settings() + "formstate.ini");
  EXPECT_EQ(State.ReadInteger(u"ReportHeader", u"Left", -1), 140);
  EXPECT_EQ(State.ReadInteger(u"ReportHeader", u"Width", -1), 520);
  TfmReportImage Form(nullptr, &H, true);
  EXPECT_EQ(Form.geometry(), QRect(140, 90, 520, 610));
}

TEST_F(ReportImageFormTest, ScreenshotWithALogoAndTwoLinesOfText) {
  TBoQReportHeader H;
  H.ImageFilename = u"/home/estimator/Pictures/bayside-logo.png";
  H.HeaderText = u"Bayside Estimating Ltd\n14 Harbour Road, Wellington";
  H.HeaderTextAlign = THeaderTextAlign::htaCentre;
  H.HeaderFontName = u"DejaVu Sans";
  H.HeaderFontSize = 11;
  H.HeaderFontBold = true;
  TfmReportImage Form(nullptr, &H, true);
  Form.show();
  Settle();
  const QImage Image = vdbtest::WidgetImage(Form);
  EXPECT_FALSE(Image.isNull());
  vdbtest::SaveScreenshot(Image);
  Form.cxButtonCancel->click();
}

}  // namespace
