// Plays one robustness trial in a child process and keeps the evidence of
// a failure; sums up runs by kind. The child is this same test program,
// started with the entry "robustness_trial" (kind, folder, seed, size and
// limits as its arguments); it answers with one line, "ok <outcome>" or
// "FAIL <failure> <outcome>". No line within the time limit, a signal or an
// exit code other than 0 is the trial's failure, with the end of the
// child's standard error (where the sanitizers report) in the line.
#include "support/trial_runner.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vdbtest {

namespace fs = std::filesystem;

namespace {

constexpr const char* TrialChild = "robustness_trial";

const char* SizeName(TrialSize Size) { return Size == TrialSize::Long ? "long" : "short"; }

const bool gTrialChild = RegisterChild(TrialChild, [](const std::vector<std::string>& Args) {
  const TrialKind* kind = FindTrialKind(Args.at(0));
  if (kind == nullptr || !kind->Run) {
    ChildWriteLine("FAIL no trial kind " + Args.at(0));
    return 0;
  }
  LimitTrialResources(std::stoi(Args.at(4)), std::stoi(Args.at(5)));
  const TrialSize size = Args.at(3) == "long" ? TrialSize::Long : TrialSize::Short;
  const TrialResult result = kind->Run(Args.at(1), static_cast<unsigned>(std::stoul(Args.at(2))), size);
  if (!result.Failure.empty() && !result.Log.empty()) std::fputs(result.Log.c_str(), stderr);
  ChildWriteLine(result.Failure.empty() ? "ok " + result.Outcome
                                        : "FAIL " + result.Failure + " " + result.Outcome);
  return 0;
});

// Kilobytes of address space the process holds now.
long AddressSpaceKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

void SetSoftLimit(int Resource, rlim_t Value) {
  rlimit limit{};
  if (getrlimit(Resource, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? Value : std::min(Value, limit.rlim_max);
  setrlimit(Resource, &limit);
}

// The last lines of a file, joined by " | ".
std::string TailOf(const std::string& Path, std::size_t Lines) {
  std::ifstream in(Path);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) all.push_back(line);
  }
  std::string tail;
  for (std::size_t i = all.size() > Lines ? all.size() - Lines : 0; i < all.size(); ++i) {
    tail += (tail.empty() ? "" : " | ") + all[i];
  }
  return tail;
}

// Under AddressSanitizer most allocations come from memory reserved at
// start, which no address-space limit sees: the sanitizer's own limit on
// the resident size stops those. Children inherit it from the environment.
void LimitSanitizerMemory([[maybe_unused]] int MemoryMB) {
#if defined(__SANITIZE_ADDRESS__)
  static const std::string base = [] {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string(options != nullptr ? options : "");
  }();
  // The sanitizer's quarantine and shadow count towards the resident size.
  const std::string options =
      base + (base.empty() ? "" : ":") + "hard_rss_limit_mb=" + std::to_string(MemoryMB + 1024);
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
}

void KeepFailure(const TrialRun& Run, TrialSize Size, const std::string& TrialFolder, const std::string& ErrorFile,
                 const std::string& FailureFolder) {
  const fs::path target = fs::path(FailureFolder) / (Run.Kind + "-" + std::to_string(Run.Seed));
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target, ec);
  fs::copy(TrialFolder, target / "files", fs::copy_options::recursive, ec);
  fs::copy_file(ErrorFile, target / "stderr.txt", ec);
  std::ofstream about(target / "trial.txt");
  about << "kind " << Run.Kind << "\nseed " << Run.Seed << "\n" << Run.Line << "\n"
        << "plays again with:\n  VDB_TRIAL_KINDS=" << Run.Kind << " VDB_TRIAL_SEED=" << Run.Seed
        << " VDB_TRIALS=1" << (Size == TrialSize::Long ? " VDB_TRIAL_LONG=1" : "")
        << " <build>/tests/robustness_trials_test --gtest_filter='RobustnessTrials.Run'\n";
}

}  // namespace

