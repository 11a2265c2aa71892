#include "app/units/job_calc_fields.h"

#include <cmath>

namespace vdb::app {

namespace {

TFieldFloat Product(TFieldFloat A, TFieldFloat B) {
  if (!A || !B) return std::nullopt;
  return *A * *B;
}

// A / B; null when either is null or B is 0.
TFieldFloat Quotient(TFieldFloat A, TFieldFloat B) {
  if (!A || !B || *B == 0) return std::nullopt;
  return *A / *B;
}

double Field(Extended Value) { return static_cast<double>(Value); }

// The output pair, Output kept only when OutputCost has a value.
TOutputCalcValues Outputs(TFieldFloat Output, String OutputLabel, TFieldFloat OutputCost, String OutputCostLabel) {
  if (!OutputCost) Output.reset();
  return TOutputCalcValues{Output, std::move(OutputLabel), OutputCost, std::move(OutputCostLabel)};
}

}  // namespace

TJobCalcValues JobCalcValues(const TJobTotals& Totals) {
  TJobCalcValues V;
  V.CostTotal = Field(Totals.jAllResGICost + Totals.jAllResProvisional);
  V.SellTotal = Field(Totals.jAllResGISell + Totals.jAllResProvisional);
  V.ProvisionalTotal = Field(Totals.jAllResProvisional);
  V.OverheadValue = Field(Totals.jTotalOverhead);
  V.DiscountValue = Field(Totals.jTotalDiscount);
  V.GrandTotal = Field(Totals.jGrandTotal);
  V.ItemTotal = Field(Totals.jItemsTotal);
  V.ItemDifference = Field(std::fabs(Totals.jGrandTotal - Totals.jItemsTotal));
  V.VATValue = Field(Totals.jVATValue);
  V.GrandTotalInclVAT = Field(Totals.jGrandTotal + Totals.jVATValue);
  V.ItemTotalVATValue = Field(Totals.jItemsVATValue);
  V.ItemTotalInclVAT = Field(Totals.jItemsTotal + Totals.jItemsVATValue);
  V.ManDaysTotal = Field(Totals.jTotalManDays);
  for (TResType R = rtFirst; R <= rtLast; ++R) {
    V.Cost[R] = Field(Totals.jResGICost[R]);
    V.Sell[R] = Field(Totals.jResGISell[R]);
    V.GProfit[R] = Field(Totals.jResGlobalSell[R] - Totals.jResGlobalCost[R]);
    V.IProfit[R] = Field(Totals.jResItemSell[R] - Totals.jResItemCost[R]);
    V.AvgIMkUp[R] = Field(Totals.jResItemMkUp[R]);
  }
  V.MLPSCost = Field(Totals.jAllResGICost);
  V.MLPSSell = Field(Totals.jAllResGISell);
  V.MLPSGProfit = Field(Totals.jAllResGlobalSell - Totals.jAllResGlobalCost);
  V.MLPSIProfit = Field(Totals.jAllResItemSell - Totals.jAllResItemCost);
  V.MLPSTotalProfit = V.MLPSGProfit + V.MLPSIProfit;
  V.NetProfit = Field(Totals.jNetProfit);
  V.GrossProfit = Field(Totals.jGrossProfit);
  return V;
}

TItemsCalcValues ItemsCalcValues(const TItemData* Item, const TItemsRowFields& Row) {
  TItemsCalcValues V;
  if (!Item) return V;
  if (Row.IsHeading) V.IsHeadingImageIX = 0;
  if (Row.IsExcluded) V.IsExcludedImageIX = 1;
  if (Row.IsBookmarked) V.IsBookmarkedImageIX = 2;
  if (!Row.QuantityIsNull) {
    V.CostRate = Field(Item->iCostRate);
    V.CostTotal = Field(Item->iCostTotal);
    V.SellRate = Field(Item->iSellRate);
    V.SellTotal = Field(Item->iSellTotal);
    V.CostRatePerOccasion = Field(Item->iCostRatePerOccasion);
    V.SellRatePerOccasion = Field(Item->iSellRatePerOccasion);
  }
  if (Item->iManDays != 0) V.ManDays = Field(Item->iManDays);
  if (!Row.IsHeading) {
    Extended Cost = 0, Sell = 0;
    for (TResType R = rtFirst; R <= rtLast; ++R) {
      V.CostTotalByType[R] = Field(Item->iResCost[R]);
      V.SellTotalByType[R] = Field(Item->iResSell[R]);
      Cost += Item->iResCost[R];
      Sell += Item->iResSell[R];
    }
    V.MLPSCostTotal = Field(Cost);
    V.MLPSSellTotal = Field(Sell);
    V.CostTotal = Field(Item->iCostTotal);
  }
  if (Item->iIsSubtotal || Item->iIsLastSubTotal || Item->iIsEndTotal) {
    V.SellTotal = Field(Item->iSellTotalSubTotal);
    V.CostTotal = Field(Item->iCostTotalSubTotal);
  }
  return V;
}

TWasteResourceCalcValues WasteResourceCalcValues(TFieldFloat Quantity, TFieldFloat DefaultWaste, TFieldFloat Rate) {
  TWasteResourceCalcValues V;
  if (Quantity) V.QuantityInclWaste = (DefaultWaste.value_or(0) / 100 + 1) * *Quantity;
  V.Total = Product(V.QuantityInclWaste, Rate);
  return V;
}

TFieldFloat LabourTotal(TFieldFloat Men, TFieldFloat Quantity, TFieldFloat Rate) {
  if (!Men || !Quantity || !Rate) return std::nullopt;
  return Field(static_cast<Extended>(*Men) * *Quantity * *Rate);
}

TFieldFloat LabourManDays(TFieldFloat Men, TFieldFloat Quantity, const String& Unit, double HoursPerDay) {
  const double H = Unit == u"D" ? 1.0 : HoursPerDay;
  if (!Men || !Quantity || H == 0) return std::nullopt;
  return Field(static_cast<Extended>(*Men) * *Quantity / H);
}

TFieldFloat SubConTotal(TFieldFloat Quantity, TFieldFloat Rate) { return Product(Quantity, Rate); }

std::optional<Integer> IsLibImageIX(Integer LibResID) {
  if (LibResID != 0) return 0;
  return std::nullopt;
}

TOutputCalcValues MaterialOutput(TFieldFloat Quantity, TFieldFloat Rate, TFieldFloat ItemQuantity,
                                 const String& ItemUnit, const String& CurrencySymbol) {
  const TFieldFloat Output = Quotient(Quantity, ItemQuantity);
  return Outputs(Output, u"Output/" + ItemUnit, Product(Output, Rate),
                 u"Output " + CurrencySymbol + u"/" + ItemUnit);
}

TOutputCalcValues LabourOutput(TFieldFloat Men, TFieldFloat Quantity, TFieldFloat Total, TFieldFloat ItemQuantity,
                               const String& CurrencySymbol) {
  return Outputs(Quotient(ItemQuantity, Product(Men, Quantity)), u"Output/Hr", Quotient(Total, ItemQuantity),
                 u"Output " + CurrencySymbol + u"/Hr");
}

TOutputCalcValues PlantOutput(TFieldFloat Quantity, TFieldFloat Total, TFieldFloat ItemQuantity,
                              const String& ItemUnit, const String& CurrencySymbol) {
  const TFieldFloat OutputCost = Total && *Total != 0 ? Quotient(Total, ItemQuantity) : std::nullopt;
  return Outputs(Quotient(ItemQuantity, Quantity), u"Output " + ItemUnit, OutputCost,
                 u"Output " + CurrencySymbol + u"/" + ItemUnit);
}

}  // namespace vdb::app
