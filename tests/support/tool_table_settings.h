// The engine's table-file settings as the check-and-repair tool makes them,
// for tests that must run as the tool runs: temporary tables under ".ldat",
// ".lidx" and ".lblb", made in the database folder. The settings before
// come back when the object goes.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdbtest {

class ToolTableSettings {
 public:
  ToolTableSettings();
  ~ToolTableSettings();
  ToolTableSettings(const ToolTableSettings&) = delete;
  ToolTableSettings& operator=(const ToolTableSettings&) = delete;

 private:
  vdb::core::AnsiString FData;
  vdb::core::AnsiString FIndex;
  vdb::core::AnsiString FBlob;
  bool FInDatabase = false;
};

}  // namespace vdbtest
