// The values of the calculated fields of a job's tables, as pure functions
// of the cost records (job_costing.h) and of a row's own field values: the
// Jobs totals, the Items rates and totals, the resource totals and man-days,
// and the output fields that relate a resource to its item's quantity,
// with their labels. The jobs data module stores the results in its
// calculated fields. Field values are as the fields hold them (64-bit
// floats); a null input or result is an empty optional.
#pragma once

#include <optional>

#include "app/units/job_costing.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;
using TFieldFloat = std::optional<double>;

// --- Jobs ---------------------------------------------------------------------

// Per type, the fields are named with the type's code before the name
// (MCost, LCost, PCost, SCost).
struct TJobCalcValues {
  double CostTotal = 0;
  double SellTotal = 0;
  double ProvisionalTotal = 0;
  double OverheadValue = 0;
  double DiscountValue = 0;
  double GrandTotal = 0;
  double ItemTotal = 0;
  double ItemDifference = 0;
  double VATValue = 0;
  double GrandTotalInclVAT = 0;
  double ItemTotalVATValue = 0;
  double ItemTotalInclVAT = 0;
  double ManDaysTotal = 0;
  TResTypeArray<double> Cost;
  TResTypeArray<double> Sell;
  TResTypeArray<double> GProfit;
  TResTypeArray<double> IProfit;
  TResTypeArray<double> AvgIMkUp;
  double MLPSCost = 0;
  double MLPSSell = 0;
  double MLPSGProfit = 0;
  double MLPSIProfit = 0;
  double MLPSTotalProfit = 0;  // of the two values above as their fields hold them
  double NetProfit = 0;
  double GrossProfit = 0;
};
TJobCalcValues JobCalcValues(const TJobTotals& Totals);

// --- Items --------------------------------------------------------------------

// What the Items formulas read of the row itself.
struct TItemsRowFields {
  bool IsHeading = false;
  bool IsExcluded = false;
  bool IsBookmarked = false;
  bool QuantityIsNull = false;
};

// Per type, the totals are named with the type's code before the name
// (MCostTotal ... SCostTotal, MSellTotal ... SSellTotal).
struct TItemsCalcValues {
  std::optional<Integer> IsHeadingImageIX;     // 0 for a heading
  std::optional<Integer> IsExcludedImageIX;    // 1 for an excluded item
  std::optional<Integer> IsBookmarkedImageIX;  // 2 for a bookmarked item
  TFieldFloat CostRate;
  TFieldFloat CostTotal;
  TFieldFloat SellRate;
  TFieldFloat SellTotal;
  TFieldFloat CostRatePerOccasion;
  TFieldFloat SellRatePerOccasion;
  TFieldFloat ManDays;  // null when 0
  TResTypeArray<TFieldFloat> CostTotalByType;
  TFieldFloat MLPSCostTotal;
  TResTypeArray<TFieldFloat> SellTotalByType;
  TFieldFloat MLPSSellTotal;
};
// The values of a row from its item record; a row without a record (null
// Item) gets nothing. A total line shows its total-line values as its cost
// and sell totals; a heading no per-type totals.
TItemsCalcValues ItemsCalcValues(const TItemData* Item, const TItemsRowFields& Row);

// --- Resources ----------------------------------------------------------------

// Material and Plant: the quantity with its waste (a null waste counts as
// none) and the total.
struct TWasteResourceCalcValues {
  TFieldFloat QuantityInclWaste;
  TFieldFloat Total;
};
TWasteResourceCalcValues WasteResourceCalcValues(TFieldFloat Quantity, TFieldFloat DefaultWaste, TFieldFloat Rate);

// Labour: Men x Quantity x Rate.
TFieldFloat LabourTotal(TFieldFloat Men, TFieldFloat Quantity, TFieldFloat Rate);
// The man-days of a labour row: Men x Quantity / H, H being 1 for the unit
// "D" (days) and the job's hours per day for any other unit. Null when Men
// or Quantity is null, and when H is 0.
TFieldFloat LabourManDays(TFieldFloat Men, TFieldFloat Quantity, const String& Unit, double HoursPerDay);
// SubCon: Quantity x Rate.
TFieldFloat SubConTotal(TFieldFloat Quantity, TFieldFloat Rate);
// Every resource table: 0 for a row taken from the library (LibResID not
// 0), else null.
std::optional<Integer> IsLibImageIX(Integer LibResID);

// The output fields of a resource row, relating it to the item quantity:
// Output and OutputCost with their labels. A value is null when an input
// is null or a divisor 0; when OutputCost is null, so is Output.
struct TOutputCalcValues {
  TFieldFloat Output;
  String OutputLabel;
  TFieldFloat OutputCost;
  String OutputCostLabel;
};
// Material: Quantity / ItemQuantity, "Output/<unit>"; Output x Rate,
// "Output <currency>/<unit>".
TOutputCalcValues MaterialOutput(TFieldFloat Quantity, TFieldFloat Rate, TFieldFloat ItemQuantity,
                                 const String& ItemUnit, const String& CurrencySymbol);
// Labour: ItemQuantity / (Men x Quantity), "Output/Hr"; Total /
// ItemQuantity, "Output <currency>/Hr".
TOutputCalcValues LabourOutput(TFieldFloat Men, TFieldFloat Quantity, TFieldFloat Total, TFieldFloat ItemQuantity,
                               const String& CurrencySymbol);
// Plant: ItemQuantity / Quantity, "Output <unit>"; Total / ItemQuantity,
// "Output <currency>/<unit>"; both null when Total is 0.
TOutputCalcValues PlantOutput(TFieldFloat Quantity, TFieldFloat Total, TFieldFloat ItemQuantity,
                              const String& ItemUnit, const String& CurrencySymbol);

}  // namespace vdb::app
