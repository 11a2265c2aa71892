// The engine every test program runs against: created before the first test
// and destroyed after the last (and likewise inside child processes).
#pragma once

#include <gtest/gtest.h>

namespace vdbtest {

class EngineEnvironment : public ::testing::Environment {
public:
  void SetUp() override;
  void TearDown() override;
};

void EngineEnvironmentForChild();
void EngineEnvironmentForChildEnd();

}  // namespace vdbtest
