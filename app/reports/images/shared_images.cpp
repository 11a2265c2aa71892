#include "app/reports/images/shared_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace vdb::app::reports {

namespace {

// Draws an image on a 16 x 16 grid; the painter is scaled to the pixmap.
using TDrawing = std::function<void(QPainter&)>;

const QColor Outline(70, 70, 70);
const QColor Paper(255, 255, 255);
const QColor TextGrey(150, 150, 150);

QIcon Drawn(const TDrawing& Draw) {
  QIcon Icon;
  for (const int Size : {16, 32}) {
    QPixmap Pixmap(Size, Size);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.scale(Size / 16.0, Size / 16.0);
    Draw(Painter);
    Painter.end();
    Icon.addPixmap(Pixmap);
  }
  return Icon;
}

void Sheet(QPainter& P, const QRectF& Box) {
  P.setPen(QPen(Outline, 1));
  P.setBrush(Paper);
  P.drawRect(Box);
}

void TextLine(QPainter& P, double Left, double Right, double Y) {
  P.setPen(QPen(TextGrey, 1));
  P.drawLine(QPointF(Left, Y), QPointF(Right, Y));
}

void ReportHeader(QPainter& P) {
  Sheet(P, QRectF(2.5, 0.5, 11, 15));
  // The picture: sky, a hill and the sun.
  const QRectF Picture(4.5, 2.5, 7, 5);
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(120, 180, 235));
  P.drawRect(Picture);
  P.setBrush(QColor(70, 160, 70));
  QPainterPath Hill;
  Hill.moveTo(4.5, 7.5);
  Hill.quadTo(7, 4.5, 11.5, 6.5);
  Hill.lineTo(11.5, 7.5);
  Hill.closeSubpath();
  P.drawPath(Hill);
  P.setBrush(QColor(250, 200, 40));
  P.drawEllipse(QPointF(10, 4), 1, 1);
  for (const double Y : {9.5, 11.5, 13.5}) TextLine(P, 4.5, Y < 13 ? 11.5 : 9.5, Y);
}

void PaperClip(QPainter& P) {
  // One wire bent into three nested loops.
  QPainterPath Wire;
  Wire.moveTo(10, 5);
  Wire.lineTo(10, 12);
  Wire.arcTo(QRectF(6, 10, 4, 4), 0, -180);
  Wire.lineTo(6, 3.5);
  Wire.arcTo(QRectF(6, 1, 6, 5), 180, -180);
  Wire.lineTo(12, 12.5);
  Wire.arcTo(QRectF(4, 9, 8, 6.5), 0, -180);
  Wire.lineTo(4, 5);
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(QColor(80, 90, 110), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.drawPath(Wire);
}

void PageBreak(QPainter& P) {
  // The foot of one page and the head of the next, open towards the break.
  P.setBrush(Paper);
  P.setPen(Qt::NoPen);
  P.drawRect(QRectF(3, 0.5, 10, 5.5));
  P.drawRect(QRectF(3, 10, 10, 5.5));
  P.setPen(QPen(Outline, 1));
  P.drawPolyline(QPolygonF({QPointF(3, 0), QPointF(3, 6), QPointF(13, 6), QPointF(13, 0)}));
  P.drawPolyline(QPolygonF({QPointF(3, 16), QPointF(3, 10), QPointF(13, 10), QPointF(13, 16)}));
  TextLine(P, 5, 11, 3);
  TextLine(P, 5, 11, 13);
  P.setPen(QPen(QColor(200, 40, 40), 1.2, Qt::DashLine));
  P.drawLine(QPointF(0.5, 8), QPointF(15.5, 8));
}

}  // namespace

QIcon SharedImage(int Index) {
  switch (Index) {
    case ImageReportHeader:
      return Drawn(ReportHeader);
    case ImageAttachPDF:
      return Drawn(PaperClip);
    case ImagePageBreak:
      return Drawn(PageBreak);
    default:
      return QIcon();
  }
}

}  // namespace vdb::app::reports
