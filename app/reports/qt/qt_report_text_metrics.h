// The layout's text metrics through Qt, measured on a paint device of
// 1200 dots per inch without hinting, so that the layout is the same for
// every device and close to what a printer or a PDF file shows. Needs a
// QGuiApplication; user-interface thread only.
#pragma once

#include <QImage>

#include "app/reports/report_text_metrics.h"

namespace vdb::app::reports {

class TQtReportTextMetrics : public TReportTextMetrics {
 public:
  TQtReportTextMetrics();
  double TextWidth(const TReportFont& Font, const String& Text) const override;
  double LineHeight(const TReportFont& Font) const override;
  double RichTextHeight(const TReportFont& Font, const String& RichText, double Width) const override;

 private:
  double FDotsPerMm;
  // The paint device of the measurements; never painted on.
  mutable QImage FDevice;
};

}  // namespace vdb::app::reports
