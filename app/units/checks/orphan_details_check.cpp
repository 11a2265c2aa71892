#include "app/units/checks/orphan_details_check.h"

#include "app/units/new_job_defaults.h"

namespace vdb::app::checks {

namespace {

const TOrphanDetails OrphanItems{
    .Heading = u"Checking for Orphan Item Records",
    .SkipText = u"SKIPPING check of Orphan Item Records due to errors in Jobs check",
    .TableName = u"Items",
    .TextField = u"Description",
    .FindingStart = u"Orphan found: <",
    .FindingIDText = u">, Job ID ",
    .CorruptName = u"job",
    .JobText = u" For ORPHAN Items",
    .MadeStart = u"Job",
    .MadeEnd = u" created to contain orphan item(s)",
    .MasterJob = false,
    .FirstReference = 100,
};

const TOrphanDetails OrphanSubJobs{
    .Heading = u"Checking for Orphan Sub-Job Entries",
    .SkipText = u"SKIPPING check of Orphan Sub-Job Entries due to errors in Jobs check",
    .TableName = u"SubJobs",
    .TextField = u"SubJobDescription",
    .FindingStart = u"Orphan found: Sub-Job <",
    .FindingIDText = u">, Master ID ",
    .CorruptName = u"master job",
    .JobText = u" Master For ORPHAN Sub-Job Entries",
    .MadeStart = u"Master Job",
    .MadeEnd = u" created to contain orphan entries",
    .MasterJob = true,
    .FirstReference = 200,
};

// Appends job JobID to Jobs for the orphans of Details.
void AddJobForOrphans(dataset::TVDBTable& Jobs, const TOrphanDetails& Details, Integer JobID, Integer Reference) {
  Jobs.Append();
  Jobs.FieldByName(u"JobID")->SetAsInteger(JobID);
  Jobs.FieldByName(u"Description")->SetAsString(u"(Ref " + UnsignedText(Reference) + u")" + Details.JobText);
  if (Details.MasterJob) Jobs.FieldByName(u"IsMasterJob")->SetAsBoolean(true);
  SetNewJobDefaults(Jobs);
  Jobs.Post();
}

}  // namespace

TCheckOrphanItems::TCheckOrphanItems() : TCheckOrphanDetails(OrphanItems) {}

TCheckOrphanSubJobs::TCheckOrphanSubJobs() : TCheckOrphanDetails(OrphanSubJobs) {}

bool TCheckOrphanDetails::Run(TCheckContext& Context) const {
  const TOrphanDetails& D = FDetails;
  if (SkippedForPartialList(Context, Context.Lists.FJobIDs.get(), D.SkipText)) return false;
  TCheckScope Scope(Context, D.Heading);
  return Scope.Run([&] {
    TCheckIdList& Jobs = RequiredList(Context.Lists.FJobIDs, JobListMissing);
    dataset::TVDBTable& Details = Scope.OpenTbl2(D.TableName);
    Scope.BeginStepProgress(D.Heading, Details.RecordCount());
    platform::TField& JobID = *Details.FieldByName(u"JobID");
    platform::TField& Text = *Details.FieldByName(D.TextField);
    Integer Reference = D.FirstReference;
    for (Details.First(); !Details.Eof(); Details.Next()) {
      if (Scope.Stopped()) return;
      const Integer Job = JobID.AsInteger();
      if (!Jobs.Contains(Job) || JobID.IsNull()) {
        const bool Repair =
            Scope.Finding(D.FindingStart + RecordText(Text.AsString()) + D.FindingIDText + UnsignedText(Job));
        if (!IsParentID(JobID)) {
          Scope.Unrepairable(u"Unable to restore " + String(D.CorruptName) + u" ID " + SignedText(Job) +
                             u": the value appears to be corrupt");
        } else if (Repair) {
          AddJobForOrphans(Context.tblJobs, D, Job, Reference);
          Jobs.Add(Job);
          Scope.Repaired(D.MadeStart + (u" (ref " + UnsignedText(Reference) + u")") + D.MadeEnd);
          ++Reference;
        }
      }
      Scope.StepProgress();
    }
  });
}

}  // namespace vdb::app::checks
