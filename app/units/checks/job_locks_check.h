// The check of the job locks table ("JobLocks" of the Jobs database). The
// check holds the database alone, so no program holds a job open: every
// lock record is left over, and a repair empties the table. Neither a
// finding nor its repair sets a flag.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckJobLocks final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

}  // namespace vdb::app::checks
