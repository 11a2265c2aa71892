// The kill trials. Each operation's kind stays "not available" until the
// cursor offers the operation.
#include "support/kill_trial.h"

namespace vdbtest {

std::vector<TrialKind> KillTrialKinds() {
  std::vector<TrialKind> kinds(3);
  kinds[0].Name = "kill-repair";
  kinds[0].Unavailable = "the cursor has no RepairTable yet";
  kinds[1].Name = "kill-optimise";
  kinds[1].Unavailable = "the cursor has no OptimizeTable yet";
  kinds[2].Name = "kill-add-index";
  kinds[2].Unavailable = "the cursor has no AddIndex yet";
  return kinds;
}

}  // namespace vdbtest
