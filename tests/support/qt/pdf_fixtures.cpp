#include "support/qt/pdf_fixtures.h"

#include <poppler-qt6.h>

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <memory>

namespace vdbtest {

void WriteTextPdf(const std::string& Path, const std::vector<std::string>& Texts, QSizeF Page) {
  QPdfWriter Writer(QString::fromStdString(Path));
  Writer.setResolution(300);
  Writer.setPageSize(QPageSize(Page, QPageSize::Millimeter));
  Writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  QPainter Painter(&Writer);
  QFont Font(QStringLiteral("DejaVu Sans"));
  Font.setPointSizeF(28);
  Painter.setFont(Font);
  for (std::size_t I = 0; I < Texts.size(); ++I) {
    if (I > 0) Writer.newPage();
    Painter.drawText(QPointF(300, 400), QString::fromStdString(Texts[I]));
  }
  Painter.end();
}

std::vector<QString> PdfPageTexts(const std::string& Path) {
  std::vector<QString> Texts;
  std::unique_ptr<Poppler::Document> Document = Poppler::Document::load(QString::fromStdString(Path));
  if (!Document) return Texts;
  for (int I = 0; I < Document->numPages(); ++I) Texts.push_back(Document->page(I)->text(QRectF()));
  return Texts;
}

std::vector<std::string> PdfPageTrimmedTexts(const std::string& Path) {
  std::vector<std::string> Texts;
  for (const QString& Text : PdfPageTexts(Path)) Texts.push_back(Text.trimmed().toStdString());
  return Texts;
}

std::vector<QSizeF> PdfPageSizes(const std::string& Path) {
  std::vector<QSizeF> Sizes;
  std::unique_ptr<Poppler::Document> Document = Poppler::Document::load(QString::fromStdString(Path));
  if (!Document) return Sizes;
  for (int I = 0; I < Document->numPages(); ++I) Sizes.push_back(Document->page(I)->pageSizeF() * (25.4 / 72));
  return Sizes;
}

}  // namespace vdbtest
