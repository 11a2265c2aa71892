#include "support/test_engine.h"

namespace vdbtest {

void EngineEnvironment::SetUp() {}
void EngineEnvironment::TearDown() {}
void EngineEnvironmentForChild() {}
void EngineEnvironmentForChildEnd() {}

}  // namespace vdbtest
