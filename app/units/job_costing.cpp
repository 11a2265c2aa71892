#include "app/units/job_costing.h"

#include <array>
#include <cmath>
#include <iterator>

#include "platform/currency.h"

namespace vdb::app {

namespace {

// 10^0 to 10^18, exact in the extended type.
constexpr Extended PowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L, 1e9L,
                                    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L};

Extended PowerOfTen(Integer Exponent) {
  if (Exponent >= 0 && Exponent < static_cast<Integer>(std::size(PowersOfTen))) return PowersOfTen[Exponent];
  return std::pow(10.0L, static_cast<Extended>(Exponent));
}

// Adds one loaded job's totals into the job totals.
void AddSubJobTotals(const TSubJobData& SubJob, TJobTotals& Totals) {
  for (TResType R = rtFirst; R <= rtLast; ++R) {
    Totals.jResGlobalCost[R] += SubJob.sResGlobalCost[R];
    Totals.jResGlobalSell[R] += SubJob.sResGlobalSell[R];
    Totals.jResItemCost[R] += SubJob.sResItemCost[R];
    Totals.jResItemSell[R] += SubJob.sResItemSell[R];
    Totals.jResProvisional[R] += SubJob.sResProvisional[R];
  }
  Totals.jAllResGISell += SubJob.sAllResGISell;
  Totals.jAllResProvisional += SubJob.sAllResProvisional;
  Totals.jTotalDiscount += SubJob.sTotalDiscount;
  Totals.jItemsTotal += SubJob.sItemsTotal;
  Totals.jTotalManDays += SubJob.sTotalManDays;
  Totals.jTotalOverhead += SubJob.sTotalOverhead;
}

// The running sums of the total-line walk.
struct TLineSums {
  Extended Cost = 0;
  Extended Sell = 0;
  Extended ManDays = 0;

  void Add(const TLineSums& Other) {
    Cost += Other.Cost;
    Sell += Other.Sell;
    ManDays += Other.ManDays;
  }
};

}  // namespace

Extended RoundHalfEven(Extended Value, Integer Decimals) {
  const Extended Scale = PowerOfTen(Decimals);
  // rint rounds in the current mode as nearbyint does, without saving and
  // restoring the floating-point environment on every call; nothing in the
  // program changes the mode from round-to-nearest, ties to even.
  return std::rint(Value * Scale) / Scale;
}

PItemData AppendItemData(TSubJobData& SubJob, Integer ItemID) {
  SubJob.sItemDataList.push_back(std::make_unique<TItemData>());
  const PItemData Item = SubJob.sItemDataList.back().get();
  try {
    SubJob.sItemIDList.push_back(ItemID);
  } catch (...) {
    SubJob.sItemDataList.pop_back();
    throw;
  }
  Item->iSubJob = &SubJob;
  Item->iItemID = ItemID;
  return Item;
}

PItemData FindItemData(const TSubJobData& SubJob, Integer ItemID) {
  for (std::size_t I = 0; I < SubJob.sItemIDList.size(); ++I)
    if (SubJob.sItemIDList[I] == ItemID) return I < SubJob.sItemDataList.size() ? SubJob.sItemDataList[I].get() : nullptr;
  return nullptr;
}

PSubJobData FindSubJobData(const TSubJobDataList& SubJobs, Integer JobID) {
  for (const std::unique_ptr<TSubJobData>& SubJob : SubJobs)
    if (SubJob->sJobID == JobID) return SubJob.get();
  return nullptr;
}

Extended CalculateOverhead(Extended ACostRate, TResType, char AMarkupType, Extended AOverhead,
                           bool JobMarkupApplyOverhead) {
  switch (AMarkupType) {
    case mtItem:
      return JobMarkupApplyOverhead ? ACostRate * AOverhead / 100 : 0;
    case mtJob:
      return ACostRate * AOverhead / 100;
    default:
      return 0;
  }
}

