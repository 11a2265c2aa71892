// The pricing of a job: 10,000 items with a row of each resource type
// priced one by one, then the job's own totals and the job totals, against
// one loop that sums the same extended inputs of the same records (goal:
// within 4x). Both sides run in the same benchmark, which reports the
// ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/units/job_costing.h"

namespace {

using namespace vdb::app;
using Clock = std::chrono::steady_clock;

constexpr int Items = 10000;

TSubJobDataList MakeJob() {
  TSubJobDataList Jobs;
  Jobs.push_back(std::make_unique<TSubJobData>());
  TSubJobData& Job = *Jobs.back();
  Job.sJobID = 1;
  Job.sRefCount = 1;
  Job.sHoursPerDay = 8;
  Job.sMarkup = TResTypeArray<double>({10, 20, 0, 5});
  Job.sOverhead = 5;
  Job.sDiscount = 2.5;
  const char Types[] = {mtJob, mtItem, mtProvisional};
  for (int I = 0; I < Items; ++I) {
    TItemData& Item = *AppendItemData(Job, I + 1);
    Item.iQuantity = 1 + I % 17;
    Item.iFrequency = 1;
    for (TResType R = rtFirst; R <= rtLast; ++R) {
      Item.iMarkupType[R] = Types[(I + R) % 3];
      Item.iItemMarkup[R] = 12.5;
      Item.iItemMarkupIncludeOverhead[R] = (I & 1) != 0;
      Item.iTrueResCost[R] = 10.25L * R + I % 101;
    }
    Item.iTrueManDays = 0.125L * (I % 9);
  }
  return Jobs;
}

double Seconds(Clock::duration Time) { return std::chrono::duration<double>(Time).count(); }

void BM_PricingOverSummingTheInputs(benchmark::State& State) {
  TSubJobDataList Jobs = MakeJob();
  TSubJobData& Job = *Jobs.front();
  double Pricing = 0, Summing = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    Extended Sum = 0;
    for (const auto& Item : Job.sItemDataList) {
      for (TResType R = rtFirst; R <= rtLast; ++R) Sum += Item->iTrueResCost[R];
      Sum += Item->iTrueManDays;
    }
    benchmark::DoNotOptimize(Sum);
    Summing += Seconds(Clock::now() - Start);

    Start = Clock::now();
    for (const auto& Item : Job.sItemDataList) CalcItemValues(*Item, false, 2);
    CalcSubJobTotals(Job);
    TJobTotals Totals = CalcJobTotals(Jobs, 20);
    benchmark::DoNotOptimize(Totals);
    Pricing += Seconds(Clock::now() - Start);
  }
  State.counters["pricing_us"] = Pricing * 1e6 / static_cast<double>(State.iterations());
  State.counters["summing_us"] = Summing * 1e6 / static_cast<double>(State.iterations());
  State.counters["ratio"] = Pricing / Summing;
}
BENCHMARK(BM_PricingOverSummingTheInputs)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
