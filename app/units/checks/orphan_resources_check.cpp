#include "app/units/checks/orphan_resources_check.h"

#include <algorithm>

#include "app/units/res_type.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking for Orphan Resource Records";
// The reference of the first item added; each one added takes the next.
constexpr Integer FirstReference = 1000;
// The markup type of the items added: the job's.
constexpr char16_t JobMarkupType[] = u"J";

// The display order after the highest of the job's items (1 for a job
// without items); Items is left without a range.
Integer NextItemDisplayOrder(dataset::TVDBTable& Items, Integer JobID) {
  Items.SetRange({platform::TVariant(JobID)}, {platform::TVariant(JobID)});
  Integer Highest = 0;
  platform::TField& Order = *Items.FieldByName(u"DisplayOrder");
  for (Items.First(); !Items.Eof(); Items.Next()) Highest = std::max(Highest, Order.AsInteger());
  Items.CancelRange();
  return Highest + 1;
}

// Appends item ItemID of job JobID to hold orphan resources.
void AddItemForOrphans(dataset::TVDBTable& Items, Integer JobID, Integer ItemID, Integer Reference) {
  const Integer Order = NextItemDisplayOrder(Items, JobID);
  Items.Append();
  Items.FieldByName(u"JobID")->SetAsInteger(JobID);
  Items.FieldByName(u"ItemID")->SetAsInteger(ItemID);
  Items.FieldByName(u"DisplayOrder")->SetAsInteger(Order);
  Items.FieldByName(u"Description")
      ->SetAsString(u"(Ref: " + UnsignedText(Reference) + u") Added for Orphan Resources by Check & Repair on " +
                    CheckNowText());
  for (TResType Type = rtFirst; Type <= rtLast; Type = static_cast<TResType>(Type + 1))
    Items.FieldByName(u"MarkupType" + ResTypeCodes[Type])->SetAsString(JobMarkupType);
  Items.Post();
}

}  // namespace

bool TCheckOrphanResources::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    dataset::TVDBTable& Items = Scope.OpenOwnTable(u"Items");
    Integer Reference = FirstReference;
    for (const char16_t* TableName : JobResourceTables) {
      if (Scope.Stopped()) return;
      dataset::TVDBTable& Resources = Scope.OpenTbl2(TableName, DisplayOrderIndex);
      Scope.BeginStepProgress(u"Checking " + String(TableName) + u" Table...", Resources.RecordCount());
      platform::TField& JobID = *Resources.FieldByName(u"JobID");
      platform::TField& ItemID = *Resources.FieldByName(u"ItemID");
      platform::TField& Description = *Resources.FieldByName(u"Description");
      for (Resources.First(); !Resources.Eof(); Resources.Next()) {
        if (Scope.Stopped()) return;
        const Integer Job = JobID.AsInteger();
        const Integer Item = ItemID.AsInteger();
        if (!Items.Locate(u"JobID;ItemID", {platform::TVariant(Job), platform::TVariant(Item)}, {})) {
          const bool Repair = Scope.Finding(u"Orphan found in " + String(TableName) + u" table : <" +
                                            RecordText(Description.AsString()) + u">, Job " + UnsignedText(Job) +
                                            u": <" + GetJobDescription(Context, Job) + u">");
          if (!IsParentID(JobID)) {
            Scope.Unrepairable(u"Unable to restore item ID " + SignedText(Item) + u" of job ID " + SignedText(Job) +
                               u": the value appears to be corrupt");
          } else if (Repair) {
            AddItemForOrphans(Items, Job, Item, Reference);
            Scope.Repaired(u"Item (ref " + UnsignedText(Reference) + u") Added to contain orphan resource(s)");
            ++Reference;
          }
        }
        Scope.StepProgress();
      }
      Context.StepBar.EndStepProgress();
      Resources.Close();
    }
  });
}

}  // namespace vdb::app::checks
