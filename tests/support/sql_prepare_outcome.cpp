#include "support/sql_prepare_outcome.h"

#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdbtest {

PrepareOutcome PrepareText(vdb::sql::TVDBStatementManager& Statement, const std::string& Text) {
  try {
    Statement.PrepareStatement(Text.c_str(), 1, 1);
  } catch (const vdb::dataset::EVDBEngineError& E) {
    return {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
  }
  return {};
}

std::string ToString(const PrepareOutcome& Outcome) {
  if (Outcome.Code == 0) return "ok";
  return std::to_string(Outcome.Code) + " " + Outcome.Message + " @" + std::to_string(Outcome.Line) + ":" +
         std::to_string(Outcome.Column);
}

}  // namespace vdbtest
