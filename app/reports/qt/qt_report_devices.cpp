#include "app/reports/qt/qt_report_devices.h"

#include "app/reports/qt/qt_report_text_metrics.h"
#include "app/reports/qt/report_pdf_device.h"
#include "app/reports/qt/report_printer_device.h"
#include "app/reports/qt/report_screen_device.h"

namespace vdb::app::reports {

void RegisterQtReportDevices() {
  TReportDeviceRegistry& Devices = ReportDevices();
  Devices.Register({u"Screen", u"Screen", TReportDeviceKind::dkScreen, String(),
                    [] { return std::make_unique<TReportScreenDevice>(); }});
  Devices.Register({u"Printer", u"Printer", TReportDeviceKind::dkPrinter, String(),
                    [] { return std::make_unique<TReportPrinterDevice>(); }});
  Devices.Register({u"PDF", u"PDF file", TReportDeviceKind::dkFile, u".pdf",
                    [] { return std::make_unique<TReportPdfDevice>(); }});
  static TQtReportTextMetrics Metrics;
  SetReportTextMetrics(&Metrics);
}

}  // namespace vdb::app::reports
