// The engine every test program runs against: the dataset layer started
// before the first test and shut down after the last (and likewise inside
// child processes), with the engine switched on.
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
