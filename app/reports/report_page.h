// The pages a report run makes: each page is a list of draw commands in
// painting order, in millimetres from the page's top left corner. A command
// is a text (one line of plain text, or a block of rich text), a line, a
// rectangle or an image; it knows the object that made it and the record
// of the detail band it printed (1 for the first record, 0 outside the
// detail band), so that a click on the screen finds both. Devices paint
// pages without looking at the report again.
#pragma once

#include <memory>
#include <vector>

#include "app/reports/report_objects.h"

namespace vdb::app::reports {

enum class TDrawCommandKind { dcText, dcLine, dcRectangle, dcImage };

struct TDrawCommand {
  TDrawCommandKind Kind = TDrawCommandKind::dcText;
  // A text's or an image's box, a rectangle, or a line from the top left
  // to the bottom right corner (a horizontal line has height 0).
  TReportRect Bounds;
  const TReportObject* Object = nullptr;
  int RecordNo = 0;
  // Text: one line of plain text, or Qt rich text when RichText is set.
  String Text;
  bool RichText = false;
  TReportFont Font;
  TReportAlignment Alignment = TReportAlignment::taLeftJustify;
  // Lines and rectangles.
  TReportPen Pen;
  std::shared_ptr<const std::vector<unsigned char>> Picture;
};

struct TReportPage {
  int PageNo = 0;
  double Width = 0;
  double Height = 0;
  std::vector<TDrawCommand> Commands;

  // The command under the point (millimetres): the last text or image
  // painted there, else the last rectangle; null over an empty spot.
  // Lines are never hit.
  const TDrawCommand* CommandAt(double X, double Y) const;
};

}  // namespace vdb::app::reports
