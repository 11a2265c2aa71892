// The print and export dialog as a model: the devices to choose from, the
// chosen device type, the file name of a file device and whether the file
// opens afterwards, the printer of the printer device, and whether the
// user confirmed or cancelled. A report fills it before its dialog-created
// handler runs and reads it after its dialog-closed handler, which may
// still change it (mark it cancelled, say). The dialog is shown by a
// presenter (report_presenters.h): the Qt dialog (app/reports/qt), or a
// script in a test; with none the dialog counts as confirmed as filled.
#pragma once

#include <vector>

#include "app/reports/report_device.h"

namespace vdb::app::reports {

enum class TModalResult { mrNone, mrOK, mrCancel };

struct TReportDeviceChoice {
  String DeviceType;
  String Description;
  TReportDeviceKind Kind = TReportDeviceKind::dkScreen;
  String Extension;
};

class TReportPrintDialog {
 public:
  std::vector<TReportDeviceChoice> DeviceTypes;
  std::vector<String> Printers;
  // The device the dialog proposes, and the one chosen.
  String DefaultDeviceType;
  String DeviceType;
  String FileName;
  bool OpenFile = false;
  String PrinterName;
  TModalResult ModalResult = TModalResult::mrNone;

  bool Confirmed() const { return ModalResult == TModalResult::mrOK; }
  // The choice of DeviceType, or of DefaultDeviceType when DeviceType is
  // empty; null when neither is offered.
  const TReportDeviceChoice* Chosen() const;
  bool IsFileDevice() const;
};

}  // namespace vdb::app::reports
