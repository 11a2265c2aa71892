// How large text prints, in millimetres, for the layout of a report's
// pages. The layout is the same for every device: the Qt side measures at
// a high resolution (app/reports/qt/qt_report_text_metrics.h), and the
// devices paint each line where the layout put it.
//
// The metrics in use are the process's; the Qt side installs its own, and
// a test may install fixed ones.
#pragma once

#include "app/reports/report_values.h"

namespace vdb::app::reports {

class TReportTextMetrics {
 public:
  virtual ~TReportTextMetrics() = default;
  virtual double TextWidth(const TReportFont& Font, const String& Text) const = 0;
  // The distance from one line's top to the next line's.
  virtual double LineHeight(const TReportFont& Font) const = 0;
  // The height of rich text laid out at Width.
  virtual double RichTextHeight(const TReportFont& Font, const String& RichText, double Width) const = 0;
};

// The process's metrics, or null when none is installed.
TReportTextMetrics* ReportTextMetrics();
// Installs Metrics (not owned; null removes them) and gives the previous.
TReportTextMetrics* SetReportTextMetrics(TReportTextMetrics* Metrics);

}  // namespace vdb::app::reports
