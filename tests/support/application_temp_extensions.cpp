#include "support/application_temp_extensions.h"

#include "engine/core/vdb_engine_manager.h"

namespace vdbtest {

ApplicationTempExtensions::ApplicationTempExtensions() {
  vdb::core::TVDBEngineManager& engine = vdb::core::GetEngineManager();
  FSaved = {engine.FDataTempExtension, engine.FIndexTempExtension, engine.FBlobTempExtension};
  engine.FDataTempExtension = ".ldat";
  engine.FIndexTempExtension = ".lidx";
  engine.FBlobTempExtension = ".lblb";
}

ApplicationTempExtensions::~ApplicationTempExtensions() {
  vdb::core::TVDBEngineManager& engine = vdb::core::GetEngineManager();
  engine.FDataTempExtension = FSaved[0];
  engine.FIndexTempExtension = FSaved[1];
  engine.FBlobTempExtension = FSaved[2];
}

}  // namespace vdbtest
