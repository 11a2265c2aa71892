// The PDF file device: writes the pages to FileName (".pdf" added to a
// name without an extension) through QPdfWriter, with the fonts embedded
// and the document's title and creator set. The file is written under a
// temporary name in its folder and put over the chosen file only once it
// is complete (report_file_writer.h), so that a failed export leaves an
// older file of that name whole. When the job ends and OpenFile or
// PDFSettings.OpenPDFFile is set, the file opens in the system's program
// for PDF files.
#pragma once

#include <functional>
#include <memory>

#include "app/reports/report_device.h"

class QPainter;
class QPdfWriter;

namespace vdb::app::reports {

class TReportFileWriter;

struct TPDFSettings {
  // Empty: the report's title.
  String Title;
  // Empty: "Vantyx".
  String Creator;
  bool OpenPDFFile = false;
};

class TReportPdfDevice : public TReportDevice {
 public:
  TReportPdfDevice();
  ~TReportPdfDevice() override;

  TPDFSettings PDFSettings;
  // Opens the written file; by default through the desktop's services.
  std::function<void(const String& FileName)> OnOpenFile;

  void StartJob(const TReport& Report) override;
  void PrintPage(const TReportPage& Page) override;
  void EndJob() override;
  void AbortJob() noexcept override;

 private:
  class TOutput;
  std::unique_ptr<TReportFileWriter> FWriter;
  std::unique_ptr<TOutput> FOutput;
  std::unique_ptr<QPdfWriter> FPdf;
  std::unique_ptr<QPainter> FPainter;
  bool FFirstPage = true;
};

}  // namespace vdb::app::reports
