// The process-wide engine instance of the dataset layer. It owns the engine
// manager; the engine core reaches the manager through its FHandle.
#pragma once

#include "engine/core/vdb_engine_manager.h"

namespace vdb::dataset {

class TVDBEngineInstance : public core::TVDBBaseObject {
 public:
  // Creates the engine manager and becomes the process's engine instance.
  // Throws std::logic_error when an engine instance exists already.
  TVDBEngineInstance();
  // Resets and frees the engine manager; the process has no engine instance
  // afterwards.
  ~TVDBEngineInstance() override;

  core::TVDBEngineManager* FHandle = nullptr;

  core::TVDBEngineManager* Handle() const noexcept { return FHandle; }
};

// The process's engine instance; nullptr when no engine exists.
TVDBEngineInstance* GetEngineInstance() noexcept;

}  // namespace vdb::dataset
