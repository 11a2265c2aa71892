// Merges an exported PDF file with the PDF files attached to it: the pages
// of each before file, then the output file's own, then each after file's,
// are copied as they are (qpdf), so that text, links and page sizes stay
// what they were; nothing is drawn again. The document's own information
// (title, creator) is the output file's.
//
// The merged file is written to a new file beside the output, flushed and
// renamed over the output with the group and mode of the file it replaces
// (report_file_writer.h). A before or after file that is missing, not a
// regular file or not a PDF file is left out (pdf_source_file.h); any
// failure (a damaged file, a write, the rename) raises EReportFileError
// naming the output and leaves the output byte for byte as it was, with no
// temporary file beside it.
#pragma once

#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::app::reports {

void MergePDFFiles(const platform::String& Output, const platform::host::TStringList& Before,
                   const platform::host::TStringList& After);

}  // namespace vdb::app::reports
