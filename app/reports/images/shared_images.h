// The application's shared image list, as far as the reports use it: the
// images of the print preview's own buttons, drawn here rather than read
// from files, at 16 x 16 pixels and twice that for screens that scale:
//   69  a report header: a picture above lines of text;
//   79  a paper clip: PDF files attached to the report;
//   82  a page break: the foot of one page, a dashed line, the head of the
//       next.
// No other index holds an image. Needs a QGuiApplication; user-interface
// thread only.
#pragma once

#include <QIcon>

namespace vdb::app::reports {

inline constexpr int ImageReportHeader = 69;
inline constexpr int ImageAttachPDF = 79;
inline constexpr int ImagePageBreak = 82;

// The image at Index, or a null icon for an index that holds none.
QIcon SharedImage(int Index);

}  // namespace vdb::app::reports
