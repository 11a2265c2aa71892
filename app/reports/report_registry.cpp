#include "app/reports/report_registry.h"

#include "platform/collection.h"

namespace vdb::app::reports {

void TReportRegistry::RegisterReport(TReportType AReportType, TReportFormClass AReportFormClass) {
  if (!FReportDictionary.try_emplace(AReportType, std::move(AReportFormClass)).second)
    throw platform::EListError(u"Duplicates not allowed");
}

const TReportFormClass* TReportRegistry::GetReportFormClass(TReportType AReportType) const {
  const auto Found = FReportDictionary.find(AReportType);
  return Found == FReportDictionary.end() ? nullptr : &Found->second;
}

bool TReportRegistry::GetReportType(std::type_index AReportFormClass, TReportType& AReportType) const {
  for (const auto& [Type, Class] : FReportDictionary)
    if (Class.Type == AReportFormClass) {
      AReportType = Type;
      return true;
    }
  return false;
}

TReportRegistry& ReportRegistry() {
  static TReportRegistry Registry;
  return Registry;
}

}  // namespace vdb::app::reports
