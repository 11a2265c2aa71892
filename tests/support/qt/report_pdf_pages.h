// The PDF files the report tests write, as a test reads them: the text and
// the words of each page (Poppler), and the rendering of the pages to PNG
// files for people to look at (pdftoppm, in the build folder's
// screenshots/report-pages/<Name>/). The test program defines
// VDB_SCREENSHOT_DIR and VDB_PDFTOPPM.
#pragma once

#include <QRectF>
#include <QString>
#include <string>
#include <vector>

namespace vdbtest {

struct PdfWord {
  QString Text;
  // Millimetres from the page's top left corner.
  QRectF Box;
};

// Per page, its text (Poppler's), or an empty list when the file is not a
// PDF file.
std::vector<QString> PdfPageTexts(const std::string& Path);
std::vector<PdfWord> PdfPageWords(const std::string& Path, int PageIndex);

// The folder screenshots/report-pages/<Name>/ of the build, made anew.
std::string ReportPagesFolder(const std::string& Name);
// Runs pdftoppm -png -r 80 on the PDF file into Folder (one run, no shell)
// and gives the PNG files made, in page order.
std::vector<std::string> RenderPdfPages(const std::string& PdfPath, const std::string& Folder);

}  // namespace vdbtest
