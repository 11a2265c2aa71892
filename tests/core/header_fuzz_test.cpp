// The seeded corruption fuzzer of the table files: each seed is one trial
// (see support/corruption_trial.h) played in a child process with a time
// limit, so that a crash or a hang is a finding like any other. CTest plays
// a fixed set of seeds; scripts/fuzz-headers plays thousands by setting
// VDB_FUZZ_SEED (the first seed) and VDB_FUZZ_TRIALS (how many).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/corruption_trial.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* TrialChild = "corruption_trial";
// A trial takes well under a second; one that takes this long hangs.
constexpr int TrialTimeLimitMs = 30000;

const bool gTrialChild = vdbtest::RegisterChild(TrialChild, [](const std::vector<std::string>& Args) {
  vdbtest::ChildWriteLine(vdbtest::PlaySeed(Args.at(0), static_cast<unsigned>(std::stoul(Args.at(1)))));
  return 0;
});

unsigned EnvNumber(const char* Name, unsigned Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::stoul(value)) : Default;
}

// The outcome of a line without the damage that follows it, and the
// outcome by the area of the damage ("header fixed / data-header").
std::string OutcomeOf(const std::string& Line) {
  const std::size_t bracket = Line.find(" [");
  return bracket == std::string::npos ? Line : Line.substr(0, bracket);
}
std::string OutcomeByArea(const std::string& Line) {
  const std::size_t bracket = Line.find(" [");
  if (bracket == std::string::npos) return Line;
  const std::size_t end = Line.find('@', bracket);
  return Line.substr(0, bracket) + " / " + Line.substr(bracket + 2, end - bracket - 2);
}

TEST(HeaderFuzz, SeededCorruptionsNeverMakeTheTableWorse) {
  const unsigned first = EnvNumber("VDB_FUZZ_SEED", 1);
  const unsigned trials = EnvNumber("VDB_FUZZ_TRIALS", 60);
  std::map<std::string, int> outcomes;
  std::vector<std::string> failures;
  for (unsigned seed = first; seed < first + trials; ++seed) {
    vdbtest::TempDir dir("vdb_fuzz");
    vdbtest::Child child(TrialChild, {dir.Path(), std::to_string(seed)});
    std::string line = child.ReadLine(TrialTimeLimitMs);
    if (line.empty()) {
      child.Kill();
      line = "FAIL crashed or hung";
    } else {
      const int rc = child.Wait();
      if (rc != 0) line = "FAIL exit " + std::to_string(rc) + " after: " + line;
    }
    if (line.find("FAIL") != std::string::npos) {
      failures.push_back("seed " + std::to_string(seed) + ": " + line);
      ++outcomes["FAIL"];
    } else {
      ++outcomes[OutcomeOf(line)];
      ++outcomes[OutcomeByArea(line)];
    }
  }
  std::cout << "trials " << trials << " from seed " << first << "\n";
  for (const auto& [outcome, count] : outcomes) std::cout << "  " << outcome << ": " << count << "\n";
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
