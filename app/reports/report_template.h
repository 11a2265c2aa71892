// Report templates: a file the user edits to change a report's layout
// without a new program. A template is declarative JSON and never code: it
// holds overrides of named objects of the report, nothing else.
//
//   { "objects": {
//       "lblCreatedBy": { "Visible": false },
//       "lblTitle": { "Left": 20, "Top": 4, "Width": 120, "Height": 10,
//                     "Font": { "Name": "DejaVu Serif", "Size": 14, "Bold": true,
//                               "Italic": false, "Underline": false, "Color": "#203060" },
//                     "Alignment": "taCenter", "Caption": "Jobs" } } }
//
// Lengths are millimetres (0 to 10000, sizes above 0), font sizes points
// (1 to 500), alignment one of "taLeftJustify", "taRightJustify" and
// "taCenter"; "Caption" applies to labels only. Every member is optional.
//
// A template is read whole and checked whole before anything changes: a
// file larger than 1 MiB, JSON that does not parse or nests deeper than a
// template can, an object the report lacks, an unknown property or a value
// of the wrong type or out of range raises EReportTemplateError with the
// reason, and the report keeps its layout.
#pragma once

#include <cstddef>
#include <string>

#include "app/reports/report.h"

namespace vdb::app::reports {

inline constexpr std::size_t MaxTemplateSize = 1024 * 1024;

// Reads the template file FileName and applies it to Report.
void LoadReportTemplate(TReport& Report, const String& FileName);
// Applies the template text Text (UTF-8 JSON) to Report.
void ApplyReportTemplate(TReport& Report, const std::string& Text);

}  // namespace vdb::app::reports
