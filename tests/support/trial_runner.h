// Playing robustness trials (trial_kinds.h) in child processes. Each trial
// runs in a child of the test program (child_process.h) under a limit on its
// CPU time, a limit on how far its memory may grow and a wall-clock limit,
// so that a crash, a sanitizer report, a hang or runaway memory ends that
// trial alone and counts as its failure. A failing trial leaves its folder,
// its standard error and the line that plays it again under the failure
// folder.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/trial_kinds.h"

namespace vdbtest {

// One trial played.
struct TrialRun {
  std::string Kind;
  unsigned Seed = 0;
  bool Failed = false;
  // "<outcome>" or the failure with the outcome after it.
  std::string Line;
  double Seconds = 0;
};

// Plays Seed of Kind (which must be available) in a child process. A
// failure's files go to FailureFolder/<kind>-<seed>.
TrialRun PlayTrial(const TrialKind& Kind, unsigned Seed, TrialSize Size, const std::string& FailureFolder);

// The failure folder a run uses: VDB_TRIAL_FAILURES when set, otherwise
// "trial-failures" in the working folder (CTest runs in the build tree).
std::string DefaultFailureFolder();

// Inside a child: no core dumps, at most CpuSeconds of CPU time, and memory
// that may grow by MemoryMB over what the process holds now (the sanitizers
// reserve their shadow memory at start, so the limit counts from here).
void LimitTrialResources(int CpuSeconds, int MemoryMB);

// Trials, failures and time by kind, and the outcomes of each kind.
class TrialSummary {
 public:
  void Add(const TrialRun& Run);
  // A kind that is not available: named in the summary with the reason.
  void AddSkipped(const TrialKind& Kind);
  // One line a kind, "kind <name> trials <n> failures <f> seconds <s>",
  // then "outcome <name>: <outcome>: <n>" for each outcome,
  // "skipped <name>: not available: <why>" for each skipped kind and
  // "FAIL <kind> seed <seed>: <line>" for each failure: lines that
  // scripts/fuzz adds up over its workers.
  void Print(std::ostream& Out) const;
  unsigned Failures() const;

 private:
  struct TKindCounts {
    unsigned Trials = 0, Failures = 0;
    double Seconds = 0;
    std::string Unavailable;
    std::string LastLine;
    std::map<std::string, unsigned> Outcomes;
  };
  std::map<std::string, TKindCounts> FKinds;
  std::vector<TrialRun> FFailures;
};

}  // namespace vdbtest
