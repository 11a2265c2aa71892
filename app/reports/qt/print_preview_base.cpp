#include "app/reports/qt/print_preview_base.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/reports/qt/report_preview.h"
#include "app/reports/qt/report_viewer.h"
#include "app/reports/report.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {
constexpr int StatusPanelWidth = 275;
}  // namespace

TfmBasePrintPreview::TfmBasePrintPreview(TReport& Report, QWidget* Owner)
    : TReportPreviewerForm(Report, Owner) {
  setObjectName(QStringLiteral("fmBasePrintPreview"));
  setWindowTitle(QStringLiteral("Print Preview"));
  SetClientSize(539, 317);
  SetPosition(TPosition::poScreenCenter);
  FormCreate();
}

void TfmBasePrintPreview::FormCreate() {
  if (FPreview) return;
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  FStatusBar = new TReportStatusBar(this);
  FStatusBar->setObjectName(QStringLiteral("StatusBar"));
  FStatusBar->AddPanel(StatusPanelWidth);
  FPreview = CreatePreviewPlugin(this);
  FPreview->SetStatusBar(FStatusBar);
  FPreview->OnClose = [this] { close(); };
  Layout->addWidget(FPreview, 1);
  Layout->addWidget(FStatusBar);
}

void TfmBasePrintPreview::Init() {
  FPreview->BeforePreview(&Report(), ScreenDevice());
}

void TfmBasePrintPreview::Activate() {
  if (ShowDocumentName()) setWindowTitle(QString::fromStdU16String(Report().DocumentName));
}

void TfmBasePrintPreview::LanguageChanged() {
  setWindowTitle(QString::fromStdU16String(ReportPackText(PrintPreviewCaptionText)));
  FPreview->LanguageChanged();
}

TReportViewer* TfmBasePrintPreview::GetViewer() const {
  return FPreview->Viewer();
}

void TfmBasePrintPreview::done(int Result) {
  if (GetViewer()->Busy()) {
    GetViewer()->Cancel();
    return;
  }
  TReportPreviewerForm::done(Result);
}

void TfmBasePrintPreview::FormKeyDown(int Key, Qt::KeyboardModifiers Shift) {
  FPreview->KeyDown(Key, Shift);
}

void TfmBasePrintPreview::keyPressEvent(QKeyEvent* Event) {
  platform::ui::RunEventHandler([&] { FormKeyDown(Event->key(), Event->modifiers()); });
}

void TfmBasePrintPreview::mousePressEvent(QMouseEvent*) {
  platform::ui::RunEventHandler([this] { FormMouseDown(); });
}

QToolButton* TfmBasePrintPreview::AutoSearchButton() const {
  return FPreview->AutoSearchButton();
}
QToolButton* TfmBasePrintPreview::CancelButton() const {
  return FPreview->CancelButton();
}
QToolButton* TfmBasePrintPreview::FirstButton() const {
  return FPreview->FirstButton();
}
QToolButton* TfmBasePrintPreview::LastButton() const {
  return FPreview->LastButton();
}
QToolButton* TfmBasePrintPreview::NextButton() const {
  return FPreview->NextButton();
}
QToolButton* TfmBasePrintPreview::EmailButton() const {
  return FPreview->EmailButton();
}
QLineEdit* TfmBasePrintPreview::PageNoEdit() const {
  return FPreview->PageNoEdit();
}
QToolButton* TfmBasePrintPreview::PageWidthButton() const {
  return FPreview->PageWidthButton();
}
QToolButton* TfmBasePrintPreview::Percent100Button() const {
  return FPreview->Percent100Button();
}
QToolButton* TfmBasePrintPreview::PrintButton() const {
  return FPreview->PrintButton();
}
QToolButton* TfmBasePrintPreview::PriorButton() const {
  return FPreview->PriorButton();
}
TReportToolbar* TfmBasePrintPreview::TextSearchToolbar() const {
  return FPreview->TextSearchToolbar();
}
QToolButton* TfmBasePrintPreview::TextSearchButton() const {
  return FPreview->TextSearchButton();
}
TReportToolbar* TfmBasePrintPreview::Toolbar() const {
  return FPreview->Toolbar();
}
QToolButton* TfmBasePrintPreview::WholePageButton() const {
  return FPreview->WholePageButton();
}
QLineEdit* TfmBasePrintPreview::ZoomPercentageEdit() const {
  return FPreview->ZoomPercentageEdit();
}

}  // namespace vdb::app::reports
