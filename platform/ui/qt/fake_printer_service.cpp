#include "platform/ui/qt/fake_printer_service.h"

#include <QPrinter>

#include "platform/ui/qt/qt_printer_service.h"

namespace vdb::platform::ui {

namespace {

class TFakePrintJob : public TPrintJob {
 public:
  TFakePrintJob(TFakePrinterService& Service, std::size_t Record, std::unique_ptr<QPrinter> Printer)
      : FService(Service), FRecord(Record), FJob(std::move(Printer), Service.Jobs[Record].PrinterName) {}

  QPainter& NewPage() override {
    Failing();
    return Started(FJob.NewPage());
  }
  QPainter& NewPageOfSize(double Width, double Height) override {
    Failing();
    return Started(FJob.NewPageOfSize(Width, Height));
  }
  double Resolution() const override { return FJob.Resolution(); }
  void Finish() override {
    FJob.Finish();
    FService.Jobs[FRecord].Finished = true;
  }

 private:
  // Fails at the page the service names, before the page starts.
  void Failing() const {
    const TFakePrintJobRecord& Record = FService.Jobs[FRecord];
    const int Page = Record.PageCount + 1;
    if (FService.FailAtPage == Page) {
      const std::string Number = std::to_string(Page);
      throw EPrinterError(u"The printer <" + Record.PrinterName + u"> failed at page " +
                          String(Number.begin(), Number.end()) + u".");
    }
  }
  QPainter& Started(QPainter& Painter) {
    ++FService.Jobs[FRecord].PageCount;
    return Painter;
  }

  TFakePrinterService& FService;
  std::size_t FRecord;
  TQtPrintJob FJob;
};

}  // namespace

std::unique_ptr<TPrintJob> TFakePrinterService::DoStartJob(const String& PrinterName,
                                                           const TPrintJobSetup& Setup) {
  TFakePrintJobRecord Record;
  Record.PrinterName = PrinterName;
  Record.DocumentName = Setup.DocumentName;
  Record.FileName = FOutputFolder + "/job" + std::to_string(Jobs.size() + 1) + ".pdf";
  auto Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  Printer->setOutputFormat(QPrinter::PdfFormat);
  Printer->setOutputFileName(QString::fromStdString(Record.FileName));
  SetUpPrinter(*Printer, Setup);
  Jobs.push_back(std::move(Record));
  return std::make_unique<TFakePrintJob>(*this, Jobs.size() - 1, std::move(Printer));
}

}  // namespace vdb::platform::ui
