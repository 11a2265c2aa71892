// The cost model of an open job, without datasets: one record per item with
// its inputs and every derived value, one record per loaded (sub-)job with
// its header values, its items and its totals, and the totals of the whole
// job; the pricing of an item, the totals of a loaded job and of the job,
// the values of the sub-total and end-total lines, and the stored cost
// total. The jobs data module fills the records from the tables, calls the
// routines below and shows the results in its calculated fields.
//
// Values are computed in the extended (80-bit x87) type of x86-64 GCC, the
// project's target; per-type values are indexed by the resource type, 1 to
// 4. Item rates are rounded to the display settings' rate decimals, halves
// to even on the binary value. Each routine only reads and writes the
// records it is given; the records are plain values, zeroed when made.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/units/res_type.h"
#include "platform/value_types.h"

namespace vdb::app {

using platform::Currency;
using platform::Extended;
using platform::Integer;

// Markup types of an item's resource type.
inline constexpr char mtJob = 'J';          // the job's markup
inline constexpr char mtItem = 'I';         // the item's own markup
inline constexpr char mtProvisional = 'N';  // no markup, no overhead, no discount

struct TSubJobData;
using PSubJobData = TSubJobData*;

// One item of a loaded job.
struct TItemData {
  PSubJobData iSubJob = nullptr;  // the loaded job the item belongs to
  TResTypeArray<char> iMarkupType;
  TResTypeArray<double> iItemMarkup;  // percent
  TResTypeArray<bool> iItemMarkupIncludeOverhead;
  double iQuantity = 0;
  bool iIsExcluded = false;
  Integer iFrequency = 0;                // 1 when the row's is null
  TResTypeArray<Extended> iTrueResCost;  // sum of the Total of the rows of a type
  Extended iTrueManDays = 0;             // sum of the ManDays of the labour rows
  TResTypeArray<Extended> iResCost;      // after frequency
  TResTypeArray<Extended> iResSell;      // markup, overhead and discount applied
  TResTypeArray<Extended> iResSellExclOhDi;  // markup only
  Extended iAllResOverhead = 0;
  Extended iCostRate = 0;
  Extended iSellRate = 0;
  Extended iCostTotal = 0;
  Extended iSellTotal = 0;
  Extended iCostRatePerOccasion = 0;  // totals of one occasion
  Extended iSellRatePerOccasion = 0;
  Extended iManDays = 0;  // after frequency
  bool iIsSubtotal = false;
  bool iIsLastSubTotal = false;
  bool iIsEndTotal = false;
  Integer iItemID = 0;
  // The values of a total line.
  Extended iSellTotalSubTotal = 0;
  Extended iCostTotalSubTotal = 0;
  Extended iManDaysSubtotal = 0;
  Extended iManDaysEndTotal = 0;
};
using PItemData = TItemData*;

// One loaded job: a normal job, or a sub-job of a master job.
struct TSubJobData {
  Integer sJobID = 0;
  Integer sRefCount = 0;  // how many entries of the master job name it (1 for a normal job)
  // The job's header values; null values are 0 (false).
  double sHoursPerDay = 0;
  double sLabourRate = 0;
  TResTypeArray<double> sMarkup;  // percent
  double sOverhead = 0;           // percent
  double sDiscount = 0;           // percent
  bool sShowFrequencies = false;
  // The item IDs, parallel to the item records.
  std::vector<Integer> sItemIDList;
  std::vector<std::unique_ptr<TItemData>> sItemDataList;
  Integer sItemBookmarkCount = 0;
  // Totals.
  TResTypeArray<Extended> sResGlobalCost;  // "J" cost and markup-only sell
  TResTypeArray<Extended> sResGlobalSell;
  TResTypeArray<Extended> sResItemCost;  // "I" cost and markup-only sell
  TResTypeArray<Extended> sResItemSell;
  TResTypeArray<Extended> sResProvisional;  // "N" cost
  Extended sAllResGISell = 0;
  Extended sAllResProvisional = 0;
  Extended sTotalOverhead = 0;
  Extended sTotalDiscount = 0;
  Extended sItemsTotal = 0;
  Extended sTotalManDays = 0;
};

// The loaded jobs of the open job: one for a normal job, one per distinct
// sub-job of a master job.
using TSubJobDataList = std::vector<std::unique_ptr<TSubJobData>>;

// The totals of the open job.
struct TJobTotals {
  TResTypeArray<Extended> jResGlobalCost;  // "J" cost and markup-only sell
  TResTypeArray<Extended> jResGlobalSell;
  Extended jAllResGlobalCost = 0;
  Extended jAllResGlobalSell = 0;
  TResTypeArray<Extended> jResItemCost;  // "I" cost and markup-only sell
  TResTypeArray<Extended> jResItemSell;
  Extended jAllResItemCost = 0;
  Extended jAllResItemSell = 0;
  TResTypeArray<Extended> jResProvisional;  // "N" cost
  Extended jAllResProvisional = 0;
  TResTypeArray<Extended> jResGICost;  // "J" plus "I"
  TResTypeArray<Extended> jResGISell;
  Extended jAllResGICost = 0;
  Extended jAllResGISell = 0;
  TResTypeArray<Extended> jResGlobalMkUp;  // average markup percent of "J" items
  TResTypeArray<Extended> jResItemMkUp;    // and of "I" items
  Extended jTotalOverhead = 0;
  Extended jTotalDiscount = 0;
  Extended jGrandTotal = 0;
  Extended jVATValue = 0;
  Extended jItemsTotal = 0;  // sum of the item sell totals
  Extended jItemsVATValue = 0;
  Extended jTotalManDays = 0;
  Extended jNetProfit = 0;    // percent of the cost
  Extended jGrossProfit = 0;  // percent of the sell total
};

// Dividend / Divisor, or 0 when Divisor is 0.
inline Extended DivideOrZero(Extended Dividend, Extended Divisor) {
  return Divisor != 0 ? Dividend / Divisor : 0;
}
// Value rounded to Decimals places, halves to even on the binary value
// (Value x 10^Decimals rounded to the nearest integer, then divided back).
Extended RoundHalfEven(Extended Value, Integer Decimals);

// A new zeroed item record of SubJob, appended to its records with its ID.
PItemData AppendItemData(TSubJobData& SubJob, Integer ItemID);
// The record of ItemID inside SubJob (by the position of the ID in its ID
// list), or null.
PItemData FindItemData(const TSubJobData& SubJob, Integer ItemID);
// The loaded job whose sJobID is JobID, or null.
PSubJobData FindSubJobData(const TSubJobDataList& SubJobs, Integer JobID);

// The overhead charged on the cost ACostRate of one resource type:
// AOverhead percent of it for a "J" item, and for an "I" item whose markup
// includes the overhead (JobMarkupApplyOverhead); 0 otherwise. The resource
// type plays no part.
Extended CalculateOverhead(Extended ACostRate, TResType AResType, char AMarkupType, Extended AOverhead,
                           bool JobMarkupApplyOverhead);

// Prices one item from its inputs and those of its job (Item.iSubJob, which
// must be set): the per-type costs and sells, the overhead, the rates
// rounded to RateDecimals, the totals and the man-days. Frequencies count
// when the job shows them and InhibitFrequency is false. The item totals are
// the rounded rates times the quantity (times the frequency), not the sums
// of the resource totals.
void CalcItemValues(TItemData& Item, bool InhibitFrequency, Integer RateDecimals);

// The totals of one loaded job over its items that are not excluded.
void CalcSubJobTotals(TSubJobData& SubJob);

// The job totals over the loaded jobs, each counted sRefCount times, with the
// VAT rate in percent.
TJobTotals CalcJobTotals(const TSubJobDataList& SubJobs, Extended VATRate);

// The job cost total as it is stored (Jobs.CostTotal): the cost of the "J"
// and "I" items plus the provisional cost, as a money amount rounded to four
// decimals, halves to even. An amount beyond the money range raises
// EConvertError.
Currency JobCostTotal(const TJobTotals& Totals);

// --- Sub-total and end-total lines ------------------------------------------

enum class TTotalLineKind { tlItem, tlSubTotal, tlLastSubTotal, tlEndTotal };
// The kind of an Items row from its three flags; an end total wins over a
// sub-total.
TTotalLineKind TotalLineKind(bool IsSubTotal, bool IsLastSubTotal, bool IsEndTotal);

// What the walk reads of one Items row.
struct TTotalLineRow {
  TTotalLineKind Kind = TTotalLineKind::tlItem;
  bool IsExcluded = false;
  // The row's calculated values as shown; null adds nothing.
  std::optional<double> CostTotal;
  std::optional<double> SellTotal;
  std::optional<double> ManDays;
  // The row's key: the job it belongs to (in a master job, its sub-job) and
  // its item.
  Integer JobID = 0;
  Integer ItemID = 0;
};

// Walks the Items rows of one job in display order with a running section
// sum and a running grand sum of cost, sell and man-days: excluded rows are
// skipped; an end-total line gets the grand sums and ends the walk; a
// sub-total or last sub-total line gets the section sums, which then go into
// the grand sums and start again from 0; any other row adds its values to
// the section sums. A total line's record is the one of its ItemID inside
// its own job (its JobID); a line without a record gets nothing.
void CalcTotalLineValues(const std::vector<TTotalLineRow>& Rows, const TSubJobDataList& SubJobs);

}  // namespace vdb::app
