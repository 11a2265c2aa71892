// What the report layer's tests share: the one application object of the
// test program (Qt's offscreen platform, with the report devices
// registered), fixed text metrics for layouts whose numbers a test can
// work out and the pages they need; with the report fixtures and the PDF
// pages of the shared support folder.
#pragma once

#include "app/reports/report.h"
#include "app/reports/report_data_source.h"
#include "app/reports/report_text_metrics.h"
#include "support/qt/report_pdf_pages.h"
#include "support/report_fixtures.h"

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

// The heights of a report's bands in millimetres (0: no such band), and
// the pages they need for Rows detail rows: the first page holds the
// title, every page the header and the footer, and the summary follows the
// last row on its page or starts a page of its own.
struct BandHeights {
  double Title, Header, Footer, Detail, Summary;
};
int ExpectedPageCount(int Rows, const BandHeights& Heights, const vdb::app::reports::TReportPageSetup& Setup);

}  // namespace vdbtest
