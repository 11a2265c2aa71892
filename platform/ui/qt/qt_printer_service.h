// The printers of the desktop through Qt: QPrinterInfo names them and the
// default printer, QPrinter prints a job at the printer's resolution on
// the whole sheet. User-interface thread only.
#pragma once

#include "platform/ui/printer_service.h"

class QPrinter;

namespace vdb::platform::ui {

class TQtPrinterService : public TPrinterService {
 public:
  std::vector<String> PrinterNames() const override;
  String DefaultPrinterName() const override;

 protected:
  std::unique_ptr<TPrintJob> DoStartJob(const String& PrinterName, const TPrintJobSetup& Setup) override;
};

// A job on a QPrinter that the job owns: used by the Qt service and the
// fake alike. The printer is set up by the caller, not yet begun.
class TQtPrintJob : public TPrintJob {
 public:
  TQtPrintJob(std::unique_ptr<QPrinter> Printer, String PrinterName);
  ~TQtPrintJob() override;
  QPainter& NewPage() override;
  QPainter& NewPageOfSize(double Width, double Height) override;
  double Resolution() const override;
  void Finish() override;
  int PageCount() const { return FPages; }

 private:
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QPainter> FPainter;
  String FPrinterName;
  int FPages = 0;
  bool FFinished = false;
};

// Sets up Printer for a job of Setup: document name, paper size, the whole
// sheet as the page.
void SetUpPrinter(QPrinter& Printer, const TPrintJobSetup& Setup);
// Paper of Width x Height millimetres, landscape when wider than high, the
// whole sheet as the page.
void SetPrinterPaper(QPrinter& Printer, double Width, double Height);

}  // namespace vdb::platform::ui
