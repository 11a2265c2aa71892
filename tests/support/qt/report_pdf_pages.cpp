#include "support/qt/report_pdf_pages.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <memory>

namespace vdbtest {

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

}  // namespace vdbtest
