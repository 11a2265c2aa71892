// The engine's temporary-table settings a test runs under: the engine's
// defaults (temporary tables under the usual extensions, in the session's
// private folder), or the tool's own (".ldat", ".lidx", ".lblb"), with the
// temporary tables in the database folder as the tool keeps them, or in the
// private folder. The settings before come back when the scope ends.
#pragma once

#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

enum class TempTableSettings { EngineDefaults, ToolInDatabaseFolder, ToolInPrivateFolder };

// Every kind, for a table of cases.
const std::vector<TempTableSettings>& AllTempTableSettings();
std::string TempTableSettingsName(TempTableSettings Settings);

class ScopedTempTableSettings {
 public:
  explicit ScopedTempTableSettings(TempTableSettings Settings);
  ~ScopedTempTableSettings();
  ScopedTempTableSettings(const ScopedTempTableSettings&) = delete;
  ScopedTempTableSettings& operator=(const ScopedTempTableSettings&) = delete;

 private:
  vdb::core::AnsiString FData;
  vdb::core::AnsiString FIndex;
  vdb::core::AnsiString FBlob;
  bool FInDatabase;
};

}  // namespace vdbtest
