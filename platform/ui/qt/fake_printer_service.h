// A printer service for tests: a fixed list of printers, each job written
// to its own PDF file in a folder by QPrinter's PDF output, and a record of
// every job (printer, document, pages started, finished or not). It can
// fail a job when it starts a given page, as a printer that jams would.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/printer_service.h"

namespace vdb::platform::ui {

struct TFakePrintJobRecord {
  String PrinterName;
  String DocumentName;
  // The PDF file the job wrote.
  std::string FileName;
  int PageCount = 0;
  bool Finished = false;
};

class TFakePrinterService : public TPrinterService {
 public:
  // Jobs are written to OutputFolder + "/job<n>.pdf", n from 1.
  explicit TFakePrinterService(std::string OutputFolder) : FOutputFolder(std::move(OutputFolder)) {}

  std::vector<String> Printers{u"Office Laser", u"Plotter"};
  String DefaultPrinter = u"Office Laser";
  // Page number at whose start a job fails with EPrinterError "The printer
  // <%s> failed at page %d."; 0 for never.
  int FailAtPage = 0;
  std::vector<TFakePrintJobRecord> Jobs;

  std::vector<String> PrinterNames() const override { return Printers; }
  String DefaultPrinterName() const override { return DefaultPrinter; }

 protected:
  std::unique_ptr<TPrintJob> DoStartJob(const String& PrinterName, const TPrintJobSetup& Setup) override;

 private:
  std::string FOutputFolder;
};

}  // namespace vdb::platform::ui
