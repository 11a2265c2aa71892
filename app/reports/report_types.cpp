#include "app/reports/report_types.h"

namespace vdb::app::reports {

namespace {

// The names without their "rt" prefix, in ordinal order.
constexpr std::array<const char16_t*, ReportTypeCount> BareNames = {u"BillOfQuantities",
                                                                    u"BillOfQuantitiesFreq",
                                                                    u"BillOfQuantitiesFreqRes",
                                                                    u"CollMaterials",
                                                                    u"CollPlant",
                                                                    u"ItemDetails",
                                                                    u"ItemMarkup",
                                                                    u"ItemSummary",
                                                                    u"JobList",
                                                                    u"JobSummary",
                                                                    u"LabourDetails",
                                                                    u"LibItemDetails",
                                                                    u"MaterialsBySupp",
                                                                    u"MaterialsList",
                                                                    u"MaterialsPads",
                                                                    u"MJBillOfQuantities",
                                                                    u"MJBillOfQuantitiesFreq",
                                                                    u"MJBillOfQuantitiesFreqRes",
                                                                    u"MJJobSummary",
                                                                    u"ResourceList",
                                                                    u"SubContractors",
                                                                    u"MJJobCollection"};

}  // namespace

const std::array<TReportType, ReportTypeCount>& AllReportTypes() {
  static const std::array<TReportType, ReportTypeCount> Types = [] {
    std::array<TReportType, ReportTypeCount> Result{};
    for (std::size_t I = 0; I < ReportTypeCount; ++I) Result[I] = static_cast<TReportType>(I);
    return Result;
  }();
  return Types;
}

String ReportTypeName(TReportType Type) {
  return String(u"rt") + BareNames.at(Ordinal(Type));
}

String ReportTypeSection(TReportType Type) {
  return String(u"Rep") + BareNames.at(Ordinal(Type));
}

}  // namespace vdb::app::reports
