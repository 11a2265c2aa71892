#include "app/reports/report_print_dialog.h"

#include "platform/collection.h"

namespace vdb::app::reports {

const TReportDeviceChoice* TReportPrintDialog::Chosen() const {
  const String& Type = DeviceType.empty() ? DefaultDeviceType : DeviceType;
  for (const TReportDeviceChoice& Choice : DeviceTypes)
    if (platform::SameText(Choice.DeviceType, Type)) return &Choice;
  return nullptr;
}

bool TReportPrintDialog::IsFileDevice() const {
  const TReportDeviceChoice* Choice = Chosen();
  return Choice && Choice->Kind == TReportDeviceKind::dkFile;
}

}  // namespace vdb::app::reports
