// A band of a report: a strip of the page with its objects. The top band
// prints above everything else, on the first page only or, with EveryPage,
// on every page (a header the user designs: a logo and a few lines of
// text). The title band prints once at the top of the first page, the page
// header at the top of every page (below the title on the first), the
// detail band once per record of its data source (once when it has none),
// the summary once after the last detail, and the page footer at the
// bottom of every page. A band is at least its Height tall and grows with
// objects that grow; the page footer keeps its Height.
#pragma once

#include <cstddef>

#include "app/reports/report_objects.h"

namespace vdb::app::reports {

class TReportDataSource;

// In printing order.
enum class TReportBandKind { bkTop, bkTitle, bkHeader, bkDetail, bkSummary, bkFooter };
inline constexpr std::size_t ReportBandKindCount = 6;

class TReportBand {
 public:
  explicit TReportBand(TReportBandKind Kind) : FKind(Kind) {}
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;

  TReportBandKind Kind() const { return FKind; }
  double Height = 10;
  bool Visible = true;
  // The top band only: it prints on every page, not on the first alone.
  bool EveryPage = false;
  TReportObjectList Objects;
  // The records of a detail band; not owned.
  TReportDataSource* DataSource = nullptr;

 private:
  TReportBandKind FKind;
};

}  // namespace vdb::app::reports
