#include "app/reports/qt/report_print_dialog_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/collection.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {
QString Q(const String& Text) {
  return QString::fromStdU16String(Text);
}
}  // namespace

TReportPrintDialogForm::TReportPrintDialogForm(TReportPrintDialog& Model, QWidget* Parent)
    : QDialog(Parent), FModel(Model) {
  setObjectName(QStringLiteral("ReportPrintDialog"));
  setWindowTitle(QStringLiteral("Print"));
  auto* Form = new QFormLayout;
  cbDeviceType = new QComboBox(this);
  cbDeviceType->setObjectName(QStringLiteral("cbDeviceType"));
  const TReportDeviceChoice* Chosen = Model.Chosen();
  for (const TReportDeviceChoice& Choice : Model.DeviceTypes) {
    cbDeviceType->addItem(Q(Choice.Description), Q(Choice.DeviceType));
    if (&Choice == Chosen) cbDeviceType->setCurrentIndex(cbDeviceType->count() - 1);
  }
  Form->addRow(QStringLiteral("Print to:"), cbDeviceType);
  cbPrinter = new QComboBox(this);
  cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
  cbPrinter->addItem(QStringLiteral("(Default printer)"), QString());
  for (const String& Printer : Model.Printers) {
    cbPrinter->addItem(Q(Printer), Q(Printer));
    if (Printer == Model.PrinterName) cbPrinter->setCurrentIndex(cbPrinter->count() - 1);
  }
  Form->addRow(QStringLiteral("Printer:"), cbPrinter);
  auto* FileRow = new QHBoxLayout;
  edFileName = new QLineEdit(Q(Model.FileName), this);
  edFileName->setObjectName(QStringLiteral("edFileName"));
  edFileName->setMinimumWidth(320);
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  FileRow->addWidget(edFileName);
  FileRow->addWidget(btnBrowse);
  Form->addRow(QStringLiteral("File name:"), FileRow);
  cbOpenFile = new QCheckBox(QStringLiteral("Open the file afterwards"), this);
  cbOpenFile->setObjectName(QStringLiteral("cbOpenFile"));
  cbOpenFile->setChecked(Model.OpenFile);
  Form->addRow(QString(), cbOpenFile);

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btnOK = Buttons->button(QDialogButtonBox::Ok);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = Buttons->button(QDialogButtonBox::Cancel);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(Buttons);

  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(cbDeviceType, &QComboBox::currentIndexChanged, this,
          [this] { platform::ui::RunEventHandler([this] { DeviceTypeChanged(); }); });
  connect(btnBrowse, &QPushButton::clicked, this,
          [this] { platform::ui::RunEventHandler([this] { BrowseClick(); }); });
  DeviceTypeChanged();
}

const TReportDeviceChoice* TReportPrintDialogForm::ChosenDevice() const {
  const String Type = cbDeviceType->currentData().toString().toStdU16String();
  for (const TReportDeviceChoice& Choice : FModel.DeviceTypes)
    if (platform::SameText(Choice.DeviceType, Type)) return &Choice;
  return nullptr;
}

void TReportPrintDialogForm::DeviceTypeChanged() {
  const TReportDeviceChoice* Choice = ChosenDevice();
  const bool Printer = Choice && Choice->Kind == TReportDeviceKind::dkPrinter;
  const bool File = Choice && Choice->Kind == TReportDeviceKind::dkFile;
  cbPrinter->setEnabled(Printer);
  edFileName->setEnabled(File);
  btnBrowse->setEnabled(File);
  cbOpenFile->setEnabled(File);
  btnOK->setEnabled(Choice != nullptr);
}

void TReportPrintDialogForm::BrowseClick() {
  platform::ui::TFileDialogs* Dialogs = platform::ui::UIServices().Dialogs;
  const TReportDeviceChoice* Choice = ChosenDevice();
  if (!Dialogs || !Choice) return;
  platform::ui::TSaveDialogOptions Options;
  Options.Title = u"Export to File";
  if (!Choice->Extension.empty()) {
    Options.Filter = Choice->Description + u"|*" + Choice->Extension + u"|";
    Options.DefaultExt = Choice->Extension.substr(1);
  }
  Options.Filter += u"All files|*";
  Options.FileName = edFileName->text().toStdU16String();
  String Chosen;
  if (Dialogs->SaveFileName(Options, Chosen)) edFileName->setText(Q(Chosen));
}

void TReportPrintDialogForm::done(int Result) {
  if (Result == QDialog::Accepted) {
    if (const TReportDeviceChoice* Choice = ChosenDevice()) FModel.DeviceType = Choice->DeviceType;
    FModel.PrinterName = cbPrinter->currentData().toString().toStdU16String();
    FModel.FileName = edFileName->text().toStdU16String();
    FModel.OpenFile = cbOpenFile->isChecked();
    FModel.ModalResult = TModalResult::mrOK;
  } else {
    FModel.ModalResult = TModalResult::mrCancel;
  }
  QDialog::done(Result);
}

void ShowReportPrintDialog(TReportPrintDialog& Model) {
  TReportPrintDialogForm Dialog(Model, QApplication::activeWindow());
  Dialog.exec();
}

}  // namespace vdb::app::reports
