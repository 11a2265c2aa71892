#include "app/units/checks/check_steps.h"

#include "app/units/checks/folder_contents_check.h"
#include "app/units/checks/job_folders_check.h"
#include "app/units/checks/job_locks_check.h"
#include "app/units/checks/jobs_check.h"
#include "app/units/checks/user_accounts_check.h"

namespace vdb::app::checks {

namespace {

const TCheckJobFolders CheckJobFolders{};
const TCheckUserAccounts CheckUserAccounts{};
const TCheckJobs CheckJobs{};
const TCheckFolderContents CheckFolderContents{};
const TCheckJobLocks CheckJobLocks{};

}  // namespace

const std::vector<TCheckStep>& LogicalCheckSteps(TDatabaseKind Kind) {
  static const std::vector<TCheckStep> JobsSteps = {
      {{{&CheckJobFolders}}},
      {{{&CheckUserAccounts}}},
      {{{&CheckJobs, true}}},
      {},  // orphan resources
      {},  // orphan items
      {},  // orphan sub-jobs
      {{{&CheckFolderContents, false, u"SKIPPING repair of Folder Contents due to errors in Jobs check"}}},
      {},  // labour rates
      {},  // item ordering
      {},  // resource ordering (a step of the bar for each resource table), sub-job ordering
      {{{&CheckJobLocks}}},
  };
  static const std::vector<TCheckStep> LibrarySteps = {
      {},  // sections
      {},  // suppliers
      {},  // orphan item resources
  };
  return Kind == dkJobs ? JobsSteps : LibrarySteps;
}

void RunCheckStep(const TCheckStep& Step, TCheckContext& Context) {
  for (const TCheckEntry& Entry : Step.Entries) {
    if (Entry.SkipAfterJobsErrors && Context.Repairing && Context.JobsErrors) {
      Context.AddLogLine(Context.CurrentLevel, lkHeading, Entry.SkipAfterJobsErrors);
      continue;
    }
    const bool Left = Entry.Check->Run(Context);
    if (Entry.SetsJobsErrors) Context.JobsErrors = Left;
    if (Left) Context.DatabaseErrors = true;
  }
}

}  // namespace vdb::app::checks
