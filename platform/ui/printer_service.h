// The printers of the desktop: their names, the default printer, and print
// jobs. A job is started by printer name and document name with the size
// of its pages; it gives a painter for each page in turn and is finished
// or, when it goes away unfinished, cancelled. The painter's device has
// Resolution() pixels per inch and its origin at the top left corner of the
// paper.
//
// StartJob resolves the name once for every implementation: an empty name
// means the default printer, and a name that is not among the printers is
// an error, never a fallback to another printer; in either failure no job
// is started. The Qt side (platform/ui/qt/qt_printer_service.h) prints
// through QPrinter; a fake for tests writes each job to a PDF file
// (platform/ui/qt/fake_printer_service.h). Only the painter is Qt's: this
// interface includes nothing of Qt.
#pragma once

#include <memory>
#include <vector>

#include "platform/exception.h"

class QPainter;

namespace vdb::platform::ui {

// A printer that is missing or that failed.
class EPrinterError : public Exception {
 public:
  explicit EPrinterError(const String& Message) : Exception(Message) {}
};

struct TPrintJobSetup {
  // Empty for the default printer.
  String PrinterName;
  String DocumentName;
  // The paper, in millimetres.
  double PageWidth = 210;
  double PageHeight = 297;
};

class TPrintJob {
 public:
  // A job that was not finished is cancelled.
  virtual ~TPrintJob() = default;
  // Starts the next page (the first call starts the first) and gives the
  // painter for it; EPrinterError when the printer fails.
  virtual QPainter& NewPage() = 0;
  // The same on paper of its own, Width x Height millimetres (landscape
  // when wider than high), for a job whose pages differ in size.
  virtual QPainter& NewPageOfSize(double Width, double Height) = 0;
  virtual double Resolution() const = 0;
  // Ends the job; EPrinterError when the printer fails.
  virtual void Finish() = 0;
};

class TPrinterService {
 public:
  virtual ~TPrinterService() = default;
  virtual std::vector<String> PrinterNames() const = 0;
  // Empty when there is no default printer.
  virtual String DefaultPrinterName() const = 0;
  // EPrinterError "Printer <%s> was not found." for a name that is not a
  // printer's, "There is no default printer." for an empty name without
  // one.
  std::unique_ptr<TPrintJob> StartJob(const TPrintJobSetup& Setup);
  // The printer a job of that name would go to, with the errors of
  // StartJob: for a caller that must know before it prepares a job.
  String ResolvePrinterName(const String& PrinterName) const;

 protected:
  // Starts the job on the printer of that name, which exists.
  virtual std::unique_ptr<TPrintJob> DoStartJob(const String& PrinterName, const TPrintJobSetup& Setup) = 0;
};

}  // namespace vdb::platform::ui
