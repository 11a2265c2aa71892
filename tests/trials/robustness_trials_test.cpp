// The robustness trials (support/trial_kinds.h), each played in a child
// process with its limits (support/trial_runner.h). CTest plays, for every
// kind, its small fixed set of seeds in the short form and the seeds of
// faults found and fixed in the long form; a kind whose engine side is
// missing is skipped and says why.
//
// RobustnessTrials.Run plays what scripts/fuzz asks through the
// environment, and nothing without VDB_TRIALS:
//   VDB_TRIALS          how many trials;
//   VDB_TRIAL_SEED      the seed of the first (default 1); trial i plays
//                       seed first + i with kind (i div workers) mod the
//                       kinds;
//   VDB_TRIAL_KINDS     the kinds, separated by commas (default: every kind
//                       not played once per run);
//   VDB_TRIAL_ONCE=1    instead: one trial of each kind played once per run;
//   VDB_TRIAL_WORKER and VDB_TRIAL_WORKERS: this program plays trial i when
//                       i mod workers is worker (default 0 of 1);
//   VDB_TRIAL_LONG=1    the long form;
//   VDB_TRIAL_FAILURES  where failing trials are kept (trial_runner.h).
// It prints "worker <w> of <n>: <count> trials", then the summary
// (TrialSummary::Print), and fails on any failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/trial_kinds.h"
#include "support/trial_runner.h"

namespace {

using vdbtest::TrialKind;
using vdbtest::TrialKinds;
using vdbtest::TrialSize;

std::string Env(const char* Name, const std::string& Default = "") {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Default;
}

void ReportFailures(const vdbtest::TrialSummary& Summary) {
  std::ostringstream text;
  Summary.Print(text);
  std::cout << text.str();
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FAIL ", 0) == 0) ADD_FAILURE() << line;
  }
}

class RobustnessTrial : public ::testing::TestWithParam<std::string> {};

// Plays the seeds of a kind, passing over its known engine faults.
void PlaySeeds(const TrialKind& Kind, const std::vector<std::pair<unsigned, TrialSize>>& Seeds) {
  vdbtest::TrialSummary summary;
  const std::string failures = vdbtest::DefaultFailureFolder();
  for (const auto& [seed, size] : Seeds) {
    if (const auto known = Kind.KnownFailures.find(seed); known != Kind.KnownFailures.end()) {
      std::cout << "known engine fault, seed " << seed << " passed over: " << known->second << "\n";
      continue;
    }
    summary.Add(vdbtest::PlayTrial(Kind, seed, size, failures));
  }
  ReportFailures(summary);
}

TEST_P(RobustnessTrial, FixedSeeds) {
  const TrialKind& kind = *vdbtest::FindTrialKind(GetParam());
  if (!kind.Unavailable.empty()) GTEST_SKIP() << kind.Name << ": not available: " << kind.Unavailable;
  std::vector<std::pair<unsigned, TrialSize>> seeds;
  for (unsigned seed = 1; seed <= kind.FixedSeeds; ++seed) seeds.emplace_back(seed, TrialSize::Short);
  PlaySeeds(kind, seeds);
}

