// The print and export dialog under a real X server: the controls of the
// chosen kind of device, OK and Cancel over the model, the browse button,
// and a report printed to a PDF file through the dialog.
#include "app/reports/qt/report_print_dialog_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/reports/qt/qt_report_devices.h"
#include "app/reports/report.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app::reports;

TReportPrintDialog Model() {
  TReportPrintDialog D;
  D.DeviceTypes = {{u"Screen", u"Screen", TReportDeviceKind::dkScreen, u""},
                   {u"Printer", u"Printer", TReportDeviceKind::dkPrinter, u""},
                   {u"PDF", u"PDF file", TReportDeviceKind::dkFile, u".pdf"}};
  D.Printers = {u"Office Laser", u"Plotter"};
  D.DefaultDeviceType = u"PDF";
  D.FileName = u"/home/estimator/Documents/Job List";
  D.PrinterName = u"Plotter";
  return D;
}

int ChooseDevice(TReportPrintDialogForm& Form, const QString& Description) {
  const int Index = Form.cbDeviceType->findText(Description);
  Form.cbDeviceType->setCurrentIndex(Index);
  return Index;
}

TEST(ReportPrintDialogTest, TheControlsFollowTheKindOfDevice) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TReportPrintDialog D = Model();
  TReportPrintDialogForm Form(D);
  Form.show();
  // The proposed device when none is chosen yet.
  EXPECT_EQ(Form.cbDeviceType->currentText(), QStringLiteral("PDF file"));
  EXPECT_EQ(Form.cbPrinter->currentText(), QStringLiteral("Plotter"));
  EXPECT_EQ(Form.edFileName->text(), QStringLiteral("/home/estimator/Documents/Job List"));
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form));
  struct Case {
    const char* Device;
    bool Printer, File;
  };
  for (const Case& C :
       {Case{"Screen", false, false}, Case{"Printer", true, false}, Case{"PDF file", false, true}}) {
    ASSERT_GE(ChooseDevice(Form, QString::fromUtf8(C.Device)), 0);
    EXPECT_EQ(Form.cbPrinter->isEnabled(), C.Printer) << C.Device;
    EXPECT_EQ(Form.edFileName->isEnabled(), C.File) << C.Device;
    EXPECT_EQ(Form.btnBrowse->isEnabled(), C.File) << C.Device;
    EXPECT_EQ(Form.cbOpenFile->isEnabled(), C.File) << C.Device;
  }
}

TEST(ReportPrintDialogTest, OKWritesTheChoicesAndCancelKeepsThem) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TReportPrintDialog D = Model();
  {
    TReportPrintDialogForm Form(D);
    ChooseDevice(Form, QStringLiteral("Printer"));
    Form.cbPrinter->setCurrentIndex(Form.cbPrinter->findText(QStringLiteral("Office Laser")));
    Form.btnCancel->click();
  }
  EXPECT_EQ(D.ModalResult, TModalResult::mrCancel);
  EXPECT_EQ(D.DeviceType, u"");
  EXPECT_EQ(D.PrinterName, u"Plotter");
  {
    TReportPrintDialogForm Form(D);
    Form.edFileName->setText(QStringLiteral("/home/estimator/Documents/Jobs.pdf"));
    Form.cbOpenFile->setChecked(true);
    Form.btnOK->click();
  }
  EXPECT_TRUE(D.Confirmed());
  EXPECT_EQ(D.DeviceType, u"PDF");
  EXPECT_EQ(D.FileName, u"/home/estimator/Documents/Jobs.pdf");
  EXPECT_TRUE(D.OpenFile);
  {
    TReportPrintDialogForm Form(D);
    ChooseDevice(Form, QStringLiteral("Printer"));
    Form.cbPrinter->setCurrentIndex(0);  // the default printer
    Form.btnOK->click();
  }
  EXPECT_EQ(D.DeviceType, u"Printer");
  EXPECT_EQ(D.PrinterName, u"");
}

TEST(ReportPrintDialogTest, BrowseAsksForAFileOfTheDevicesKind) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdb::platform::ui::TFakeFileDialogs Dialogs;
  vdb::platform::ui::TUIServices Services = vdb::platform::ui::UIServices();
  Services.Dialogs = &Dialogs;
  vdb::platform::ui::TScopedUIServices Scope(Services);
  Dialogs.Answers = {u"/srv/shared/Job List.pdf", u""};
  TReportPrintDialog D = Model();
  TReportPrintDialogForm Form(D);
  Form.btnBrowse->click();
  EXPECT_EQ(Form.edFileName->text(), QStringLiteral("/srv/shared/Job List.pdf"));
  ASSERT_EQ(Dialogs.SaveOptions.size(), 1u);
  EXPECT_EQ(Dialogs.SaveOptions[0].Filter, u"PDF file|*.pdf|All files|*");
  EXPECT_EQ(Dialogs.SaveOptions[0].DefaultExt, u"pdf");
  EXPECT_EQ(Dialogs.SaveOptions[0].FileName, u"/home/estimator/Documents/Job List");
  // A cancelled browse leaves the name.
  Form.btnBrowse->click();
  EXPECT_EQ(Form.edFileName->text(), QStringLiteral("/srv/shared/Job List.pdf"));
}

TEST(ReportPrintDialogTest, AReportPrintsToTheFileChosenInTheDialog) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  RegisterQtReportDevices();
  vdbtest::TempDir Dir("vdb_print_dialog");
  const std::string Target = Dir / "chosen.pdf";
  TReport Report;
  Report.Title = u"Dialog Test";
  auto& Label = Report.AddBand(TReportBandKind::bkDetail).Objects.Add<TReportLabel>(u"lblHello");
  Label.Caption = u"Hello";
  Label.SetBounds(0, 0, 40, 6);
  Report.DeviceType = u"PDF";
  Report.ExportFileName = u"proposed.pdf";
  const TPrintDialogPresenter Previous = SetPrintDialogPresenter(ShowReportPrintDialog);
  vdbtest::ModalAnswer Answer([&](QWidget& Modal) {
    auto& Form = static_cast<TReportPrintDialogForm&>(Modal);
    Form.edFileName->setText(QString::fromStdString(Target));
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form));
    Form.btnOK->click();
  });
  Report.Print();
  SetPrintDialogPresenter(Previous);
  EXPECT_TRUE(Answer.Met());
  EXPECT_TRUE(std::filesystem::exists(Target));
  EXPECT_FALSE(std::filesystem::exists(Dir / "proposed.pdf"));
}

}  // namespace