void CalcItemValues(TItemData& Item, bool InhibitFrequency, Integer RateDecimals) {
  const TSubJobData& Job = *Item.iSubJob;
  const bool F = Job.sShowFrequencies && !InhibitFrequency;
  const Extended N = Item.iFrequency;
  const Extended Quantity = Item.iQuantity;
  // The values are computed in locals and stored once.
  std::array<Extended, 4> Cost;
  Extended S = 0;
  for (TResType R = rtFirst; R <= rtLast; ++R) {
    Cost[R - rtFirst] = Item.iTrueResCost[R];
    S += Item.iTrueResCost[R];
  }
  const Extended CostRate = RoundHalfEven(DivideOrZero(S, Quantity), RateDecimals);
  const Extended CostRatePerOccasion = CostRate * Quantity;
  if (F)
    for (Extended& C : Cost) C *= N;

  const Extended Overhead = Job.sOverhead;
  const Extended DiscountFactor = 1 - Job.sDiscount / 100;
  Extended AllResOverhead = 0;
  Extended T = 0;
  for (TResType R = rtFirst; R <= rtLast; ++R) {
    const Extended C = Cost[R - rtFirst];
    Item.iResCost[R] = C;
    const char MarkupType = Item.iMarkupType[R];
    if (MarkupType == mtItem || MarkupType == mtJob) {
      const bool IsItemMarkup = MarkupType == mtItem;
      const Extended Markup = IsItemMarkup ? Item.iItemMarkup[R] : Job.sMarkup[R];
      const Extended Sell = C + C * Markup / 100;
      Item.iResSellExclOhDi[R] = Sell;
      // The job markup always charges the overhead.
      const Extended H =
          CalculateOverhead(C, R, MarkupType, Overhead, IsItemMarkup && Item.iItemMarkupIncludeOverhead[R]);
      const Extended Discounted = (Sell + H) / DiscountFactor;
      Item.iResSell[R] = Discounted;
      AllResOverhead += H;
      T += Discounted;
    } else if (MarkupType == mtProvisional) {
      Item.iResSellExclOhDi[R] = C;
      const Extended H = CalculateOverhead(C, R, mtProvisional, Overhead, false);
      Item.iResSell[R] = C + H;
      AllResOverhead += H;
      T += C + H;
    } else {
      // Any other markup type leaves the sell as it was.
      T += Item.iResSell[R];
    }
  }
  Item.iAllResOverhead = AllResOverhead;

  if (F) {
    T = T / N;
    Item.iManDays = Item.iTrueManDays * N;
  } else {
    Item.iManDays = Item.iTrueManDays;
  }
  const Extended SellRate = RoundHalfEven(DivideOrZero(T, Quantity), RateDecimals);
  const Extended SellRatePerOccasion = SellRate * Quantity;
  Item.iCostRate = CostRate;
  Item.iSellRate = SellRate;
  Item.iCostRatePerOccasion = CostRatePerOccasion;
  Item.iSellRatePerOccasion = SellRatePerOccasion;
  Item.iCostTotal = F ? CostRatePerOccasion * N : CostRatePerOccasion;
  Item.iSellTotal = F ? SellRatePerOccasion * N : SellRatePerOccasion;
}

void CalcSubJobTotals(TSubJobData& SubJob) {
  // The sums run in locals, in the order of the items.
  std::array<Extended, 4> ItemCost{}, ItemSell{}, GlobalCost{}, GlobalSell{}, Provisional{};
  Extended ItemsTotal = 0, TotalManDays = 0, TotalOverhead = 0;
  for (const std::unique_ptr<TItemData>& Item : SubJob.sItemDataList) {
    if (Item->iIsExcluded) continue;
    for (TResType R = rtFirst; R <= rtLast; ++R) {
      const std::size_t I = R - rtFirst;
      switch (Item->iMarkupType[R]) {
        case mtItem:
          ItemCost[I] += Item->iResCost[R];
          ItemSell[I] += Item->iResSellExclOhDi[R];
          break;
        case mtJob:
          GlobalCost[I] += Item->iResCost[R];
          GlobalSell[I] += Item->iResSellExclOhDi[R];
          break;
        case mtProvisional:
          Provisional[I] += Item->iResCost[R];
          break;
        default:
          break;
      }
    }
    ItemsTotal += Item->iSellTotal;
    TotalManDays += Item->iManDays;
    TotalOverhead += Item->iAllResOverhead;
  }
  SubJob.sResItemCost = TResTypeArray<Extended>(ItemCost);
  SubJob.sResItemSell = TResTypeArray<Extended>(ItemSell);
  SubJob.sResGlobalCost = TResTypeArray<Extended>(GlobalCost);
  SubJob.sResGlobalSell = TResTypeArray<Extended>(GlobalSell);
  SubJob.sResProvisional = TResTypeArray<Extended>(Provisional);
  SubJob.sItemsTotal = ItemsTotal;
  SubJob.sTotalManDays = TotalManDays;
  SubJob.sTotalOverhead = TotalOverhead;
  Extended AllResGISell = 0, AllResProvisional = 0;
  for (std::size_t I = 0; I < 4; ++I) {
    AllResGISell += ItemSell[I] + GlobalSell[I];
    AllResProvisional += Provisional[I];
  }
  SubJob.sAllResGISell = AllResGISell;
  SubJob.sAllResProvisional = AllResProvisional;
  const Extended G = SubJob.sTotalOverhead + SubJob.sAllResGISell;
  SubJob.sTotalDiscount = G / (1 - SubJob.sDiscount / 100) - G;
}

