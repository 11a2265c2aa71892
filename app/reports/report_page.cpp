#include "app/reports/report_page.h"

namespace vdb::app::reports {

const TDrawCommand* TReportPage::CommandAt(double X, double Y) const {
  const TDrawCommand* Frame = nullptr;
  for (auto It = Commands.rbegin(); It != Commands.rend(); ++It) {
    if (!It->Bounds.Contains(X, Y)) continue;
    switch (It->Kind) {
      case TDrawCommandKind::dcText:
      case TDrawCommandKind::dcImage:
        return &*It;
      case TDrawCommandKind::dcRectangle:
        if (!Frame) Frame = &*It;
        break;
      case TDrawCommandKind::dcLine:
        break;
    }
  }
  return Frame;
}

}  // namespace vdb::app::reports
