// The check of the jobs ("Jobs" of the Jobs database, through the lock
// table tblJobs): it reads every job's id into the working job list, warns
// of a suspiciously high last auto-increment value, and gives a job whose
// access level lies outside 1 to 5 the level 5. Its result is the jobs
// check's own flag, which decides whether the folder contents may be
// repaired (check_steps.h).
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckJobs final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

}  // namespace vdb::app::checks
