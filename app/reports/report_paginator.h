// The layout of a report's pages: one pass over the bands makes every page
// as draw commands (report_page.h), calling the report's start-page and
// end-page handlers as each page begins and ends, so that a handler may
// change what the rest of the run prints (hide the page header from the
// second page on, say).
//
// Each page holds, from its top margin: the top band (on the first page,
// or on every page), the title band (first page only), the page header,
// then detail bands and at the end the summary, as many
// as fit above the page footer, which sits on the bottom margin. A band is
// laid out for its record: hidden objects are left out; text breaks into
// lines at its object's width when it wraps, and the object grows with its
// lines when it sizes itself (the band grows with it). A detail or summary
// band that does not fit on the rest of the page breaks between lines of
// text, so that each page gets the lines that fit; an object that is not
// text, and a region or sub-report that keeps together, never breaks and
// moves whole to the next page. A band part that fits on no page at all is
// put on a page of its own and may run past its end. Page numbers are
// filled in once the number of pages is known.
#pragma once

#include <vector>

#include "app/reports/report_page.h"

namespace vdb::app::reports {

class TReport;
class TReportTextMetrics;

std::vector<TReportPage> PaginateReport(const TReport& Report, const TReportTextMetrics& Metrics);

// Format with its first "%d" replaced by PageNo and its second by
// PageCount; any further "%d" and all other text stay as they are.
String FormatPageNumbers(const String& Format, int PageNo, int PageCount);

}  // namespace vdb::app::reports
