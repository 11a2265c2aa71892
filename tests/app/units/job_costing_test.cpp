// The cost model without datasets: a job priced by hand, the pricing rules
// of one item, the totals of loaded jobs and of the job, the sub-total and
// end-total lines, and the stored cost total.
//
// The exact values are those of the x87 extended type of x86-64 GCC, the
// project's target.
#include "app/units/job_costing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/units/job_calc_fields.h"
#include "platform/convert_error.h"

namespace {

using namespace vdb::app;
using vdb::platform::Extended;

static_assert(std::numeric_limits<Extended>::digits == 64, "the exact values below are those of the x87 extended type");

// A loaded job with the hand-priced job's settings: markups M 10, L 20, P 0,
// S 5, overhead 5, discount 0, 8 hours a day, no frequencies.
TSubJobData& AddJob(TSubJobDataList& Jobs, Integer JobID) {
  Jobs.push_back(std::make_unique<TSubJobData>());
  TSubJobData& Job = *Jobs.back();
  Job.sJobID = JobID;
  Job.sRefCount = 1;
  Job.sHoursPerDay = 8;
  Job.sMarkup = TResTypeArray<double>({10, 20, 0, 5});
  Job.sOverhead = 5;
  return Job;
}

// An item whose types all have MarkupType, with quantity Quantity.
TItemData& AddItem(TSubJobData& Job, Integer ItemID, char MarkupType, double Quantity) {
  TItemData& Item = *AppendItemData(Job, ItemID);
  Item.iMarkupType = TResTypeArray<char>({MarkupType, MarkupType, MarkupType, MarkupType});
  Item.iQuantity = Quantity;
  Item.iFrequency = 1;
  return Item;
}

void PriceJob(TSubJobData& Job, bool InhibitFrequency = false, Integer RateDecimals = 2) {
  for (const auto& Item : Job.sItemDataList) CalcItemValues(*Item, InhibitFrequency, RateDecimals);
  CalcSubJobTotals(Job);
}

// The walk's row of an item record, with the values its Items row shows.
TTotalLineRow RowOf(const TItemData& Item, bool QuantityIsNull = false) {
  const TItemsCalcValues Shown = ItemsCalcValues(&Item, {false, Item.iIsExcluded, false, QuantityIsNull});
  TTotalLineRow Row;
  Row.Kind = TotalLineKind(Item.iIsSubtotal, Item.iIsLastSubTotal, Item.iIsEndTotal);
  Row.IsExcluded = Item.iIsExcluded;
  Row.CostTotal = Shown.CostTotal;
  Row.SellTotal = Shown.SellTotal;
  Row.ManDays = Shown.ManDays;
  Row.JobID = Item.iSubJob->sJobID;
  Row.ItemID = Item.iItemID;
  return Row;
}

double D(Extended Value) { return static_cast<double>(Value); }

TEST(JobCostingTest, AJobPricedByHand) {
  TSubJobDataList Jobs;
  TSubJobData& Job = AddJob(Jobs, 7);
  // Item 1: material 50 and one labour row of 1 man, 8 hours at 20.
  TItemData& Item1 = AddItem(Job, 1, mtJob, 10);
  Item1.iTrueResCost[rtMaterial] = 50;
  Item1.iTrueResCost[rtLabour] = *LabourTotal(1, 8, 20);
  Item1.iTrueManDays = *LabourManDays(1, 8, u"H", Job.sHoursPerDay);
  // Item 2: material at its own markup of 25 with the overhead, plant at
  // the job's.
  TItemData& Item2 = AddItem(Job, 2, mtJob, 4);
  Item2.iMarkupType[rtMaterial] = mtItem;
  Item2.iItemMarkup[rtMaterial] = 25;
  Item2.iItemMarkupIncludeOverhead[rtMaterial] = true;
  Item2.iTrueResCost[rtMaterial] = 40;
  Item2.iTrueResCost[rtPlant] = 30;
  // Item 3: a provisional sub-contract.
  TItemData& Item3 = AddItem(Job, 3, mtProvisional, 1);
  Item3.iTrueResCost[rtSubContract] = 100;
  TItemData& SubTotal = AddItem(Job, 4, mtJob, 0);
  SubTotal.iIsSubtotal = true;
  TItemData& Excluded = AddItem(Job, 5, mtJob, 1);
  Excluded.iIsExcluded = true;
  Excluded.iTrueResCost[rtMaterial] = 1000;
  TItemData& EndTotal = AddItem(Job, 6, mtJob, 0);
  EndTotal.iIsEndTotal = true;

  PriceJob(Job);
  const TJobTotals Totals = CalcJobTotals(Jobs, 20);
  CalcTotalLineValues({RowOf(Item1), RowOf(Item2), RowOf(Item3), RowOf(SubTotal, true), RowOf(Excluded),
                       RowOf(EndTotal, true)},
                      Jobs);

  EXPECT_EQ(Item1.iTrueResCost[rtLabour], 160);
  EXPECT_EQ(Item1.iTrueManDays, 1);
  EXPECT_EQ(Item1.iCostRate, 21);
  EXPECT_EQ(Item1.iSellRate, 25.75L);
  EXPECT_EQ(Item1.iCostTotal, 210);
  EXPECT_EQ(Item1.iSellTotal, 257.5L);
  EXPECT_EQ(Item1.iAllResOverhead, 10.5L);

  EXPECT_EQ(Item2.iCostRate, 17.5L);
  EXPECT_EQ(Item2.iSellRate, 20.88L);  // 20.875, half to even
  EXPECT_DOUBLE_EQ(D(Item2.iSellTotal), 83.52);

  EXPECT_EQ(Item3.iCostTotal, 100);
  EXPECT_EQ(Item3.iSellTotal, 100);
  EXPECT_EQ(Item3.iAllResOverhead, 0);

  for (const TItemData* Line : {&SubTotal, &EndTotal}) {
    EXPECT_EQ(Line->iCostTotalSubTotal, 380);
    EXPECT_DOUBLE_EQ(D(Line->iSellTotalSubTotal), 441.02);
  }
  EXPECT_EQ(SubTotal.iManDaysSubtotal, 1);
  EXPECT_EQ(EndTotal.iManDaysEndTotal, 1);
  // The lines show their sums.
  const TItemsCalcValues EndShown = ItemsCalcValues(&EndTotal, {false, false, false, true});
  EXPECT_EQ(EndShown.CostTotal, 380);
  EXPECT_DOUBLE_EQ(*EndShown.SellTotal, 441.02);

  EXPECT_EQ(Totals.jAllResGICost, 280);
  EXPECT_EQ(Totals.jAllResGISell, 327);
  EXPECT_EQ(Totals.jAllResProvisional, 100);
  EXPECT_EQ(Totals.jTotalOverhead, 14);
  EXPECT_EQ(Totals.jGrandTotal, 441);
  EXPECT_DOUBLE_EQ(D(Totals.jItemsTotal), 441.02);
  EXPECT_DOUBLE_EQ(D(Totals.jVATValue), 88.2);
  EXPECT_DOUBLE_EQ(D(Totals.jItemsVATValue), 88.204);
  EXPECT_EQ(JobCostTotal(Totals), 3800000);
  EXPECT_DOUBLE_EQ(D(Totals.jResGlobalMkUp[rtMaterial]), 10);
  EXPECT_DOUBLE_EQ(D(Totals.jResGlobalMkUp[rtLabour]), 20);
  EXPECT_EQ(Totals.jResGlobalMkUp[rtPlant], 0);
  EXPECT_EQ(Totals.jResItemMkUp[rtMaterial], 25);
  EXPECT_NEAR(D(Totals.jNetProfit), 16.7857142857, 1e-9);
  EXPECT_NEAR(D(Totals.jGrossProfit), 14.3730886850, 1e-9);
  EXPECT_EQ(Totals.jTotalManDays, 1);

  const TJobCalcValues Fields = JobCalcValues(Totals);
  EXPECT_EQ(Fields.GrandTotal, 441);
  EXPECT_DOUBLE_EQ(Fields.ItemTotal, 441.02);
  EXPECT_NEAR(Fields.ItemDifference, 0.02, 1e-12);
  EXPECT_EQ(Fields.CostTotal, 380);
  EXPECT_EQ(Fields.SellTotal, 427);
  EXPECT_DOUBLE_EQ(Fields.GrandTotalInclVAT, 529.2);
  EXPECT_EQ(Fields.Cost[rtMaterial], 90);
  EXPECT_EQ(Fields.Sell[rtMaterial], 105);
  EXPECT_EQ(Fields.MLPSGProfit, 37);
  EXPECT_EQ(Fields.MLPSIProfit, 10);
  EXPECT_EQ(Fields.MLPSTotalProfit, 47);
}

TEST(JobCostingTest, PricingRulesOfOneItem) {
  // One material row of cost 100 unless a case says otherwise; the job's
  // material markup 10, overhead 5.
  struct Case {
    const char* Name;
    char MarkupType;
    double ItemMarkup;
    bool IncludeOverhead;
    double Discount;
    double Quantity;
    Integer Frequency;
    bool ShowFrequencies;
    bool Inhibit;
    Extended Sell, SellExclOhDi, Overhead, ResCost, CostTotal, SellTotal;
  };
  const Case Cases[] = {
      {"job markup", mtJob, 0, false, 0, 1, 1, false, false, 115, 110, 5, 100, 100, 115},
      {"job markup, discount 50", mtJob, 0, false, 50, 1, 1, false, false, 230, 110, 5, 100, 100, 230},
      {"job markup ignores the flag", mtJob, 0, true, 0, 1, 1, false, false, 115, 110, 5, 100, 100, 115},
      {"item markup without overhead", mtItem, 20, false, 0, 1, 1, false, false, 120, 120, 0, 100, 100, 120},
      {"item markup with overhead", mtItem, 20, true, 0, 1, 1, false, false, 125, 120, 5, 100, 100, 125},
      {"provisional: no discount", mtProvisional, 20, true, 50, 1, 1, false, false, 100, 100, 0, 100, 100, 100},
      {"frequency 3 shown", mtJob, 0, false, 0, 2, 3, true, false, 345, 330, 15, 300, 300, 345},
      {"frequency 3 inhibited", mtJob, 0, false, 0, 2, 3, true, true, 115, 110, 5, 100, 100, 115},
      {"frequency 3 not shown", mtJob, 0, false, 0, 2, 3, false, false, 115, 110, 5, 100, 100, 115},
      {"quantity 0", mtJob, 0, false, 0, 0, 1, false, false, 115, 110, 5, 100, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSubJobDataList Jobs;
    TSubJobData& Job = AddJob(Jobs, 1);
    Job.sDiscount = C.Discount;
    Job.sShowFrequencies = C.ShowFrequencies;
    TItemData& Item = AddItem(Job, 1, mtJob, C.Quantity);
    Item.iMarkupType[rtMaterial] = C.MarkupType;
    Item.iItemMarkup[rtMaterial] = C.ItemMarkup;
    Item.iItemMarkupIncludeOverhead[rtMaterial] = C.IncludeOverhead;
    Item.iFrequency = C.Frequency;
    Item.iTrueResCost[rtMaterial] = 100;
    Item.iTrueManDays = 1.5;
    CalcItemValues(Item, C.Inhibit, 2);
    EXPECT_EQ(Item.iResSell[rtMaterial], C.Sell);
    EXPECT_EQ(Item.iResSellExclOhDi[rtMaterial], C.SellExclOhDi);
    EXPECT_EQ(Item.iAllResOverhead, C.Overhead);
    EXPECT_EQ(Item.iResCost[rtMaterial], C.ResCost);
    EXPECT_EQ(Item.iTrueResCost[rtMaterial], 100);
    EXPECT_EQ(Item.iCostTotal, C.CostTotal);
    EXPECT_EQ(Item.iSellTotal, C.SellTotal);
    const bool Frequencies = C.ShowFrequencies && !C.Inhibit;
    EXPECT_EQ(Item.iManDays, Frequencies ? 4.5 : 1.5);
    if (C.Quantity == 0) {
      EXPECT_EQ(Item.iCostRate, 0);
      EXPECT_EQ(Item.iSellRate, 0);
      EXPECT_EQ(Item.iSellRatePerOccasion, 0);
    }
  }
}

TEST(JobCostingTest, TotalsAreRoundedRatesTimesQuantity) {
  struct Case {
    Integer RateDecimals;
    Extended CostRate, CostTotal;
  };
  for (const Case& C : {Case{2, 33.33L, 99.99L}, Case{3, 33.333L, 99.999L}, Case{0, 33, 99}}) {
    SCOPED_TRACE(C.RateDecimals);
    TSubJobDataList Jobs;
    TSubJobData& Job = AddJob(Jobs, 1);
    TItemData& Item = AddItem(Job, 1, mtProvisional, 3);
    Item.iTrueResCost[rtSubContract] = 100;
    CalcItemValues(Item, false, C.RateDecimals);
    EXPECT_DOUBLE_EQ(D(Item.iCostRate), D(C.CostRate));
    EXPECT_DOUBLE_EQ(D(Item.iCostTotal), D(C.CostTotal));
    EXPECT_EQ(Item.iResCost[rtSubContract], 100);
  }
}

TEST(JobCostingTest, AnUnknownMarkupTypeLeavesItsSell) {
  TSubJobDataList Jobs;
  TSubJobData& Job = AddJob(Jobs, 1);
  TItemData& Item = AddItem(Job, 1, mtJob, 1);
  Item.iMarkupType[rtPlant] = 'X';
  Item.iTrueResCost[rtPlant] = 100;
  Item.iResSell[rtPlant] = 7;
  Item.iResSellExclOhDi[rtPlant] = 6;
  CalcItemValues(Item, false, 2);
  EXPECT_EQ(Item.iResSell[rtPlant], 7);
  EXPECT_EQ(Item.iResSellExclOhDi[rtPlant], 6);
  EXPECT_EQ(Item.iAllResOverhead, 0);
  EXPECT_EQ(Item.iSellTotal, 7);
  // It counts into no total but the item's.
  CalcSubJobTotals(Job);
  EXPECT_EQ(Job.sResGlobalCost[rtPlant] + Job.sResItemCost[rtPlant] + Job.sResProvisional[rtPlant], 0);
  EXPECT_EQ(Job.sItemsTotal, 7);
}

TEST(JobCostingTest, RoundHalfEvenOnTheBinaryValue) {
  struct Case {
    Extended Value;
    Integer Decimals;
    Extended Expected;
  };
  const Case Cases[] = {{0.125L, 2, 0.12L}, {0.375L, 2, 0.38L}, {2.5L, 0, 2},     {3.5L, 0, 4},
                        {-2.5L, 0, -2},     {20.875L, 2, 20.88L}, {1.005, 2, 1}, {1234.5678L, 3, 1234.568L}};
  for (const Case& C : Cases) EXPECT_EQ(RoundHalfEven(C.Value, C.Decimals), C.Expected) << static_cast<double>(C.Value);
}

TEST(JobCostingTest, JobTotalsOverLoadedJobs) {
  // A master job naming job 1 twice and job 2 once.
  TSubJobDataList Jobs;
  TSubJobData& Twice = AddJob(Jobs, 1);
  Twice.sRefCount = 2;
  AddItem(Twice, 1, mtJob, 1).iTrueResCost[rtMaterial] = 100;  // cost 100, sell 110, overhead 5
  AddItem(Twice, 2, mtProvisional, 1).iTrueResCost[rtLabour] = 40;
  TSubJobData& Once = AddJob(Jobs, 2);
  Once.sDiscount = 50;
  AddItem(Once, 1, mtItem, 1).iTrueResCost[rtPlant] = 10;  // cost 10, sell 10, no overhead
  PriceJob(Twice);
  PriceJob(Once);

  EXPECT_EQ(Twice.sResGlobalCost[rtMaterial], 100);
  EXPECT_EQ(Twice.sResGlobalSell[rtMaterial], 110);
  EXPECT_EQ(Twice.sResProvisional[rtLabour], 40);
  EXPECT_EQ(Twice.sAllResGISell, 110);
  EXPECT_EQ(Twice.sAllResProvisional, 40);
  EXPECT_EQ(Twice.sTotalOverhead, 5);
  EXPECT_EQ(Twice.sTotalDiscount, 0);
  EXPECT_EQ(Twice.sItemsTotal, 155);
  // A discount of 50 doubles the sell and overhead.
  EXPECT_EQ(Once.sTotalDiscount, 10);
  EXPECT_EQ(Once.sItemsTotal, 20);

  const TJobTotals Totals = CalcJobTotals(Jobs, 10);
  EXPECT_EQ(Totals.jResGlobalCost[rtMaterial], 200);
  EXPECT_EQ(Totals.jResItemCost[rtPlant], 10);
  EXPECT_EQ(Totals.jAllResProvisional, 80);
  EXPECT_EQ(Totals.jAllResGICost, 210);
  EXPECT_EQ(Totals.jAllResGISell, 230);
  EXPECT_EQ(Totals.jTotalOverhead, 10);
  EXPECT_EQ(Totals.jTotalDiscount, 10);
  EXPECT_EQ(Totals.jGrandTotal, 330);
  EXPECT_EQ(Totals.jItemsTotal, 330);
  EXPECT_EQ(Totals.jVATValue, 33);
  EXPECT_EQ(JobCostTotal(Totals), 2900000);
  // No "J" cost of a type: an average markup of 0, not a division by 0.
  EXPECT_EQ(Totals.jResGlobalMkUp[rtPlant], 0);
  EXPECT_EQ(Totals.jResItemMkUp[rtPlant], 0);
  EXPECT_EQ(Totals.jResItemMkUp[rtMaterial], 0);
}

TEST(JobCostingTest, ProfitsOfAnEmptyOrUnsoldJob) {
  TSubJobDataList Jobs;
  EXPECT_EQ(CalcJobTotals(Jobs, 20).jGrossProfit, 0);
  EXPECT_EQ(CalcJobTotals(Jobs, 20).jNetProfit, 0);
  // Only provisional cost: no sell of "J" or "I" items.
  TSubJobData& Job = AddJob(Jobs, 1);
  AddItem(Job, 1, mtProvisional, 1).iTrueResCost[rtMaterial] = 100;
  PriceJob(Job);
  const TJobTotals Totals = CalcJobTotals(Jobs, 20);
  EXPECT_EQ(Totals.jGrossProfit, 0);
  EXPECT_EQ(Totals.jNetProfit, 0);
  EXPECT_EQ(Totals.jGrandTotal, 100);
}

TEST(JobCostingTest, StoredCostTotalRoundsHalfToEvenAtFourDecimals) {
  struct Case {
    Extended Cost;
    vdb::platform::Currency Expected;
  };
  for (const Case& C : {Case{380, 3800000}, Case{1.00005L, 10000}, Case{1.00015L, 10002}, Case{-0.00025L, -2}}) {
    TJobTotals Totals;
    Totals.jAllResGICost = C.Cost;
    EXPECT_EQ(JobCostTotal(Totals), C.Expected) << static_cast<double>(C.Cost);
  }
  TJobTotals Huge;
  Huge.jAllResProvisional = 1e300L;
  EXPECT_THROW(JobCostTotal(Huge), vdb::platform::EConvertError);
}

TEST(TotalLineTest, SectionsAndTheEndTotal) {
  // A, B, sub-total, C, last sub-total, end total, D; an excluded item and
  // an excluded sub-total line between them count for nothing.
  TSubJobDataList Jobs;
  TSubJobData& Job = AddJob(Jobs, 3);
  for (Integer Id = 1; Id <= 9; ++Id) AppendItemData(Job, Id);
  const auto Item = [](Integer Id, double Cost, double Sell, std::optional<double> ManDays, bool Excluded = false) {
    TTotalLineRow Row;
    Row.JobID = 3;
    Row.ItemID = Id;
    Row.CostTotal = Cost;
    Row.SellTotal = Sell;
    Row.ManDays = ManDays;
    Row.IsExcluded = Excluded;
    return Row;
  };
  const auto Line = [](Integer Id, TTotalLineKind Kind, bool Excluded = false) {
    TTotalLineRow Row;
    Row.Kind = Kind;
    Row.JobID = 3;
    Row.ItemID = Id;
    Row.IsExcluded = Excluded;
    Row.CostTotal = 1000;  // a line's own values are never summed
    return Row;
  };
  TTotalLineRow Null = Item(8, 0, 0, std::nullopt);
  Null.CostTotal.reset();
  Null.SellTotal.reset();
  CalcTotalLineValues({Item(1, 1, 10, 0.5), Item(2, 2, 20, std::nullopt), Item(9, 50, 500, 5, true),
                       Line(3, TTotalLineKind::tlSubTotal), Null, Line(9, TTotalLineKind::tlSubTotal, true),
                       Item(4, 4, 40, 2), Line(5, TTotalLineKind::tlLastSubTotal),
                       Line(6, TTotalLineKind::tlEndTotal), Item(7, 8, 80, 1), Line(9, TTotalLineKind::tlEndTotal)},
                      Jobs);
  const auto Sums = [&Job](Integer Id) {
    const TItemData& Record = *FindItemData(Job, Id);
    return std::vector<Extended>{Record.iCostTotalSubTotal, Record.iSellTotalSubTotal, Record.iManDaysSubtotal,
                                 Record.iManDaysEndTotal};
  };
  EXPECT_EQ(Sums(3), (std::vector<Extended>{3, 30, 0.5, 0}));
  EXPECT_EQ(Sums(5), (std::vector<Extended>{4, 40, 2, 0}));
  EXPECT_EQ(Sums(6), (std::vector<Extended>{7, 70, 0, 2.5}));
  // Nothing after the end total is walked; the excluded line got nothing.
  EXPECT_EQ(Sums(9), (std::vector<Extended>{0, 0, 0, 0}));
}

TEST(TotalLineTest, EachSubJobsLineGetsItsOwnSums) {
  // Two sub-jobs of a master job, each with items 1 and 2 and a sub-total
  // line of ItemID 5: item IDs repeat across sub-jobs.
  TSubJobDataList Jobs;
  for (Integer JobID : {10, 20}) {
    TSubJobData& Job = AddJob(Jobs, JobID);
    for (Integer Id : {1, 2, 5}) AppendItemData(Job, Id);
  }
  const auto Row = [](Integer JobID, Integer Id, double Cost, TTotalLineKind Kind = TTotalLineKind::tlItem) {
    TTotalLineRow Result;
    Result.Kind = Kind;
    Result.JobID = JobID;
    Result.ItemID = Id;
    Result.CostTotal = Cost;
    Result.SellTotal = Cost * 2;
    return Result;
  };
  // The walk runs over the rows of the sub-job that is shown.
  CalcTotalLineValues({Row(10, 1, 1), Row(10, 2, 2), Row(10, 5, 0, TTotalLineKind::tlSubTotal)}, Jobs);
  CalcTotalLineValues({Row(20, 1, 100), Row(20, 2, 200), Row(20, 5, 0, TTotalLineKind::tlSubTotal)}, Jobs);
  EXPECT_EQ(FindItemData(*Jobs[0], 5)->iCostTotalSubTotal, 3);
  EXPECT_EQ(FindItemData(*Jobs[0], 5)->iSellTotalSubTotal, 6);
  EXPECT_EQ(FindItemData(*Jobs[1], 5)->iCostTotalSubTotal, 300);
  EXPECT_EQ(FindItemData(*Jobs[1], 5)->iSellTotalSubTotal, 600);
  // A line whose job is not loaded gets nothing and breaks nothing.
  CalcTotalLineValues({Row(30, 1, 1), Row(30, 5, 0, TTotalLineKind::tlSubTotal)}, Jobs);
  EXPECT_EQ(FindItemData(*Jobs[1], 5)->iCostTotalSubTotal, 300);
}

TEST(TotalLineTest, KindFromTheRowsFlags) {
  EXPECT_EQ(TotalLineKind(false, false, false), TTotalLineKind::tlItem);
  EXPECT_EQ(TotalLineKind(true, false, false), TTotalLineKind::tlSubTotal);
  EXPECT_EQ(TotalLineKind(false, true, false), TTotalLineKind::tlLastSubTotal);
  EXPECT_EQ(TotalLineKind(true, true, true), TTotalLineKind::tlEndTotal);
}

TEST(ItemLookupTest, ByThePositionOfTheID) {
  TSubJobDataList Jobs;
  TSubJobData& Job = AddJob(Jobs, 4);
  const PItemData First = AppendItemData(Job, 11);
  const PItemData Second = AppendItemData(Job, 12);
  EXPECT_EQ(First->iSubJob, &Job);
  EXPECT_EQ(Second->iItemID, 12);
  EXPECT_EQ(FindItemData(Job, 12), Second);
  EXPECT_EQ(FindItemData(Job, 13), nullptr);
  // An ID without its record gives none.
  Job.sItemIDList.push_back(13);
  EXPECT_EQ(FindItemData(Job, 13), nullptr);
  EXPECT_EQ(FindSubJobData(Jobs, 4), &Job);
  EXPECT_EQ(FindSubJobData(Jobs, 5), nullptr);
}

TEST(ResTypeArrayTest, IndexedOneToFour) {
  TResTypeArray<Extended> Values;
  for (TResType R = rtFirst; R <= rtLast; ++R) EXPECT_EQ(Values[R], 0);
  Values[rtSubContract] = 4;
  EXPECT_EQ(TResTypeArray<Extended>({0, 0, 0, 4}), Values);
  EXPECT_THROW(Values[0], EResTypeRangeError);
  EXPECT_THROW(Values[5], EResTypeRangeError);
}

}  // namespace
