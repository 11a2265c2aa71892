// Runs as an unprivileged user (nobody, 65534) while the object lives when
// the test runs as root, who may write everywhere: a test of a file or
// folder without write permission then sees the refusal a user sees. The
// effective user comes back afterwards.
#pragma once

namespace vdbtest {

class TUnprivileged {
 public:
  TUnprivileged();
  ~TUnprivileged();
  TUnprivileged(const TUnprivileged&) = delete;
  TUnprivileged& operator=(const TUnprivileged&) = delete;

 private:
  bool FWasRoot;
};

}  // namespace vdbtest
