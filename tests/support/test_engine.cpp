#include "support/test_engine.h"

#include <memory>

#include "engine/dataset/vdb_engine_instance.h"

namespace vdbtest {

namespace {
std::unique_ptr<vdb::dataset::TVDBEngineInstance> gEngine;

void StartEngine() {
  gEngine = std::make_unique<vdb::dataset::TVDBEngineInstance>();
  gEngine->FHandle->Initialize("vdb.lck");
}

void StopEngine() {
  gEngine.reset();
}
}  // namespace

void EngineEnvironment::SetUp() {
  StartEngine();
}
void EngineEnvironment::TearDown() {
  StopEngine();
}
void EngineEnvironmentForChild() {
  StartEngine();
}
void EngineEnvironmentForChildEnd() {
  StopEngine();
}

}  // namespace vdbtest