void LimitTrialResources(int CpuSeconds, int MemoryMB) {
  SetSoftLimit(RLIMIT_CORE, 0);
  SetSoftLimit(RLIMIT_CPU, static_cast<rlim_t>(CpuSeconds));
  SetSoftLimit(RLIMIT_AS, static_cast<rlim_t>(AddressSpaceKB() + MemoryMB * 1024L) * 1024);
}

std::string DefaultFailureFolder() {
  const char* folder = std::getenv("VDB_TRIAL_FAILURES");
  return folder != nullptr && *folder != '\0' ? folder : "trial-failures";
}

TrialRun PlayTrial(const TrialKind& Kind, unsigned Seed, TrialSize Size, const std::string& FailureFolder) {
  TrialRun run;
  run.Kind = Kind.Name;
  run.Seed = Seed;
  TempDir root("vdb_trial");
  const std::string folder = root / "db";
  const std::string errors = root / "stderr.txt";
  fs::create_directory(folder);
  LimitSanitizerMemory(Kind.MemoryLimitMB);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::string line;
  {
    const int limit = Kind.TimeLimit(Size);
    Child child(TrialChild,
                {Kind.Name, folder, std::to_string(Seed), SizeName(Size), std::to_string(limit),
                 std::to_string(Kind.MemoryLimitMB)},
                errors);
    line = child.ReadLine(limit * 1000);
    if (line.empty() && elapsed() >= limit) {
      child.Kill();
      line = "FAIL hung: no end after " + std::to_string(limit) + " s";
    } else {
      const int rc = child.Wait();
      if (rc < 0) {
        line = "FAIL killed by signal " + std::to_string(-rc) + (line.empty() ? "" : " after: " + line);
      } else if (rc != 0 || line.empty()) {
        line = "FAIL exit " + std::to_string(rc) + (line.empty() ? "" : " after: " + line);
      }
    }
  }
  run.Seconds = elapsed();
  run.Failed = line.rfind("ok ", 0) != 0;
  run.Line = line.substr(run.Failed && line.rfind("FAIL ", 0) == 0 ? 5 : run.Failed ? 0 : 3);
  if (run.Failed) {
    const std::string tail = TailOf(errors, 4);
    if (!tail.empty()) run.Line += " {stderr: " + tail + "}";
    KeepFailure(run, Size, folder, errors, FailureFolder);
  }
  return run;
}

void TrialSummary::Add(const TrialRun& Run) {
  TKindCounts& counts = FKinds[Run.Kind];
  ++counts.Trials;
  counts.Seconds += Run.Seconds;
  if (Run.Failed) {
    ++counts.Failures;
    FFailures.push_back(Run);
    return;
  }
  // The outcome without the details in brackets after it.
  ++counts.Outcomes[Run.Line.substr(0, Run.Line.find(" ["))];
  counts.LastLine = "seed " + std::to_string(Run.Seed) + ": " + Run.Line;
}

void TrialSummary::AddSkipped(const TrialKind& Kind) { FKinds[Kind.Name].Unavailable = Kind.Unavailable; }

void TrialSummary::Print(std::ostream& Out) const {
  for (const auto& [name, counts] : FKinds) {
    if (counts.Unavailable.empty()) {
      Out << "kind " << name << " trials " << counts.Trials << " failures " << counts.Failures << " seconds "
          << std::fixed << std::setprecision(1) << counts.Seconds << "\n";
    }
    for (const auto& [outcome, count] : counts.Outcomes) {
      Out << "outcome " << name << ": " << outcome << ": " << count << "\n";
    }
    // A kind played once: its whole line, details included.
    if (counts.Trials == 1 && counts.Failures == 0) Out << "trial " << name << " " << counts.LastLine << "\n";
    if (!counts.Unavailable.empty()) Out << "skipped " << name << ": not available: " << counts.Unavailable << "\n";
  }
  for (const TrialRun& run : FFailures) {
    Out << "FAIL " << run.Kind << " seed " << run.Seed << ": " << run.Line << "\n";
  }
}

unsigned TrialSummary::Failures() const { return static_cast<unsigned>(FFailures.size()); }

}  // namespace vdbtest
