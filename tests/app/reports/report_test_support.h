// What the report layer's tests share: the one application object of the
// test program (Qt's offscreen platform, with the report devices
// registered), fixed text metrics for layouts whose numbers a test can
// work out, a synthetic data source, the text and words of a PDF file's
// pages (Poppler), and the rendering of a PDF file's pages to PNG files
// for people to look at (pdftoppm, in the build folder's
// screenshots/report-pages/<Name>/).
#pragma once

#include <QRectF>
#include <QString>
#include <string>
#include <vector>

#include "app/reports/report.h"
#include "app/reports/report_data_source.h"
#include "app/reports/report_text_metrics.h"
#include "support/qt/pdf_fixtures.h"

namespace vdbtest {

// Creates the application on first use.
void NeedReportApplication();

// Every character is 0.02 x the font size wide and a line is 0.4 x the
// font size high (4 mm at 10 points); rich text is one line per Width of
// its characters.
class FixedTextMetrics : public vdb::app::reports::TReportTextMetrics {
 public:
  double TextWidth(const vdb::app::reports::TReportFont& Font,
                   const vdb::platform::String& Text) const override;
  double LineHeight(const vdb::app::reports::TReportFont& Font) const override;
  double RichTextHeight(const vdb::app::reports::TReportFont& Font, const vdb::platform::String& RichText,
                        double Width) const override;
};

// Rows 1 to Count; a field's text is "<FieldName> <row>".
class CountingSource : public vdb::app::reports::TReportDataSource {
 public:
  explicit CountingSource(int Count) : count_(Count) {}
  void First() override { row_ = 1; }
  void Next() override { ++row_; }
  bool Eof() override { return row_ > count_; }
  vdb::platform::String FieldText(const vdb::platform::String& FieldName) override;
  int Row() const { return row_; }

 private:
  int count_;
  int row_ = 1;
};

// The heights of a report's bands in millimetres (0: no such band), and
// the pages they need for Rows detail rows: the first page holds the
// title, every page the header and the footer, and the summary follows the
// last row on its page or starts a page of its own.
struct BandHeights {
  double Title, Header, Footer, Detail, Summary;
};
int ExpectedPageCount(int Rows, const BandHeights& Heights, const vdb::app::reports::TReportPageSetup& Setup);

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

// The texts of the page's text commands, in painting order.
std::vector<vdb::platform::String> CommandTexts(const vdb::app::reports::TReportPage& Page);

}  // namespace vdbtest
