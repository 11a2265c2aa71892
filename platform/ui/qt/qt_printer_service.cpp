#include "platform/ui/qt/qt_printer_service.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace vdb::platform::ui {

std::vector<String> TQtPrinterService::PrinterNames() const {
  std::vector<String> Names;
  for (const QString& Name : QPrinterInfo::availablePrinterNames()) Names.push_back(Name.toStdU16String());
  return Names;
}

String TQtPrinterService::DefaultPrinterName() const {
  return QPrinterInfo::defaultPrinterName().toStdU16String();
}

std::unique_ptr<TPrintJob> TQtPrinterService::DoStartJob(const String& PrinterName,
                                                         const TPrintJobSetup& Setup) {
  const QPrinterInfo Info = QPrinterInfo::printerInfo(QString::fromStdU16String(PrinterName));
  if (Info.isNull()) throw EPrinterError(u"Printer <" + PrinterName + u"> was not found.");
  auto Printer = std::make_unique<QPrinter>(Info, QPrinter::HighResolution);
  SetUpPrinter(*Printer, Setup);
  return std::make_unique<TQtPrintJob>(std::move(Printer), PrinterName);
}

void SetUpPrinter(QPrinter& Printer, const TPrintJobSetup& Setup) {
  Printer.setDocName(QString::fromStdU16String(Setup.DocumentName));
  Printer.setFullPage(true);
  SetPrinterPaper(Printer, Setup.PageWidth, Setup.PageHeight);
}

void SetPrinterPaper(QPrinter& Printer, double Width, double Height) {
  const bool Landscape = Width > Height;
  const QSizeF Portrait = Landscape ? QSizeF(Height, Width) : QSizeF(Width, Height);
  Printer.setPageLayout(QPageLayout(QPageSize(Portrait, QPageSize::Millimeter),
                                    Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                    QPageLayout::Millimeter));
}

TQtPrintJob::TQtPrintJob(std::unique_ptr<QPrinter> Printer, String PrinterName)
    : FPrinter(std::move(Printer)), FPrinterName(std::move(PrinterName)) {}

TQtPrintJob::~TQtPrintJob() {
  if (FFinished || !FPainter) return;
  FPrinter->abort();
  if (FPainter->isActive()) FPainter->end();
}

QPainter& TQtPrintJob::NewPage() {
  if (!FPainter) {
    FPainter = std::make_unique<QPainter>();
    if (!FPainter->begin(FPrinter.get()))
      throw EPrinterError(u"The printer <" + FPrinterName + u"> could not start the job.");
  } else if (!FPrinter->newPage()) {
    throw EPrinterError(u"The printer <" + FPrinterName + u"> failed at a new page.");
  }
  ++FPages;
  return *FPainter;
}

QPainter& TQtPrintJob::NewPageOfSize(double Width, double Height) {
  SetPrinterPaper(*FPrinter, Width, Height);
  return NewPage();
}

double TQtPrintJob::Resolution() const {
  return FPrinter->resolution();
}

void TQtPrintJob::Finish() {
  FFinished = true;
  if (!FPainter) return;  // no page: nothing reached the printer
  const bool Ended = FPainter->end();
  if (!Ended || FPrinter->printerState() == QPrinter::Error)
    throw EPrinterError(u"The printer <" + FPrinterName + u"> failed to finish the job.");
}

}  // namespace vdb::platform::ui
