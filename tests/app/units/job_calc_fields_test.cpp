// The calculated-field formulas of the job tables: the resource totals and
// man-days, the output fields with their labels, and the Items values with
// their null rules.
#include "app/units/job_calc_fields.h"

#include <gtest/gtest.h>

namespace {

using namespace vdb::app;
using std::nullopt;

TEST(ResourceCalcFieldsTest, Totals) {
  struct Case {
    const char* Name;
    TFieldFloat Quantity, Waste, Rate;
    TFieldFloat InclWaste, Total;
  };
  const Case Waste[] = {
      {"waste 5%", 10, 5, 2, 10.5, 21},
      {"null waste counts as none", 10, nullopt, 2, 10, 20},
      {"null quantity", nullopt, 5, 2, nullopt, nullopt},
      {"null rate", 10, 50, nullopt, 15, nullopt},
  };
  for (const Case& C : Waste) {
    SCOPED_TRACE(C.Name);
    const TWasteResourceCalcValues V = WasteResourceCalcValues(C.Quantity, C.Waste, C.Rate);
    EXPECT_EQ(V.QuantityInclWaste, C.InclWaste);
    EXPECT_EQ(V.Total, C.Total);
  }
  EXPECT_EQ(LabourTotal(2, 8, 20), 320);
  EXPECT_EQ(LabourTotal(nullopt, 8, 20), nullopt);
  EXPECT_EQ(LabourTotal(2, 8, nullopt), nullopt);
  EXPECT_EQ(SubConTotal(3, 1.5), 4.5);
  EXPECT_EQ(SubConTotal(3, nullopt), nullopt);
  EXPECT_EQ(IsLibImageIX(17), 0);
  EXPECT_EQ(IsLibImageIX(0), nullopt);
}

TEST(ResourceCalcFieldsTest, LabourManDays) {
  struct Case {
    TFieldFloat Men, Quantity;
    const char16_t* Unit;
    double HoursPerDay;
    TFieldFloat ManDays;
  };
  const Case Cases[] = {
      {1, 8, u"H", 8, 1},          {2, 6, u"H", 4, 3},          {2, 3, u"D", 8, 6},
      {2, 3, u"D", 0, 6},          {2, 3, u"H", 0, nullopt},    {nullopt, 3, u"H", 8, nullopt},
      {2, nullopt, u"D", 8, nullopt}, {1, 4, u"", 8, 0.5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(vdb::platform::HostToUtf8(C.Unit) + " " + std::to_string(C.HoursPerDay));
    EXPECT_EQ(LabourManDays(C.Men, C.Quantity, C.Unit, C.HoursPerDay), C.ManDays);
  }
}

TEST(ResourceCalcFieldsTest, OutputFields) {
  struct Case {
    const char* Name;
    TOutputCalcValues Actual;
    TFieldFloat Output, OutputCost;
    const char16_t* OutputLabel;
    const char16_t* OutputCostLabel;
  };
  const Case Cases[] = {
      {"material", MaterialOutput(20, 3, 10, u"m2", u"$"), 2, 6, u"Output/m2", u"Output $/m2"},
      {"material, item quantity 0", MaterialOutput(20, 3, 0, u"m2", u"$"), nullopt, nullopt, u"Output/m2",
       u"Output $/m2"},
      {"material, null rate", MaterialOutput(20, nullopt, 10, u"m", u"$"), nullopt, nullopt, u"Output/m",
       u"Output $/m"},
      {"material, null item quantity", MaterialOutput(20, 3, nullopt, u"m", u"$"), nullopt, nullopt, u"Output/m",
       u"Output $/m"},
      {"labour", LabourOutput(2, 5, 200, 20, u"$"), 2, 10, u"Output/Hr", u"Output $/Hr"},
      {"labour, no men", LabourOutput(0, 5, 200, 20, u"$"), nullopt, 10, u"Output/Hr", u"Output $/Hr"},
      {"labour, null total", LabourOutput(2, 5, nullopt, 20, u"$"), nullopt, nullopt, u"Output/Hr",
       u"Output $/Hr"},
      {"plant", PlantOutput(4, 100, 8, u"t", u"$"), 2, 12.5, u"Output t", u"Output $/t"},
      {"plant, total 0", PlantOutput(4, 0, 8, u"t", u"$"), nullopt, nullopt, u"Output t", u"Output $/t"},
      {"plant, quantity 0", PlantOutput(0, 100, 8, u"t", u"\u00a3"), nullopt, 12.5, u"Output t",
       u"Output \u00a3/t"},
      {"plant, item quantity 0", PlantOutput(4, 100, 0, u"t", u"$"), nullopt, nullopt, u"Output t",
       u"Output $/t"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Actual.Output, C.Output);
    EXPECT_EQ(C.Actual.OutputCost, C.OutputCost);
    EXPECT_EQ(C.Actual.OutputLabel, C.OutputLabel);
    EXPECT_EQ(C.Actual.OutputCostLabel, C.OutputCostLabel);
  }
}

TEST(ItemsCalcFieldsTest, NullRules) {
  TSubJobData Job;
  TItemData& Item = *AppendItemData(Job, 1);
  Item.iCostRate = 2;
  Item.iSellRate = 3;
  Item.iCostTotal = 20;
  Item.iSellTotal = 30;
  Item.iCostRatePerOccasion = 10;
  Item.iSellRatePerOccasion = 15;
  Item.iResCost = TResTypeArray<Extended>({1, 2, 3, 4});
  Item.iResSell = TResTypeArray<Extended>({2, 4, 6, 8});
  Item.iManDays = 1.25;

  const TItemsCalcValues Plain = ItemsCalcValues(&Item, {});
  EXPECT_EQ(Plain.IsHeadingImageIX, nullopt);
  EXPECT_EQ(Plain.IsExcludedImageIX, nullopt);
  EXPECT_EQ(Plain.IsBookmarkedImageIX, nullopt);
  EXPECT_EQ(Plain.CostRate, 2);
  EXPECT_EQ(Plain.SellRate, 3);
  EXPECT_EQ(Plain.CostTotal, 20);
  EXPECT_EQ(Plain.SellTotal, 30);
  EXPECT_EQ(Plain.CostRatePerOccasion, 10);
  EXPECT_EQ(Plain.SellRatePerOccasion, 15);
  EXPECT_EQ(Plain.ManDays, 1.25);
  EXPECT_EQ(Plain.CostTotalByType[rtPlant], 3);
  EXPECT_EQ(Plain.SellTotalByType[rtSubContract], 8);
  EXPECT_EQ(Plain.MLPSCostTotal, 10);
  EXPECT_EQ(Plain.MLPSSellTotal, 20);

  // A heading: its image, no per-type totals.
  const TItemsCalcValues Heading = ItemsCalcValues(&Item, {true, true, true, false});
  EXPECT_EQ(Heading.IsHeadingImageIX, 0);
  EXPECT_EQ(Heading.IsExcludedImageIX, 1);
  EXPECT_EQ(Heading.IsBookmarkedImageIX, 2);
  EXPECT_EQ(Heading.CostTotalByType[rtMaterial], nullopt);
  EXPECT_EQ(Heading.MLPSSellTotal, nullopt);
  EXPECT_EQ(Heading.SellTotal, 30);

  // A null quantity: no rates; the cost total still comes from the record
  // (a row that is not a heading), the sell total does not.
  const TItemsCalcValues NoQuantity = ItemsCalcValues(&Item, {false, false, false, true});
  EXPECT_EQ(NoQuantity.CostRate, nullopt);
  EXPECT_EQ(NoQuantity.SellRate, nullopt);
  EXPECT_EQ(NoQuantity.SellTotal, nullopt);
  EXPECT_EQ(NoQuantity.SellRatePerOccasion, nullopt);
  EXPECT_EQ(NoQuantity.CostTotal, 20);
  EXPECT_EQ(ItemsCalcValues(&Item, {true, false, false, true}).CostTotal, nullopt);

  Item.iManDays = 0;
  EXPECT_EQ(ItemsCalcValues(&Item, {}).ManDays, nullopt);

  // A total line shows its sums.
  Item.iIsLastSubTotal = true;
  Item.iCostTotalSubTotal = 100;
  Item.iSellTotalSubTotal = 150;
  const TItemsCalcValues Line = ItemsCalcValues(&Item, {false, false, false, true});
  EXPECT_EQ(Line.CostTotal, 100);
  EXPECT_EQ(Line.SellTotal, 150);

  // No record: nothing is set.
  const TItemsCalcValues None = ItemsCalcValues(nullptr, {true, true, true, false});
  EXPECT_EQ(None.IsHeadingImageIX, nullopt);
  EXPECT_EQ(None.CostTotal, nullopt);
  EXPECT_EQ(None.MLPSCostTotal, nullopt);
}

}  // namespace
