#include "app/reports/report_errors.h"

namespace vdb::app::reports {

EReportFileError::EReportFileError(const String& FileName, const String& Reason)
    : EReportError(u"Cannot write the report file <" + FileName + u">: " + Reason + u"."),
      FFileName(FileName) {}

}  // namespace vdb::app::reports
