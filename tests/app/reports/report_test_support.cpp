#include "report_test_support.h"

#include <algorithm>
#include <cmath>

#include "app/reports/qt/qt_report_devices.h"
#include "support/qt/qt_test_application.h"

namespace vdbtest {

using vdb::app::reports::TReportFont;
using vdb::platform::String;

void NeedReportApplication() {
  // Reports paint into images and files: no window, no display.
  QtTestApplication("offscreen");
  static const bool Registered = (vdb::app::reports::RegisterQtReportDevices(), true);
  (void)Registered;
}

double FixedTextMetrics::TextWidth(const TReportFont& Font, const String& Text) const {
  return 0.02 * Font.Size * static_cast<double>(Text.size());
}

double FixedTextMetrics::LineHeight(const TReportFont& Font) const {
  return 0.4 * Font.Size;
}

double FixedTextMetrics::RichTextHeight(const TReportFont& Font, const String& RichText, double Width) const {
  const double Lines = std::ceil(TextWidth(Font, RichText) / Width);
  return LineHeight(Font) * std::max(Lines, 1.0);
}

int ExpectedPageCount(int Rows, const BandHeights& H, const vdb::app::reports::TReportPageSetup& Setup) {
  const double Body = Setup.PaperHeight - Setup.MarginTop - Setup.MarginBottom - H.Footer - H.Header;
  const int First = static_cast<int>(std::floor((Body - H.Title) / H.Detail + 1e-9));
  const int Later = static_cast<int>(std::floor(Body / H.Detail + 1e-9));
  int Pages = 1;
  double Used = H.Title + std::min(Rows, First) * H.Detail;
  if (Rows > First) {
    const int Rest = Rows - First;
    Pages += (Rest + Later - 1) / Later;
    Used = (Rest - (Rest - 1) / Later * Later) * H.Detail;
  }
  if (H.Summary > 0 && Used + H.Summary > Body + 1e-9) ++Pages;
  return Pages;
}

}  // namespace vdbtest
