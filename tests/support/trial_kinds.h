// The robustness trials by kind: what one trial is, the limits it runs
// under, and the list of every kind (trial_kinds.cpp). A trial is played in a
// folder of its own from a seed, so that a failure plays again from its kind
// and seed alone; trial_runner.h plays trials in child processes.
//
// A kind whose engine side is not built yet stays in the list with the
// reason in Unavailable: runs skip it and say so in their summary.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vdbtest {

// What a trial found. Failure is empty when every check held; Outcome says
// which way the trial went (for the summary, e.g. "fixed" or "clean").
struct TrialResult {
  std::string Outcome;
  std::string Failure;
  // What the trial's runs logged; written to standard error, and so kept
  // with the files, when the trial fails.
  std::string Log;
};

// How big a trial is: the short form for CTest, the long form for
// scripts/fuzz.
enum class TrialSize { Short, Long };

struct TrialKind {
  std::string Name;
  // Empty when the kind can run; otherwise what of the engine it still
  // lacks.
  std::string Unavailable;
  // Wall-clock and CPU limit of one trial (of the long form when
  // LongTimeLimitSeconds is set), and how far its memory may grow.
  int TimeLimitSeconds = 60;
  int LongTimeLimitSeconds = 0;
  int MemoryLimitMB = 1024;
  int TimeLimit(TrialSize Size) const {
    return Size == TrialSize::Long && LongTimeLimitSeconds > 0 ? LongTimeLimitSeconds : TimeLimitSeconds;
  }
  // A kind that is costly and gains nothing from many seeds (it draws its
  // own randomness in each of its processes) plays once per run of
  // scripts/fuzz, in the long form, instead of sharing the trials.
  bool OncePerRun = false;
  // The seeds CTest plays: the first FixedSeeds seeds from 1 in the short
  // form, then the seeds of failures that scripts/fuzz found and that are
  // fixed, in the long form scripts/fuzz played them in (a seed picks a
  // different table, and so a different damage, in the other form); it
  // passes over the seeds of engine faults found and not fixed yet
  // (KnownFailures: the seed and the fault), which it names in its output.
  // scripts/fuzz plays them all.
  unsigned FixedSeeds = 10;
  std::vector<unsigned> RegressionSeeds;
  std::map<unsigned, std::string> KnownFailures;
  // Plays the trial Seed in Folder (empty; removed by the caller).
  std::function<TrialResult(const std::string& Folder, unsigned Seed, TrialSize Size)> Run;
};

// Every kind, in a fixed order.
const std::vector<TrialKind>& TrialKinds();
// The kind called Name, among those listed and those added; nil when there
// is none.
const TrialKind* FindTrialKind(const std::string& Name);
// A kind a test program adds for itself (to try the runner on a trial that
// crashes, say): found by FindTrialKind, not listed by TrialKinds. Add it at
// namespace scope, so that the program's child processes know it too.
bool AddExtraTrialKind(TrialKind Kind);

}  // namespace vdbtest
