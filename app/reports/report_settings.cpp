#include "app/reports/report_settings.h"

#include "app/units/app_exceptions.h"
#include "app/units/path_utils.h"

namespace vdb::app::reports {

namespace {

const TIniEnumType PageDisplayType{u"TPageDisplay",
                                   {u"pdSingle", u"pdTwoUp", u"pdContinuous", u"pdContinuousTwoUp"}};
const TIniEnumType ZoomSettingType{u"TZoomSetting",
                                   {u"zsWholePage", u"zsPageWidth", u"zs100Percent", u"zsPercentage"}};

}  // namespace

TReportSettings::TReportSettings(const TReportRegistry& Registry)
    : FRegistry(Registry),
      FReportSettingsFilename(GetUserSettingsFolder() + u"SettingsStore.ini"),
      FSessionDeviceType(u"Screen"),
      FSessionExportDeviceType(u"PDF") {}

const TIniMembers<TReportSettings>& TReportSettings::IniMembers() {
  static const TIniMembers<TReportSettings> Members = [] {
    TIniMembers<TReportSettings> M;
    M.Field({u"ReportPreview", u"PageDisplayType", u"pdSingle"}, &TReportSettings::FPreviewPageDisplayType,
            PageDisplayType)
        .Field({u"ReportPreview", u"ZoomPercent", u"100"}, &TReportSettings::FPreviewZoomPercent)
        .Field({u"ReportPreview", u"ZoomSettingType", u"zsWholePage"},
               &TReportSettings::FPreviewZoomSettingType, ZoomSettingType);
    for (TReportType Type : AllReportTypes())
      M.Field({ReportTypeSection(Type), u"DeviceType", u""}, &TReportSettings::FDeviceTypes, Ordinal(Type));
    for (TReportType Type : AllReportTypes())
      M.Field({ReportTypeSection(Type), u"FileDirectory", u""}, &TReportSettings::FFileDirectories,
              Ordinal(Type));
    M.Field({u"SessionDeviceType", u"DeviceType", u""}, &TReportSettings::FSessionDeviceType);
    return M;
  }();
  return Members;
}

std::size_t TReportSettings::TypeIndexOf(std::type_index AReportFormClass) const {
  TReportType Type;
  if (!FRegistry.GetReportType(AReportFormClass, Type))
    throw EReportTypeErrorException(u"Report type is not found.");
  return Ordinal(Type);
}

const String& TReportSettings::GetReportDeviceType(std::type_index AReportFormClass) const {
  return FDeviceTypes[TypeIndexOf(AReportFormClass)];
}

void TReportSettings::SetReportDeviceType(std::type_index AReportFormClass, const String& ADeviceType) {
  FDeviceTypes[TypeIndexOf(AReportFormClass)] = ADeviceType;
}

const String& TReportSettings::GetReportFileDirectory(std::type_index AReportFormClass) const {
  return FFileDirectories[TypeIndexOf(AReportFormClass)];
}

void TReportSettings::SetReportFileDirectory(std::type_index AReportFormClass, const String& AFileDirectory) {
  FFileDirectories[TypeIndexOf(AReportFormClass)] = AFileDirectory;
}

void TReportSettings::Load() {
  TIniPersist::Load(FReportSettingsFilename, *this);
}

void TReportSettings::Save() const {
  TIniPersist::Save(FReportSettingsFilename, *this);
}

TReportSettings& ReportSettings() {
  static TReportSettings Settings;
  return Settings;
}

}  // namespace vdb::app::reports
