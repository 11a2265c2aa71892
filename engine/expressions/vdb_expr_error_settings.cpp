// Raising an expression error through the engine manager. Assumes the
// engine exists.
#include "engine/expressions/vdb_expr_error_settings.h"

#include "engine/core/vdb_engine_manager.h"

namespace vdb::expressions {

void TVDBExprErrorSettings::RaiseAt(Integer Line, Integer Column, const AnsiString& Message) const {
  core::GetEngineManager().RaiseError(FErrorCode, {.DatabaseName = FErrorDBName,
                                                   .TableName = FErrorTableName,
                                                   .Message = Message,
                                                   .Line = Line,
                                                   .Column = Column});
}

}  // namespace vdb::expressions
