#include "support/test_engine.h"

#include <memory>

#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"

namespace vdbtest {

namespace {
std::unique_ptr<vdb::dataset::TVDBDataSetLayer> gLayer;

void StartEngine() {
  gLayer = std::make_unique<vdb::dataset::TVDBDataSetLayer>();
  vdb::dataset::GetEngineInstance()->SetActive(true);
}

void StopEngine() {
  gLayer.reset();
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
