// The report header a user designs for a bill-of-quantities report: an
// image (a logo) and a block of text, each with its own visibility,
// position and indents (whole millimetres), shown on the first page only
// or on every page. The text is Qt rich text, HTML as QTextDocument writes
// it, or plain text when it does not begin with "<". The members' initial
// values are the defaults of a header nobody has designed yet.
#pragma once

#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::app::reports {

using platform::Integer;
using platform::String;

enum class TImagePosition { ipLeft, ipCentre, ipRight };
enum class THeaderTextAlign { htaLeft, htaCentre, htaRight };

struct TBoQReportHeader {
  String ImageFilename;
  bool ImageVisible = true;
  Integer ImageIndent = 0;
  TImagePosition ImagePosition = TImagePosition::ipRight;
  String HeaderText;
  bool HeaderTextVisible = true;
  THeaderTextAlign HeaderTextAlign = THeaderTextAlign::htaLeft;
  bool HeaderTextBelowImage = true;
  Integer HeaderTextLeftIndent = 0;
  Integer HeaderTextRightIndent = 0;
  String HeaderFontName = u"Courier New";
  Integer HeaderFontSize = 9;
  bool HeaderFontBold = false;
  bool HeaderFontItalic = false;
  bool ShowOnFirstPageOnly = true;

  bool operator==(const TBoQReportHeader&) const = default;
};

using PBoQReportHeader = TBoQReportHeader*;

}  // namespace vdb::app::reports
