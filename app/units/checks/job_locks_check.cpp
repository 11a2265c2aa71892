#include "app/units/checks/job_locks_check.h"

namespace vdb::app::checks {

bool TCheckJobLocks::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, u"Checking Job Locks table");
  return Scope.Run([&] {
    dataset::TVDBTable& Locks = Scope.OpenTbl2(u"JobLocks");
    if (Locks.RecordCount() == 0) return;
    if (Scope.Repairing()) {
      Scope.Repaired(u"Emptying redundant records from Job Locks table");
      Locks.EmptyTable();
    } else {
      Scope.Warning(u"Table contains redundant records (non-critical error)");
    }
  });
}

}  // namespace vdb::app::checks
