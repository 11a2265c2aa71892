#include "report_test_support.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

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

String CountingSource::FieldText(const String& FieldName) {
  const std::string Number = std::to_string(row_);
  return FieldName + u" " + String(Number.begin(), Number.end());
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

std::vector<PdfWord> PdfPageWords(const std::string& Path, int PageIndex) {
  std::vector<PdfWord> Words;
  std::unique_ptr<Poppler::Document> Document = Poppler::Document::load(QString::fromStdString(Path));
  if (!Document || PageIndex >= Document->numPages()) return Words;
  constexpr double MmPerPoint = 25.4 / 72;
  for (const auto& Box : Document->page(PageIndex)->textList()) {
    const QRectF B = Box->boundingBox();
    Words.push_back({Box->text(), QRectF(B.left() * MmPerPoint, B.top() * MmPerPoint, B.width() * MmPerPoint,
                                         B.height() * MmPerPoint)});
  }
  return Words;
}

std::string ReportPagesFolder(const std::string& Name) {
  const std::string Folder = std::string(VDB_SCREENSHOT_DIR) + "/report-pages/" + Name;
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  return Folder;
}

std::vector<std::string> RenderPdfPages(const std::string& PdfPath, const std::string& Folder) {
  QProcess Process;
  Process.start(QStringLiteral(VDB_PDFTOPPM),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                 QString::fromStdString(PdfPath), QString::fromStdString(Folder + "/page")});
  std::vector<std::string> Pages;
  if (!Process.waitForFinished(120000) || Process.exitStatus() != QProcess::NormalExit ||
      Process.exitCode() != 0) {
    ADD_FAILURE() << "pdftoppm failed: " << Process.readAllStandardError().toStdString();
    return Pages;
  }
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".png") Pages.push_back(Entry.path().string());
  // page-1.png ... or page-01.png ...: the same width, so names sort by page.
  std::sort(Pages.begin(), Pages.end());
  return Pages;
}

std::vector<String> CommandTexts(const vdb::app::reports::TReportPage& Page) {
  std::vector<String> Texts;
  for (const auto& Command : Page.Commands)
    if (Command.Kind == vdb::app::reports::TDrawCommandKind::dcText) Texts.push_back(Command.Text);
  return Texts;
}

}  // namespace vdbtest
