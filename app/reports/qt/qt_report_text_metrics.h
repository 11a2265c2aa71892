// The layout's text metrics through Qt, measured on a paint device of
// 1200 dots per inch without hinting, so that the layout is the same for
// every device and close to what a printer or a PDF file shows. Needs a
// QGuiApplication; user-interface thread only.
#pragma once

#include <QFontMetricsF>
#include <QImage>
#include <memory>
#include <vector>

#include "app/reports/report_text_metrics.h"

namespace vdb::app::reports {

class TQtReportTextMetrics : public TReportTextMetrics {
 public:
  TQtReportTextMetrics();
  double TextWidth(const TReportFont& Font, const String& Text) const override;
  double LineHeight(const TReportFont& Font) const override;
  double RichTextHeight(const TReportFont& Font, const String& RichText, double Width) const override;

 private:
  // The metrics of Font, from a few kept for the fonts used last.
  const QFontMetricsF& Metrics(const TReportFont& Font) const;
  double FDotsPerMm;
  mutable std::vector<std::pair<TReportFont, std::unique_ptr<QFontMetricsF>>> FKept;
  // The paint device of the measurements; never painted on.
  mutable QImage FDevice;
};

}  // namespace vdb::app::reports
