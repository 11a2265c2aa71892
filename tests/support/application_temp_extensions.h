// The temporary-table extensions the application's engine runs with
// (".ldat", ".lidx", ".lblb" in place of the engine's defaults), for tests
// of code that names temporary tables.
#pragma once

#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

// Sets the engine's temporary-table extensions to the application's for as
// long as it lives, and puts the earlier ones back.
class ApplicationTempExtensions {
 public:
  ApplicationTempExtensions();
  ~ApplicationTempExtensions();
  ApplicationTempExtensions(const ApplicationTempExtensions&) = delete;
  ApplicationTempExtensions& operator=(const ApplicationTempExtensions&) = delete;

 private:
  std::vector<vdb::core::AnsiString> FSaved;
};

}  // namespace vdbtest
