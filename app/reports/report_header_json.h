// The report headers of the user, one per report, in S + "report-header.json"
// (S: the user's settings folder): one JSON object whose members are report
// ids (the report type's name, "rtBillOfQuantities"), each an object of the
// header's fifteen members:
//
//   "ImageFilename" string, "ImageVisible" boolean, "ImageIndent" integer,
//   "ImagePosition" ordinal, "HeaderText" string, "HeaderTextVisible"
//   boolean, "HeaderTextAlign" ordinal, "TextBelowImage" boolean,
//   "HeaderTextLeftIndent" and "HeaderTextRightIndent" integers,
//   "HeaderFontName" string, "HeaderFontSize" integer, "HeaderFontBold" and
//   "HeaderFontItalic" booleans, "ShowOnFirstPageOnly" boolean.
//
// The file is written compact, every character outside ASCII as a "\u"
// escape (lower-case hexadecimal), so it is plain ASCII; member order does
// not matter. Saving one header leaves the other members of the file as
// they were. A file is read as UTF-8, or UTF-16 (little- or big-endian) when
// it starts with that byte-order mark; a UTF-8 mark is skipped.
//
// The file is untrusted. One larger than 16 MiB, one that cannot be read,
// is not JSON, nests deeper than a header file can or holds no object, is
// never overwritten: loading warns once ("The report header file %s cannot
// be read: %s") and gives the defaults, saving raises EReportError with
// that text and leaves the file alone. Inside a header, a member that is
// missing or of the wrong JSON type reads as 0, false or empty text, an
// integer outside 32 bits as 0, and an ordinal outside its enumeration as
// the member's default.
//
// Every save writes a new file beside the old one in S and renames it over
// the old one, which keeps the old file's group and permission bits
// (report_file_writer.h; its EReportFileError reports a failure).
// User-interface thread only; the warnings go to the message service.
#pragma once

#include <cstddef>

#include "app/reports/report_header.h"

namespace vdb::app::reports {

class TBoQJSONPersist {
 public:
  static constexpr std::size_t MaxFileSize = 16 * 1024 * 1024;

  // S + "report-header.json".
  static String FileName();
  static void SetDefaults(TBoQReportHeader& ABoQReportHeader);
  // False with the defaults when the file does not exist; true otherwise,
  // with the header of that id, or the defaults when the file has no such
  // id or cannot be read. An image file name that names no file warns
  // ("The image file '%s' used in the report does not exist.") and clears
  // ImageVisible.
  static bool LoadBoQReportHeader(const String& AJSONReportID, TBoQReportHeader& ABoQReportHeader);
  static void SaveBoQReportHeader(const String& AJSONReportID, const TBoQReportHeader& ABoQReportHeader);
};

}  // namespace vdb::app::reports
