// The report layer's exceptions. A device that cannot start or finish a
// job raises EReportDeviceError (the printer service's own EPrinterError
// passes through unchanged); a file that cannot be written raises
// EReportFileError, naming the file and the reason; a template that cannot
// be read or applied raises EReportTemplateError with the reason, and the
// report keeps its layout.
#pragma once

#include "platform/exception.h"

namespace vdb::app::reports {

using platform::String;

class EReportError : public platform::Exception {
 public:
  explicit EReportError(const String& Message) : Exception(Message) {}
};

class EReportDeviceError : public EReportError {
 public:
  explicit EReportDeviceError(const String& Message) : EReportError(Message) {}
};

// "Cannot write the report file <FileName>: Reason."
class EReportFileError : public EReportError {
 public:
  EReportFileError(const String& FileName, const String& Reason);
  const String& FileName() const { return FFileName; }

 private:
  String FFileName;
};

class EReportTemplateError : public EReportError {
 public:
  explicit EReportTemplateError(const String& Reason) : EReportError(Reason) {}
};

}  // namespace vdb::app::reports
