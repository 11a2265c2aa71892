#include "app/reports/report_print_dialog.h"

#include "platform/collection.h"

namespace vdb::app::reports {

namespace {
TPrintDialogPresenter& Presenter() {
  static TPrintDialogPresenter Value;
  return Value;
}
}  // namespace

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

const TPrintDialogPresenter& PrintDialogPresenter() {
  return Presenter();
}

TPrintDialogPresenter SetPrintDialogPresenter(TPrintDialogPresenter Value) {
  TPrintDialogPresenter Previous = std::move(Presenter());
  Presenter() = std::move(Value);
  return Previous;
}

}  // namespace vdb::app::reports
