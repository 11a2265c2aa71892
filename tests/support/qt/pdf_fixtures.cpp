#include "support/qt/pdf_fixtures.h"

#include <poppler-qt6.h>

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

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

namespace {

std::vector<QImage> PageImages(const std::string& Path) {
  std::vector<QImage> Images;
  std::unique_ptr<Poppler::Document> Document = Poppler::Document::load(QString::fromStdString(Path));
  if (!Document) return Images;
  for (int I = 0; I < Document->numPages(); ++I)
    Images.push_back(Document->page(I)->renderToImage(72, 72).convertToFormat(QImage::Format_Grayscale8));
  return Images;
}

// The mean difference of two images of one size where WriteTextPdf puts
// its text (the top left corner of the page), in grey levels; -1 for
// images of different sizes.
double Difference(const QImage& A, const QImage& B) {
  if (A.size() != B.size() || A.isNull()) return -1;
  const int Width = std::min(A.width(), 250), Height = std::min(A.height(), 130);
  double Sum = 0;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) Sum += std::abs(A.constScanLine(Y)[X] - B.constScanLine(Y)[X]);
  return Sum / (Width * Height);
}

}  // namespace

std::vector<std::string> LookAlikeTexts(const std::string& Printed, const std::vector<std::string>& Originals) {
  std::vector<std::pair<std::string, QImage>> Known;
  for (const std::string& Original : Originals) {
    const std::vector<std::string> Texts = PdfPageTrimmedTexts(Original);
    const std::vector<QImage> Images = PageImages(Original);
    for (std::size_t I = 0; I < Images.size() && I < Texts.size(); ++I) Known.emplace_back(Texts[I], Images[I]);
  }
  std::vector<std::string> Result;
  for (const QImage& Page : PageImages(Printed)) {
    std::string Best = "?";
    double Least = 2;  // at most two grey levels apart on average
    for (const auto& [Text, Image] : Known) {
      const double D = Difference(Page, Image);
      if (D >= 0 && D < Least) Least = D, Best = Text;
    }
    Result.push_back(Best);
  }
  return Result;
}

}  // namespace vdbtest
