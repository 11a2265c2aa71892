// The screen device: keeps the pages of its job for a preview, paints a
// page into an image at any zoom, and finds the draw command under a point
// of such an image. A zoom of 100 percent shows the page at its size on a
// screen of PixelsPerInch.
#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <vector>

#include "app/reports/report_device.h"

namespace vdb::app::reports {

class TReportScreenDevice : public TReportDevice {
 public:
  TReportScreenDevice() : TReportDevice(TReportDeviceKind::dkScreen) {}

  double PixelsPerInch = 96;

  void StartJob(const TReport& Report) override;
  void PrintPage(const TReportPage& Page) override { FPages.push_back(Page); }
  void EndJob() override {}
  void AbortJob() noexcept override { FPages.clear(); }

  int PageCount() const { return static_cast<int>(FPages.size()); }
  const TReportPage& Page(int Index) const { return FPages.at(static_cast<std::size_t>(Index)); }
  // The size in pixels of the page of that index (from 0) at the zoom.
  QSize PageSize(int Index, double ZoomPercent) const;
  // The page of that index on white paper, of PageSize.
  QImage PageImage(int Index, double ZoomPercent) const;
  // The draw command under Point, in pixels of PageImage at the same zoom;
  // null over an empty spot.
  const TDrawCommand* FindDrawCommandAt(int Index, QPointF Point, double ZoomPercent) const;
  // Makes the pages anew from the report's present state: the preview's
  // regenerate. A run that fails (or is cancelled) leaves the pages the
  // device had, and its exception reaches the caller.
  void Regenerate(TReport& Report);

 private:
  double DotsPerMm(double ZoomPercent) const { return PixelsPerInch * ZoomPercent / 100 / 25.4; }
  std::vector<TReportPage> FPages;
};

}  // namespace vdb::app::reports
