#include "app/reports/qt/qt_report_painter.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTextDocument>
#include <QTextOption>

namespace vdb::app::reports {

namespace {

QColor ToQColor(TReportColor Colour) {
  return QColor::fromRgb(static_cast<QRgb>(Colour) | 0xFF000000u);
}

Qt::Alignment ToQtAlignment(TReportAlignment Alignment) {
  switch (Alignment) {
    case TReportAlignment::taRightJustify:
      return Qt::AlignRight;
    case TReportAlignment::taCenter:
      return Qt::AlignHCenter;
    case TReportAlignment::taLeftJustify:
      break;
  }
  return Qt::AlignLeft;
}

QRectF Pixels(const TReportRect& Rect, double DotsPerMm) {
  return QRectF(Rect.Left * DotsPerMm, Rect.Top * DotsPerMm, Rect.Width * DotsPerMm, Rect.Height * DotsPerMm);
}

QPen ToQPen(const TReportPen& Pen, double DotsPerMm) {
  QPen Result(ToQColor(Pen.Color));
  Result.setWidthF(std::max(Pen.Width * DotsPerMm, 1.0));
  return Result;
}

void PaintRichText(QPainter& Painter, const TDrawCommand& Command, const QRectF& Box) {
  QTextDocument Document;
  Document.documentLayout()->setPaintDevice(Painter.device());
  Document.setDocumentMargin(0);
  Document.setDefaultFont(ReportQtFont(Command.Font));
  // The object's alignment, for the paragraphs that do not set their own.
  QTextOption Option = Document.defaultTextOption();
  Option.setAlignment(ToQtAlignment(Command.Alignment));
  Document.setDefaultTextOption(Option);
  Document.setHtml(QString::fromStdU16String(Command.Text));
  Document.setTextWidth(Box.width());
  Painter.save();
  Painter.translate(Box.topLeft());
  Document.drawContents(&Painter, QRectF(0, 0, Box.width(), Box.height()));
  Painter.restore();
}

}  // namespace

QFont ReportQtFont(const TReportFont& Font) {
  QFont Result(QString::fromStdU16String(Font.Name));
  Result.setPointSizeF(Font.Size);
  Result.setBold(Font.Bold);
  Result.setItalic(Font.Italic);
  Result.setUnderline(Font.Underline);
  // The layout measured without hinting; the pages paint the same way.
  Result.setHintingPreference(QFont::PreferNoHinting);
  return Result;
}

void PaintReportPage(QPainter& Painter, const TReportPage& Page, double DotsPerMm) {
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setRenderHint(QPainter::TextAntialiasing);
  // Runs of commands share a font: it is made once per run.
  const TReportFont* Font = nullptr;
  for (const TDrawCommand& Command : Page.Commands) {
    const QRectF Box = Pixels(Command.Bounds, DotsPerMm);
    switch (Command.Kind) {
      case TDrawCommandKind::dcText:
        if (Command.RichText) {
          PaintRichText(Painter, Command, Box);
          Font = nullptr;
          break;
        }
        if (!Font || !(*Font == Command.Font)) {
          Font = &Command.Font;
          Painter.setFont(ReportQtFont(*Font));
          Painter.setPen(ToQColor(Font->Color));
        }
        Painter.drawText(Box,
                         static_cast<int>(ToQtAlignment(Command.Alignment) | Qt::AlignTop) |
                             Qt::TextSingleLine | Qt::TextDontClip,
                         QString::fromStdU16String(Command.Text));
        break;
      case TDrawCommandKind::dcLine:
        Font = nullptr;
        Painter.setPen(ToQPen(Command.Pen, DotsPerMm));
        Painter.drawLine(Box.topLeft(), Box.bottomRight());
        break;
      case TDrawCommandKind::dcRectangle:
        Font = nullptr;
        Painter.setPen(ToQPen(Command.Pen, DotsPerMm));
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRect(Box);
        break;
      case TDrawCommandKind::dcImage:
        if (Command.Picture) {
          QImage Image;
          if (Image.loadFromData(Command.Picture->data(), static_cast<int>(Command.Picture->size())))
            Painter.drawImage(Box, Image);
        }
        break;
    }
  }
  Painter.restore();
}

}  // namespace vdb::app::reports
