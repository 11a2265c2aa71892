#include "app/reports/qt/report_screen_device.h"

#include <QPainter>
#include <cmath>

#include "app/reports/qt/qt_report_painter.h"
#include "app/reports/report.h"

namespace vdb::app::reports {

void TReportScreenDevice::StartJob(const TReport&) {
  FPages.clear();
}

QSize TReportScreenDevice::PageSize(int Index, double ZoomPercent) const {
  const TReportPage& Shown = Page(Index);
  const double Scale = DotsPerMm(ZoomPercent);
  return QSize(static_cast<int>(std::ceil(Shown.Width * Scale)),
               static_cast<int>(std::ceil(Shown.Height * Scale)));
}

QImage TReportScreenDevice::PageImage(int Index, double ZoomPercent) const {
  const TReportPage& Shown = Page(Index);
  const double Scale = DotsPerMm(ZoomPercent);
  QImage Image(PageSize(Index, ZoomPercent), QImage::Format_RGB32);
  const int DotsPerMeter = static_cast<int>(Scale * 1000 + 0.5);
  Image.setDotsPerMeterX(DotsPerMeter);
  Image.setDotsPerMeterY(DotsPerMeter);
  Image.fill(Qt::white);
  QPainter Painter(&Image);
  PaintReportPage(Painter, Shown, DotsPerMeter / 1000.0);
  return Image;
}

const TDrawCommand* TReportScreenDevice::FindDrawCommandAt(int Index, QPointF Point,
                                                           double ZoomPercent) const {
  const double Scale = DotsPerMm(ZoomPercent);
  return Page(Index).CommandAt(Point.x() / Scale, Point.y() / Scale);
}

void TReportScreenDevice::Regenerate(TReport& Report) {
  std::vector<TReportPage> Previous = FPages;
  Report.Reset();
  try {
    Report.RunJob(*this);
  } catch (...) {
    FPages = std::move(Previous);
    throw;
  }
}

}  // namespace vdb::app::reports
