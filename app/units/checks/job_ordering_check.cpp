#include "app/units/checks/job_ordering_check.h"

#include "app/units/checks/ordering_sequence.h"

namespace vdb::app::checks {

namespace {

const TJobOrdering ItemOrdering{u"Items", u"Items", u"", u"ItemID"};
const TJobOrdering SubJobOrdering{u"Sub-Jobs", u"SubJobs", u"DisplayOrderIX", u"UniqueID"};

}  // namespace

TCheckItemOrdering::TCheckItemOrdering() : TCheckJobOrdering(ItemOrdering) {}

TCheckSubJobOrdering::TCheckSubJobOrdering() : TCheckJobOrdering(SubJobOrdering) {}

bool TCheckJobOrdering::Run(TCheckContext& Context) const {
  const String Heading = OrderingHeading(FOrdering.Title);
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    const TCheckIdList& Jobs = RequiredList(Context.Lists.FJobIDs, JobListMissing);
    dataset::TVDBTable& Table = Scope.OpenTbl2(FOrdering.TableName, FOrdering.IndexName);
    Scope.BeginStepProgress(Heading, static_cast<int>(Jobs.Count()));
    for (const Integer Job : Jobs.Items()) {
      if (Scope.Stopped()) return;
      Table.SetRange({platform::TVariant(Job)}, {platform::TVariant(Job)});
      if (!Table.IsEmpty())
        CheckOrderingSequence(Scope, Table, u"for job <" + GetJobDescription(Context, Job) + u">",
                              FOrdering.KeyFieldName);
      Table.CancelRange();
      Scope.StepProgress();
    }
  });
}

}  // namespace vdb::app::checks
