#include "app/reports/qt/report_previewer_form.h"

#include <QEvent>
#include <QShowEvent>

#include "app/reports/qt/report_screen_device.h"
#include "app/reports/report_errors.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

String ReportPackText(int Number) {
  switch (Number) {
    case PrintPreviewCaptionText:
      return u"Print Preview";
    default:
      return String();
  }
}

TReportPreviewerForm::TReportPreviewerForm(TReport& Report, QWidget* Owner) : TForm(Owner), FReport(Report) {}

void TReportPreviewerForm::ShowPreview(TReportDevice& Screen) {
  auto* Device = dynamic_cast<TReportScreenDevice*>(&Screen);
  if (!Device) throw EReportError(u"The preview shows the pages of a screen device only.");
  FScreen = Device;
  Init();
  exec();
}

void TReportPreviewerForm::showEvent(QShowEvent* Event) {
  TForm::showEvent(Event);
  if (!Event->spontaneous()) platform::ui::RunEventHandler([this] { Activate(); });
}

void TReportPreviewerForm::changeEvent(QEvent* Event) {
  TForm::changeEvent(Event);
  if (Event->type() == QEvent::LanguageChange) platform::ui::RunEventHandler([this] { LanguageChanged(); });
}

}  // namespace vdb::app::reports
