// The PDF files the report tests write, as a test reads them: the words of
// each page (Poppler; the text of each page is in pdf_fixtures.h), and the
// rendering of the pages to PNG
// files for people to look at (pdftoppm, in the build folder's
// screenshots/report-pages/<Name>/). The test program defines
// VDB_SCREENSHOT_DIR and VDB_PDFTOPPM.
#pragma once

#include <QRectF>
#include <QString>
#include <string>
#include <vector>

#include "support/qt/pdf_fixtures.h"

namespace vdbtest {

struct PdfWord {
  QString Text;
  // Millimetres from the page's top left corner.
  QRectF Box;
};

std::vector<PdfWord> PdfPageWords(const std::string& Path, int PageIndex);

// The folder screenshots/report-pages/<Name>/ of the build, made anew.
std::string ReportPagesFolder(const std::string& Name);
// Runs pdftoppm -png -r 80 on the PDF file into Folder (one run, no shell)
// and gives the PNG files made, in page order.
std::vector<std::string> RenderPdfPages(const std::string& PdfPath, const std::string& Folder);

}  // namespace vdbtest
