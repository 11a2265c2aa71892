// The header block: a user's report header (report_header.h) on a report,
// as the image object "imgReportHeader" and the rich-text object
// "rtReportHeader" of the report's top band, printed on the first page
// only or on every page.
//
// The layout, in millimetres across the printable width from the left
// margin:
// - The image at its natural size (by the resolution stored in it, 96 dots
//   per inch when it has none), made smaller, keeping its proportions, to
//   fit 30 mm high and the width beside its indent. Left: its indent from
//   the left edge; right: its indent from the right edge; centred: in the
//   middle, without indent.
// - The text in the header's font (9 points in place of a size below 1,
//   at most 500; "Courier New" in place of a blank name), across the width
//   less its left and right indents, aligned as the header says; below the
//   image, or beside it: right of a left or centred image, left of a right
//   one, or below it all the same when less than 20 mm are left beside it.
// - The band ends 3 mm below the lower of the two.
// An image that is hidden, unnamed, cannot be read, is larger than 16 MiB
// or is no picture prints nothing; nor does a hidden text or one without
// a visible character. With neither, the top band is hidden.
//
// Applying again changes the same two objects, so that the pages of an
// earlier run stay valid until they are made anew. User-interface thread,
// with a QGuiApplication.
#pragma once

#include "app/reports/report.h"
#include "app/reports/report_header.h"

namespace vdb::app::reports {

void ApplyReportHeaderBlock(TReport& Report, const TBoQReportHeader& Header);

}  // namespace vdb::app::reports
