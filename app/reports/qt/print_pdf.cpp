#include "app/reports/qt/print_pdf.h"

#include <memory>
#include <vector>

#include "app/reports/qt/pdf_printing.h"
#include "app/reports/report_errors.h"

namespace vdb::app::reports {

namespace {

// The file's name without its folder, as the name of a print job.
String JobName(const String& FileName) {
  const std::size_t Slash = FileName.find_last_of(u"/\\");
  return Slash == String::npos ? FileName : FileName.substr(Slash + 1);
}

int PrintOpened(std::vector<std::unique_ptr<TPDFDocument>>& Opened, const String& PrinterName) {
  if (Opened.empty()) return 0;
  std::vector<TPDFDocument*> Documents;
  for (const auto& Document : Opened) Documents.push_back(Document.get());
  return PrintPDFDocuments(Documents, TPDFPrintSetup(), PrinterName, JobName(Documents.front()->FileName()));
}

}  // namespace

int TPrintPDF::FInstances = 0;

TPrintPDF::TPrintPDF() {
  if (FInstances > 0) throw EReportError(u"Only one instance of TPrintPDF allowed");
  ++FInstances;
}

TPrintPDF::~TPrintPDF() {
  --FInstances;
}

void TPrintPDF::PrintFiles(const platform::host::TStringList& AFilenameList, const String& APrinterName) {
  if (AFilenameList.Count() == 0) return;
  std::vector<std::unique_ptr<TPDFDocument>> Opened;
  for (int I = 0; I < AFilenameList.Count(); ++I)
    if (auto Document = TPDFDocument::Open(AFilenameList.Strings(I))) Opened.push_back(std::move(Document));
  PrintOpened(Opened, APrinterName);
}

void TPrintPDF::PrintMergedFiles(const String& APrinterName, const String& AOutputFilename,
                                 const platform::host::TStringList& ABeforeFilenameList,
                                 const platform::host::TStringList& AAfterFilenameList) {
  TMergedSequence Sequence = OpenMergedSequence(AOutputFilename, ABeforeFilenameList, AAfterFilenameList);
  std::vector<std::unique_ptr<TPDFDocument>> Opened;
  bool OutputOpened = false;
  for (std::size_t I = 0; I < Sequence.Files.size(); ++I) {
    auto Document = TPDFDocument::Open(std::move(Sequence.Files[I]));
    if (I == Sequence.OutputIndex) OutputOpened = Document != nullptr;
    if (Document) Opened.push_back(std::move(Document));
  }
  if (!OutputOpened) throw EReportError(PDFOpenErrorText(AOutputFilename));
  PrintOpened(Opened, APrinterName);
}

}  // namespace vdb::app::reports
