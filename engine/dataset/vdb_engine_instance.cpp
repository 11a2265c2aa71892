#include "engine/dataset/vdb_engine_instance.h"

#include <atomic>
#include <memory>
#include <stdexcept>

namespace vdb::dataset {

namespace {
// Written only when the engine is created and destroyed.
std::atomic<TVDBEngineInstance*> gEngineInstance{nullptr};
}  // namespace

TVDBEngineInstance::TVDBEngineInstance() {
  auto manager = std::make_unique<core::TVDBEngineManager>();
  TVDBEngineInstance* expected = nullptr;
  if (!gEngineInstance.compare_exchange_strong(expected, this))
    throw std::logic_error("an engine instance exists already");
  FHandle = manager.release();
}

TVDBEngineInstance::~TVDBEngineInstance() {
  std::unique_ptr<core::TVDBEngineManager> manager(FHandle);
  if (manager) manager->Reset();
  manager.reset();
  FHandle = nullptr;
  TVDBEngineInstance* self = this;
  gEngineInstance.compare_exchange_strong(self, nullptr);
}

TVDBEngineInstance* GetEngineInstance() noexcept {
  return gEngineInstance.load();
}

}  // namespace vdb::dataset
