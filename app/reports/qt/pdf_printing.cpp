#include "app/reports/qt/pdf_printing.h"

#include <poppler-qt6.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/reports/report_errors.h"
#include "platform/ui/printer_service.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

constexpr double MmPerPoint = 25.4 / 72;

// Where a page of Width x Height millimetres goes: the paper, the page's
// top left corner on it, and its scale.
struct TPlacement {
  double PaperWidth, PaperHeight, Left, Top, Scale;
};

TPlacement Place(const TPDFPrintSetup& Setup, double Width, double Height) {
  if (Setup.Scale == TPDFPrintScale::psActualSize) return {Width, Height, 0, 0, 1};
  double PaperWidth = Setup.PaperWidth, PaperHeight = Setup.PaperHeight;
  if (Setup.AutoOrientation && (Width > Height) != (PaperWidth > PaperHeight)) std::swap(PaperWidth, PaperHeight);
  const double AreaWidth = PaperWidth - Setup.MarginLeft - Setup.MarginRight;
  const double AreaHeight = PaperHeight - Setup.MarginTop - Setup.MarginBottom;
  double Scale = 1;
  if (Width > 0 && Height > 0 && AreaWidth > 0 && AreaHeight > 0)
    Scale = std::min(AreaWidth / Width, AreaHeight / Height);
  return {PaperWidth, PaperHeight, Setup.MarginLeft + (AreaWidth - Width * Scale) / 2, Setup.MarginTop, Scale};
}

// Poppler draws into a painter only through its QPainter backend; the
// document's own backend comes back afterwards.
class TPainterBackend {
 public:
  explicit TPainterBackend(Poppler::Document& Document) : FDocument(Document), FOld(Document.renderBackend()) {
    FDocument.setRenderBackend(Poppler::Document::QPainterBackend);
  }
  ~TPainterBackend() { FDocument.setRenderBackend(FOld); }
  TPainterBackend(const TPainterBackend&) = delete;
  TPainterBackend& operator=(const TPainterBackend&) = delete;

 private:
  Poppler::Document& FDocument;
  Poppler::Document::RenderBackend FOld;
};

void PrintPage(platform::ui::TPrintJob& Job, const Poppler::Page* Page, const TPDFPrintSetup& Setup) {
  // A page Poppler cannot give is printed blank on A4.
  const QSizeF Points = Page ? Page->pageSizeF() : QSizeF(210 / MmPerPoint, 297 / MmPerPoint);
  const TPlacement At = Place(Setup, Points.width() * MmPerPoint, Points.height() * MmPerPoint);
  QPainter& Painter = Job.NewPageOfSize(At.PaperWidth, At.PaperHeight);
  if (!Page) return;
  const double DotsPerMm = Job.Resolution() / 25.4;
  const double Dpi = Job.Resolution() * At.Scale;
  // Poppler sets the painter's world transform itself: the page's place on
  // the paper goes into the view transform, which it keeps.
  const QRect Device = Painter.viewport();
  Painter.save();
  Painter.setViewport(Device.translated(static_cast<int>(std::lround(At.Left * DotsPerMm)),
                                        static_cast<int>(std::lround(At.Top * DotsPerMm))));
  Painter.setWindow(QRect(QPoint(), Device.size()));
  Page->renderToPainter(&Painter, Dpi, Dpi);
  Painter.restore();
}

}  // namespace

int PrintPDFDocuments(const std::vector<TPDFDocument*>& Documents, const TPDFPrintSetup& Setup,
                      const String& PrinterName, const String& DocumentName) {
  platform::ui::TPrinterService* Printers = platform::ui::UIServices().Printers;
  if (!Printers) throw EReportDeviceError(u"There is no printer service to print to.");
  const String Printer = Printers->ResolvePrinterName(PrinterName);
  int Printed = 0;
  try {
    std::unique_ptr<platform::ui::TPrintJob> Job =
        Printers->StartJob({Printer, DocumentName, Setup.PaperWidth, Setup.PaperHeight});
    for (TPDFDocument* Document : Documents) {
      TPainterBackend Backend(Document->Document());
      for (int I = 0; I < Document->PageCount(); ++I) {
        const Poppler::Page* Page = Document->Page(I);
        PrintPage(*Job, Page, Setup);
        ++Printed;
      }
    }
    Job->Finish();
  } catch (const platform::ui::EPrinterError&) {
    // The job went away unfinished, so it is cancelled.
    if (platform::ui::TMessageService* Messages = platform::ui::UIServices().Messages)
      Messages->ShowMessage(platform::ui::TMessageKind::mkError, String(), PrinterErrorText);
  }
  return Printed;
}

}  // namespace vdb::app::reports
