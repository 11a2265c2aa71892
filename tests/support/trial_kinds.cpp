// The list of every kind of robustness trial. Each kind lives in its own
// unit (corruption_trial, repair_trial, concurrency_trial, kill_trial,
// backup_trial, import_stream_trials, upgrade_trials); this one only gathers them, so that
// the list is built once and in a fixed order.
#include "support/trial_kinds.h"

#include <algorithm>
#include <utility>

#include "support/backup_trial.h"
#include "support/concurrency_trial.h"
#include "support/corruption_trial.h"
#include "support/import_stream_trials.h"
#include "support/kill_trial.h"
#include "support/repair_trial.h"
#include "support/upgrade_trials.h"

namespace vdbtest {

const std::vector<TrialKind>& TrialKinds() {
  static const std::vector<TrialKind> kinds = [] {
    std::vector<TrialKind> all = {HeaderTrialKind()};
    for (TrialKind& kind : RepairTrialKinds()) all.push_back(std::move(kind));
    all.push_back(ConcurrencyTrialKind());
    for (TrialKind& kind : KillTrialKinds()) all.push_back(std::move(kind));
    for (TrialKind& kind : BackupTrialKinds()) all.push_back(std::move(kind));
    for (TrialKind& kind : UpgradeTrialKinds()) all.push_back(std::move(kind));
    all.push_back(ImportTrialKind());
    all.push_back(StreamTrialKind());
    return all;
  }();
  return kinds;
}

namespace {

std::vector<TrialKind>& ExtraKinds() {
  static std::vector<TrialKind> kinds;
  return kinds;
}

const TrialKind* Find(const std::vector<TrialKind>& Kinds, const std::string& Name) {
  const auto found =
      std::find_if(Kinds.begin(), Kinds.end(), [&](const TrialKind& Kind) { return Kind.Name == Name; });
  return found == Kinds.end() ? nullptr : &*found;
}

}  // namespace

const TrialKind* FindTrialKind(const std::string& Name) {
  const TrialKind* kind = Find(TrialKinds(), Name);
  return kind != nullptr ? kind : Find(ExtraKinds(), Name);
}

bool AddExtraTrialKind(TrialKind Kind) {
  ExtraKinds().push_back(std::move(Kind));
  return true;
}

}  // namespace vdbtest
