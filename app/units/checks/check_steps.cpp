#include "app/units/checks/check_steps.h"

#include "app/units/checks/folder_contents_check.h"
#include "app/units/checks/job_folders_check.h"
#include "app/units/checks/job_locks_check.h"
#include "app/units/checks/job_ordering_check.h"
#include "app/units/checks/jobs_check.h"
#include "app/units/checks/labour_rates_check.h"
#include "app/units/checks/orphan_details_check.h"
#include "app/units/checks/orphan_item_resources_check.h"
#include "app/units/checks/orphan_resources_check.h"
#include "app/units/checks/resource_ordering_check.h"
#include "app/units/checks/sections_check.h"
#include "app/units/checks/suppliers_check.h"
#include "app/units/checks/user_accounts_check.h"

namespace vdb::app::checks {

namespace {

const TCheckJobFolders CheckJobFolders{};
const TCheckUserAccounts CheckUserAccounts{};
const TCheckJobs CheckJobs{};
const TCheckOrphanResources CheckOrphanResources{};
const TCheckOrphanItems CheckOrphanItems{};
const TCheckOrphanSubJobs CheckOrphanSubJobs{};
const TCheckFolderContents CheckFolderContents{};
const TCheckLabourRates CheckLabourRates{};
const TCheckItemOrdering CheckItemOrdering{};
const TCheckResourceOrdering CheckResourceOrdering{};
const TCheckSubJobOrdering CheckSubJobOrdering{};
const TCheckJobLocks CheckJobLocks{};
const TCheckSections CheckSections{};
const TCheckSuppliers CheckSuppliers{};
const TCheckOrphanItemResources CheckOrphanItemResources{};

}  // namespace

const std::vector<TCheckStep>& LogicalCheckSteps(TDatabaseKind Kind) {
  static const std::vector<TCheckStep> JobsSteps = {
      {{{&CheckJobFolders}}},
      {{{&CheckUserAccounts}}},
      {{{&CheckJobs, true}}},
      {{{&CheckOrphanResources}}},
      {{{&CheckOrphanItems}}},
      {{{&CheckOrphanSubJobs}}},
      {{{&CheckFolderContents, false, u"SKIPPING repair of Folder Contents due to errors in Jobs check"}}},
      {{{&CheckLabourRates}}},
      {{{&CheckItemOrdering}}},
      // The resource ordering advances the bar once for each resource table.
      {{{&CheckResourceOrdering}, {&CheckSubJobOrdering}}},
      {{{&CheckJobLocks}}},
  };
  static const std::vector<TCheckStep> LibrarySteps = {
      {{{&CheckSections}}},
      {{{&CheckSuppliers}}},
      {{{&CheckOrphanItemResources}}},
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