// The seeds of faults found by long runs, played in their long form (a
// test of their own, so that CTest runs them beside the fixed seeds).
TEST_P(RobustnessTrial, RegressionSeeds) {
  const TrialKind& kind = *vdbtest::FindTrialKind(GetParam());
  if (!kind.Unavailable.empty()) GTEST_SKIP() << kind.Name << ": not available: " << kind.Unavailable;
  if (kind.RegressionSeeds.empty()) GTEST_SKIP() << kind.Name << ": no regression seeds";
  std::vector<std::pair<unsigned, TrialSize>> seeds;
  for (const unsigned seed : kind.RegressionSeeds) seeds.emplace_back(seed, TrialSize::Long);
  PlaySeeds(kind, seeds);
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  for (const TrialKind& kind : TrialKinds()) names.push_back(kind.Name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RobustnessTrial, ::testing::ValuesIn(KindNames()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           std::string name = Info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// Trials that misbehave on purpose, to show that the runner's limits end
// them and that their evidence is kept.
TrialKind Misbehaving(const std::string& Name, int TimeLimitSeconds,
                      std::function<vdbtest::TrialResult(const std::string& Folder)> Run) {
  TrialKind kind;
  kind.Name = Name;
  kind.TimeLimitSeconds = TimeLimitSeconds;
  kind.MemoryLimitMB = 256;
  kind.Run = [Run](const std::string& Folder, unsigned, TrialSize) { return Run(Folder); };
  return kind;
}

const bool gMisbehaving = [] {
  vdbtest::AddExtraTrialKind(Misbehaving("test-hang", 2, [](const std::string&) {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return vdbtest::TrialResult{};
  }));
  vdbtest::AddExtraTrialKind(Misbehaving("test-memory", 60, [](const std::string&) {
    // Blocks of 16 MB, each touched, far past the limit of 256 MB.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 1024; ++i) {
      blocks.emplace_back(new char[16 << 20]);
      blocks.back()[0] = 1;
    }
    return vdbtest::TrialResult{"survived", "", ""};
  }));
  vdbtest::AddExtraTrialKind(Misbehaving("test-crash", 60, [](const std::string& Folder) {
    std::ofstream(Folder + "/evidence.txt") << "left by the trial\n";
    std::abort();
    return vdbtest::TrialResult{};
  }));
  vdbtest::AddExtraTrialKind(Misbehaving("test-fail", 60, [](const std::string&) {
    return vdbtest::TrialResult{"clean", "the check did not hold", ""};
  }));
  return true;
}();

TEST(RobustnessTrials, TheLimitsEndAMisbehavingTrialAndItsEvidenceIsKept) {
  vdbtest::TempDir failures("vdb_trial_failures");
  const auto play = [&](const std::string& Name) {
    return vdbtest::PlayTrial(*vdbtest::FindTrialKind(Name), 7, TrialSize::Short, failures.Path());
  };
  const auto start = std::chrono::steady_clock::now();
  const vdbtest::TrialRun hang = play("test-hang");
  EXPECT_TRUE(hang.Failed);
  EXPECT_EQ(hang.Line.rfind("hung", 0), 0u) << hang.Line;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  const vdbtest::TrialRun memory = play("test-memory");
  EXPECT_TRUE(memory.Failed);
  EXPECT_EQ(memory.Line.find("survived"), std::string::npos) << memory.Line;

  const vdbtest::TrialRun crash = play("test-crash");
  EXPECT_TRUE(crash.Failed);
  EXPECT_EQ(crash.Line.rfind("killed by signal", 0), 0u) << crash.Line;
  const std::filesystem::path kept = std::filesystem::path(failures.Path()) / "test-crash-7";
  EXPECT_TRUE(std::filesystem::exists(kept / "files" / "evidence.txt"));
  std::ifstream about(kept / "trial.txt");
  std::string first;
  std::getline(about, first);
  EXPECT_EQ(first, "kind test-crash");

  const vdbtest::TrialRun failed = play("test-fail");
  EXPECT_TRUE(failed.Failed);
  EXPECT_EQ(failed.Line, "the check did not hold clean");

  vdbtest::TrialSummary summary;
  for (const auto* run : {&hang, &memory, &crash, &failed}) summary.Add(*run);
  std::ostringstream text;
  summary.Print(text);
  EXPECT_NE(text.str().find("kind test-fail trials 1 failures 1 seconds "), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("FAIL test-hang seed 7: hung"), std::string::npos) << text.str();
}

TEST(RobustnessTrials, Run) {
  const std::string count = Env("VDB_TRIALS");
  if (count.empty()) GTEST_SKIP() << "VDB_TRIALS is not set: scripts/fuzz runs this";
  const unsigned trials = static_cast<unsigned>(std::stoul(count));
  const unsigned first = static_cast<unsigned>(std::stoul(Env("VDB_TRIAL_SEED", "1")));
  const unsigned worker = static_cast<unsigned>(std::stoul(Env("VDB_TRIAL_WORKER", "0")));
  const unsigned workers = static_cast<unsigned>(std::stoul(Env("VDB_TRIAL_WORKERS", "1")));
  const bool once = Env("VDB_TRIAL_ONCE") == "1";
  const TrialSize size = Env("VDB_TRIAL_LONG") == "1" ? TrialSize::Long : TrialSize::Short;
  const std::string named = "," + Env("VDB_TRIAL_KINDS") + ",";

  vdbtest::TrialSummary summary;
  std::vector<const TrialKind*> kinds;
  for (const TrialKind& kind : TrialKinds()) {
    const bool chosen = named != ",," ? named.find("," + kind.Name + ",") != std::string::npos
                                      : kind.OncePerRun == once;
    if (!chosen) continue;
    if (!kind.Unavailable.empty()) {
      if (worker == 0) summary.AddSkipped(kind);
      continue;
    }
    kinds.push_back(&kind);
  }
  const std::string failures = vdbtest::DefaultFailureFolder();
  const unsigned total = once ? static_cast<unsigned>(kinds.size()) : trials;
  unsigned played = 0;
  // Trial i is of kind (i div workers) mod kinds: each worker plays every
  // kind in turn, whatever the number of workers (by i mod kinds, as many
  // workers as kinds would each play one kind, and the slowest kind would
  // run on one worker alone).
  for (unsigned i = worker; i < total && !kinds.empty(); i += workers, ++played) {
    const std::size_t kind = once ? i % kinds.size() : (i / workers) % kinds.size();
    summary.Add(vdbtest::PlayTrial(*kinds[kind], first + i, size, failures));
  }
  std::cout << "worker " << worker << " of " << workers << ": " << played << " trials\n";
  ReportFailures(summary);
}

}  // namespace
