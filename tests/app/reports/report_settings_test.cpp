// The report registry and the report settings: types found by class and
// back, the exact-class rule, duplicates refused; the settings' defaults,
// the file they write (golden text), a round trip of every kind of member,
// and stored values that do not convert.
#include "app/reports/report_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/units/app_exceptions.h"
#include "platform/collection.h"
#include "platform/convert_error.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"

namespace {

using namespace vdb::app::reports;

// Stand-ins for report form classes: only their types matter here.
struct JobListForm {};
struct CustomJobListForm : JobListForm {};
struct BillForm {};

class ReportSettingsTest : public ::testing::Test {
 protected:
  ReportSettingsTest() {
    std::filesystem::create_directories(Desktop.Settings());
    Registry.RegisterReport(TReportType::rtJobList, {typeid(JobListForm), nullptr});
    Registry.RegisterReport(TReportType::rtBillOfQuantities, {typeid(BillForm), nullptr});
  }
  std::string SettingsFile() const { return Desktop.Settings() + "SettingsStore.ini"; }

  vdbtest::DesktopFolders Desktop;
  TReportRegistry Registry;
};

TEST_F(ReportSettingsTest, TheRegistryFindsTheExactClassAndRefusesASecondRegistration) {
  TReportType Type = TReportType::rtCollPlant;
  EXPECT_TRUE(Registry.GetReportType(typeid(JobListForm), Type));
  EXPECT_EQ(Type, TReportType::rtJobList);
  EXPECT_TRUE(Registry.GetReportType(typeid(BillForm), Type));
  EXPECT_EQ(Type, TReportType::rtBillOfQuantities);
  EXPECT_FALSE(Registry.GetReportType(typeid(CustomJobListForm), Type));
  ASSERT_NE(Registry.GetReportFormClass(TReportType::rtJobList), nullptr);
  EXPECT_EQ(Registry.GetReportFormClass(TReportType::rtJobList)->Type, typeid(JobListForm));
  EXPECT_EQ(Registry.GetReportFormClass(TReportType::rtMJJobCollection), nullptr);
  try {
    Registry.RegisterReport(TReportType::rtJobList, {typeid(CustomJobListForm), nullptr});
    ADD_FAILURE() << "a second registration was taken";
  } catch (const vdb::platform::EListError& Error) {
    EXPECT_EQ(Error.Message(), u"Duplicates not allowed");
  }
  EXPECT_EQ(Registry.GetReportFormClass(TReportType::rtJobList)->Type, typeid(JobListForm));
}

TEST_F(ReportSettingsTest, APerClassOperationOnAClassThatIsNotRegisteredRaises) {
  TReportSettings Settings(Registry);
  const std::function<void()> Operations[] = {
      [&] { Settings.GetReportDeviceType(typeid(CustomJobListForm)); },
      [&] { Settings.SetReportDeviceType(typeid(CustomJobListForm), u"PDF"); },
      [&] { Settings.GetReportFileDirectory(typeid(CustomJobListForm)); },
      [&] { Settings.SetReportFileDirectory(typeid(CustomJobListForm), u"/tmp/"); },
  };
  for (std::size_t I = 0; I < std::size(Operations); ++I) {
    try {
      Operations[I]();
      ADD_FAILURE() << "operation " << I << " raised nothing";
    } catch (const vdb::app::EReportTypeErrorException& Error) {
      EXPECT_EQ(Error.Message(), u"Report type is not found.") << I;
    }
  }
  // The parent's settings are untouched.
  EXPECT_EQ(Settings.GetReportDeviceType(typeid(JobListForm)), u"");
  EXPECT_EQ(Settings.GetReportFileDirectory(typeid(JobListForm)), u"");
}

TEST_F(ReportSettingsTest, WithoutAFileLoadGivesTheDefaults) {
  TReportSettings Settings(Registry);
  EXPECT_EQ(Settings.ReportSettingsFilename(), vdb::platform::PathToHost(SettingsFile()));
  EXPECT_EQ(Settings.SessionDeviceType(), u"Screen");
  EXPECT_EQ(Settings.SessionExportDeviceType(), u"PDF");
  Settings.SetPreviewZoomPercent(250);
  Settings.SetPreviewPageDisplayType(TPageDisplay::pdTwoUp);
  Settings.SetPreviewZoomSettingType(TZoomSetting::zsPercentage);
  Settings.SetReportDeviceType(typeid(BillForm), u"Printer");
  Settings.SetReportFileDirectory(typeid(JobListForm), u"/srv/exports/");
  Settings.Load();
  EXPECT_EQ(Settings.PreviewPageDisplayType(), TPageDisplay::pdSingle);
  EXPECT_EQ(Settings.PreviewZoomPercent(), 100);
  EXPECT_EQ(Settings.PreviewZoomSettingType(), TZoomSetting::zsWholePage);
  EXPECT_EQ(Settings.SessionDeviceType(), u"");
  EXPECT_EQ(Settings.SessionExportDeviceType(), u"PDF");  // never stored
  for (std::type_index Class : {std::type_index(typeid(JobListForm)), std::type_index(typeid(BillForm))}) {
    EXPECT_EQ(Settings.GetReportDeviceType(Class), u"") << Class.name();
    EXPECT_EQ(Settings.GetReportFileDirectory(Class), u"") << Class.name();
  }
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// Every key, in the order of the members: the preview, the device types of
// the 22 types, their folders, the session's device type.
const char* const GoldenSettings =
    "[ReportPreview]\r\nPageDisplayType=pdSingle\r\nZoomPercent=100\r\nZoomSettingType=zsWholePage\r\n"
    "[RepBillOfQuantities]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepBillOfQuantitiesFreq]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepBillOfQuantitiesFreqRes]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepCollMaterials]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepCollPlant]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepItemDetails]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepItemMarkup]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepItemSummary]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepJobList]\r\nDeviceType=\r\nFileDirectory=/home/estimator/Documents/Exports/\r\n"
    "[RepJobSummary]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepLabourDetails]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepLibItemDetails]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMaterialsBySupp]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMaterialsList]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMaterialsPads]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMJBillOfQuantities]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMJBillOfQuantitiesFreq]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMJBillOfQuantitiesFreqRes]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMJJobSummary]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepResourceList]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepSubContractors]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[RepMJJobCollection]\r\nDeviceType=\r\nFileDirectory=\r\n"
    "[SessionDeviceType]\r\nDeviceType=Screen\r\n";

TEST_F(ReportSettingsTest, SaveWritesEveryKeyInTheOrderOfTheMembers) {
  TReportSettings Settings(Registry);
  Settings.SetReportFileDirectory(typeid(JobListForm), u"/home/estimator/Documents/Exports/");
  Settings.Save();
  EXPECT_EQ(vdbtest::ReadWholeFile(SettingsFile()), GoldenSettings);
}

TEST_F(ReportSettingsTest, WhatIsSavedLoadsBackInEveryMember) {
  {
    TReportSettings Settings(Registry);
    Settings.SetPreviewPageDisplayType(TPageDisplay::pdContinuousTwoUp);
    Settings.SetPreviewZoomPercent(150);
    Settings.SetPreviewZoomSettingType(TZoomSetting::zsPercentage);
    Settings.SetReportDeviceType(typeid(JobListForm), u"PDF");
    Settings.SetReportFileDirectory(typeid(JobListForm), u"/srv/jobs/Exports é/");
    Settings.SetReportDeviceType(typeid(BillForm), u"Printer");
    Settings.SetReportFileDirectory(typeid(BillForm), u"/srv/bills/");
    Settings.SetSessionDeviceType(u"Printer");
    Settings.Save();
  }
  TReportSettings Settings(Registry);
  Settings.Load();
  EXPECT_EQ(Settings.PreviewPageDisplayType(), TPageDisplay::pdContinuousTwoUp);
  EXPECT_EQ(Settings.PreviewZoomPercent(), 150);
  EXPECT_EQ(Settings.PreviewZoomSettingType(), TZoomSetting::zsPercentage);
  EXPECT_EQ(Settings.GetReportDeviceType(typeid(JobListForm)), u"PDF");
  EXPECT_EQ(Settings.GetReportFileDirectory(typeid(JobListForm)), u"/srv/jobs/Exports é/");
  EXPECT_EQ(Settings.GetReportDeviceType(typeid(BillForm)), u"Printer");
  EXPECT_EQ(Settings.GetReportFileDirectory(typeid(BillForm)), u"/srv/bills/");
  EXPECT_EQ(Settings.SessionDeviceType(), u"Printer");
}

TEST_F(ReportSettingsTest, AStoredValueThatDoesNotConvertEndsTheLoad) {
  struct Case {
    const char* Line;
    const char16_t* Message;
  };
  for (const Case& C : {Case{"ZoomPercent=abc", u"'abc' is not a valid integer value"},
                        Case{"PageDisplayType=pdNone", u"'pdNone' is not a valid TPageDisplay value"}}) {
    vdbtest::WriteTextFile(SettingsFile(), std::string("[ReportPreview]\r\n") + C.Line +
                                               "\r\n[RepJobList]\r\nDeviceType=PDF\r\n");
    TReportSettings Settings(Registry);
    try {
      Settings.Load();
      ADD_FAILURE() << C.Line << ": no error";
    } catch (const vdb::platform::EConvertError& Error) {
      EXPECT_EQ(Error.Message(), C.Message) << C.Line;
    }
    // The members after the failure keep what they had.
    EXPECT_EQ(Settings.GetReportDeviceType(typeid(JobListForm)), u"") << C.Line;
  }
}

}  // namespace
