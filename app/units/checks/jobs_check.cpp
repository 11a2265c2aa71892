#include "app/units/checks/jobs_check.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking Jobs";
// A last auto-increment value above this one is warned of.
constexpr Integer JobAutoIncLimit = 20000000;
// The access levels of jobs; a bad one becomes the highest.
constexpr Integer LowestLevel = 1;
constexpr Integer HighestLevel = 5;

}  // namespace

bool TCheckJobs::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    dataset::TVDBTable& Jobs = Context.tblJobs;
    Scope.BeginStepProgress(Heading, Jobs.RecordCount());
    Context.Lists.FJobIDs = std::make_unique<TCheckIdList>();
    TCheckIdList& JobIDs = *Context.Lists.FJobIDs;
    Scope.CheckLastAutoInc(Jobs, JobAutoIncLimit);
    platform::TField& ID = *Jobs.FieldByName(u"JobID");
    platform::TField& Level = *Jobs.FieldByName(u"Level");
    for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) {
      if (Scope.Stopped()) return;
      JobIDs.Add(ID.AsInteger());
      const Integer Value = Level.AsInteger();
      if ((Value < LowestLevel || Value > HighestLevel) &&
          Scope.Finding(u"Job <" + GetJobDescription(Context, ID.AsInteger()) + u"> has a Level value of " +
                        UnsignedText(Value))) {
        Jobs.Edit();
        Level.SetAsInteger(HighestLevel);
        Jobs.Post();
        Scope.Repaired(u"Level re-set to 5");
      }
      Scope.StepProgress();
    }
    JobIDs.SetReadToEnd();
  });
}

}  // namespace vdb::app::checks
