// The check of the labour resources entered in a job ("Labour" of the Jobs
// database, LibResID 0): such a resource is charged at its job's labour
// rate. A rate off by more than a ten-millionth is reset to the job's.
//
// The labour records of a job lie together in the table's order, so the
// job's rate is looked up once for each run of its records (TJobLabourRate).
// A job without a labour rate, or no job at all, ends the check: the
// records after it are left unchecked.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckLabourRates final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

// The labour rate of a job, looked up in "Jobs" through tblJobs without
// moving it; the job asked last and its rate are remembered, 0 and 0 at
// first, so that a record of job 0 is compared with the rate 0.
class TJobLabourRate {
 public:
  explicit TJobLabourRate(TCheckContext& Context) : FContext(Context) {}
  // Raises "Failed to get labour rate for Job ID %u" when the job has no
  // rate.
  double GetJobLabourRate(Integer JobID);

 private:
  TCheckContext& FContext;
  Integer FLastJobID = 0;
  double FLastRate = 0;
};

}  // namespace vdb::app::checks
