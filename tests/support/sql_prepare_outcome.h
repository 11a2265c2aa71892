// What preparing a statement text ended in: for tests that list texts with
// the engine error each must give (or none).
#pragma once

#include <string>

#include "engine/core/vdb_types.h"

namespace vdb::sql {
class TVDBStatementManager;
}

namespace vdbtest {

struct PrepareOutcome {
  // 0 when the preparation succeeded.
  vdb::core::Word Code = 0;
  std::string Message;
  vdb::core::Integer Line = 0;
  vdb::core::Integer Column = 0;
};

// Prepares Text (from line 1, column 1) on Statement; an engine error is
// caught and described, any other exception passes on.
PrepareOutcome PrepareText(vdb::sql::TVDBStatementManager& Statement, const std::string& Text);

// "code message @line:column", or "ok": one line for a failure report.
std::string ToString(const PrepareOutcome& Outcome);

}  // namespace vdbtest
