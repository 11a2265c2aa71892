// The printer device: prints each page through the process's printer
// service (platform/ui/printer_service.h) to the printer named by
// PrinterName (empty: the default printer), as one job named after the
// report's document name. A printer that is not there raises the
// service's error before any job starts.
#pragma once

#include <memory>

#include "app/reports/report_device.h"
#include "platform/ui/printer_service.h"

namespace vdb::app::reports {

class TReportPrinterDevice : public TReportDevice {
 public:
  TReportPrinterDevice() : TReportDevice(TReportDeviceKind::dkPrinter) {}
  void StartJob(const TReport& Report) override;
  void PrintPage(const TReportPage& Page) override;
  void EndJob() override;
  void AbortJob() noexcept override { FJob.reset(); }

 private:
  std::unique_ptr<platform::ui::TPrintJob> FJob;
};

}  // namespace vdb::app::reports
