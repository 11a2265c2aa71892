#include "support/tool_table_settings.h"

#include "engine/core/vdb_engine_manager.h"

namespace vdbtest {

using vdb::core::GetEngineManager;

ToolTableSettings::ToolTableSettings() {
  vdb::core::TVDBEngineManager& engine = GetEngineManager();
  FData = engine.FDataTempExtension;
  FIndex = engine.FIndexTempExtension;
  FBlob = engine.FBlobTempExtension;
  FInDatabase = engine.FTempTablesInDatabase;
  engine.FDataTempExtension = ".ldat";
  engine.FIndexTempExtension = ".lidx";
  engine.FBlobTempExtension = ".lblb";
  engine.FTempTablesInDatabase = true;
}

ToolTableSettings::~ToolTableSettings() {
  vdb::core::TVDBEngineManager& engine = GetEngineManager();
  engine.FDataTempExtension = FData;
  engine.FIndexTempExtension = FIndex;
  engine.FBlobTempExtension = FBlob;
  engine.FTempTablesInDatabase = FInDatabase;
}

}  // namespace vdbtest
