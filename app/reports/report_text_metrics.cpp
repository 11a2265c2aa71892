#include "app/reports/report_text_metrics.h"

namespace vdb::app::reports {

namespace {
TReportTextMetrics* gMetrics = nullptr;
}

TReportTextMetrics* ReportTextMetrics() {
  return gMetrics;
}

TReportTextMetrics* SetReportTextMetrics(TReportTextMetrics* Metrics) {
  TReportTextMetrics* Previous = gMetrics;
  gMetrics = Metrics;
  return Previous;
}

}  // namespace vdb::app::reports
