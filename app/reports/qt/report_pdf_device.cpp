#include "app/reports/qt/report_pdf_device.h"

#include <QDesktopServices>
#include <QIODevice>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include "app/reports/qt/qt_report_painter.h"
#include "app/reports/report.h"
#include "app/reports/report_errors.h"
#include "app/reports/report_file_writer.h"

namespace vdb::app::reports {

namespace {

constexpr int Resolution = 1200;

// Whether the last component of the name has an extension.
bool HasExtension(const String& FileName) {
  const std::size_t Slash = FileName.find_last_of(u"/\\");
  const std::size_t Dot = FileName.rfind(u'.');
  return Dot != String::npos && (Slash == String::npos || Dot > Slash + 1);
}

}  // namespace

// QPdfWriter's output: every byte goes through the file writer, which
// keeps the first failure for Commit.
class TReportPdfDevice::TOutput : public QIODevice {
 public:
  explicit TOutput(TReportFileWriter& Writer) : FWriter(Writer) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* Data, qint64 Count) override {
    return FWriter.Write(Data, static_cast<std::size_t>(Count)) ? Count : -1;
  }

 private:
  TReportFileWriter& FWriter;
};

TReportPdfDevice::TReportPdfDevice() : TReportDevice(TReportDeviceKind::dkFile) {
  OnOpenFile = [](const String& Name) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(Name)));
  };
}

TReportPdfDevice::~TReportPdfDevice() {
  AbortJob();
}

void TReportPdfDevice::StartJob(const TReport& Report) {
  if (FileName.empty()) throw EReportDeviceError(u"The PDF device has no file name.");
  if (!HasExtension(FileName)) FileName += u".pdf";
  FWriter = std::make_unique<TReportFileWriter>(FileName);
  FOutput = std::make_unique<TOutput>(*FWriter);
  FPdf = std::make_unique<QPdfWriter>(FOutput.get());
  FPdf->setResolution(Resolution);
  FPdf->setPageSize(
      QPageSize(QSizeF(Report.PageSetup.PaperWidth, Report.PageSetup.PaperHeight), QPageSize::Millimeter));
  FPdf->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  FPdf->setTitle(QString::fromStdU16String(PDFSettings.Title.empty() ? Report.Title : PDFSettings.Title));
  FPdf->setCreator(PDFSettings.Creator.empty() ? QStringLiteral("Vantyx")
                                               : QString::fromStdU16String(PDFSettings.Creator));
  FPainter = std::make_unique<QPainter>();
  if (!FPainter->begin(FPdf.get())) {
    AbortJob();
    throw EReportFileError(FileName, u"the PDF writer could not start");
  }
  FFirstPage = true;
}

void TReportPdfDevice::PrintPage(const TReportPage& Page) {
  if (!FFirstPage) FPdf->newPage();
  FFirstPage = false;
  PaintReportPage(*FPainter, Page, FPdf->resolution() / 25.4);
}

void TReportPdfDevice::EndJob() {
  const bool Ended = FPainter->end();
  FPainter.reset();
  FPdf.reset();
  FOutput.reset();
  if (!Ended) throw EReportFileError(FileName, u"the PDF writer could not finish the file");
  FWriter->Commit();
  FWriter.reset();
  if ((OpenFile || PDFSettings.OpenPDFFile) && OnOpenFile) OnOpenFile(FileName);
}

void TReportPdfDevice::AbortJob() noexcept {
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
  FPdf.reset();
  FOutput.reset();
  FWriter.reset();
}

}  // namespace vdb::app::reports
