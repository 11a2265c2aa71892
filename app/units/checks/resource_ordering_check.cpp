#include "app/units/checks/resource_ordering_check.h"

#include <algorithm>
#include <tuple>

#include "app/units/checks/ordering_sequence.h"
#include "app/units/checks/orphan_resources_check.h"

namespace vdb::app::checks {

namespace {

// One resource as the table's walk read it: its item and, for the check of
// its item's group, its display order and id.
struct TResourceRec {
  Integer JobID;
  Integer ItemID;
  TCDORec Order;
};

bool ItemBefore(const TResourceRec& A, const TResourceRec& B) {
  return std::tie(A.JobID, A.ItemID) < std::tie(B.JobID, B.ItemID);
}

// Reads every resource of Resources that belongs to an item (job and item
// not null), sorted by item; false on a stop.
bool ReadResources(TCheckScope& Scope, dataset::TVDBTable& Resources, std::vector<TResourceRec>& Records) {
  platform::TField& JobID = *Resources.FieldByName(u"JobID");
  platform::TField& ItemID = *Resources.FieldByName(u"ItemID");
  platform::TField& DisplayOrder = *Resources.FieldByName(u"DisplayOrder");
  platform::TField& ResID = *Resources.FieldByName(u"ResID");
  for (Resources.First(); !Resources.Eof(); Resources.Next()) {
    if (Scope.Stopped()) return false;
    if (JobID.IsNull() || ItemID.IsNull()) continue;
    Records.push_back({JobID.AsInteger(), ItemID.AsInteger(), {DisplayOrder.AsInteger(), ResID.AsInteger()}});
  }
  std::stable_sort(Records.begin(), Records.end(), ItemBefore);
  return true;
}

// True when the resources of item Item of job Job among Records (sorted by
// item) are numbered 1, 2, 3 and so on, or the item has none.
bool ItemInSequence(const std::vector<TResourceRec>& Records, Integer Job, Integer Item) {
  const TResourceRec Key{Job, Item, {}};
  const auto [First, Last] = std::equal_range(Records.begin(), Records.end(), Key, ItemBefore);
  std::vector<TCDORec> Group;
  for (auto R = First; R != Last; ++R) Group.push_back(R->Order);
  return SortInSequence(Group);
}

// One table's pass: true when it left errors in place. The table is read
// once and each item's group checked in memory; only a group out of
// sequence is ranged and handed to CheckOrderingSequence, which reads it
// again, reports it and renumbers it when repairing.
bool CheckResourceTable(TCheckContext& Context, const String& TableName, dataset::TVDBTable& Items) {
  const String Heading = OrderingHeading(TableName + u" Resources");
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    const TCheckIdList& Jobs = RequiredList(Context.Lists.FJobIDs, JobListMissing);
    dataset::TVDBTable& Resources = Scope.OpenTbl2(TableName, DisplayOrderIndex);
    Scope.BeginStepProgress(Heading, static_cast<int>(Jobs.Count()));
    std::vector<TResourceRec> Records;
    if (!ReadResources(Scope, Resources, Records)) return;
    if (!Items.Active()) Items.Open();
    TJobItems JobItems;
    for (const Integer Job : Jobs.Items()) {
      if (Scope.Stopped()) return;
      LoadJobItems(Items, Job, JobItems);
      if (JobItems.IDs.empty()) continue;
      const String JobText = GetJobDescription(Context, Job);
      for (std::size_t I = 0; I < JobItems.IDs.size(); ++I) {
        if (Scope.Stopped()) return;
        if (ItemInSequence(Records, Job, JobItems.IDs[I])) continue;
        const std::vector<platform::TVariant> Group{platform::TVariant(Job), platform::TVariant(JobItems.IDs[I])};
        Resources.SetRange(Group, Group);
        if (!Resources.IsEmpty())
          CheckOrderingSequence(Scope,
                                Resources,
                                u"for job <" + JobText + u"> item #" + UnsignedText(JobItems.DisplayOrders[I]),
                                u"ResID");
        Resources.CancelRange();
      }
      Scope.StepProgress();
    }
  });
}

}  // namespace

void LoadJobItems(dataset::TVDBTable& Items, Integer JobID, TJobItems& JobItems) {
  JobItems.IDs.clear();
  JobItems.DisplayOrders.clear();
  Items.SetRange({platform::TVariant(JobID)}, {platform::TVariant(JobID)});
  platform::TField& ItemID = *Items.FieldByName(u"ItemID");
  platform::TField& DisplayOrder = *Items.FieldByName(u"DisplayOrder");
  for (Items.First(); !Items.Eof(); Items.Next()) {
    JobItems.IDs.push_back(ItemID.AsInteger());
    JobItems.DisplayOrders.push_back(DisplayOrder.AsInteger());
  }
  Items.CancelRange();
}

bool TCheckResourceOrdering::Run(TCheckContext& Context) const {
  // One component on the items for every table's pass.
  const std::unique_ptr<dataset::TVDBTable> Items = NewCheckTable(Context, u"Items");
  bool Errors = false;
  for (const char16_t* TableName : JobResourceTables) {
    if (CheckResourceTable(Context, TableName, *Items)) Errors = true;
    if (Context.StopChecking) break;
    Context.StepOverallProgress();
  }
  return Errors;
}

}  // namespace vdb::app::checks
