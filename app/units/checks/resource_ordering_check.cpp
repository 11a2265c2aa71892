#include "app/units/checks/resource_ordering_check.h"

#include "app/units/checks/ordering_sequence.h"
#include "app/units/checks/orphan_resources_check.h"

namespace vdb::app::checks {

namespace {

// One table's pass: true when it left errors in place.
bool CheckResourceTable(TCheckContext& Context, const String& TableName, dataset::TVDBTable& Items) {
  const String Heading = OrderingHeading(TableName + u" Resources");
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    const TCheckIdList& Jobs = RequiredList(Context.Lists.FJobIDs, JobListMissing);
    dataset::TVDBTable& Resources = Scope.OpenTbl2(TableName, DisplayOrderIndex);
    Scope.BeginStepProgress(Heading, static_cast<int>(Jobs.Count()));
    if (!Items.Active()) Items.Open();
    TJobItems JobItems;
    for (const Integer Job : Jobs.Items()) {
      if (Scope.Stopped()) return;
      LoadJobItems(Items, Job, JobItems);
      if (JobItems.IDs.empty()) continue;
      const String JobText = GetJobDescription(Context, Job);
      for (std::size_t I = 0; I < JobItems.IDs.size(); ++I) {
        if (Scope.Stopped()) return;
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
