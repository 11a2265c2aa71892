// The temporary-table settings of a test (see the header).
#include "support/temp_table_settings.h"

#include "engine/core/vdb_engine_manager.h"

namespace vdbtest {

using vdb::core::GetEngineManager;
using vdb::core::TVDBEngineManager;

const std::vector<TempTableSettings>& AllTempTableSettings() {
  static const std::vector<TempTableSettings> all{TempTableSettings::EngineDefaults,
                                                  TempTableSettings::ToolInDatabaseFolder,
                                                  TempTableSettings::ToolInPrivateFolder};
  return all;
}

std::string TempTableSettingsName(TempTableSettings Settings) {
  switch (Settings) {
    case TempTableSettings::EngineDefaults:
      return "EngineDefaults";
    case TempTableSettings::ToolInDatabaseFolder:
      return "ToolInDatabaseFolder";
    case TempTableSettings::ToolInPrivateFolder:
      return "ToolInPrivateFolder";
  }
  return "";
}

ScopedTempTableSettings::ScopedTempTableSettings(TempTableSettings Settings) {
  TVDBEngineManager& engine = GetEngineManager();
  FData = engine.FDataTempExtension;
  FIndex = engine.FIndexTempExtension;
  FBlob = engine.FBlobTempExtension;
  FInDatabase = engine.FTempTablesInDatabase;
  const bool tool = Settings != TempTableSettings::EngineDefaults;
  engine.FDataTempExtension = tool ? ".ldat" : engine.FDataExtension;
  engine.FIndexTempExtension = tool ? ".lidx" : engine.FIndexExtension;
  engine.FBlobTempExtension = tool ? ".lblb" : engine.FBlobExtension;
  engine.FTempTablesInDatabase = Settings == TempTableSettings::ToolInDatabaseFolder;
}

ScopedTempTableSettings::~ScopedTempTableSettings() {
  TVDBEngineManager& engine = GetEngineManager();
  engine.FDataTempExtension = FData;
  engine.FIndexTempExtension = FIndex;
  engine.FBlobTempExtension = FBlob;
  engine.FTempTablesInDatabase = FInDatabase;
}

}  // namespace vdbtest