TJobTotals CalcJobTotals(const TSubJobDataList& SubJobs, Extended VATRate) {
  TJobTotals Totals;
  for (const std::unique_ptr<TSubJobData>& SubJob : SubJobs)
    for (Integer Count = 0; Count < SubJob->sRefCount; ++Count) AddSubJobTotals(*SubJob, Totals);
  for (TResType R = rtFirst; R <= rtLast; ++R) {
    Totals.jAllResGlobalCost += Totals.jResGlobalCost[R];
    Totals.jAllResGlobalSell += Totals.jResGlobalSell[R];
    Totals.jAllResItemCost += Totals.jResItemCost[R];
    Totals.jAllResItemSell += Totals.jResItemSell[R];
    Totals.jResGICost[R] = Totals.jResItemCost[R] + Totals.jResGlobalCost[R];
    Totals.jResGISell[R] = Totals.jResItemSell[R] + Totals.jResGlobalSell[R];
    Totals.jAllResGICost += Totals.jResGICost[R];
    Totals.jResGlobalMkUp[R] =
        DivideOrZero(Totals.jResGlobalSell[R] - Totals.jResGlobalCost[R], Totals.jResGlobalCost[R]) * 100;
    Totals.jResItemMkUp[R] =
        DivideOrZero(Totals.jResItemSell[R] - Totals.jResItemCost[R], Totals.jResItemCost[R]) * 100;
  }
  Totals.jGrandTotal =
      Totals.jTotalDiscount + Totals.jTotalOverhead + Totals.jAllResProvisional + Totals.jAllResGISell;
  Totals.jVATValue = Totals.jGrandTotal * VATRate / 100;
  Totals.jItemsVATValue = Totals.jItemsTotal * VATRate / 100;
  Totals.jNetProfit = DivideOrZero(Totals.jAllResGISell - Totals.jAllResGICost, Totals.jAllResGICost) * 100;
  Totals.jGrossProfit = DivideOrZero(Totals.jAllResGISell - Totals.jAllResGICost, Totals.jAllResGISell) * 100;
  return Totals;
}

Currency JobCostTotal(const TJobTotals& Totals) {
  return platform::DoubleToCurrency(static_cast<double>(Totals.jAllResGICost + Totals.jAllResProvisional));
}

TTotalLineKind TotalLineKind(bool IsSubTotal, bool IsLastSubTotal, bool IsEndTotal) {
  if (IsEndTotal) return TTotalLineKind::tlEndTotal;
  if (IsSubTotal) return TTotalLineKind::tlSubTotal;
  if (IsLastSubTotal) return TTotalLineKind::tlLastSubTotal;
  return TTotalLineKind::tlItem;
}

void CalcTotalLineValues(const std::vector<TTotalLineRow>& Rows, const TSubJobDataList& SubJobs) {
  const auto RecordOf = [&SubJobs](const TTotalLineRow& Row) -> PItemData {
    const PSubJobData SubJob = FindSubJobData(SubJobs, Row.JobID);
    return SubJob ? FindItemData(*SubJob, Row.ItemID) : nullptr;
  };
  TLineSums Section, Grand;
  for (const TTotalLineRow& Row : Rows) {
    if (Row.IsExcluded) continue;
    switch (Row.Kind) {
      case TTotalLineKind::tlEndTotal:
        if (const PItemData Item = RecordOf(Row)) {
          Item->iCostTotalSubTotal = Grand.Cost;
          Item->iSellTotalSubTotal = Grand.Sell;
          Item->iManDaysEndTotal = Grand.ManDays;
        }
        return;
      case TTotalLineKind::tlSubTotal:
      case TTotalLineKind::tlLastSubTotal:
        if (const PItemData Item = RecordOf(Row)) {
          Item->iCostTotalSubTotal = Section.Cost;
          Item->iSellTotalSubTotal = Section.Sell;
          Item->iManDaysSubtotal = Section.ManDays;
        }
        Grand.Add(Section);
        Section = {};
        break;
      case TTotalLineKind::tlItem:
        Section.Cost += Row.CostTotal.value_or(0);
        Section.Sell += Row.SellTotal.value_or(0);
        Section.ManDays += Row.ManDays.value_or(0);
        break;
    }
  }
}

}  // namespace vdb::app
