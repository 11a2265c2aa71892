#include "app/reports/qt/qt_report_text_metrics.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include "app/reports/qt/qt_report_painter.h"

namespace vdb::app::reports {

namespace {
constexpr double Resolution = 1200;
constexpr double MmPerInch = 25.4;
constexpr std::size_t KeptFonts = 8;
}  // namespace

TQtReportTextMetrics::TQtReportTextMetrics() : FDevice(1, 1, QImage::Format_RGB32) {
  const int DotsPerMeter = static_cast<int>(Resolution / MmPerInch * 1000 + 0.5);
  FDevice.setDotsPerMeterX(DotsPerMeter);
  FDevice.setDotsPerMeterY(DotsPerMeter);
  FDotsPerMm = DotsPerMeter / 1000.0;
}

const QFontMetricsF& TQtReportTextMetrics::Metrics(const TReportFont& Font) const {
  for (std::size_t I = 0; I < FKept.size(); ++I)
    if (FKept[I].first == Font) {
      if (I > 0) std::swap(FKept[I], FKept[0]);
      return *FKept[0].second;
    }
  if (FKept.size() == KeptFonts) FKept.pop_back();
  FKept.insert(FKept.begin(), {Font, std::make_unique<QFontMetricsF>(ReportQtFont(Font), &FDevice)});
  return *FKept[0].second;
}

double TQtReportTextMetrics::TextWidth(const TReportFont& Font, const String& Text) const {
  return Metrics(Font).horizontalAdvance(QString::fromStdU16String(Text)) / FDotsPerMm;
}

double TQtReportTextMetrics::LineHeight(const TReportFont& Font) const {
  return Metrics(Font).lineSpacing() / FDotsPerMm;
}

double TQtReportTextMetrics::RichTextHeight(const TReportFont& Font, const String& RichText,
                                            double Width) const {
  QTextDocument Document;
  Document.documentLayout()->setPaintDevice(&FDevice);
  Document.setDocumentMargin(0);
  Document.setDefaultFont(ReportQtFont(Font));
  Document.setHtml(QString::fromStdU16String(RichText));
  Document.setTextWidth(Width * FDotsPerMm);
  return Document.size().height() / FDotsPerMm;
}

}  // namespace vdb::app::reports
