#include "app/units/checks/labour_rates_check.h"

#include <cmath>

#include "platform/exception.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking Labour Resource Records";
// A rate that differs from its job's by this much or less is right.
constexpr double RateTolerance = 0.0000001;

}  // namespace

double TJobLabourRate::GetJobLabourRate(Integer JobID) {
  if (JobID == FLastJobID) return FLastRate;
  const platform::TVariant Rate = FContext.tblJobs.Lookup(u"JobID", platform::TVariant(JobID), u"LabourRate");
  if (Rate.IsNull() || Rate.IsEmpty())
    throw platform::Exception(u"Failed to get labour rate for Job ID " + UnsignedText(JobID));
  FLastJobID = JobID;
  FLastRate = Rate.AsDouble();
  return FLastRate;
}

bool TCheckLabourRates::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    dataset::TVDBTable& Labour = Scope.OpenTbl2(u"Labour");
    Scope.BeginStepProgress(Heading, Labour.RecordCount());
    platform::TField& JobID = *Labour.FieldByName(u"JobID");
    platform::TField& LibResID = *Labour.FieldByName(u"LibResID");
    platform::TField& Rate = *Labour.FieldByName(u"Rate");
    platform::TField& Description = *Labour.FieldByName(u"Description");
    TJobLabourRate JobRates(Context);
    for (Labour.First(); !Labour.Eof(); Labour.Next()) {
      if (Scope.Stopped()) return;
      if (LibResID.AsInteger() == 0) {
        const double JobRate = JobRates.GetJobLabourRate(JobID.AsInteger());
        if (std::fabs(Rate.AsFloat() - JobRate) > RateTolerance &&
            Scope.Finding(u"Record <" + RecordText(Description.AsString()) + u"> in job <" +
                          GetJobDescription(Context, JobID.AsInteger()) + u"> has an incorrect rate")) {
          Labour.Edit();
          Rate.SetAsFloat(JobRate);
          Labour.Post();
          Scope.Repaired(u"Rate reset to job rate");
        }
      }
      Scope.StepProgress();
    }
  });
}

}  // namespace vdb::app::checks
