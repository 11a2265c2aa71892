// The report settings: per report type the output device last chosen and
// the folder last exported to, the session's device type, and the print
// preview's page display and zoom, kept in S + "SettingsStore.ini"
// (S: the user's settings folder) by the INI persistence of marked members
// (app/units/ini_persist.h):
//
//   [ReportPreview]       PageDisplayType=pdSingle, ZoomPercent=100,
//                         ZoomSettingType=zsWholePage
//   [RepBillOfQuantities] DeviceType=, FileDirectory=
//   ... one section per report type, in ordinal order ...
//   [SessionDeviceType]   DeviceType=
//
// Keys are written in the order of the members: the three preview members,
// the 22 device types, the 22 folders, then the session's device type. The
// session's export device type is not stored.
//
// The per-type operations take a report form class (its C++ type) and find
// its report type in the registry the settings were made with; a class that
// is not registered itself raises EReportTypeErrorException "Report type is
// not found.". Load raises the conversion error of a stored number or value
// name that does not convert, keeping what it read before; Save raises the
// INI file's error. ReportSettings is the program's one, made on first use
// and freed when the program ends. User-interface thread only.
#pragma once

#include <array>
#include <typeindex>

#include "app/reports/report_registry.h"
#include "app/reports/report_values.h"
#include "app/units/ini_persist.h"

namespace vdb::app::reports {

class TReportSettings {
 public:
  // The file is S + "SettingsStore.ini" with S as it is now; the session's
  // device type is "Screen" and its export device type "PDF" until Load.
  explicit TReportSettings(const TReportRegistry& Registry = ReportRegistry());

  TPageDisplay PreviewPageDisplayType() const { return FPreviewPageDisplayType; }
  void SetPreviewPageDisplayType(TPageDisplay Value) { FPreviewPageDisplayType = Value; }
  Integer PreviewZoomPercent() const { return FPreviewZoomPercent; }
  void SetPreviewZoomPercent(Integer Value) { FPreviewZoomPercent = Value; }
  TZoomSetting PreviewZoomSettingType() const { return FPreviewZoomSettingType; }
  void SetPreviewZoomSettingType(TZoomSetting Value) { FPreviewZoomSettingType = Value; }
  const String& SessionDeviceType() const { return FSessionDeviceType; }
  void SetSessionDeviceType(String Value) { FSessionDeviceType = std::move(Value); }
  const String& SessionExportDeviceType() const { return FSessionExportDeviceType; }
  void SetSessionExportDeviceType(String Value) { FSessionExportDeviceType = std::move(Value); }
  const String& ReportSettingsFilename() const { return FReportSettingsFilename; }

  const String& GetReportDeviceType(std::type_index AReportFormClass) const;
  void SetReportDeviceType(std::type_index AReportFormClass, const String& ADeviceType);
  const String& GetReportFileDirectory(std::type_index AReportFormClass) const;
  void SetReportFileDirectory(std::type_index AReportFormClass, const String& AFileDirectory);

  void Load();
  void Save() const;

  static const TIniMembers<TReportSettings>& IniMembers();

 private:
  // The ordinal of the class's report type; raises for a class that is not
  // registered.
  std::size_t TypeIndexOf(std::type_index AReportFormClass) const;

  const TReportRegistry& FRegistry;
  TPageDisplay FPreviewPageDisplayType = TPageDisplay::pdSingle;
  Integer FPreviewZoomPercent = 100;
  TZoomSetting FPreviewZoomSettingType = TZoomSetting::zsWholePage;
  String FReportSettingsFilename;
  // By report type, in ordinal order.
  std::array<String, ReportTypeCount> FDeviceTypes;
  std::array<String, ReportTypeCount> FFileDirectories;
  String FSessionDeviceType;
  String FSessionExportDeviceType;
};

TReportSettings& ReportSettings();

}  // namespace vdb::app::reports
