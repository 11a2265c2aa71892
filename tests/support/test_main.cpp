// Test program entry point. A test program can re-run itself as a child
// process (see child_process.h) to exercise locks across processes.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_engine.h"

int main(int argc, char** argv) {
  if (int rc; vdbtest::RunChildIfRequested(argc, argv, rc)) return rc;
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vdbtest::EngineEnvironment());
  return RUN_ALL_TESTS();
}
