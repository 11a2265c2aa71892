#include "app/reports/report_device.h"

#include <algorithm>

#include "app/reports/report_errors.h"
#include "platform/collection.h"

namespace vdb::app::reports {

void TReportDeviceRegistry::Register(TReportDeviceClass Class) {
  for (TReportDeviceClass& Existing : FClasses)
    if (platform::SameText(Existing.DeviceType, Class.DeviceType)) {
      Existing = std::move(Class);
      return;
    }
  FClasses.push_back(std::move(Class));
}

void TReportDeviceRegistry::Unregister(const String& DeviceType) {
  std::erase_if(FClasses, [&](const TReportDeviceClass& Class) {
    return platform::SameText(Class.DeviceType, DeviceType);
  });
}

const TReportDeviceClass* TReportDeviceRegistry::Find(const String& DeviceType) const {
  for (const TReportDeviceClass& Class : FClasses)
    if (platform::SameText(Class.DeviceType, DeviceType)) return &Class;
  return nullptr;
}

std::unique_ptr<TReportDevice> TReportDeviceRegistry::CreateDevice(const String& DeviceType) const {
  const TReportDeviceClass* Class = Find(DeviceType);
  if (!Class || !Class->Create)
    throw EReportDeviceError(u"Device type <" + DeviceType + u"> is not registered.");
  std::unique_ptr<TReportDevice> Device = Class->Create();
  Device->FDeviceType = Class->DeviceType;
  return Device;
}

TReportDeviceRegistry& ReportDevices() {
  static TReportDeviceRegistry Registry;
  return Registry;
}

}  // namespace vdb::app::reports
