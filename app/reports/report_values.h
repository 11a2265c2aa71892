// The value types of the report layer: lengths in millimetres from the top
// left corner of a page, colours as 0xRRGGBB, fonts, pens and alignment as
// a report object states them, the page set-up, and the print preview's
// page display and zoom. Plain values without
// behaviour beyond a rectangle's geometry; nothing here knows a device.
#pragma once

#include <cstdint>

#include "platform/host_string.h"

namespace vdb::app::reports {

using platform::String;

// 0xRRGGBB.
using TReportColor = std::uint32_t;
inline constexpr TReportColor clBlack = 0x000000;
inline constexpr TReportColor clWhite = 0xFFFFFF;

struct TReportRect {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
  // Whether the point lies inside or on the border.
  bool Contains(double X, double Y) const { return X >= Left && X <= Right() && Y >= Top && Y <= Bottom(); }
  bool operator==(const TReportRect&) const = default;
};

// A font by family name, size in points and style. A family the system
// lacks is substituted by the system's font configuration when painted.
struct TReportFont {
  String Name = u"Arial";
  double Size = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TReportColor Color = clBlack;
  bool operator==(const TReportFont&) const = default;
};

enum class TReportAlignment { taLeftJustify, taRightJustify, taCenter };

enum class TPenStyle { psSolid, psClear };

// The outline of a region or the stroke of a line; Width in millimetres.
struct TReportPen {
  TReportColor Color = clBlack;
  double Width = 0.25;
  TPenStyle Style = TPenStyle::psSolid;
  bool operator==(const TReportPen&) const = default;
};

// How the print preview shows pages: one at a time, two side by side, or
// scrolling through all of them, singly or in pairs.
enum class TPageDisplay { pdSingle, pdTwoUp, pdContinuous, pdContinuousTwoUp };
// How the print preview zooms: the whole page, the page's width, its size,
// or a percentage of its size.
enum class TZoomSetting { zsWholePage, zsPageWidth, zs100Percent, zsPercentage };

// A page and its margins, in millimetres; A4 portrait by default.
struct TReportPageSetup {
  double PaperWidth = 210;
  double PaperHeight = 297;
  double MarginLeft = 10;
  double MarginTop = 10;
  double MarginRight = 10;
  double MarginBottom = 10;
  double PrintableWidth() const { return PaperWidth - MarginLeft - MarginRight; }
};

}  // namespace vdb::app::reports
