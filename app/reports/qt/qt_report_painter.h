// Paints report pages with a QPainter: the one painter of every device
// (screen, printer, PDF). Coordinates of the page's draw commands are
// millimetres; the painter's device has DotsPerMm pixels per millimetre and
// its origin at the paper's top left corner. Fonts are given in points, so
// the device's logical resolution must be the same DotsPerMm.
#pragma once

#include <QFont>

#include "app/reports/report_page.h"

class QPainter;

namespace vdb::app::reports {

QFont ReportQtFont(const TReportFont& Font);

void PaintReportPage(QPainter& Painter, const TReportPage& Page, double DotsPerMm);

}  // namespace vdb::app::reports
