// Report devices and their registry. A device receives one job at a time
// from its report (TReport::RunJob): StartJob, the pages in order, EndJob;
// AbortJob instead of EndJob when anything failed after StartJob, which
// releases what the job holds (an unfinished file is removed, a printer
// job cancelled). What a device needs of the print dialog (the file name,
// whether to open the file afterwards, the printer) are members of the
// base, and each kind uses its own.
//
// The registry maps a device type ("Screen", "Printer", "PDF") to its
// description and a factory. It is the process's: the Qt side registers
// the standard devices (app/reports/qt/qt_report_devices.h), a report form
// may unregister and register more. Registering a type again replaces it;
// unregistering a type that is not there does nothing. User-interface
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/reports/report_page.h"

namespace vdb::app::reports {

class TReport;

enum class TReportDeviceKind { dkScreen, dkPrinter, dkFile };

class TReportDevice {
 public:
  virtual ~TReportDevice() = default;
  TReportDevice(const TReportDevice&) = delete;
  TReportDevice& operator=(const TReportDevice&) = delete;

  TReportDeviceKind Kind() const { return FKind; }
  // The registry's name of the device's type; set by the registry.
  const String& DeviceType() const { return FDeviceType; }

  // A file device's file name and whether the file opens in the system's
  // program for it once written.
  String FileName;
  bool OpenFile = false;
  // A printer device's printer; empty for the default printer.
  String PrinterName;

  // Called after the report's own job-start and before its job-end handler.
  std::function<void(TReportDevice&)> OnStartJob;
  std::function<void(TReportDevice&)> OnEndJob;

  virtual void StartJob(const TReport& Report) = 0;
  virtual void PrintPage(const TReportPage& Page) = 0;
  virtual void EndJob() = 0;
  virtual void AbortJob() noexcept = 0;

 protected:
  explicit TReportDevice(TReportDeviceKind Kind) : FKind(Kind) {}

 private:
  friend class TReportDeviceRegistry;
  TReportDeviceKind FKind;
  String FDeviceType;
};

struct TReportDeviceClass {
  String DeviceType;
  String Description;
  TReportDeviceKind Kind = TReportDeviceKind::dkScreen;
  // A file device's extension (".pdf"), added to a file name without one.
  String Extension;
  std::function<std::unique_ptr<TReportDevice>()> Create;
};

class TReportDeviceRegistry {
 public:
  void Register(TReportDeviceClass Class);
  void Unregister(const String& DeviceType);
  // The class of that type (compared without regard to case), or null.
  const TReportDeviceClass* Find(const String& DeviceType) const;
  const std::vector<TReportDeviceClass>& Classes() const { return FClasses; }
  // A new device of that type; EReportDeviceError "Device type <%s> is not
  // registered." for a type that is not.
  std::unique_ptr<TReportDevice> CreateDevice(const String& DeviceType) const;

 private:
  std::vector<TReportDeviceClass> FClasses;
};

TReportDeviceRegistry& ReportDevices();

}  // namespace vdb::app::reports
