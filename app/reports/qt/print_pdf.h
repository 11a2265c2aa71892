// Prints lists of PDF files by printer name, and an exported report with
// the PDF files attached to it, in one job each (pdf_printing.h). Only one
// object exists at a time.
//
// An empty printer name is the default printer; a name that is not a
// printer's raises "Printer <%s> was not found." and prints nothing. Files
// that are missing or not PDF files (pdf_source_file.h) are left out. The
// files are only read: none of them changes. Merging an export with its
// attachments into one file is MergePDFFiles (pdf_merge.h).
#pragma once

#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::app::reports {

class TPrintPDF {
 public:
  // EReportError "Only one instance of TPrintPDF allowed" while another
  // object exists.
  TPrintPDF();
  ~TPrintPDF();
  TPrintPDF(const TPrintPDF&) = delete;
  TPrintPDF& operator=(const TPrintPDF&) = delete;

  // Every page of each file, in list order, at its own size; nothing for an
  // empty list.
  void PrintFiles(const platform::host::TStringList& AFilenameList, const platform::String& APrinterName);
  // The pages of the before files, the output file and the after files, in
  // that order, as one job. An output file that cannot be read as a PDF
  // file raises EReportError "Unable to open the PDF file <%s>." and
  // prints nothing.
  void PrintMergedFiles(const platform::String& APrinterName, const platform::String& AOutputFilename,
                        const platform::host::TStringList& ABeforeFilenameList,
                        const platform::host::TStringList& AAfterFilenameList);

 private:
  static int FInstances;
};

}  // namespace vdb::app::reports
