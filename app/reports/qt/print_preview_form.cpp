#include "app/reports/qt/print_preview_form.h"

#include <QFont>

#include "app/qwnkit/qt/qwn_placement_components.h"
#include "app/reports/qt/report_preview_default.h"
#include "app/reports/qt/report_viewer.h"
#include "app/reports/report_settings.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {
constexpr int PrintPreviewHelpContext = 11100;
}  // namespace

TfmPrintPreview::TfmPrintPreview(TReport& Report, QWidget* Owner) : TfmBasePrintPreview(Report, Owner) {
  setObjectName(QStringLiteral("fmPrintPreview"));
  setWindowTitle(QStringLiteral("fmPrintPreview"));
  QFont Font(QStringLiteral("Tahoma"));
  Font.setPixelSize(11);
  setFont(Font);
  setMinimumSize(400, 200);
  auto* Storage = new qwnkit::TqwnQtFormStorage(*this, u"FormStorage");
  FFormStorage = &Storage->Component();
  FFormStorage->SetActive(false);
  FFormStorage->SetAllowRestoreMinimized(false);
  FormCreate();
}

void TfmPrintPreview::FormCreate() {
  TfmBasePrintPreview::FormCreate();
  Preview()->AccessoryToolbar()->hide();
}

TReportPreview_Default* TfmPrintPreview::GetPreview() const {
  return dynamic_cast<TReportPreview_Default*>(Preview());
}

QToolButton* TfmPrintPreview::GetReportImageButton() const {
  TReportPreview_Default* Default = GetPreview();
  return Default ? Default->GetReportImageButton() : nullptr;
}

void TfmPrintPreview::FormShow() {
  FHelpContext = PrintPreviewHelpContext;
  // The placement's file stays the form kit's default one: this program
  // keeps no private folder, and a folder is no file to keep it in.
  FFormStorage->RestorePlacement();
  const TReportSettings& Settings = ReportSettings();
  TReportViewer* Viewer = GetViewer();
  if (Settings.PreviewZoomSettingType() == TZoomSetting::zsPercentage)
    Viewer->SetZoomPercentage(Settings.PreviewZoomPercent());
  else
    Viewer->SetZoomSetting(Settings.PreviewZoomSettingType());
  Viewer->SetPageDisplay(Settings.PreviewPageDisplayType());
}

void TfmPrintPreview::done(int Result) {
  if (!GetViewer()->Busy()) FormClose();
  TfmBasePrintPreview::done(Result);
}

void TfmPrintPreview::FormClose() {
  // A placement that cannot be saved is reported; the zoom is kept anyway.
  platform::ui::RunEventHandler([this] { FFormStorage->SavePlacement(); });
  TReportSettings& Settings = ReportSettings();
  const TReportViewer& Viewer = *GetViewer();
  Settings.SetPreviewPageDisplayType(Viewer.PageDisplay());
  Settings.SetPreviewZoomPercent(Viewer.ZoomPercentage());
  Settings.SetPreviewZoomSettingType(Viewer.ZoomSetting());
}

void RegisterPrintPreviewForm() {
  SetPreviewFormClass(PreviewerFormClassOf<TfmPrintPreview>());
}

void UnregisterPrintPreviewForm() {
  SetPreviewFormClass(nullptr);
}

TPrintPreviewRegistration::TPrintPreviewRegistration() {
  RegisterDefaultPreviewPlugin();
  RegisterPrintPreviewForm();
}

TPrintPreviewRegistration::~TPrintPreviewRegistration() {
  UnregisterPrintPreviewForm();
  UnregisterDefaultPreviewPlugin();
}

}  // namespace vdb::app::reports
