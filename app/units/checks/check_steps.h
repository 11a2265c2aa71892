// The logical steps of each database's check run, in order: the table the
// check run (check_run.h) walks once a database's physical check has
// passed. The run advances the overall progress bar once before each step
// and once after the last; a step holds the checks that run in turn after
// that advance.
//
// A check is added as an entry of its step. An entry may also say that its
// check's result is the jobs check's own flag, or that when the run
// repairs and that flag is set, a line (kind 2) stands in for its check.
#pragma once

#include <vector>

#include "app/units/checks/logical_check.h"
#include "app/units/database_schema.h"

namespace vdb::app::checks {

struct TCheckEntry {
  const TLogicalCheck* Check = nullptr;
  // The check's result is the jobs check's own flag.
  bool SetsJobsErrors = false;
  // When repairing after the jobs check left errors: this line in place
  // of the check.
  const char16_t* SkipAfterJobsErrors = nullptr;
};

struct TCheckStep {
  std::vector<TCheckEntry> Entries;
};

const std::vector<TCheckStep>& LogicalCheckSteps(TDatabaseKind Kind);

// Runs the entries of Step in turn, each result added to the context's
// database flag.
void RunCheckStep(const TCheckStep& Step, TCheckContext& Context);

}  // namespace vdb::app::checks
