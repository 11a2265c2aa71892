#include "app/reports/qt/report_header_block.h"

#include <QImage>
#include <QTextDocument>
#include <algorithm>
#include <memory>

#include "app/reports/report_file_reader.h"
#include "app/reports/report_text_metrics.h"
#include "app/units/path_utils.h"

namespace vdb::app::reports {

namespace {

constexpr double MmPerInch = 25.4;
constexpr double MostImageHeight = 30;
constexpr double Gap = 3;
constexpr double LeastBesideWidth = 20;
constexpr std::size_t MostImageSize = 16 * 1024 * 1024;

// The image's bytes and its natural size in millimetres, or none.
struct TPicture {
  std::shared_ptr<const std::vector<unsigned char>> Bytes;
  double Width = 0;
  double Height = 0;
};

TPicture ReadPicture(const String& FileName) {
  TPicture Picture;
  if (IsBlankText(FileName)) return Picture;
  TFileBytes File = ReadFileBytes(FileName, MostImageSize);
  if (File.Outcome != TFileReadOutcome::frRead) return Picture;
  QImage Image;
  if (!Image.loadFromData(reinterpret_cast<const uchar*>(File.Bytes.data()),
                          static_cast<int>(File.Bytes.size())) ||
      Image.isNull())
    return Picture;
  const auto DotsPerMm = [](int DotsPerMeter) {
    return DotsPerMeter > 0 ? DotsPerMeter / 1000.0 : 96 / MmPerInch;
  };
  Picture.Width = Image.width() / DotsPerMm(Image.dotsPerMeterX());
  Picture.Height = Image.height() / DotsPerMm(Image.dotsPerMeterY());
  Picture.Bytes = std::make_shared<const std::vector<unsigned char>>(File.Bytes.begin(), File.Bytes.end());
  return Picture;
}

// The header's text as Qt rich text, or empty when it shows nothing.
String RichText(const String& Text) {
  const QString Source = QString::fromStdU16String(Text);
  const QString Html = Text.rfind(u"<", 0) == 0 ? Source : Qt::convertFromPlainText(Source);
  QTextDocument Document;
  Document.setHtml(Html);
  return Document.toPlainText().trimmed().isEmpty() ? String() : Html.toStdU16String();
}

TReportAlignment Alignment(THeaderTextAlign Align) {
  switch (Align) {
    case THeaderTextAlign::htaCentre:
      return TReportAlignment::taCenter;
    case THeaderTextAlign::htaRight:
      return TReportAlignment::taRightJustify;
    case THeaderTextAlign::htaLeft:
      break;
  }
  return TReportAlignment::taLeftJustify;
}

template <class T>
T& Object(TReportBand& Band, const String& Name) {
  if (TReportObject* Found = Band.Objects.Find(Name)) return static_cast<T&>(*Found);
  return Band.Objects.Add<T>(Name);
}

}  // namespace

void ApplyReportHeaderBlock(TReport& Report, const TBoQReportHeader& Header) {
  TReportBand& Band = Report.AddBand(TReportBandKind::bkTop);
  auto& Image = Object<TReportImage>(Band, u"imgReportHeader");
  auto& Text = Object<TReportRichText>(Band, u"rtReportHeader");
  Band.EveryPage = !Header.ShowOnFirstPageOnly;
  const double Width = Report.PageSetup.PrintableWidth();

  TPicture Picture = Header.ImageVisible ? ReadPicture(Header.ImageFilename) : TPicture();
  const bool Centred = Header.ImagePosition == TImagePosition::ipCentre;
  const double Indent = Centred ? 0 : std::clamp<double>(Header.ImageIndent, 0, Width);
  const double Scale =
      Picture.Bytes ? std::min({1.0, MostImageHeight / Picture.Height, (Width - Indent) / Picture.Width}) : 0;
  Image.Visible = Picture.Bytes && Scale * Picture.Width >= 1 && Scale * Picture.Height >= 1;
  if (Image.Visible) {
    const double W = Picture.Width * Scale, H = Picture.Height * Scale;
    const double Left = Header.ImagePosition == TImagePosition::ipLeft ? Indent
                        : Centred                                      ? (Width - W) / 2
                                                                       : Width - Indent - W;
    Image.SetBounds(Left, 0, W, H);
    Image.Picture = std::move(Picture.Bytes);
  } else {
    Image.Picture.reset();
  }

  Text.RichText = Header.HeaderTextVisible ? RichText(Header.HeaderText) : String();
  Text.Visible = !Text.RichText.empty();
  double Bottom = Image.Visible ? Image.Top + Image.Height : 0;
  if (Text.Visible) {
    double Left = std::clamp<double>(Header.HeaderTextLeftIndent, 0, Width);
    double Right = Width - std::clamp<double>(Header.HeaderTextRightIndent, 0, Width);
    double Top = 0;
    if (Image.Visible) {
      double BesideLeft = Left, BesideRight = Right;
      if (Header.ImagePosition == TImagePosition::ipRight)
        BesideRight = std::min(Right, Image.Left - Gap);
      else
        BesideLeft = std::max(Left, Image.Left + Image.Width + Gap);
      if (!Header.HeaderTextBelowImage && BesideRight - BesideLeft >= LeastBesideWidth) {
        Left = BesideLeft;
        Right = BesideRight;
      } else {
        Top = Image.Top + Image.Height + Gap;
      }
    }
    Text.Font = TReportFont();
    Text.Font.Name =
        IsBlankText(Header.HeaderFontName) ? TBoQReportHeader().HeaderFontName : Header.HeaderFontName;
    Text.Font.Size =
        Header.HeaderFontSize < 1 ? TBoQReportHeader().HeaderFontSize : std::min(Header.HeaderFontSize, 500);
    Text.Font.Bold = Header.HeaderFontBold;
    Text.Font.Italic = Header.HeaderFontItalic;
    Text.Alignment = Alignment(Header.HeaderTextAlign);
    Text.AutoSize = true;
    Text.SetBounds(Left, Top, std::max(Right - Left, 1.0), 0);
    const TReportTextMetrics* Metrics = Report.TextMetrics ? Report.TextMetrics : ReportTextMetrics();
    Text.Height = Metrics ? Metrics->RichTextHeight(Text.Font, Text.RichText, Text.Width) : 0;
    Bottom = std::max(Bottom, Text.Top + Text.Height);
  }
  Band.Visible = Image.Visible || Text.Visible;
  Band.Height = Band.Visible ? Bottom + Gap : 0;
}

}  // namespace vdb::app::reports
