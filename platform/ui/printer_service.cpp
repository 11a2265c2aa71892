#include "platform/ui/printer_service.h"

#include <algorithm>

namespace vdb::platform::ui {

std::unique_ptr<TPrintJob> TPrinterService::StartJob(const TPrintJobSetup& Setup) {
  return DoStartJob(ResolvePrinterName(Setup.PrinterName), Setup);
}

String TPrinterService::ResolvePrinterName(const String& PrinterName) const {
  String Name = PrinterName;
  if (Name.empty()) {
    Name = DefaultPrinterName();
    if (Name.empty()) throw EPrinterError(u"There is no default printer.");
  }
  const std::vector<String> Names = PrinterNames();
  if (std::find(Names.begin(), Names.end(), Name) == Names.end())
    throw EPrinterError(u"Printer <" + Name + u"> was not found.");
  return Name;
}

}  // namespace vdb::platform::ui
