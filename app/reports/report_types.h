// The report types of the product: one per report form class, each with
// its name ("rtJobList") and the section of its settings in
// SettingsStore.ini, "Rep" and the name without its "rt" prefix
// ("RepJobList"). The ordinals are stored (a report's attached PDF files
// name their report by it), so values are only ever added at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host_string.h"

namespace vdb::app::reports {

using platform::String;

enum class TReportType : std::uint8_t {
  rtBillOfQuantities,
  rtBillOfQuantitiesFreq,
  rtBillOfQuantitiesFreqRes,
  rtCollMaterials,
  rtCollPlant,
  rtItemDetails,
  rtItemMarkup,
  rtItemSummary,
  rtJobList,
  rtJobSummary,
  rtLabourDetails,
  rtLibItemDetails,
  rtMaterialsBySupp,
  rtMaterialsList,
  rtMaterialsPads,
  rtMJBillOfQuantities,
  rtMJBillOfQuantitiesFreq,
  rtMJBillOfQuantitiesFreqRes,
  rtMJJobSummary,
  rtResourceList,
  rtSubContractors,
  rtMJJobCollection
};

inline constexpr std::size_t ReportTypeCount = 22;

// Every type in ordinal order.
const std::array<TReportType, ReportTypeCount>& AllReportTypes();
// "rtJobList".
String ReportTypeName(TReportType Type);
// "RepJobList".
String ReportTypeSection(TReportType Type);

inline std::size_t Ordinal(TReportType Type) {
  return static_cast<std::size_t>(Type);
}

}  // namespace vdb::app::reports
