#include "app/reports/qt/report_printer_device.h"

#include "app/reports/qt/qt_report_painter.h"
#include "app/reports/report.h"
#include "app/reports/report_errors.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

void TReportPrinterDevice::StartJob(const TReport& Report) {
  platform::ui::TPrinterService* Printers = platform::ui::UIServices().Printers;
  if (!Printers) throw EReportDeviceError(u"There is no printer service to print to.");
  FJob = Printers->StartJob(
      {PrinterName, Report.DocumentName, Report.PageSetup.PaperWidth, Report.PageSetup.PaperHeight});
}

void TReportPrinterDevice::PrintPage(const TReportPage& Page) {
  QPainter& Painter = FJob->NewPage();
  PaintReportPage(Painter, Page, FJob->Resolution() / 25.4);
}

void TReportPrinterDevice::EndJob() {
  FJob->Finish();
  FJob.reset();
}

}  // namespace vdb::app::reports
